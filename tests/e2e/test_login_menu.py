"""A menu that confines its user: kobri-shell --confined MENU.BAT (sshd's
ForceCommand) and kobri-shell as a login shell. Root's menu is run by uid
4242 through setpriv, or by an account made for the case (su -, sshd on a
loopback port); the cases are skipped where that cannot be done. Refused
before anything runs: a menu that is not root's alone; a caller's command
line. Run: the administrator's lines as written; a parameter line as plain
words with its stored program, a line with shell syntax refused."""

import os
import shutil
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Pane, WorkDir, args, case, check, main, skip, skip_unless_others_can_run_the_build, wait_for_file

USER = 4242
FIRST_LINE = b"KOBRI /DOSV\r\n"
TIMEOUT = 60
ACCOUNT_RUNS_MENU = b"this account runs a menu and nothing else"
NOT_ROOTS = b"must be root's and writable by root alone"
MENU = (b"TITLE:WT:Words\r\n"
        b"echo admin; echo line\r\n"
        b"&echo hello\r\n"
        b"printf after > ../out/after\r\n")


PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"


def wait_menu(pane, timeout=TIMEOUT):
    """Waits for a menu waiting for its first key: prompt 1 with nothing
    after it (after a choice, the number chosen stands there)."""
    def fresh(text):
        return any(PROMPT_1 in line and line.split(PROMPT_1, 1)[1].strip() == ""
                   for line in text.split("\n"))
    return pane.wait_until(fresh, "the menu, waiting", timeout)


def need_root_and(*programs):
    """The paths of programs; the case is skipped unless run as root with
    all of them installed."""
    if os.geteuid() != 0:
        skip("not root: no second user to run the menu as")
    found = [shutil.which(p) for p in programs]
    for program, path in zip(programs, found):
        if path is None:
            skip("no %s on this machine" % program)
    skip_unless_others_can_run_the_build()
    return found


def roots_menu(work, menu=MENU):
    """Root's menu in work/menu (0755, files 0644), with work/out for the
    user's results; returns the path of its MENU.BAT."""
    os.chmod(work.dir, 0o755)
    os.mkdir(work.path("menu"), 0o755)
    os.mkdir(work.path("out"), 0o755)
    os.chown(work.path("out"), USER, USER)
    work.write("menu/KOBRI.DAT", menu)
    work.write("menu/MENU.BAT", FIRST_LINE)
    for name in ("KOBRI.DAT", "MENU.BAT"):
        os.chmod(work.path("menu/" + name), 0o644)
    return work.path("menu/MENU.BAT")


def as_user(argv, cwd, keys, argv0=None, env=None):
    """Runs argv as uid 4242 with keys on stdin: (status, stdout, stderr)."""
    setpriv = shutil.which("setpriv")
    full = [setpriv, "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups"] + argv
    if argv0 is not None:
        # setpriv execs its command as given: a wrapper sets argv[0].
        full = [setpriv, "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups",
                sys.executable, "-c", "import os, sys; os.execv(sys.argv[1], sys.argv[2:])",
                argv[0], argv0] + argv[1:]
    done = subprocess.run(full, cwd=cwd, input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, LANG="C.UTF-8", **(env or {})), timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr


