"""KOBRI's files against another user on the same machine, each run in
tmux: the victim (uid 4242 through setpriv, or root where the case says so)
runs the menu in a directory where the attacker has put something. A link,
FIFO or device at MENU.BAT is never written through (error 7, the thing and
what it points at untouched); a KOBRI.DAT that others may write, or that is
no regular file, is refused with error 01 and a line saying why; the new
MENU.BAT never keeps setuid, setgid, sticky, execute or world-write bits;
an environment value without a Shift-JIS form is refused with error 9."""

import os
import shutil
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, case, check, kobri_command, main, recorded_stty, skip,
                     sjis, wait_exit)

TERM = "xterm"
WAIT = 60.0
VICTIM = 4242
ATTACKER = 4343

PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
PROMPT_3 = "パラメータの入力(取消:ESC)"
# The messages the cases expect, by number.
MESSAGE = {
    1: "ｴﾗｰ01:ﾒﾆｭｰのﾃﾞｰﾀ･ﾌｧｲﾙが読めません｡",
    7: "ｴﾗｰ07:ﾒﾆｭｰ･ﾊﾞｯﾁﾌｧｨﾙをｵｰﾌﾟﾝできません｡",
    9: "ｴﾗｰ09:編集後の文字列が最大値より長過ぎる。",
}
FIRST_LINE = b"KOBRI /DOSV\r\n"
QUIT_FORM = FIRST_LINE + b"echo off\r\ncls\r\n"
MENU = "TITLE:WT:One\r\necho one\r\nTITLE:WT:Two\r\necho two\r\n".encode()


def as_victim():
    """The setpriv words that run kobri as the victim; the case is skipped
    where that cannot be done."""
    if os.geteuid() != 0:
        skip("not root: no second user to run kobri as")
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        skip("no setpriv to run kobri as another user")
    return (setpriv, "--reuid=%d" % VICTIM, "--regid=%d" % VICTIM, "--clear-groups")


def victim_home(work, owner=VICTIM):
    """The victim's directory in work, which the victim (owner) owns; work
    itself may be passed through by everyone."""
    os.chmod(work.dir, 0o755)
    home = work.path("home")
    os.mkdir(home)
    os.chown(home, owner, owner)
    return home


