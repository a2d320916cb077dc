"""The private hand-over of MENU.BAT: kobri-shell gives the kobri of a KOBRI
line an unnamed file, kobri writes its batch file there and seals it at its
exit, and the shell reads on from that sealed file only. A stand-in kobri
(a Python script beside a copy of the shell) shows the shell's side; the
real kobri shows that it writes into nothing else than such a file, and
that an ordinary user runs a menu in root's read-only directory."""

import fcntl
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WorkDir, args, case, check, main, run, skip

FIRST_LINE = b"KOBRI /DOSV\r\n"
SEALS = fcntl.F_SEAL_WRITE | fcntl.F_SEAL_GROW | fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_SEAL
USER = 4242

# A kobri that writes BATCH into the file handed to it and, as the case
# says, seals it or not.
STAND_IN = """#!/usr/bin/python3
import fcntl, os
if "KOBRI_BATCH_FD" not in os.environ:
    open("no-hand-over", "w").close()
    raise SystemExit(0)
fd = int(os.environ["KOBRI_BATCH_FD"])
os.write(fd, %r)
if %r:
    fcntl.fcntl(fd, fcntl.F_ADD_SEALS, %d)
"""


def shell_with_stand_in(work, batch, seal):
    """A copy of kobri-shell with the stand-in kobri beside it."""
    os.mkdir(work.path("bin"))
    shutil.copy(args().shell, work.path("bin/kobri-shell"))
    with open(work.path("bin/kobri"), "w") as f:
        f.write(STAND_IN % (batch, seal, SEALS))
    os.chmod(work.path("bin/kobri"), 0o755)
    return work.path("bin/kobri-shell")


@case
def the_shell_reads_on_only_in_a_sealed_hand_over():
    # (what, sealed, the log expected): the stand-in's batch file appends to
    # the log; the menu's own MENU.BAT has a stale line after its first.
    cases = [
        ("sealed", True, b"handed\n"),
        ("not sealed: kobri stopped before its end", False, b"stale\n"),
    ]
    for what, seal, expected in cases:
        with WorkDir() as work:
            batch = FIRST_LINE + b"echo off\r\nprintf 'handed\\n' >> log\r\n"
            shell = shell_with_stand_in(work, batch, seal)
            work.write("MENU.BAT", FIRST_LINE + b"printf 'stale\\n' >> log\r\n")
            status, _, err = run([shell, "MENU.BAT"], work.dir)
            check(status == 0, "%s: status %d, stderr %r" % (what, status, err))
            check(work.read("log") == expected, "%s: log %r" % (what, work.read("log")))
            check(work.menu_bat() == FIRST_LINE + b"printf 'stale\\n' >> log\r\n",
                  "%s: MENU.BAT changed" % what)


@case
def only_the_menu_bat_of_the_directory_is_handed_over():
    # (what, the batch file run, where it runs from): a KOBRI line of another
    # batch file, or of a MENU.BAT of another directory, gets no hand-over,
    # as that kobri's MENU.BAT is not the file being run.
    cases = [("START.BAT", "START.BAT", ""), ("a MENU.BAT left with cd", "MENU.BAT", "cd sub\r\n")]
    for what, name, before in cases:
        with WorkDir() as work:
            shell = shell_with_stand_in(work, FIRST_LINE + b"printf 'handed\\n' >> log\r\n", True)
            os.mkdir(work.path("sub"))
            work.write(name, before.encode() + FIRST_LINE)
            status, _, err = run([shell, name], work.dir)
            check(status == 0, "%s: status %d, stderr %r" % (what, status, err))
            check(work.read("log") is None, "%s: the batch went on in a hand-over" % what)
            where = "sub/no-hand-over" if before else "no-hand-over"
            check(work.read(where) is not None, "%s: kobri got a hand-over" % what)


@case
def commands_get_no_hand_over():
    # Only the kobri of a KOBRI line gets the variable and the descriptor;
    # a command of the batch file sees neither.
    with WorkDir() as work:
        batch = FIRST_LINE + b"echo off\r\nenv > env.txt; ls -l /proc/self/fd > fds.txt\r\n"
        shell = shell_with_stand_in(work, batch, True)
        work.write("MENU.BAT", FIRST_LINE)
        status, _, err = run([shell, "MENU.BAT"], work.dir)
        check(status == 0, "status %d, stderr %r" % (status, err))
        check(b"KOBRI_BATCH_FD" not in work.read("env.txt"), "the variable reached a command")
        check(b"memfd:" not in work.read("fds.txt"), "the descriptor reached a command: %r"
              % work.read("fds.txt"))


