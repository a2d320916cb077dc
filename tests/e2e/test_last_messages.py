"""What a run leaves behind when something goes wrong: every message shown
on its last screen stays in sight once the terminal's own screen is back
(the machine's line as shown, then the English line with the host's
reason); a file-size limit makes the write of MENU.BAT fail as error 07
instead of ending the program; a kill at any system call of the write leaves
nothing that the next run does not remove; and that removal touches only
the user's own regular files of KOBRI's own pattern. The signals are in
test_kobri_signals.py."""

try:
    import pyte
except ImportError:
    import os as _os
    import sys as _sys
    if _os.path.exists("/usr/bin/python3") and \
            _os.path.realpath(_sys.executable) != _os.path.realpath("/usr/bin/python3"):
        _os.execv("/usr/bin/python3", ["/usr/bin/python3"] + _sys.argv)
    pyte = None

import errno
import fcntl
import os
import pty
import re
import resource
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, args, case, check, kobri_command, main,
                     recorded_stty, run, shell_command, skip, wait_exit)

os.environ.pop("KOBRI_SHELL", None)

TERM = "xterm"
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
MARK = "BEFORE-THE-RUN"
MENU = "TITLE:WT:First\necho one\nTITLE:WT:Edit\n&echo %s"
OLD_BAT = b"KOBRI /DOSV\r\nrem the old file\r\n"
QUIT_BAT = b"KOBRI /DOSV\r\necho off\r\ncls\r\n"
NEW_BAT = b"KOBRI /DOSV\r\necho off\r\ncls\r\necho one\r\nMENU.BAT\r\n"
# An entry whose MENU.BAT is longer than one 1024-byte block.
BIG_MENU = "TITLE:WT:Big\n" + "\n".join("echo %02d %s" % (i, "x" * 30) for i in range(28))
ERROR_07 = "ｴﾗｰ07:ﾒﾆｭｰ･ﾊﾞｯﾁﾌｧｨﾙをｵｰﾌﾟﾝできません｡"


def hidden_files(work):
    return sorted(name for name in os.listdir(work.dir) if name.startswith(".MENU.BAT"))


def joined_screen(pane):
    """The pane with wrapped lines joined (capture-pane -J)."""
    return pane._tmux("capture-pane", "-t", "0", "-p", "-J")


@case
def messages_of_the_last_screen_stay_after_it_is_gone():
    big = "B" * 300
    # (what, menu, shell text before kobri, keys, the machine's line, the English line)
    rows = [
        ("MENU.BAT read-only", MENU, "chmod 444 MENU.BAT;", ["Enter"], ERROR_07,
         "kobri: error 07: the menu batch file MENU.BAT cannot be opened: Permission denied"),
        ("a file-size limit of 2 bytes", MENU, "", ["Enter"], ERROR_07,
         "kobri: error 07: the menu batch file MENU.BAT was not written whole: File too large"),
        ("a value too long for the line", MENU.replace("%s", "%BIG%"), "export BIG=%s;" % big,
         ["Down", "Enter", "Escape", "Escape"], "ｴﾗｰ09:編集後の文字列が最大値より長過ぎる。",
         "kobri: error 09: the edited text is longer than its maximum"),
        ("a loader's limit", "TITLE:WT:" + "t" * 60 + "\nls", "", [],
         "ｴﾗｰ04:ﾒﾆｭｰ･ﾀｲﾄﾙが長過ぎます｡ 桁数(含.改行)=61, 最大値=51, ﾒﾆｭｰ･ﾀｲﾄﾙ=1番目",
         "kobri: error 04: a menu title is too long (columns with the line end): 61, max 51, entry 1"),
    ]
    for what, menu, before, keys, machine_line, english in rows:
        with WorkDir() as work:
            work.write_menu(menu)
            work.write("MENU.BAT", OLD_BAT)
            prefix = ["prlimit", "--fsize=2:2", "--"] if "2 bytes" in what else []
            command = kobri_command(["/DOSV"], work, before=before + "echo %s;" % MARK,
                                    prefix=prefix)
            with Pane(command, term=TERM, alternate=True) as pane:
                if keys:
                    pane.wait_for(PROMPT_1)
                    pane.send_keys(keys[0])
                    for key in keys[1:]:
                        time.sleep(0.3)
                        pane.send_keys(key)
                wait_exit(work)
                screen = joined_screen(pane)
            lines = [line.rstrip() for line in screen.split("\n")]
            check(MARK in lines and PROMPT_1 not in screen,
                  "%s: the terminal's own screen is not back:\n%s" % (what, screen))
            check(machine_line in lines, "%s: no %r after the run:\n%s" % (what, machine_line, screen))
            check(english in lines, "%s: no %r after the run:\n%s" % (what, english, screen))
            check(lines.index(machine_line) + 1 == lines.index(english),
                  "%s: the English line does not follow the machine's:\n%s" % (what, screen))
            if "07" in english:
                check(work.menu_bat() == OLD_BAT, "%s: MENU.BAT %r" % (what, work.menu_bat()))


