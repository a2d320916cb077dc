"""The host machine under the whole program: error 10 on a terminal without
escape sequences, the exact bytes of a run recorded to a file, and the
terminal modes put back after a run, also one ended by SIGTERM."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, args, case, check, kobri_command, kobri_pid, main,
                     recorded_stty, run, wait_exit, wait_for_file)

SMALL_MENU = """
TITLE:WT:Files
ls
TITLE:CN:Disk space
df
"""

ERROR_10 = "ｴﾗｰ10:ANSI.SYSがｲﾝｽﾄｰﾙされていません。"


@case
def dosv_on_a_dumb_terminal_shows_error_10_where_the_cursor_is():
    with WorkDir() as work:
        work.write_menu(SMALL_MENU)
        command = kobri_command(["/DOSV"], work, before="printf 'LINE-ABOVE\\nBEFORE-TEXT ';")
        with Pane(command, term="dumb") as pane:
            status = wait_exit(work)
            lines = pane.screen().split("\n")
        check(status == 99, "exit status %d, not 99" % status)
        # Not cleared: what the shell printed is still there, and the message
        # follows it on its line, readable.
        check(lines[0] == "LINE-ABOVE", "first line %r" % lines[0])
        check(lines[1].startswith("BEFORE-TEXT " + ERROR_10),
              "second line %r" % lines[1])
        check("\x1b" not in "".join(lines), "escape bytes on screen")


@case
def output_to_a_file_is_the_machines_bytes():
    with WorkDir() as work:
        work.write_menu(SMALL_MENU)
        status, out, _ = run([args().kobri, "/pc98"], cwd=work.dir, stdin=b"")
        check(status == 99, "exit status %d, not 99 (end of input is ESC)" % status)
        check(out.startswith(b"\x1b[2J"), "starts with %r" % out[:12])
        check(out.endswith(b"\x1b[>5l"), "ends with %r" % out[-12:])
        # Nothing of the host's own: no homing, no show/hide of the host.
        check(b"\x1b[H" not in out and b"\x1b[?25" not in out, "host sequences in the file")


@case
def terminal_modes_are_back_after_esc():
    with WorkDir() as work:
        work.write_menu(SMALL_MENU)
        with Pane(kobri_command(["/FMT"], work)) as pane:
            pane.wait_for("Disk space")
            pane.send_keys("Escape")
            status = wait_exit(work)
        before, after = recorded_stty(work)
        check(before and after, "stty -a not recorded")
        check(before == after, "stty -a differs:\n%s\n%s" % (before, after))
        check(status == 99, "exit status %d, not 99" % status)


@case
def host_keys_reach_each_machine_as_its_own():
    # Down moves to the second entry and Enter chooses it, whatever bytes the
    # machine's keyboard sends for Down: status 2. Up from the second entry
    # and Enter give 1.
    for switch in ("/FM11", "/FM16", "/FMR", "/FMT", "/PC98", "/DOSV"):
        for keys, expected in ((["Down", "Enter"], 2), (["Down", "Up", "Enter"], 1)):
            with WorkDir() as work:
                work.write_menu(SMALL_MENU)
                with Pane(kobri_command([switch], work)) as pane:
                    pane.wait_for("Disk space")
                    for key in keys:
                        pane.send_keys(key)
                    status = wait_exit(work)
                check(status == expected, "%s %s: exit status %d, not %d"
                      % (switch, "+".join(keys), status, expected))


@case
def sigterm_while_waiting_leaves_through_the_exit_path():
    with WorkDir() as work:
        work.write_menu(SMALL_MENU)
        with Pane(kobri_command(["/FMT"], work)) as pane:
            pane.wait_for("Disk space")
            pid = int(wait_for_file(work, "kobri.pid"))
            os.kill(pid, signal.SIGTERM)
            status = wait_exit(work)
        before, after = recorded_stty(work)
        check(before and after, "stty -a not recorded")
        check(before == after, "stty -a differs:\n%s\n%s" % (before, after))
        check(status == 99, "exit status %d, not 99 (the exit path)" % status)
        batch = work.menu_bat() or b""
        check(batch.startswith(b"KOBRI /FMT\r\n") and batch.endswith(b"\r\n"),
              "MENU.BAT not written whole: %r" % batch)


@case
def crash_signal_restores_the_terminal():
    # A crash does not unwind: the handler puts the terminal back and the
    # signal (or a sanitizer's report) ends the run with a failure status.
    with WorkDir() as work:
        work.write_menu(SMALL_MENU)
        with Pane(kobri_command(["/FMT"], work)) as pane:
            pane.wait_for("Disk space")
            os.kill(int(wait_for_file(work, "kobri.pid")), signal.SIGSEGV)
            status = wait_exit(work)
        before, after = recorded_stty(work)
        check(before and after, "stty -a not recorded")
        check(before == after, "stty -a differs:\n%s\n%s" % (before, after))
        check(status not in (0, 99), "exit status %d after a crash" % status)


if __name__ == "__main__":
    main()