@case
def kobri_writes_into_a_hand_over_and_nothing_else():
    # (what, the descriptor kobri is told of, taken): a fresh unnamed file
    # is taken and sealed with the batch file; a named file, or one that
    # already holds bytes, is never written and MENU.BAT goes to the
    # directory as when kobri runs alone.
    with WorkDir() as work:
        work.write("KOBRI.DAT", b"TITLE:WT:One\r\necho one\r\n")
        named = open(work.path("victim"), "w+b")
        named.write(b"precious\n")
        named.flush()
        full = os.memfd_create("full", os.MFD_ALLOW_SEALING)
        os.write(full, b"x")
        cases = [
            ("an unnamed file", os.memfd_create("MENU.BAT", os.MFD_ALLOW_SEALING), True),
            ("a named file", named.fileno(), False),
            ("an unnamed file that holds bytes", full, False),
        ]
        for what, fd, taken in cases:
            if os.path.exists(work.path("MENU.BAT")):
                os.unlink(work.path("MENU.BAT"))
            done = subprocess.run([args().kobri, "/DOSV"], cwd=work.dir, input=b"\x1b",
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=(fd,),
                                  env=dict(os.environ, KOBRI_BATCH_FD=str(fd)), timeout=60)
            check(done.returncode == 99, "%s: status %d" % (what, done.returncode))
            on_disk = work.menu_bat()
            if taken:
                check(on_disk is None, "%s: MENU.BAT written in the directory" % what)
                check(fcntl.fcntl(fd, fcntl.F_GET_SEALS) == SEALS, "%s: not sealed" % what)
                # Handed over, the quit form has no cls: the terminal's own
                # screen is to stay as it is.
                check(os.pread(fd, 100, 0) == FIRST_LINE + b"echo off\r\n",
                      "%s: holds %r" % (what, os.pread(fd, 100, 0)))
            else:
                check(on_disk == FIRST_LINE + b"echo off\r\ncls\r\n", "%s: MENU.BAT %r" % (what, on_disk))
        check(open(work.path("victim"), "rb").read() == b"precious\n", "the named file was written")
        check(os.pread(full, 100, 0) == b"x", "the full file was written")


@case
def an_ordinary_user_runs_roots_read_only_menu():
    # Root's directory, KOBRI.DAT and MENU.BAT (0755 and 0644), run by
    # uid 4242: entry 1 runs, and nothing is written in the menu's directory.
    if os.geteuid() != 0:
        skip("not root: no second user to run the menu as")
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        skip("no setpriv to run the menu as another user")
    with WorkDir() as work:
        os.chmod(work.dir, 0o755)
        menu = work.path("menu")
        os.mkdir(menu, 0o755)
        out = work.path("out")
        os.mkdir(out)
        os.chown(out, USER, USER)
        work.write("menu/KOBRI.DAT", b"TITLE:WT:One\r\nprintf one >> ../out/log\r\n")
        work.write("menu/MENU.BAT", FIRST_LINE)
        for name in ("KOBRI.DAT", "MENU.BAT"):
            os.chmod(os.path.join(menu, name), 0o644)
        before = sorted(os.listdir(menu))
        status, _, err = run([setpriv, "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups",
                              args().shell, os.path.join(menu, "MENU.BAT")], work.dir, stdin=b"\r")
        check(status == 99, "status %d, stderr %r" % (status, err))
        check(work.read("out/log") == b"one", "the entry did not run: %r" % work.read("out/log"))
        check(sorted(os.listdir(menu)) == before, "written in the menu's directory: %r" % os.listdir(menu))
        check(work.read("menu/MENU.BAT") == FIRST_LINE, "MENU.BAT changed")


@case
def a_first_line_of_any_length_shifts_no_cycle():
    # (first line of the menu's MENU.BAT): kobri writes its own back, of
    # another length; the shell reads on after the first line of the file
    # handed to it, so every cycle runs the entry from its first command.
    for first in (b"KOBRI  /DOSV", b"KOBRI     /DOSV", b"KOBRI /PC-98", b"kobri /dosv", b"KOBRI"):
        with WorkDir() as work:
            work.write("KOBRI.DAT", b"TITLE:WT:Mark\r\nprintf 'a' >> log\r\nprintf 'b' >> log\r\n")
            work.write("MENU.BAT", first + b"\r\n")
            status, _, err = run([args().shell, "MENU.BAT"], work.dir, stdin=b"\r\r\r\x1b")
            check(status == 99, "%r: status %d, stderr %r" % (first, status, err[-300:]))
            check(work.read("log") == b"ab" * 3, "%r: three cycles logged %r" % (first, work.read("log")))
            check(work.read("MENU.BAT") == first + b"\r\n", "%r: MENU.BAT %r" % (first, work.read("MENU.BAT")))


if __name__ == "__main__":
    main(security=True)
