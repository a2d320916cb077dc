"""Submenus the DOS way, with the shipped example examples/submenu: the top
menu's entry 'cd tools', 'call MENU.BAT', 'cd ..' runs the submenu's own
MENU.BAT and comes back; a command of the submenu runs in its directory;
ESC in the submenu brings the top menu back, on the entry chosen last, and
ESC there ends the cycle. Every run is in tmux, TERM=xterm, 80 x 25."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Pane, WorkDir, args, case, check, main, shell_command, wait_exit

TERM = "xterm"
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
FIRST_LINE = b"KOBRI /DOSV\r\n"
TOP, SUB = "Top menu", "Tools menu"
QUIT = FIRST_LINE + b"echo off\r\ncls\r\n"
WAIT = 60.0


def menu_with(pane, title, other):
    """Waits until the menu titled title waits for its first key (prompt 1
    with nothing after it) and the other menu's title is gone."""
    def ready(text):
        if title not in text or other in text:
            return False
        rows = [line for line in text.split("\n") if PROMPT_1 in line]
        return bool(rows) and rows[0].split(PROMPT_1, 1)[1].strip() == ""
    return pane.wait_until(ready, "the menu '%s', waiting" % title, WAIT)


def choose(pane, number):
    """Chooses an entry by its number and Enter."""
    pane.send_text(str(number))
    pane.send_keys("Enter")


@case
def into_the_submenu_and_back():
    with WorkDir() as work:
        shutil.copytree(os.path.join(args().examples, "submenu"), work.dir, dirs_exist_ok=True)
        tools = os.path.join(work.dir, "tools")
        # The alternate screen obeyed: a command's output goes to the
        # terminal's own screen, the menus to the alternate one.
        with Pane(shell_command(work, stderr="shell.err"), term=TERM, alternate=True) as pane:
            menu_with(pane, TOP, SUB)
            choose(pane, 2)
            menu_with(pane, SUB, TOP)
            # kobri hands its batch files to kobri-shell: neither menu's
            # MENU.BAT is ever written.
            check(work.menu_bat() == FIRST_LINE, "top MENU.BAT after entering: %r" % work.menu_bat())

            # A command of the submenu runs in the submenu's directory.
            choose(pane, 2)
            pane.wait_for(tools, WAIT)
            pane.send_keys("Enter")
            menu_with(pane, SUB, TOP)

            # ESC in the submenu: one level back, on the entry chosen there.
            pane.send_keys("Escape")
            cells = pane.wait_cells(lambda c: TOP in "\n".join(c.row(r) for r in range(1, 26))
                                    and "reverse" in c.attrs(4, 24), "the top menu, entry 2 highlighted")
            check("Tools (a submenu)" in cells.row(4), "row 4 %r" % cells.row(4))
            with open(os.path.join(tools, "MENU.BAT"), "rb") as f:
                check(f.read() == FIRST_LINE, "the submenu's MENU.BAT after going back")
            menu_with(pane, TOP, SUB)

            pane.send_keys("Escape")
            status = wait_exit(work, WAIT)
            check(status == 99, "exit status %d, not 99" % status)
            check(work.menu_bat() == FIRST_LINE, "top MENU.BAT after ESC: %r" % work.menu_bat())
            check((work.read("shell.err") or b"") == b"",
                  "kobri-shell wrote to stderr: %r" % work.read("shell.err"))


if __name__ == "__main__":
    main()
