"""The real menu cycle in a terminal: kobri-shell runs a MENU.BAT whose one
line starts KOBRI, the chosen entry's commands run once, the menu comes back,
and ESC ends the cycle with the terminal's own screen as the cycle left it:
the lines from before the cycle and the commands' output, the prompt below. Also: a missing menu file
ends the batch after its first line, an edited parameter line runs as
edited, Ctrl-C ends a long command and not the cycle, a command that leaves
the terminal raw does not outlive the cycle, and the example menu comes up
as 'make run' starts it.

The entries' commands append to a file 'log', so what ran, and how often,
can be read back. Every run is in tmux with TERM=xterm, 80 x 25.
"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, args, case, check, main, recorded_stty, shell_command,
                     wait_exit)

TERM = "xterm"
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
PROMPT_3 = "パラメータの入力(取消:ESC)"
ERROR_1 = "ｴﾗｰ01:ﾒﾆｭｰのﾃﾞｰﾀ･ﾌｧｲﾙが読めません｡"
FIRST_LINE = b"KOBRI /DOSV\r\n"
QUIT_FORM = FIRST_LINE + b"echo off\r\ncls\r\n"

# Generous bounds: CTest runs these beside the unit tests on a busy machine.
WAIT = 60.0


def start_cycle(work, before="", alternate=False):
    """A pane running kobri-shell on a MENU.BAT that starts KOBRI /DOSV,
    unless the case wrote its own MENU.BAT; alternate: tmux obeys the
    alternate screen."""
    if work.menu_bat() is None:
        work.write("MENU.BAT", FIRST_LINE)
    return Pane(shell_command(work, before=before, stderr="shell.err"), term=TERM, alternate=alternate)


def fresh_menu(text, gone=()):
    """1 when text is a menu waiting for its first key: prompt 1 with nothing
    after it (after a choice the chosen number stands there) and none of the
    texts in gone (what the commands before it printed, cleared by KOBRI)."""
    for line in text.split("\n"):
        if PROMPT_1 in line:
            rest = line.split(PROMPT_1, 1)[1]
            return rest.strip() == "" and not any(g in text for g in gone)
    return False


def wait_menu(pane, gone=()):
    """Waits for a menu waiting for its first key; returns the screen."""
    return pane.wait_until(lambda text: fresh_menu(text, gone), "the menu, waiting", WAIT)


def wait_log(work, expected):
    """Waits until the log holds expected; fails when it holds more."""
    deadline = time.monotonic() + WAIT
    while True:
        log = work.read("log") or b""
        if log == expected:
            return
        check(len(log) < len(expected) and expected.startswith(log),
              "log is %r, expected %r" % (log, expected))
        check(time.monotonic() < deadline, "log is %r after %.0f s, expected %r"
              % (log, WAIT, expected))
        time.sleep(0.05)


def check_clean_end(work, status, expected_status=99):
    """The cycle's end: its status, MENU.BAT in the menu's directory as the
    case wrote it (kobri hands its batch files to kobri-shell privately), the
    terminal modes as at the start and nothing on the shell's standard error
    (a sanitizer report from kobri or kobri-shell would be there)."""
    check(status == expected_status, "kobri-shell exit status %d, not %d" % (status, expected_status))
    check(work.menu_bat() == FIRST_LINE, "MENU.BAT is %r" % work.menu_bat())
    before, after = recorded_stty(work)
    check(before and after, "stty -a not recorded")
    check(before == after, "terminal modes differ after the cycle:\n%s\n%s"
          % (before.decode(), after.decode()))
    errors = work.read("shell.err")
    check(not errors, "standard error: %r" % (errors or b"")[:2000])


@case
def each_choice_runs_once_and_esc_ends_the_cycle():
    # The terminal's own screen after ESC: what stood on it before the cycle
    # and the output of every command that ran, in that order, and no menu.
    with WorkDir() as work:
        work.write_menu("""