def put(path, data, owner=VICTIM, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chown(path, owner, owner)
    os.chmod(path, mode)


def run_kobri(work, run_dir, prefix, keys=("Enter",), stderr_to_file=True):
    """Runs kobri /DOSV in run_dir, sends keys once the menu is up (none
    when keys is None: the run is expected to stop by itself); returns the
    exit status, the screen lines and the seconds it took."""
    started = time.monotonic()
    with Pane(kobri_command(["/DOSV"], work, stderr="kobri.err" if stderr_to_file else None,
                            run_dir=run_dir, prefix=prefix), term=TERM) as pane:
        if keys is not None:
            pane.wait_for(PROMPT_1, WAIT)
            for key in keys:
                pane.send_keys(key)
        status = wait_exit(work, WAIT)
        lines = [line.rstrip() for line in pane.screen().split("\n")]
    before, after = recorded_stty(work)
    check(before == after, "terminal modes changed")
    return status, lines, time.monotonic() - started


def what_is_at(path):
    """The kind of what stands at path and, for a link, its target; for a
    regular file its bytes and mode."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return "nothing"
    if stat.S_ISLNK(st.st_mode):
        return "link to %s" % os.readlink(path)
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            return "file %o %r" % (st.st_mode, f.read())
    return "other %o" % st.st_mode


@case
def link_fifo_or_device_at_menu_bat_is_error_7_and_untouched():
    for name, victim_side in (("a link to the victim's .bashrc", True),
                              ("a dangling link into the victim's private directory", True),
                              ("a FIFO", True), ("a link to a device, run as root", False)):
        with WorkDir() as work:
            where = "%s: " % name
            prefix = as_victim() if victim_side else ()
            home = victim_home(work, VICTIM if victim_side else 0)
            private = work.path("private")
            os.mkdir(private, 0o700)
            os.chown(private, VICTIM, VICTIM)
            put(os.path.join(private, ".bashrc"), b"export SAFE=1\n")
            put(os.path.join(home, "KOBRI.DAT"), MENU, owner=VICTIM if victim_side else 0)
            bat = os.path.join(home, "MENU.BAT")
            if "bashrc" in name:
                os.symlink(os.path.join(private, ".bashrc"), bat)
            elif "dangling" in name:
                os.symlink(os.path.join(private, "made"), bat)
            elif "FIFO" in name:
                os.mkfifo(bat)
            else:
                os.symlink("/dev/null", bat)
            watched = [bat, os.path.join(private, ".bashrc"), os.path.join(private, "made")]
            before = [what_is_at(p) for p in watched]
            status, lines, took = run_kobri(work, home, prefix)
            check(status == 1, where + "exit status %d, not 1" % status)
            check(lines[22] == MESSAGE[7], where + "row 23: %r" % lines[22])
            check([what_is_at(p) for p in watched] == before, where + "changed: %r, was %r"
                  % ([what_is_at(p) for p in watched], before))
            check(sorted(os.listdir(home)) == ["KOBRI.DAT", "MENU.BAT"],
                  where + "left in the directory: %r" % os.listdir(home))
            check(took < WAIT / 2, where + "took %.1f s" % took)


@case
def menu_file_others_may_write_is_error_1_with_the_rule_named():
    for name, owner, mode, dir_mode, reason in (
            ("writable by every user", VICTIM, 0o666, 0o755, "KOBRI.DAT: writable by every user (mode 0666)"),
            ("another user's file", ATTACKER, 0o644, 0o755, "KOBRI.DAT: owned by uid 4343, neither you nor root"),
            ("in a directory every user may write", VICTIM, 0o644, 0o1777,
             "KOBRI.DAT: its directory HOME: writable by every user (mode 1777)")):
        with WorkDir() as work:
            where = "%s: " % name
            prefix = as_victim()
            home = victim_home(work)
            os.chmod(home, dir_mode)
            put(os.path.join(home, "KOBRI.DAT"), b"TITLE:WT:Evil\r\nrm -rf ~\r\n", owner=owner, mode=mode)
            put(os.path.join(home, "MENU.BAT"), FIRST_LINE + b"old\r\n")
            status, lines, _ = run_kobri(work, home, prefix, keys=None, stderr_to_file=False)
            check(status == 99, where + "exit status %d, not 99" % status)
            check(lines[0] == MESSAGE[1], where + "first line %r" % lines[0])
            # The directory is named by its real path; a long line wraps on the screen.
            reason = reason.replace("HOME", home)
            check(("kobri: " + reason).replace(" ", "") in "".join(lines[1:6]).replace(" ", ""),
                  where + "no reason after it: %r" % lines[:6])
            with open(os.path.join(home, "MENU.BAT"), "rb") as f:
                bat = f.read()
            check(bat == FIRST_LINE, where + "MENU.BAT %r" % bat)


@case
def fifo_and_endless_device_as_menu_file_end_within_seconds():
    for name in ("a FIFO without a writer", "a link to /dev/zero"):
        with WorkDir() as work:
            where = "%s: " % name
            if "FIFO" in name:
                os.mkfifo(work.path("KOBRI.DAT"))
            else:
                os.symlink("/dev/zero", work.path("KOBRI.DAT"))
            work.write("MENU.BAT", FIRST_LINE)
            status, lines, took = run_kobri(work, None, (), keys=None, stderr_to_file=False)
            check(status == 99, where + "exit status %d, not 99" % status)
            check(took < WAIT / 2, where + "took %.1f s" % took)
            check(lines[0] == MESSAGE[1], where + "first line %r" % lines[0])
            check("kobri: KOBRI.DAT: not a regular file" in lines[1:4], where + "screen %r" % lines[:4])
            check(work.menu_bat() == FIRST_LINE, where + "MENU.BAT %r" % work.menu_bat())


@case
def new_menu_bat_keeps_no_special_or_foreign_write_bits():
    # As root, another user's 06777 file comes back root's and without them.
    for name, owner, old_mode in (("the user's own 4755 file", 0, 0o4755),
                                  ("another user's 06777 file", ATTACKER, 0o6777)):
        with WorkDir() as work:
            where = "%s: " % name
            work.write("KOBRI.DAT", MENU)
            put(work.path("MENU.BAT"), QUIT_FORM, owner=owner, mode=old_mode)
            status, _, _ = run_kobri(work, None, ())
            st = os.lstat(work.path("MENU.BAT"))
            check(status == 1, where + "exit status %d" % status)
            check(stat.S_ISREG(st.st_mode) and st.st_uid == os.geteuid(), where + "not the user's file")
            check(st.st_mode & 0o7113 == 0, where + "mode %o" % (st.st_mode & 0o7777))
            check(work.menu_bat() == QUIT_FORM + b"echo one\r\nMENU.BAT\r\n",
                  where + "MENU.BAT %r" % work.menu_bat())


@case
def value_without_a_shift_jis_form_gives_error_9_and_the_unexpanded_line():
    with WorkDir() as work:
        work.write("KOBRI.DAT", b"TITLE:WT:List\r\n&ls %FOO%\r\n")
        before = "FOO=/tmp/m$(printf '\\303\\274')ller/x; export FOO;"
        with Pane(kobri_command(["/DOSV"], work, before=before, stderr="kobri.err"), term=TERM) as pane:
            pane.wait_for(PROMPT_1, WAIT)
            pane.send_keys("Enter")
            pane.wait_for(PROMPT_3, WAIT)
            screen = pane.wait_for("ls %FOO%", WAIT)
            check(screen.split("\n")[22] == MESSAGE[9], "row 23: %r" % screen.split("\n")[22])
            pane.send_keys("Enter")
            status = wait_exit(work, WAIT)
        check(status == 1, "exit status %d, not 1" % status)
        check(work.menu_bat() == QUIT_FORM + b"ls %FOO%\r\nMENU.BAT\r\n", "MENU.BAT %r" % work.menu_bat())
        check(not work.read("kobri.err"), "stderr %r" % work.read("kobri.err"))


if __name__ == "__main__":
    main(security=True)
