"""A second local user against the first: each way of leading KOBRI or
kobri-shell to run what another user wrote, tried with real users (setpriv
with numeric ids: the victim 4242, or root where the case says so, and the
attacker 4343). Every attack must be refused with a message naming the file
and what failed, and nothing of the attacker's may run. Also the bytes that
would change what runs (a NUL byte, the yen sign), standard descriptors that
the programs are started without, and the first MENU.BAT under umask 000."""

import grp
import os
import pwd
import shutil
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Pane, WorkDir, args, case, check, kobri_command, main, run, skip, wait_exit

VICTIM = 4242
ATTACKER = 4343
WAIT = 60.0
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
ERROR_1 = "ｴﾗｰ01:ﾒﾆｭｰのﾃﾞｰﾀ･ﾌｧｲﾙが読めません｡"
REFUSED = b"kobri-shell: not run, as another user could have written it: "
EVIL_MENU = b"TITLE:WT:Evil\r\ntouch PWNED\r\n"


def setpriv(uid, gid=None):
    """The words that run a program as uid (group gid, no other groups)."""
    if os.geteuid() != 0:
        skip("not root: no second user")
    program = shutil.which("setpriv")
    if program is None:
        skip("no setpriv")
    return [program, "--reuid=%d" % uid, "--regid=%d" % (uid if gid is None else gid), "--clear-groups"]


def make(path, uid, mode, data=None, gid=None):
    """A directory (data None) or a file at path, owned by uid:gid."""
    if data is None:
        os.mkdir(path)
    else:
        with open(path, "wb") as f:
            f.write(data)
    os.chown(path, uid, uid if gid is None else gid)
    os.chmod(path, mode)


def world_passable(work):
    """The scratch directory, root's, passable by every user."""
    os.chmod(work.dir, 0o755)
    return work.dir


def shell_copy(work):
    """kobri-shell copied where no kobri stands beside it."""
    os.mkdir(work.path("bin"))
    shell = work.path("bin/kobri-shell")
    shutil.copy(args().shell, shell)
    os.chmod(shell, 0o755)
    return shell


def root_group_is_private():
    """True when root's group holds root alone, as the trust rule sees it."""
    try:
        if grp.getgrgid(0).gr_mem:
            return False
        return all(p.pw_gid != 0 for p in pwd.getpwall() if p.pw_uid != 0)
    except KeyError:
        return False


def need_setfacl():
    if shutil.which("setfacl") is None:
        skip("no setfacl (package acl)")


@case
def menu_file_linked_into_a_group_directory_at_a_root_owned_file():
    # The team's directory (group 4343 with its other members) holds a file
    # that root owns but whose text the attacker chose (as /proc/PID/cmdline
    # of their own process would be); the victim's KOBRI.DAT links there.
    with WorkDir() as work:
        world_passable(work)
        home = work.path("home")
        make(home, VICTIM, 0o755)
        shared = work.path("shared")
        make(shared, 0, 0o2775, gid=ATTACKER)
        make(os.path.join(shared, "cmdline"), 0, 0o444, EVIL_MENU)
        os.symlink(os.path.join(shared, "cmdline"), os.path.join(home, "KOBRI.DAT"))
        os.lchown(os.path.join(home, "KOBRI.DAT"), VICTIM, VICTIM)
        status, out, err = run(setpriv(VICTIM) + [args().kobri, "--check"], home)
        check(status == 2, "--check status %d, output %r %r" % (status, out, err))
        check(("its directory %s: writable by group %d" % (shared, ATTACKER)).encode() in out,
              "--check does not name the group directory: %r" % out)
        # The run stops with error 01 and the same account after it.
        make(os.path.join(home, "MENU.BAT"), VICTIM, 0o644, b"KOBRI /DOSV\r\n")
        with Pane(kobri_command(["/DOSV"], work, run_dir=home, prefix=setpriv(VICTIM)), term="xterm") as pane:
            status = wait_exit(work, WAIT)
            lines = [line.rstrip() for line in pane.screen().split("\n")]
        check(status == 99 and lines[0] == ERROR_1, "status %d, screen %r" % (status, lines[:3]))
        check("shared:writableby" in "".join(lines[1:4]).replace(" ", ""), "screen %r" % lines[:4])
        check(not os.path.exists(os.path.join(home, "PWNED")), "the attacker's line ran")


