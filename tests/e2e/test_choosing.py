"""Choosing with the real kobri in an 80 x 25 xterm pane: a parameter line
expanded from the environment, edited in its frame and written to MENU.BAT;
the editing keys of every machine; a cancelled edit leading back to the menu;
choosing by number and quitting with 99; a MENU.BAT that cannot be written;
and a menu file that breaks its limits."""

import os
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ERRORS, CaseFailed, Pane, WorkDir, args, case, check, ended, kobri_command,
                     main, sjis)

TERM = "xterm"
MACHINES = ("/FMT", "/DOSV", "/PC98", "/FM11", "/FM16", "/FMR")
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
PROMPT_2 = "番号で選択(カーソル選択に戻る:ESC, 終了:99)"
PROMPT_3 = "パラメータの入力(取消:ESC)"
OVERWRITE, INSERT = "上書", "挿入"
ERROR_7 = "ｴﾗｰ07:ﾒﾆｭｰ･ﾊﾞｯﾁﾌｧｨﾙをｵｰﾌﾟﾝできません｡"

# The editor's frame as the batch writer opens it: left column 7, the field
# of 60 cells from column 13 on the row below the prompt row.
FRAME_LEFT, FIELD_COLUMN, FIELD_CELLS, FRAME_RIGHT = 7, 13, 60, 73


def cells_of(text):
    """The screen cells a text takes: its length in Shift-JIS bytes."""
    return len(sjis(text))


def batch(switch, *lines):
    """MENU.BAT as the lines give it, each ended by CR LF."""
    first = "KOBRI" + (" " + switch if switch else "")
    return b"".join(sjis(line) + b"\r\n" for line in (first,) + lines)


def chosen(switch, *commands):
    """MENU.BAT of a chosen entry with these command lines."""
    return batch(switch, "echo off", "cls", *commands, "MENU.BAT")


def prompt_row(count):
    return min(count + 4, 23) if count <= 20 else 23


def entry_cell(index, count):
    if count <= 20:
        return index + 3, 20
    return (index + 3, 1) if index < 20 else (index - 17, 41)


def highlighted(cells, count):
    """The numbers of the entries drawn reversed."""
    return [i + 1 for i in range(count) if "reverse" in cells.attrs(*entry_cell(i, count))]


def frame_colour(switch):
    """The attribute words of "CS" on screen: reverse video with a cyan
    background on FM-11, PC-9801 and DOS/V, with cyan letters on the rest."""
    group_a = switch in ("/FM11", "/PC98", "/DOSV")
    return {"reverse", "bg=46" if group_a else "fg=36"}


def open_menu(work, switch, before=""):
    """A pane running kobri; returned once prompt 1 stands on the screen."""
    pane = Pane(kobri_command([switch] if switch else [], work, before, stderr=ERRORS), term=TERM)
    try:
        pane.wait_for(PROMPT_1)
    except CaseFailed:
        pane.kill()
        raise
    return pane


def wait_field(pane, row, text, mode, what):
    """Waits until the editor's field on row + 1 holds text and the frame
    shows the mode word; returns the cells."""
    # A double-width character takes two of the field's cells.
    cells_taken = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
    padded = text + " " * (FIELD_CELLS - cells_taken)

    def holds(cells):
        return (cells.text(row + 1, FIELD_COLUMN, FIELD_CELLS) == padded
                and cells.text(row + 1, FRAME_LEFT, 6) == " %s " % mode)
    return pane.wait_cells(holds, what)


def wait_cursor(pane, row, column, what):
    pane.wait_until(lambda _: pane.cursor() == (row, column),
                    "%s: cursor at row %d column %d" % (what, row, column))