@case
def a_menu_not_roots_alone_is_refused_before_anything_runs():
    _, setfacl = need_root_and("setpriv", "setfacl")
    # (what, a change to root's menu, the path named)
    def acl(work):
        subprocess.run([setfacl, "-m", "u:%d:rw" % USER, work.path("menu/KOBRI.DAT")], check=True)
    cases = [
        ("the menu's directory writable by its group", lambda w: os.chmod(w.path("menu"), 0o775), "menu"),
        ("KOBRI.DAT the user's", lambda w: os.chown(w.path("menu/KOBRI.DAT"), USER, USER), "menu/KOBRI.DAT"),
        ("MENU.BAT the user's", lambda w: os.chown(w.path("menu/MENU.BAT"), USER, USER), "menu/MENU.BAT"),
        ("a directory above the user's", lambda w: os.chown(w.dir, USER, USER), ""),
        ("an ACL that lets the user write KOBRI.DAT", acl, "menu/KOBRI.DAT"),
    ]
    for what, change, named in cases:
        with WorkDir() as work:
            menu = roots_menu(work, b"TITLE:WT:One\r\nprintf x > ../out/ran\r\n")
            change(work)
            status, out, err = as_user([args().shell, "--confined", menu], work.dir, b"\r")
            check(status == 126, "%s: status %d, stderr %r" % (what, status, err))
            check(NOT_ROOTS in err and (work.path(named).rstrip("/") + ":").encode() in err,
                  "%s: message %r" % (what, err))
            check(out == b"" and work.read("out/ran") is None, "%s: something ran" % what)


@case
def a_callers_command_line_is_refused():
    need_root_and("setpriv")
    with WorkDir() as work:
        menu = roots_menu(work, b"TITLE:WT:One\r\nprintf x > ../out/ran\r\n")
        ran = work.path("out/cmd")
        # (what, argv, argv[0], environment)
        cases = [
            ("-c CMD", [args().shell, "-c", "touch " + ran], None, None),
            ("-c CMD to a login shell", [args().shell, "-c", "touch " + ran], "-kobri-shell", None),
            ("--confined without the menu", [args().shell, "--confined"], None, None),
            ("--confined with more", [args().shell, "--confined", menu, "touch"], None, None),
            ("a login shell with arguments", [args().shell, menu], "-kobri-shell", None),
            ("the command an ssh client asked for", [args().shell, "--confined", menu], None,
             {"SSH_ORIGINAL_COMMAND": "touch " + ran}),
        ]
        for what, argv, argv0, env in cases:
            status, out, err = as_user(argv, work.dir, b"\r", argv0=argv0, env=env)
            check(status == 1, "%s: status %d, stderr %r" % (what, status, err))
            check(ACCOUNT_RUNS_MENU in err, "%s: message %r" % (what, err))
            check(out == b"" and not os.path.exists(ran) and work.read("out/ran") is None,
                  "%s: something ran" % what)


@case
def parameter_lines_run_as_plain_words():
    need_root_and("setpriv")
    # (what, keys after choosing entry 1, output wanted, refusal wanted): the
    # stored line is 'echo hello'; typed keys go after it, BS deletes.
    cases = [
        ("as stored", b"\r", b"hello\n", None),
        ("a program appended after ;", b" ; id\r", None, b"holds ';'"),
        ("a command substitution", b" $(id)\r", None, b"holds '$'"),
        ("a wildcard", b" /etc/*\r", None, b"holds '*'"),
        ("another program", b"\x08" * 12 + b"id\r", None, b"runs echo and may change only"),
    ]
    for what, keys, wanted, refusal in cases:
        with WorkDir() as work:
            menu = roots_menu(work)
            # Entry 1, the edit, a key for the refusal, then ESC at the menu.
            status, out, err = as_user([args().shell, "--confined", menu], work.dir,
                                       b"1\r" + keys + b" \x1b")
            check(status == 99, "%s: status %d, stderr %r" % (what, status, err))
            check(b"admin\nline\n" in out, "%s: the menu's own line did not run as written" % what)
            check(b"uid=" not in out, "%s: id ran" % what)
            if refusal is None:
                check(wanted in out and not err, "%s: output %r, stderr %r" % (what, out[-300:], err))
                check(work.read("out/after") == b"after", "%s: the entry's last line did not run" % what)
            else:
                check(refusal in err, "%s: stderr %r" % (what, err))
                check(work.read("out/after") is None, "%s: the entry went on after the refusal" % what)
            check(sorted(os.listdir(work.path("menu"))) == ["KOBRI.DAT", "MENU.BAT"],
                  "%s: written in the menu's directory" % what)