TITLE:WT:Append one
printf 'one\\n' >> log
echo RAN-ONE
TITLE:CN:Append two
printf 'two\\n' >> log
echo RAN-TWO
""")
        with start_cycle(work, before="echo BEFORE-THE-CYCLE;", alternate=True) as pane:
            wait_menu(pane)
            pane.send_keys("Enter")
            wait_log(work, b"one\n")
            wait_menu(pane, gone=["RAN-ONE"])
            check(work.read("log") == b"one\n", "entry 1 ran again: %r" % work.read("log"))
            # The first choice went to kobri-shell privately: the file in
            # the menu's directory is still the one the case wrote.
            check(work.menu_bat() == FIRST_LINE, "MENU.BAT is %r" % work.menu_bat())
            pane.send_keys("Down")
            pane.send_keys("Enter")
            wait_log(work, b"one\ntwo\n")
            wait_menu(pane, gone=["RAN-TWO"])
            check(work.read("log") == b"one\ntwo\n", "entry 2 ran again: %r" % work.read("log"))
            pane.send_keys("Escape")
            status = wait_exit(work, WAIT)
            screen = pane.wait_until(lambda t: "RAN-TWO" in t, "the commands' output after ESC", WAIT)
        # (kobri-shell's echo of the batch file's first two lines, as the
        # DOS interpreter shows them, stands between.)
        lines = [line.strip() for line in screen.split("\n") if line.strip()]
        wanted = ["BEFORE-THE-CYCLE", "RAN-ONE", "RAN-TWO"]
        check([line for line in lines if line in wanted] == wanted and lines[0] == wanted[0],
              "the terminal's own screen after the cycle:\n%s" % screen)
        check(PROMPT_1 not in screen and "Append" not in screen, "the menu stayed:\n%s" % screen)
        check(work.read("log") == b"one\ntwo\n", "log after the end: %r" % work.read("log"))
        check_clean_end(work, status)


@case
def missing_menu_file_ends_the_batch_with_error_1_on_screen():
    with WorkDir() as work:
        # A MENU.BAT with more than its first line: the shell reads on in
        # what kobri handed over (the first line alone, after the error),
        # never in the stale lines of the file.
        stale = QUIT_FORM + b"printf stale >> log\r\nMENU.BAT\r\n"
        work.write("MENU.BAT", stale)
        with start_cycle(work) as pane:
            status = wait_exit(work, WAIT)
            lines = pane.screen().split("\n")
        check(status == 99, "exit status %d, not 99" % status)
        check(lines[0] == ERROR_1, "first screen line %r, not error 1" % lines[0])
        check(all(line.strip() == "" for line in lines[1:]), "more on screen: %r" % lines[1:4])
        check(work.menu_bat() == stale, "MENU.BAT is %r" % work.menu_bat())
        check(work.read("log") is None, "the stale command ran: %r" % work.read("log"))
        before, after = recorded_stty(work)
        check(before and before == after, "terminal modes differ after the run")
        check(not work.read("shell.err"), "standard error: %r" % work.read("shell.err"))


@case
def edited_parameter_line_runs_as_edited():
    with WorkDir() as work:
        # The reference in small letters: looked up as KOBRI_WORD. The
        # program is /bin/echo: a line whose first word is echo is the
        # batch file's own echo, which knows no redirection.
        work.write_menu("""
TITLE:WT:Say a word
&/bin/echo %kobri_word% >> log
echo RAN-WORD
""")
        with start_cycle(work, before="KOBRI_WORD=draft; export KOBRI_WORD;") as pane:
            wait_menu(pane)
            pane.send_keys("Enter")
            pane.wait_for(PROMPT_3, WAIT)
            pane.wait_for("/bin/echo draft >> log", WAIT)
            # The cursor starts one blank past the text (cell 23); eight
            # steps left stand behind "draft", five backspaces take it out,
            # and "final" goes in in insert mode.
            pane.send_keys(*["Left"] * 8)
            pane.send_keys(*["BSpace"] * 5)
            pane.send_keys("IC")
            pane.wait_for("挿入", WAIT)
            pane.send_text("final")
            pane.wait_for("/bin/echo final >> log", WAIT)
            pane.send_keys("Enter")
            wait_log(work, b"final\n")
            wait_menu(pane, gone=["RAN-WORD"])
            pane.send_keys("Escape")
            status = wait_exit(work, WAIT)
        check(work.read("log") == b"final\n", "log is %r" % work.read("log"))
        check_clean_end(work, status)


@case
def ctrl_c_ends_a_long_command_and_the_rest_of_its_entry():
    # Ctrl-C ends the command and the entry: the menu comes back at once.
    # A command that takes Ctrl-C itself and goes on to its end is no
    # interrupted one: the entry goes on after it.
    for command, runs_on in (("echo SLEEPING; sleep 100", False),
                             ("trap 'echo t>>log' INT;echo ZZ;sleep 99", True)):
        with WorkDir() as work:
            work.write_menu("""