def check_frame(cells, row, switch, bottom_row=24):
    """Prompt 3 at column 27 of the prompt row, the frame around the field in
    "CS", the field in "WT"."""
    check(cells.text(row, 27, cells_of(PROMPT_3)) == PROMPT_3,
          "%s: prompt 3 not at row %d column 27: %r" % (switch, row, cells.row(row)))
    frame = [(row, c) for c in range(FRAME_LEFT, FRAME_RIGHT + 1)]
    frame += [(row + 1, c) for c in range(FRAME_LEFT, FIELD_COLUMN)] + [(row + 1, FRAME_RIGHT)]
    if row + 2 <= bottom_row:
        frame += [(row + 2, c) for c in range(FRAME_LEFT, FRAME_RIGHT + 1)]
    words = frame_colour(switch)
    for r, c in frame:
        check(words <= cells.attrs(r, c), "%s: frame cell row %d column %d in %s"
              % (switch, r, c, sorted(cells.attrs(r, c))))
    for c in range(FIELD_COLUMN, FIELD_COLUMN + FIELD_CELLS):
        attrs = cells.attrs(row + 1, c)
        check("fg=37" in attrs and "reverse" not in attrs,
              "%s: field cell column %d in %s" % (switch, c, sorted(attrs)))
    for c in (FRAME_LEFT - 1, FRAME_RIGHT + 1):
        check("reverse" not in cells.attrs(row, c), "%s: the frame runs past column %d" % (switch, c))


# ---------------------------------------------------------------------------
# Parameter lines.

HOME_VALUE = "/tmp/kobri-e2e-home"


@case
def parameter_line_is_expanded_edited_and_written():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:ホームの一覧\nls\n&echo %home% is home\npwd\nTITLE:CN:Other\ndf")
        before = "HOME=%s; export HOME;" % HOME_VALUE
        with open_menu(work, "/FMT", before) as pane:
            pane.send_keys("Enter")
            row = prompt_row(2)
            expanded = "echo %s is home" % HOME_VALUE
            cells = wait_field(pane, row, expanded, OVERWRITE, "the expanded line in the editor")
            check_frame(cells, row, "/FMT")
            # One blank cell between the text and the cursor.
            wait_cursor(pane, row + 1, FIELD_COLUMN + len(expanded) + 1, "start of editing")
            # Half-width katakana are single-byte characters and go in; a
            # double-width character (あ) goes in whole, in two cells.
            pane.send_text("and ｶﾅあ more")
            wait_field(pane, row, expanded + " and ｶﾅあ more", OVERWRITE, "the typed text")
            pane.send_keys("Enter")
            status = ended(work)
            after = pane.cells()
        check(status == 1, "status %d, not 1" % status)
        check(work.menu_bat() == chosen("/FMT", "ls", expanded + " and ｶﾅあ more", "pwd"),
              "MENU.BAT %r" % work.menu_bat())
        for r in (row, row + 1, row + 2):
            check(after.row(r).strip() == "", "the frame is not erased: row %d %r" % (r, after.row(r)))


@case
def cr_cr_lf_line_ends_lose_no_typed_text():
    # A menu file whose CR LF ends were converted once more: every line ends
    # in CR CR LF. The CRs are line end, in the title and the parameter line.
    with WorkDir() as work:
        work.write("KOBRI.DAT", b"TITLE:WT:List\r\r\n&ls\r\r\n")
        with open_menu(work, "/PC98") as pane:
            cells = pane.cells()
            check(cells.text(3, 20, 4) == "List" and cells.row(3).strip() == "List",
                  "title row %r" % cells.row(3))
            pane.send_keys("Enter")
            row = prompt_row(1)
            wait_field(pane, row, "ls", OVERWRITE, "the stored line in the editor")
            wait_cursor(pane, row + 1, FIELD_COLUMN + 3, "start of editing")
            pane.send_text("-l")
            wait_field(pane, row, "ls -l", OVERWRITE, "the typed text")
            pane.send_keys("Enter")
            status = ended(work)
        check(status == 1, "status %d, not 1" % status)
        check(work.menu_bat() == chosen("/PC98", "ls -l"), "MENU.BAT %r" % work.menu_bat())