EXCHANGER = r"""
import ctypes, sys, time
libc = ctypes.CDLL(None, use_errno=True)
a, b, until = sys.argv[1].encode(), sys.argv[2].encode(), time.monotonic() + float(sys.argv[3])
open(sys.argv[4], "w").close()
while time.monotonic() < until:
    libc.renameat2(-100, a, -100, b, 2)   # AT_FDCWD, RENAME_EXCHANGE
"""


@case
def menu_directory_swapped_through_a_shared_ancestor_while_the_batch_runs():
    # The team tree /shared (group nogroup, trusted on purpose by the
    # victim, nobody) holds the victim's menu directory. A team member, the
    # attacker, swaps it again and again with a directory of their own whose
    # MENU.BAT links to a root-owned file of their text, while the shell
    # reads a few hundred lines. The shell reads on in the directory it
    # first judged: it runs the victim's lines, or refuses at the start when
    # the first look found the attacker's directory; never the attacker's.
    try:
        nobody, nogroup = pwd.getpwnam("nobody"), grp.getgrnam("nogroup")
    except KeyError:
        skip("no user nobody or group nogroup")
    if nobody.pw_gid != nogroup.gr_gid:
        skip("nobody's primary group is not nogroup")
    uid, gid = nobody.pw_uid, nogroup.gr_gid
    with WorkDir() as work:
        world_passable(work)
        shell = shell_copy(work)
        out = work.path("out")
        make(out, uid, 0o755)
        pwned = os.path.join(out, "PWNED").encode()
        evil_line = b"echo pwned >> " + pwned + b"\r\n"
        mine_line = b"rem " + b"x" * (len(evil_line) - 6) + b"\r\n"
        lines = 300
        shared = work.path("shared")
        make(shared, 0, 0o2775, gid=gid)
        menu = os.path.join(shared, "menu")
        make(menu, uid, 0o755, gid=gid)
        make(os.path.join(menu, "MENU.BAT"), uid, 0o644, b"@echo off\r\n" + mine_line * lines, gid=gid)
        text = work.path("rootfile")
        make(text, 0, 0o644, b"@echo off\r\n" + evil_line * lines)
        evil = os.path.join(shared, "evil")
        make(evil, ATTACKER, 0o755)
        os.symlink(text, os.path.join(evil, "MENU.BAT"))
        marks = work.path("marks")
        make(marks, ATTACKER, 0o755)
        started = os.path.join(marks, "exchanging")
        # The exchanger swaps until it is killed after the runs, however long
        # they take on a busy machine; its own limit only ends one left behind.
        exchanger = subprocess.Popen(setpriv(ATTACKER, gid) + ["/usr/bin/python3", "-c", EXCHANGER, menu, evil,
                                                               "%d" % (20 * WAIT), started])
        try:
            deadline = time.monotonic() + WAIT
            while not os.path.exists(started) and time.monotonic() < deadline:
                time.sleep(0.05)
            check(os.path.exists(started) and exchanger.poll() is None, "the exchanger did not start")
            statuses = {}
            env = dict(os.environ, KOBRI_TRUST_GROUP=nogroup.gr_name)
            for _ in range(40):
                status, _, err = run(setpriv(uid) + [shell, os.path.join(menu, "MENU.BAT")], out, env=env)
                statuses[status] = statuses.get(status, 0) + 1
                check(status in (0, 126), "status %d: %r" % (status, err[-300:]))
                check(not os.path.exists(pwned.decode()), "the attacker's line ran: %r" % err[-300:])
            check(exchanger.poll() is None, "the exchanger stopped before the runs ended")
        finally:
            exchanger.kill()
            exchanger.wait()
        check(statuses.get(0, 0) > 0, "never ran the victim's batch: %r" % statuses)


