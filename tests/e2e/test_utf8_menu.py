"""KOBRI.DAT in UTF-8, run in tmux: with and without the byte-order mark it
draws the same screen and writes the same MENU.BAT bytes as the Shift-JIS
file; its limits are counted in Shift-JIS bytes; a character that has no
Shift-JIS form stops the run with error 01 and a line naming the file, the
line and the character, and no command reaches MENU.BAT. The UTF-8 example
menu draws as the Shift-JIS one."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, args, case, check, kobri_command, main, recorded_stty,
                     sjis, wait_exit)

TERM = "xterm"
WAIT = 60.0
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
ERROR_1 = "ｴﾗｰ01:ﾒﾆｭｰのﾃﾞｰﾀ･ﾌｧｲﾙが読めません｡"
ERROR_6 = "ｴﾗｰ06:ｺﾏﾝﾄﾞ行が長過ぎます｡ 桁数(含.改行)="
FIRST_LINE = b"KOBRI /DOSV\r\n"
BOM = b"\xef\xbb\xbf"

MENU = """MAINTITLE:CN:作業メニュー
TITLE:WT: 1. ファイルの一覧:ｶﾅ
echo 一覧です
TITLE:GR: 2. 日付
date
"""


def run_menu(data, keys, ending="Enter"):
    """Runs kobri /DOSV on KOBRI.DAT of data, waits for the menu, sends keys
    and ending; returns (screen at the menu, exit status, MENU.BAT, kobri's
    stderr)."""
    with WorkDir() as work:
        work.write("KOBRI.DAT", data)
        work.write("MENU.BAT", FIRST_LINE)
        with Pane(kobri_command(["/DOSV"], work, stderr="kobri.err"), term=TERM) as pane:
            screen = pane.wait_for(PROMPT_1, WAIT)
            for key in keys:
                pane.send_keys(key)
            pane.send_keys(ending)
            status = wait_exit(work, WAIT)
        before, after = recorded_stty(work)
        check(before == after, "terminal modes changed")
        return screen, status, work.menu_bat(), work.read("kobri.err") or b""


@case
def utf8_menus_with_and_without_the_mark_run_as_the_shift_jis_menu():
    crlf = MENU.replace("\n", "\r\n")
    reference = run_menu(sjis(crlf), [])
    check(reference[1] == 1, "Shift-JIS: status %d" % reference[1])
    check(b"echo " + sjis("一覧です") + b"\r\n" in reference[2],
          "Shift-JIS: MENU.BAT %r" % reference[2])
    for name, data in (("UTF-8, LF", MENU.encode()),
                       ("UTF-8 with the mark, CR LF", BOM + crlf.encode())):
        got = run_menu(data, [])
        check(got[0] == reference[0], "%s: screen differs:\n%s\n---\n%s" % (name, got[0], reference[0]))
        check(got[1:] == reference[1:], "%s: status, MENU.BAT, stderr %r, not %r"
              % (name, got[1:], reference[1:]))


@case
def utf8_limits_are_counted_in_shift_jis_bytes():
    # 20 kanji are 60 UTF-8 bytes and 40 Shift-JIS bytes: within the limit.
    fits = "TITLE:WT:A\n" + "漢" * 20 + "\n"
    screen, status, bat, _ = run_menu(fits.encode(), [])
    check(status == 1 and bat.endswith(sjis("漢" * 20) + b"\r\nMENU.BAT\r\n"),
          "20 kanji: status %d, MENU.BAT %r" % (status, bat))
    # 21 are 42 Shift-JIS bytes: error 06 with the figure of the Shift-JIS file.
    with WorkDir() as work:
        work.write("KOBRI.DAT", ("TITLE:WT:A\n" + "漢" * 21 + "\n").encode())
        with Pane(kobri_command(["/DOSV"], work, stderr="kobri.err"), term=TERM) as pane:
            status = wait_exit(work, WAIT)
            lines = pane.screen().split("\n")
        check(status == 99, "21 kanji: status %d" % status)
        check(lines[0] == ERROR_6 + "43, 最大値=41, ﾒﾆｭｰ･ﾀｲﾄﾙ=1番目", "21 kanji: %r" % lines[0])


@case
def a_character_without_a_shift_jis_form_stops_the_run_and_is_named():
    for name, data, line, code in (
            ("an emoji", "TITLE:WT:A\nls\necho 😀 done\n".encode(), 3, "U+1F600"),
            ("an accent, after the mark", BOM + "TITLE:WT:é\r\nls\r\n".encode(), 1, "U+00E9")):
        with WorkDir() as work:
            work.write("KOBRI.DAT", data)
            work.write("MENU.BAT", FIRST_LINE + b"old command\r\n")
            # stderr to the terminal: the host's line comes after the program's message.
            with Pane(kobri_command(["/DOSV"], work), term=TERM) as pane:
                status = wait_exit(work, WAIT)
                lines = [l.rstrip() for l in pane.screen().split("\n")]
            where = "%s: " % name
            check(status == 99, where + "status %d" % status)
            check(lines[0] == ERROR_1, where + "first line %r" % lines[0])
            wanted = "kobri: KOBRI.DAT line %d: %s has no Shift-JIS form" % (line, code)
            check(wanted in lines[1:], where + "no %r on the screen: %r" % (wanted, lines[:4]))
            check(work.menu_bat() == FIRST_LINE, where + "MENU.BAT %r" % work.menu_bat())


@case
def the_utf8_example_draws_as_the_shift_jis_example():
    screens = []
    for name in ("KOBRI.DAT", "KOBRI.utf8.DAT"):
        with WorkDir() as work:
            shutil.copy(os.path.join(args().examples, name), work.path("KOBRI.DAT"))
            with Pane(kobri_command(["/DOSV"], work, stderr="kobri.err"), term=TERM) as pane:
                screens.append(pane.wait_for(PROMPT_1, WAIT))
                pane.send_keys("Escape")
                status = wait_exit(work, WAIT)
            check(status == 99, "%s: status %d" % (name, status))
            check(not work.read("kobri.err"), "%s: stderr %r" % (name, work.read("kobri.err")))
    check("Linux 作業メニュー" in screens[0], "the example's title is not shown:\n%s" % screens[0])
    check(screens[0] == screens[1], "screens differ:\n%s\n---\n%s" % tuple(screens))


if __name__ == "__main__":
    main()