@case
def editing_keys_of_every_machine():
    # Insert toggles the mode word; in insert mode a character goes in before
    # the cell under the cursor, in overwrite mode over it; backspace takes
    # the character before the cursor, delete the one under it.
    text = "cp a.txt b.txt"
    for switch in MACHINES:
        with WorkDir() as work:
            work.write_menu("TITLE:WT:Copy\n&" + text)
            with open_menu(work, switch) as pane:
                row = prompt_row(1)
                pane.send_keys("Enter")
                wait_field(pane, row, text, OVERWRITE, "%s: the editor" % switch)
                start = FIELD_COLUMN + len(text) + 1
                wait_cursor(pane, row + 1, start, switch)
                pane.send_keys("IC")
                cells = wait_field(pane, row, text, INSERT, "%s: insert mode" % switch)
                check(frame_colour(switch) <= cells.attrs(row + 1, 8),
                      "%s: mode word in %s" % (switch, sorted(cells.attrs(row + 1, 8))))
                pane.send_keys("Left", "Left", "Left")
                wait_cursor(pane, row + 1, start - 3, "%s: three cells left" % switch)
                pane.send_text("Z")
                wait_field(pane, row, "cp a.txt b.tZxt", INSERT, "%s: Z inserted" % switch)
                pane.send_keys("IC")
                wait_field(pane, row, "cp a.txt b.tZxt", OVERWRITE, "%s: overwrite mode again" % switch)
                pane.send_text("Q")
                wait_field(pane, row, "cp a.txt b.tZQt", OVERWRITE, "%s: x overwritten" % switch)
                pane.send_keys("BSpace")
                wait_field(pane, row, "cp a.txt b.tZt", OVERWRITE, "%s: backspace" % switch)
                wait_cursor(pane, row + 1, start - 2, "%s: after backspace" % switch)
                pane.send_keys("DC")
                wait_field(pane, row, "cp a.txt b.tZ", OVERWRITE, "%s: delete" % switch)
                pane.send_keys("Enter")
                status = ended(work)
            check(status == 1, "%s: status %d, not 1" % (switch, status))
            check(work.menu_bat() == chosen(switch, "cp a.txt b.tZ"), "%s: MENU.BAT %r" % (switch, work.menu_bat()))


@case
def esc_in_the_editor_brings_the_menu_back():
    menu = ("TITLE:WT:First\necho first\n"
            "TITLE:CN:Second\necho this stands before the parameter\n&echo %HOME%\necho after\n"
            "TITLE:GR:Third\npwd")
    with WorkDir() as work:
        work.write_menu(menu)
        before = "HOME=%s; export HOME;" % HOME_VALUE
        with open_menu(work, "/FMT", before) as pane:
            row = prompt_row(3)
            expanded = "echo " + HOME_VALUE
            pane.send_keys("Down")
            pane.wait_cells(lambda c: highlighted(c, 3) == [2], "entry 2 highlighted")
            pane.send_keys("Enter")
            wait_field(pane, row, expanded, OVERWRITE, "the editor")
            pane.send_text("junk")
            wait_field(pane, row, expanded + " junk", OVERWRITE, "junk typed")
            pane.send_keys("Escape")
            cells = pane.wait_cells(lambda c: c.text(row, 18, cells_of(PROMPT_1)) == PROMPT_1,
                                    "prompt 1 back")
            check(highlighted(cells, 3) == [2], "after ESC entries %s highlighted, not 2"
                  % highlighted(cells, 3))
            check(PROMPT_3 not in cells.row(row) and cells.row(row + 1).strip() == ""
                  and cells.row(row + 2).strip() == "", "the frame is still on the screen")
            check(pane.cursor() == (row, 63), "the cursor at %s, not after prompt 1" % (pane.cursor(),))
            check(work.menu_bat() == chosen("/FMT", "echo this stands before the parameter"),
                  "MENU.BAT after the cancel %r" % work.menu_bat())
            # The same entry again: edited afresh from its stored text.
            pane.send_keys("Enter")
            wait_field(pane, row, expanded, OVERWRITE, "the editor with the stored text")
            pane.send_keys("Escape")
            pane.wait_cells(lambda c: c.text(row, 18, cells_of(PROMPT_1)) == PROMPT_1, "prompt 1 back")
            pane.send_keys("Down")
            pane.wait_cells(lambda c: highlighted(c, 3) == [3], "entry 3 highlighted")
            pane.send_keys("Enter")
            status = ended(work)
        check(status == 3, "status %d, not 3" % status)
        check(work.menu_bat() == chosen("/FMT", "pwd"),
              "MENU.BAT not rewritten from its start: %r" % work.menu_bat())