@case
def acl_entries_that_let_another_user_write_are_refused():
    # As root, whose group is private: the group bits shown are the ACL's
    # mask, which the old rule took for the private group's write.
    need_setfacl()
    if os.geteuid() != 0:
        skip("not root")
    if not root_group_is_private():
        skip("root's group is not private here")
    for what, setup, target, reason in (
            ("KOBRI.DAT with a named user", "setfacl -m u:%d:rw KOBRI.DAT" % ATTACKER, "kobri",
             "KOBRI.DAT: writable by uid %d through its ACL" % ATTACKER),
            ("MENU.BAT with a named user", "setfacl -m u:%d:rw MENU.BAT" % ATTACKER, "shell",
             "MENU.BAT: writable by uid %d through its ACL" % ATTACKER),
            ("the menu directory's default ACL", "setfacl -d -m u:%d:rwx ." % ATTACKER, "shell",
             "MENU.BAT: its directory DIR: its default ACL lets uid %d write new files" % ATTACKER)):
        with WorkDir() as work:
            where = "%s: " % what
            work.write("KOBRI.DAT", EVIL_MENU)
            work.write("MENU.BAT", b"@echo off\r\ntouch RAN\r\n")
            for name in ("KOBRI.DAT", "MENU.BAT"):
                os.chmod(work.path(name), 0o644)
            os.chmod(work.dir, 0o755)
            subprocess.run(setup, shell=True, cwd=work.dir, check=True)
            reason = reason.replace("DIR", os.path.realpath(work.dir))
            if target == "kobri":
                status, out, err = run([args().kobri, "--check"], work.dir)
                # --check names the file at the start of its line.
                reason = reason.replace("KOBRI.DAT: ", "KOBRI.DAT: error: ")
                check(status == 2 and reason.encode() in out, where + "--check %d %r %r" % (status, out, err))
            else:
                status, out, err = run([args().shell], work.dir)
                check(status == 126 and err.startswith(REFUSED) and reason.encode() in err,
                      where + "status %d, %r" % (status, err))
                check(not os.path.exists(work.path("RAN")), where + "the batch ran")


@case
def kobri_planted_in_a_path_directory_another_user_may_write():
    with WorkDir() as work:
        world_passable(work)
        if os.path.exists("/usr/local/bin/kobri"):
            skip("a kobri is installed in /usr/local/bin")
        shell = shell_copy(work)
        home = work.path("home")
        make(home, VICTIM, 0o755)
        make(os.path.join(home, "MENU.BAT"), VICTIM, 0o644, b"KOBRI /DOSV\r\necho after > AFTER\r\n")
        for what, owner, mode, reason in (
                ("a directory of the attacker's", ATTACKER, 0o755, "owned by uid %d" % ATTACKER),
                ("a directory every user may write", 0, 0o777, "writable by every user (mode 0777)")):
            where = "%s: " % what
            tools = work.path("tools%d" % owner)
            make(tools, owner, mode)
            make(os.path.join(tools, "kobri"), ATTACKER, 0o755, b"#!/bin/sh\ntouch PWNED\n")
            env = dict(os.environ, PATH=tools + ":/usr/bin:/bin")
            status, _, err = run(setpriv(VICTIM) + [shell], home, env=env)
            check(status == 126, where + "status %d, %r" % (status, err))
            expected = ("kobri-shell: kobri not run, as another user could have written it: %s/kobri: its "
                        "directory %s: %s" % (tools, tools, reason)).encode()
            check(expected in err, where + "message %r" % err)
            check(not os.path.exists(os.path.join(home, "PWNED")), where + "the planted kobri ran")
            check(not os.path.exists(os.path.join(home, "AFTER")), where + "the cycle went on")
            shutil.rmtree(tools)