def running(user, name):
    """True when a process of user is named name."""
    return subprocess.run(["pgrep", "-u", user, "-x", name], stdout=subprocess.DEVNULL).returncode == 0


@case
def a_login_shell_through_su():
    # An account whose login shell is kobri-shell and whose home is root's
    # menu directory: su - gives the menu (Ctrl-C held while it starts does
    # not end it), su - -c CMD is refused, ESC ends the session.
    su, useradd, userdel = need_root_and("su", "useradd", "userdel")
    with WorkDir() as work:
        roots_menu(work, b"TITLE:WT:Logged in\r\nprintf ran > ../out/ran\r\n"
                         b"TITLE:WT:Waits\r\npause\r\nsleep 600\r\nprintf slept > ../out/slept\r\n")
        user = "kobri%s" % uuid.uuid4().hex[:8]
        subprocess.run([useradd, "-M", "-d", work.path("menu"), "-s", args().shell, user], check=True)
        try:
            import pwd
            os.chown(work.path("out"), pwd.getpwnam(user).pw_uid, 0)
            done = subprocess.run([su, "-", user, "-c", "touch %s/cmd" % work.dir], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT)
            check(done.returncode == 1 and ACCOUNT_RUNS_MENU in done.stderr,
                  "su - -c: status %d, %r" % (done.returncode, done.stderr))
            check(not os.path.exists(work.path("cmd")), "su - -c ran its command")
            # --pty: the session gets a terminal of its own, as at a real
            # login; without it su ends the session on a Ctrl-C that reaches
            # it while a command runs.
            with Pane("%s --pty - %s" % (su, user), term="xterm") as pane:
                # Ctrl-C held from the moment su has started the shell
                # until the menu is there (one typed while su itself starts
                # ends su, before the shell exists).
                deadline = time.monotonic() + TIMEOUT
                while not running(user, "kobri-shell"):
                    check(time.monotonic() < deadline, "the shell did not start")
                    time.sleep(0.01)
                while PROMPT_1 not in pane.screen():
                    check(time.monotonic() < deadline, "no menu:\n%s" % pane.screen())
                    pane.send_keys("C-c")
                    time.sleep(0.01)
                pane.send_keys("Enter")
                check(wait_for_file(work, "out/ran", TIMEOUT) == b"ran", "the entry did not run")
                wait_menu(pane)
                # Ctrl-C at pause is its key; during a command it ends that
                # command and the rest of the entry, and the menu comes back.
                pane.send_text("2")
                pane.send_keys("Enter")
                pane.wait_for("Press any key", TIMEOUT)
                pane.send_keys("C-c")
                deadline = time.monotonic() + TIMEOUT
                while not running(user, "sleep"):
                    check(time.monotonic() < deadline, "the command did not start")
                    time.sleep(0.05)
                pane.send_keys("C-c")
                wait_menu(pane)
                check(work.read("out/slept") is None, "the rest of the entry ran after Ctrl-C")
                pane.send_keys("C-c", "C-\\", "C-z", "C-d")
                pane.send_keys("Escape")
                # The session ends: no process of the account is left (su's
                # own end, which now and then lags, is su's matter).
                deadline = time.monotonic() + TIMEOUT
                while subprocess.run(["pgrep", "-u", user], stdout=subprocess.DEVNULL).returncode == 0:
                    check(time.monotonic() < deadline, "the session did not end:\n%s" % pane.screen())
                    time.sleep(0.05)
                check(PROMPT_1 not in pane.screen() and "$" not in pane.screen(),
                      "left on the screen:\n%s" % pane.screen())
            check(sorted(os.listdir(work.path("menu"))) == ["KOBRI.DAT", "MENU.BAT"],
                  "written in the menu's directory")
        finally:
            subprocess.run(["pkill", "-KILL", "-u", user], stderr=subprocess.DEVNULL)
            subprocess.run([userdel, user], stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