@case
def editor_on_the_last_prompt_row_of_a_two_column_menu():
    # 21 entries: the prompt row is 23, so the frame has two rows (23, 24)
    # and row 25 stays empty. Entry 21 is chosen by number; its parameter
    # line stops expanding at the undefined name, which is upper-cased.
    lines = []
    for n in range(1, 21):
        lines += ["TITLE:WT:Entry %02d" % n, "echo %d" % n]
    lines += ["TITLE:CN:Last one", "&echo %kobri_e2e_nosuch% %HOME%"]
    with WorkDir() as work:
        work.write_menu("\n".join(lines))
        before = "HOME=%s; export HOME; unset KOBRI_E2E_NOSUCH;" % HOME_VALUE
        with open_menu(work, "/DOSV", before) as pane:
            row = 23
            field = "echo %KOBRI_E2E_NOSUCH% %HOME%"
            pane.send_text("2")
            pane.wait_cells(lambda c: c.text(row, 18, cells_of(PROMPT_2)) == PROMPT_2, "prompt 2")
            pane.send_text("1")
            pane.wait_cells(lambda c: c.text(row, 63, 2) == "21", "21 in the number field")
            pane.send_keys("Enter")
            cells = wait_field(pane, row, field, OVERWRITE, "the editor on rows 23 and 24")
            check(highlighted(cells, 21) == [21], "entries %s highlighted" % highlighted(cells, 21))
            check_frame(cells, row, "/DOSV", bottom_row=24)
            check(cells.row(25).strip() == "", "row 25 not empty: %r" % cells.row(25))
            pane.send_keys("Escape")
            cells = pane.wait_cells(lambda c: c.text(row, 18, cells_of(PROMPT_1)) == PROMPT_1, "prompt 1 back")
            check(highlighted(cells, 21) == [21], "after ESC entries %s highlighted" % highlighted(cells, 21))
            check(cells.row(24).strip() == "" and cells.row(25).strip() == "", "the frame is not erased")
            pane.send_keys("Down")
            pane.wait_cells(lambda c: highlighted(c, 21) == [1], "down from the last entry to the first")
            pane.send_keys("Up", "Enter")
            wait_field(pane, row, field, OVERWRITE, "the editor again")
            pane.send_text("x")
            wait_field(pane, row, field + " x", OVERWRITE, "x typed")
            pane.send_keys("Enter")
            status = ended(work)
        check(status == 21, "status %d, not 21" % status)
        check(work.menu_bat() == chosen("/DOSV", field + " x"), "MENU.BAT %r" % work.menu_bat())


# ---------------------------------------------------------------------------
# Choosing by number.

def example_menu(work):
    with open(os.path.join(args().examples, "KOBRI.DAT"), "rb") as f:
        data = f.read()
    work.write("KOBRI.DAT", data)
    entries = []
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()   # after the last line end: no line
    for raw in lines:
        line = raw.decode("cp932").lstrip(" \t").rstrip(" \t\r")
        if line.startswith("TITLE:"):
            entries.append([])
        elif entries:
            entries[-1].append(line.replace("\t", " "))
    return entries