@case
def error_07_stays_in_a_second_emulator_and_a_piped_run_is_unchanged():
    if pyte is None:
        skip("pyte is not installed for this Python")
    with WorkDir() as work:
        work.write_menu(MENU)
        work.write("MENU.BAT", OLD_BAT)
        master, slave = pty.openpty()
        fcntl.ioctl(slave, __import__("termios").TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8")

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (2, 2))
        child = subprocess.Popen([args().kobri, "/DOSV"], cwd=work.dir, stdin=slave, stdout=slave,
                                 stderr=slave, env=env, start_new_session=True, preexec_fn=limit)
        os.close(slave)
        seen = b""
        deadline = time.monotonic() + 10
        while PROMPT_1.encode() not in seen and time.monotonic() < deadline:
            if select.select([master], [], [], 0.2)[0]:
                seen += os.read(master, 65536)
        check(PROMPT_1.encode() in seen, "no menu in the pseudo-terminal")
        os.write(master, b"\r")
        status = child.wait(timeout=10)
        while True:
            try:
                if not select.select([master], [], [], 0.3)[0]:
                    break
                data = os.read(master, 65536)
            except OSError as error:
                check(error.errno == errno.EIO, "reading: %s" % error)
                break
            if not data:
                break
            seen += data
        os.close(master)
        screen = pyte.Screen(80, 25)
        stream = pyte.ByteStream(screen)
        # What follows the alternate screen's end is what the user's own
        # screen gets: pyte keeps one screen, so only that part is fed.
        after = seen.rsplit(b"\x1b[?1049l", 1)
        check(len(after) == 2, "the alternate screen was not left")
        stream.feed(after[1])
        text = "\n".join(screen.display)
        check(status == 1, "status %d" % status)
        check(ERROR_07 in text and "File too large" in "".join(screen.display),
              "pyte shows after the run:\n%s" % text)
        check(work.menu_bat() == OLD_BAT and hidden_files(work) == [],
              "files: %r %r" % (work.menu_bat(), hidden_files(work)))
    # A piped run: exactly the machine's bytes, nothing added on stderr.
    with WorkDir() as work:
        work.write_menu(MENU)
        work.write("MENU.BAT", OLD_BAT)
        os.chmod(work.path("MENU.BAT"), 0o444)
        status, out, err = run([args().kobri, "/DOSV"], work.dir, stdin=b"\r")
        check(err == b"", "piped run: stderr %r" % err)
        check(out.count(ERROR_07.encode("cp932")) == 1 and b"kobri: error" not in out,
              "piped run: the message is not the machine's alone: %r" % out[-200:])


@case
def a_file_size_limit_fails_the_write_and_gives_the_terminal_back():
    # (what, how the limit is set, the menu)
    rows = [
        ("ulimit -f 1 and a batch file of more than a block",
         ["sh", "-c", 'ulimit -f 1 && exec "$0" "$@"'], BIG_MENU),
        ("a limit of 2 bytes", ["prlimit", "--fsize=2:2", "--"], MENU),
    ]
    for what, prefix, menu in rows:
        with WorkDir() as work:
            work.write_menu(menu)
            work.write("MENU.BAT", OLD_BAT)
            command = kobri_command(["/DOSV"], work, before="echo %s;" % MARK, prefix=prefix)
            with Pane(command, term=TERM, alternate=True) as pane:
                pane.wait_for(PROMPT_1)
                pane.send_keys("Enter")
                status = wait_exit(work)
                screen = joined_screen(pane)
            before_stty, after_stty = recorded_stty(work)
            check(status == 1, "%s: status %d (a signal ended it?)" % (what, status))
            check(before_stty == after_stty, "%s: the terminal modes differ after the run" % what)
            check(MARK in screen and PROMPT_1 not in screen, "%s: screen:\n%s" % (what, screen))
            check("kobri: error 07: the menu batch file MENU.BAT was not written whole: "
                  "File too large" in screen, "%s: no reason:\n%s" % (what, screen))
            check(work.menu_bat() == OLD_BAT, "%s: MENU.BAT %r" % (what, work.menu_bat()))
            check(hidden_files(work) == [], "%s: left %r" % (what, hidden_files(work)))


def write_syscalls(work):
    """The system calls of a piped run that chooses the first entry, from
    the creation of the new MENU.BAT to the removal of the old one, each as
    (name, its ordinal among the calls of that name in the whole run)."""
    trace = work.path("trace")
    status = subprocess.run(["strace", "-qq", "-o", trace, args().kobri, "/DOSV"], cwd=work.dir,
                            input=b"\r", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=30).returncode
    check(status == 1, "the traced run: status %d" % status)
    with open(trace) as f:
        lines = [line for line in f.read().split("\n") if re.match(r"^[a-z_0-9]+\(", line)]
    os.unlink(trace)
    counts = {}
    calls = []
    inside = False
    for line in lines:
        name = line.split("(", 1)[0]
        counts[name] = counts.get(name, 0) + 1
        if ".MENU.BAT." in line and name.startswith("open"):
            inside = True
        if inside:
            calls.append((name, counts[name], line))
        if inside and name.startswith("unlink") and ".MENU.BAT." in line:
            break
    check(len(calls) >= 5, "the write's calls not found in the trace: %r" % calls)
    return calls


