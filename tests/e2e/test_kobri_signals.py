"""Every signal whose default action would end kobri, sent at the menu and
in the editor, gives the terminal back first: the modes as before the run,
the terminal's own screen, MENU.BAT whole (the old one or the quit form)
and nothing hidden left beside it."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, case, check, kobri_command, kobri_pid, main, recorded_stty,
                     wait_exit)

os.environ.pop("KOBRI_SHELL", None)

TERM = "xterm"
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
MARK = "BEFORE-THE-RUN"
MENU = "TITLE:WT:First\necho one\nTITLE:WT:Edit\n&echo %s"
OLD_BAT = b"KOBRI /DOSV\r\nrem the old file\r\n"
QUIT_BAT = b"KOBRI /DOSV\r\necho off\r\ncls\r\n"


def hidden_files(work):
    return sorted(name for name in os.listdir(work.dir) if name.startswith(".MENU.BAT"))


def joined_screen(pane):
    """The pane with wrapped lines joined (capture-pane -J)."""
    return pane._tmux("capture-pane", "-t", "0", "-p", "-J")


SIGNALS = ["HUP", "INT", "QUIT", "TERM", "USR1", "USR2", "ALRM", "VTALRM", "PROF", "XCPU",
           "XFSZ", "IO", "PWR", "SYS", "TRAP"]


def signal_number(name):
    return getattr(signal, "SIG" + name)


@case
def every_signal_that_ends_kobri_gives_the_terminal_back():
    # (where the signal comes, keys that get there, the marker on the screen then)
    places = [("at the menu", [], PROMPT_1), ("in the editor", ["Down", "Enter"], "echo %s")]
    for name in SIGNALS:
        for where, keys, marker in places:
            what = "SIG%s %s" % (name, where)
            with WorkDir() as work:
                work.write_menu(MENU)
                work.write("MENU.BAT", OLD_BAT)
                command = kobri_command(["/DOSV"], work, before="echo %s;" % MARK)
                with Pane(command, term=TERM, alternate=True) as pane:
                    pane.wait_for(PROMPT_1)
                    for key in keys:
                        pane.send_keys(key)
                    if keys:
                        pane.wait_for(marker)
                    os.kill(kobri_pid(work), signal_number(name))
                    try:
                        wait_exit(work)
                    except Exception as error:
                        raise type(error)("%s: %s:\n%s" % (what, error, pane.screen()))
                    screen = joined_screen(pane)
                before_stty, after_stty = recorded_stty(work)
                check(before_stty == after_stty, "%s: the terminal modes differ:\n%s\n%s"
                      % (what, before_stty, after_stty))
                check(MARK in screen and PROMPT_1 not in screen,
                      "%s: the terminal's own screen is not back:\n%s" % (what, screen))
                bat = work.menu_bat()
                check(bat in (OLD_BAT, QUIT_BAT), "%s: MENU.BAT %r" % (what, bat))
                check(hidden_files(work) == [], "%s: left %r" % (what, hidden_files(work)))



if __name__ == "__main__":
    main()