@case
def typed_number_chooses_the_entry_and_99_quits():
    for digits, expected in (("12", 12), ("99", 99)):
        with WorkDir() as work:
            entries = example_menu(work)
            count = len(entries)
            check(count == 12, "the example menu has %d entries, not 12" % count)
            row = prompt_row(count)
            with open_menu(work, "/FMT") as pane:
                pane.send_text(digits[0])
                pane.wait_cells(lambda c: c.text(row, 18, cells_of(PROMPT_2)) == PROMPT_2
                                and c.text(row, 63, 2) == digits[0] + " ", "prompt 2 and the digit")
                pane.send_text(digits[1])
                pane.wait_cells(lambda c: c.text(row, 63, 2) == digits, "both digits")
                pane.send_keys("Enter")
                status = ended(work)
                cells = pane.cells()
            check(status == expected, "%s: status %d" % (digits, status))
            check(cells.text(row, 18, cells_of(PROMPT_2)) == PROMPT_2, "%s: prompt 2 gone" % digits)
            check(cells.text(row, 63, 2) == str(expected), "%s: %r echoed" % (digits, cells.text(row, 63, 2)))
            if expected == 12:
                check(highlighted(cells, count) == [12], "12: entries %s highlighted" % highlighted(cells, count))
                # Reversed in its own colour (WT), not in the selection attribute.
                attrs = cells.attrs(*entry_cell(11, count))
                check("fg=37" in attrs and "bold" not in attrs, "12: entry drawn in %s" % sorted(attrs))
                check(work.menu_bat() == chosen("/FMT", *entries[11]), "12: MENU.BAT %r" % work.menu_bat())
            else:
                check(highlighted(cells, count) == [], "99: entries %s still highlighted"
                      % highlighted(cells, count))
                check(work.menu_bat() == batch("/FMT", "echo off", "cls"), "99: MENU.BAT %r" % work.menu_bat())


@case
def numbers_that_choose_nothing_bring_prompt_1_back():
    with WorkDir() as work:
        entries = example_menu(work)
        row = prompt_row(len(entries))
        with open_menu(work, "/PC98") as pane:
            pane.send_keys("Down")
            pane.wait_cells(lambda c: highlighted(c, len(entries)) == [2], "entry 2 highlighted")
            for keys in (["5", "0", "Enter"], ["0", "Enter"], ["3", "Escape"]):
                pane.send_text(keys[0])
                pane.wait_for(PROMPT_2)
                for key in keys[1:]:
                    pane.send_keys(key)
                cells = pane.wait_cells(lambda c: c.text(row, 18, cells_of(PROMPT_1)) == PROMPT_1
                                        and c.text(row, 63, 2) == "  ", "%s: prompt 1 back" % "+".join(keys))
                check(highlighted(cells, len(entries)) == [2],
                      "%s: entries %s highlighted" % ("+".join(keys), highlighted(cells, len(entries))))
            pane.send_keys("Down", "Enter")
            status = ended(work)
        check(status == 3, "status %d, not 3" % status)


# ---------------------------------------------------------------------------
# Failures.