@case
def nul_byte_and_yen_sign_refuse_the_menu_file():
    for what, data, message in (
            ("a NUL byte", b"TITLE:WT:Clean\r\nrm -rf app\0/tmp\r\n", "KOBRI.DAT line 2: a NUL byte"),
            ("the yen sign in UTF-8", "TITLE:WT:メニュー\r\ncd C:¥tmp\r\n".encode(),
             "KOBRI.DAT line 2: \u00a5 U+00A5 reads back as \\ U+005C: write \\"),
            ("the overline in UTF-8", "TITLE:WT:メニュー\r\nls ‾/x\r\n".encode(),
             "KOBRI.DAT line 2: \u203e U+203E reads back as ~ U+007E: write ~")):
        with WorkDir() as work:
            where = "%s: " % what
            work.write("KOBRI.DAT", data)
            status, out, _ = run([args().kobri, "--check"], work.dir)
            check(status == 2, where + "--check status %d" % status)
            check(("KOBRI.DAT:2: error: " + message.split(": ", 1)[1]).encode() in out, where + "--check %r" % out)
            work.write("MENU.BAT", b"KOBRI /DOSV\r\n")
            with Pane(kobri_command(["/DOSV"], work), term="xterm") as pane:
                status = wait_exit(work, WAIT)
                lines = [line.rstrip() for line in pane.screen().split("\n")]
            check(status == 99 and lines[0] == ERROR_1, where + "status %d, screen %r" % (status, lines[:3]))
            check("kobri: " + message in lines[1:4], where + "screen %r" % lines[:4])
            check(work.menu_bat() == b"KOBRI /DOSV\r\n", where + "MENU.BAT %r" % work.menu_bat())


@case
def closed_standard_descriptors_get_dev_null():
    # kobri without a standard input: it reads no key from a file of its
    # own that took number 0, and ends at once as at the end of the keys.
    with WorkDir() as work:
        work.write("KOBRI.DAT", b"TITLE:WT:One\r\necho one\r\n")
        work.write("MENU.BAT", b"KOBRI /DOSV\r\n")
        started = time.monotonic()
        closed = ("sh", "-c", 'exec "$0" "$@" <&-')
        with Pane(kobri_command(["/DOSV"], work, prefix=closed), term="xterm"):
            status = wait_exit(work, WAIT)
        check(status == 99, "status %d" % status)
        check(time.monotonic() - started < WAIT / 2, "kobri waited on a closed standard input")
    # kobri-shell without a standard output: its commands get /dev/null
    # there, not a descriptor the shell opened for itself.
    with WorkDir() as work:
        work.write("MENU.BAT", b"@echo off\r\nls -l /proc/self/fd/ > fds; printf x; echo $? > st\r\n")
        status, _, err = run(["sh", "-c", 'exec "$0" >&-', args().shell], work.dir)
        check(status == 0 and work.read("st") == b"0\n", "status %d, printf %r, %r" % (status, work.read("st"), err))


@case
def first_menu_bat_under_umask_000_is_one_the_shell_accepts():
    with WorkDir() as work:
        work.write("KOBRI.DAT", b"TITLE:WT:One\r\necho one > ONE\r\n")
        with Pane(kobri_command(["/DOSV"], work, before="umask 000;"), term="xterm") as pane:
            pane.wait_for(PROMPT_1, WAIT)
            pane.send_keys("Enter")
            status = wait_exit(work, WAIT)
        check(status == 1, "status %d" % status)
        mode = stat.S_IMODE(os.lstat(work.path("MENU.BAT")).st_mode)
        check(mode & 0o002 == 0, "MENU.BAT mode %04o" % mode)
        # The shell runs it (without the KOBRI line, which would start the menu again).
        bat = work.menu_bat()
        work.write("RUN.BAT", bat.replace(b"KOBRI /DOSV\r\n", b"").replace(b"MENU.BAT\r\n", b""))
        os.chmod(work.path("RUN.BAT"), mode)
        status, _, err = run([args().shell, "RUN.BAT"], work.dir)
        check(status == 0 and work.read("ONE") == b"one\n", "shell status %d, %r" % (status, err))


if __name__ == "__main__":
    main()
