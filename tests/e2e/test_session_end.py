"""kobri-shell ended by a signal (SIGTERM, SIGHUP) while the menu is up and
while a command of an entry runs: the running job is ended first, the
terminal gets its modes and its own screen back, and nothing of the cycle
is left. The cycle runs in a tmux pane that obeys the alternate screen."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Pane, WorkDir, case, check, main, recorded_stty, shell_command, wait_exit

PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
MENU = ("TITLE:WT:Long\nprintf abc; sleep 3779\nTITLE:WT:Deaf\nsh -c 'trap \"\" TERM HUP; sleep 3780'\n"
        "TITLE:WT:Waits\necho waiting\npause\n")


def children(pid):
    """The pids of pid's children."""
    found = subprocess.run(["pgrep", "-P", str(pid)], stdout=subprocess.PIPE)
    return [int(w) for w in found.stdout.split()]


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def wait_until(test, what, timeout=15):
    deadline = time.monotonic() + timeout
    while not test():
        check(time.monotonic() < deadline, what)
        time.sleep(0.05)


@case
def a_signal_ends_the_job_then_the_shell():
    # (what, signal, entry typed or None for the menu, a program that must be running)
    cases = [("SIGTERM, the menu up", signal.SIGTERM, None, None),
             ("SIGHUP, the menu up", signal.SIGHUP, None, None),
             ("SIGTERM, a command running", signal.SIGTERM, "1", "sleep 3779"),
             ("SIGTERM, a command that ignores it", signal.SIGTERM, "2", "sleep 3780"),
             ("SIGTERM between commands, at pause", signal.SIGTERM, "3", None)]
    for what, sig, entry, program in cases:
        with WorkDir() as work:
            work.write_menu(MENU)
            work.write("MENU.BAT", b"KOBRI /DOSV\r\n")
            with Pane(shell_command(work), term="xterm", alternate=True) as pane:
                pane.wait_for(PROMPT_1)
                shell = int(work.read("shell.pid"))
                if entry is not None:
                    pane.send_text(entry)
                    pane.send_keys("Enter")
                    if program is None:
                        pane.wait_for("Press any key")
                    else:
                        wait_until(lambda: subprocess.run(["pgrep", "-f", program], stdout=subprocess.DEVNULL)
                                   .returncode == 0, "%s: %s never ran" % (what, program))
                job = children(shell)
                check(job or program is None and entry is not None, "%s: no job of the shell" % what)
                os.kill(shell, sig)
                status = wait_exit(work, 15)
                check(status == 128 + sig, "%s: status %d" % (what, status))
                left = [p for p in job if alive(p)]
                stray = subprocess.run(["pgrep", "-f", "sleep 378|sleep 3779"], stdout=subprocess.PIPE).stdout
                check(not left and not stray, "%s: left: %s %r" % (what, left, stray))
                before, after = recorded_stty(work)
                check(before is not None and before == after, "%s: modes not put back:\n%s\n%s" % (what, before, after))
                screen = pane.screen()
                check(PROMPT_1 not in screen, "%s: the menu is still on the screen:\n%s" % (what, screen))
                row, column = pane.cursor()
                check(column == 1, "%s: the cursor stands at column %d, not on a line of its own" % (what, column))


if __name__ == "__main__":
    main()