def unwritable_batch(work, how):
    """Makes MENU.BAT impossible to open for writing, as how says; returns
    (a test that it is as it was, an undo for the clean-up), or None with
    the reason printed when this host cannot do it."""
    path = work.path("MENU.BAT")
    old = batch("/FMT", "echo off", "cls", "echo the old file", "MENU.BAT")
    if how == "directory":
        os.mkdir(path)
        with open(os.path.join(path, "inside"), "wb") as f:
            f.write(b"kept")
        return (lambda: os.path.isdir(path) and os.listdir(path) == ["inside"]), (lambda: None)
    work.write("MENU.BAT", old)
    if os.geteuid() != 0:
        os.chmod(path, 0o444)
        return (lambda: work.menu_bat() == old), (lambda: os.chmod(path, 0o644))
    # Root may write a file of mode 444; an immutable file it may not.
    done = subprocess.run(["chattr", "+i", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode == 0:
        undo = lambda: subprocess.run(["chattr", "-i", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            open(path, "ab").close()
        except OSError:
            print("note  running as root: MENU.BAT made immutable (chattr +i) instead of mode 444",
                  flush=True)
            return (lambda: work.menu_bat() == old), undo
        undo()
    print("skip  read-only MENU.BAT: running as root, and chattr +i cannot make it unwritable here "
          "(the directory form is checked instead)", flush=True)
    return None


@case
def unwritable_menu_bat_gives_error_7_and_the_chosen_status():
    for how in ("read-only file", "directory"):
        with WorkDir() as work:
            work.write_menu("TITLE:WT:One\necho one\nTITLE:WT:Two\necho two")
            prepared = unwritable_batch(work, how)
            if prepared is None:
                continue
            unchanged, undo = prepared
            try:
                with open_menu(work, "/FMT") as pane:
                    pane.send_keys("Down", "Enter")
                    status = ended(work)
                    cells = pane.cells()
                check(status == 2, "%s: status %d, not 2" % (how, status))
                check(cells.text(23, 1, cells_of(ERROR_7)) == ERROR_7,
                      "%s: row 23 %r" % (how, cells.row(23)))
                check(cells.text(23, 1 + cells_of(ERROR_7), 80 - cells_of(ERROR_7)).strip() == "",
                      "%s: more on row 23: %r" % (how, cells.row(23)))
                check(unchanged(), "%s: MENU.BAT changed" % how)
            finally:
                undo()


def broken_menu():
    """41 entries; entries 2 and 5 with titles of 52 characters, entry 3 with
    31 command lines, entry 4 with a command line of 41 characters; a main
    title of 38 characters."""
    lines = ["MAINTITLE:" + "M" * 38]
    for n in range(1, 42):
        title = "T" * 52 if n in (2, 5) else "Entry %d" % n
        lines.append("TITLE:WT:" + title)
        if n == 3:
            lines += ["echo %d" % k for k in range(31)]
        elif n == 4:
            lines.append("echo " + "x" * 36)
        else:
            lines.append("echo %d" % n)
    return "\n".join(lines)


BROKEN_MESSAGES = (
    "ｴﾗｰ03:ﾒﾆｭｰ･ﾀｲﾄﾙの数が多過ぎます｡ ﾀｲﾄﾙ数=41, 最大値=40",
    "ｴﾗｰ04:ﾒﾆｭｰ･ﾀｲﾄﾙが長過ぎます｡ 桁数(含.改行)=53, 最大値=51, ﾒﾆｭｰ･ﾀｲﾄﾙ=2番目",
    "ｴﾗｰ05:ｺﾏﾝﾄﾞ行が多過ぎます｡ 行数=31, 最大値=30, ﾒﾆｭｰ･ﾀｲﾄﾙ=3番目",
    "ｴﾗｰ06:ｺﾏﾝﾄﾞ行が長過ぎます｡ 桁数(含.改行)=42, 最大値=41, ﾒﾆｭｰ･ﾀｲﾄﾙ=4番目",
    "ｴﾗｰ11:ﾒｲﾝ･ﾀｲﾄﾙ文字数が38(含.改行)を越えています。39, 最大値=38",
)


@case
def broken_limits_show_every_message_and_stop():
    # The figures are the same when every line ends in CR CR LF.
    for switch, first_line, end in ((None, b"KOBRI\r\n", b"\r\n"),
                                    ("/fmr", b"KOBRI /FMR\r\n", b"\r\n"),
                                    ("/FMT", b"KOBRI /FMT\r\n", b"\r\r\n")):
        with WorkDir() as work:
            work.write("KOBRI.DAT", b"".join(sjis(line) + end for line in broken_menu().split("\n")))
            with Pane(kobri_command([switch] if switch else [], work, stderr=ERRORS), term=TERM) as pane:
                status = ended(work)
                cells = pane.cells()
            check(status == 99, "%s: status %d, not 99" % (switch, status))
            for r, message in enumerate(BROKEN_MESSAGES, 1):
                check(cells.row(r).rstrip() == message, "%s: row %d %r, not %r"
                      % (switch, r, cells.row(r).rstrip(), message))
            for r in range(len(BROKEN_MESSAGES) + 1, 26):
                check(cells.row(r).strip() == "", "%s: row %d not empty: %r" % (switch, r, cells.row(r)))
            check(work.menu_bat() == first_line, "%s: MENU.BAT %r" % (switch, work.menu_bat()))


if __name__ == "__main__":
    main()