TITLE:WT:Wait long
%s
echo after>> log
""" % command)
            with start_cycle(work) as pane:
                wait_menu(pane)
                pane.send_keys("Enter")
                pane.wait_for("ZZ" if runs_on else "SLEEPING", WAIT)
                interrupted = time.monotonic()
                pane.send_keys("C-c")
                if runs_on:
                    wait_log(work, b"t\nafter\n")
                wait_menu(pane, gone=["SLEEPING", "ZZ"])
                took = time.monotonic() - interrupted
                check(took < WAIT / 2, "the menu came back %.1f s after Ctrl-C" % took)
                if not runs_on:
                    check(work.read("log") is None, "the rest of the entry ran: %r" % work.read("log"))
                pane.send_keys("Escape")
                status = wait_exit(work, WAIT)
            check_clean_end(work, status)


def highlighted(pane, row, what):
    """Waits until the menu waits for a key with the entry on row (one
    column: text from column 20) highlighted."""
    return pane.wait_cells(lambda c: fresh_menu("\n".join(c.row(r) for r in range(1, 26)))
                           and "reverse" in c.attrs(row, 20), what)


@case
def habits_home_end_cd_words_and_the_last_choice():
    # Home, End, Page Up and Page Down in the menu and the editor; cd ~/d lasts for the lines
    # after it; the menu comes back on the entry chosen last.
    with WorkDir() as work:
        os.mkdir(work.path("d"))
        work.write_menu("""
TITLE:WT:One
echo one>> log
TITLE:WT:Two
cd ~/d
pwd > where
cd ~
TITLE:WT:Three
&echo 12
""")
        with start_cycle(work, before="HOME=%s; export HOME;" % work.dir) as pane:
            wait_menu(pane)
            pane.send_keys("End")
            highlighted(pane, 5, "End: the last entry")
            pane.send_keys("Home")
            highlighted(pane, 3, "Home: the first entry")
            pane.send_keys("NPage")
            highlighted(pane, 5, "Page Down: the foot of the column")
            pane.send_keys("PPage")
            highlighted(pane, 3, "Page Up: the top of the column")
            pane.send_keys("Down", "Enter")
            # Back on entry 2, the one chosen last.
            highlighted(pane, 4, "the menu again on the entry chosen last")
            check(work.read("d/where") == work.path("d").encode() + b"\n",
                  "where: %r" % work.read("d/where"))
            pane.send_keys("End", "Enter")
            pane.wait_for(PROMPT_3, WAIT)
            pane.send_keys("End")
            pane.send_text("3")
            pane.wait_until(lambda t: "echo 123" in t, "End, then 3 after the text", WAIT)
            pane.send_keys("Home")
            pane.send_text("X")
            pane.wait_until(lambda t: "Xcho 123" in t, "Home, then X over the first cell", WAIT)
            pane.send_keys("Escape")
            highlighted(pane, 5, "the menu after the cancelled line")
            pane.send_keys("Escape")
            status = wait_exit(work, WAIT)
        check_clean_end(work, status)
        check(work.read("log") is None, "an entry ran that was not chosen")


@case
def command_leaving_the_terminal_raw_does_not_outlive_the_cycle():
    with WorkDir() as work:
        work.write_menu("""
TITLE:WT:Raw terminal
stty raw -echo; stty -a > during
printf 'raw\\n' >> log
""")
        with start_cycle(work) as pane:
            wait_menu(pane)
            pane.send_keys("Enter")
            wait_log(work, b"raw\n")
            wait_menu(pane)
            pane.send_keys("Escape")
            status = wait_exit(work, WAIT)
        before, _ = recorded_stty(work)
        check(work.read("during") and work.read("during") != before,
              "stty raw changed nothing: the case shows nothing")
        check_clean_end(work, status)


@case
def example_menu_comes_up_as_make_run_starts_it():
    # As the Makefile's run target: the example KOBRI.DAT copied, a MENU.BAT
    # of one line written by printf 'KOBRI %s\r\n' /DOSV, and kobri-shell
    # started there with its directory first on PATH.
    with WorkDir() as work:
        shutil.copy(os.path.join(args().examples, "KOBRI.DAT"), work.path("KOBRI.DAT"))
        work.write("MENU.BAT", b"KOBRI %s\r\n" % b"/DOSV")
        with start_cycle(work) as pane:
            screen = wait_menu(pane)
            lines = screen.split("\n")
            check(lines[0].split()[:1] == ["KOBRI"], "header %r" % lines[0])
            check("ファイルの一覧" in screen, "the first entry is not shown:\n%s" % screen)
            # Its first entry lists the files and waits for Enter.
            pane.send_keys("Enter")
            pane.wait_for("Enter でメニューへ", WAIT)
            check("KOBRI.DAT" in pane.screen(), "ls -l did not run:\n%s" % pane.screen())
            pane.send_keys("Enter")
            wait_menu(pane, gone=["Enter でメニューへ"])
            pane.send_keys("Escape")
            status = wait_exit(work, WAIT)
        check_clean_end(work, status)


if __name__ == "__main__":
    main()