@case
def a_kill_at_each_system_call_of_the_write_leaves_nothing_after_the_next_run():
    if subprocess.run(["sh", "-c", "command -v strace"], stdout=subprocess.DEVNULL).returncode != 0:
        skip("strace is not installed")
    with WorkDir() as work:
        work.write_menu(MENU)
        work.write("MENU.BAT", OLD_BAT)
        calls = write_syscalls(work)
    left_by_a_kill = 0
    for name, ordinal, line in calls:
        with WorkDir() as work:
            work.write_menu(MENU)
            work.write("MENU.BAT", OLD_BAT)
            done = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "trace=" + name,
                                   "-e", "inject=%s:signal=KILL:when=%d" % (name, ordinal),
                                   args().kobri, "/DOSV"], cwd=work.dir, input=b"\r",
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            check(done.returncode in (-9, 137), "killed at %s: status %d" % (line, done.returncode))
            check(work.menu_bat() in (OLD_BAT, NEW_BAT), "killed at %s: MENU.BAT %r"
                  % (line, work.menu_bat()))
            left_by_a_kill += len(hidden_files(work))
            # The next run, which quits: the leftover goes, MENU.BAT is whole.
            status, _, err = run([args().kobri, "/DOSV"], work.dir, stdin=b"\x1b")
            check(status == 99 and err == b"", "the next run: %d %r" % (status, err))
            check(hidden_files(work) == [], "after a kill at %s and a run: %r"
                  % (line, hidden_files(work)))
            check(work.menu_bat() == QUIT_BAT, "the next run's MENU.BAT %r"
                  % work.menu_bat())
    # The kills did leave files: the cleaning had something to do.
    check(left_by_a_kill > 0, "no kill left a hidden file: the calls traced were not the write's")


@case
def only_the_users_own_leftovers_of_the_pattern_go():
    # (name, what is put there, removed by the next run)
    rows = [
        (".MENU.BAT.a1B2c3", "file", True),
        (".menu.bat.ZZZZZ9", "file", True),
        (".MENU.BAT.lnk123", "link", False),
        (".MENU.BAT.dir123", "directory", False),
        (".MENU.BAT.fifo12", "fifo", False),
        (".MENU.BAT.other1", "another user's", False),
        (".MENU.BAT.held12", "held by a writer", False),
        (".MENU.BAT.toolong", "file", False),
        (".MENU.BAT.ab-cd1", "file", False),
        ("MENU.BAT.abc123", "file", False),
        (".KOBRI.DAT.abc123", "file", False),
    ]
    with WorkDir() as work:
        work.write_menu(MENU)
        work.write("MENU.BAT", OLD_BAT)
        work.write("target", b"keep me")
        held = None
        for name, kind, _ in rows:
            path = work.path(name)
            if kind == "link":
                os.symlink(work.path("target"), path)
            elif kind == "directory":
                os.mkdir(path)
            elif kind == "fifo":
                os.mkfifo(path)
            else:
                work.write(name, b"left")
            if kind == "another user's":
                if os.geteuid() != 0:
                    skip("a file of another user needs root to be made")
                os.chown(path, 65534, 65534)
            if kind == "held by a writer":
                held = open(path, "rb")
                fcntl.flock(held, fcntl.LOCK_EX)
        status, _, err = run([args().kobri, "/DOSV"], work.dir, stdin=b"\r")
        if held is not None:
            held.close()
        check(status == 1 and err == b"", "run: %d %r" % (status, err))
        names = set(os.listdir(work.dir))
        for name, kind, removed in rows:
            check((name not in names) == removed, "%s (%s): %s" % (
                name, kind, "removed" if name not in names else "kept"))
        check(work.read("target") == b"keep me", "the link's target changed")
        check(work.menu_bat() == NEW_BAT, "MENU.BAT %r" % work.menu_bat())


@case
def a_missing_submenu_is_shown_until_a_key_before_the_menu_comes_back():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:Sub\ncall sub/MENU.BAT")
        work.write("MENU.BAT", b"KOBRI /DOSV\r\n")
        os.mkdir(work.path("sub"))
        work.write_menu("TITLE:WT:Inner\necho inner", name="sub/KOBRI.DAT")
        with Pane(shell_command(work), term=TERM, alternate=True) as pane:
            pane.wait_for(PROMPT_1)
            pane.send_keys("Enter")
            screen = pane.wait_for("press a key to go on")
            check("no batch file sub/MENU.BAT" in screen.replace("\n", "") and PROMPT_1 not in screen,
                  "the message is not in sight:\n%s" % screen)
            joined = joined_screen(pane)
            check("printf 'KOBRI /DOSV\\r\\n' > sub/MENU.BAT" in joined,
                  "no line to write:\n%s" % joined)
            # Still waiting a moment later: the menu does not cover it.
            time.sleep(0.5)
            check(PROMPT_1 not in pane.screen(), "the menu came back without a key")
            pane.send_keys("x")
            pane.wait_for(PROMPT_1)
            pane.send_keys("Escape")
            check(wait_exit(work) == 99, "the cycle's status")


if __name__ == "__main__":
    main()
