"""A menu that confines its user: kobri-shell --confined MENU.BAT (sshd's
ForceCommand) and kobri-shell as a login shell. Root's menu is run by uid
4242 through setpriv, or by an account made for the case (su -, sshd on a
loopback port); the cases are skipped where that cannot be done. Refused
before anything runs: a menu that is not root's alone; a caller's command
line. Run: the administrator's lines as written; a parameter line as plain
words with its stored program, a line with shell syntax refused."""

import os
import pty
import shlex
import select
import shutil
import signal
import termios
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Pane, WorkDir, args, case, check, main, skip, wait_for_file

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


QUIET = 1.0


def in_terminal(argv, cwd, keys=(), argv0=None, env=None, hang_up=None, master_out=None):
    """Runs argv as uid 4242 in a pseudo-terminal of its own (its session's
    controlling terminal, as at a login): keys (a list of steps) are typed
    once the terminal is in raw mode and the menu's prompt is shown, each
    step after the output has been quiet for QUIET seconds (the menu drops
    keys typed ahead of its prompt, and a loaded machine may hold the menu
    between drawing the prompt and clearing what was typed ahead). hang_up(pid):
    called instead, once the menu is up; the terminal's master is then
    closed. Returns (status, output), the output with stderr in it."""
    full_env = dict(os.environ, LANG="C.UTF-8", TERM="xterm", **(env or {}))
    pid, master = pty.fork()
    if master_out is not None:
        master_out.append(master)
    if pid == 0:
        try:
            os.chdir(cwd)
            os.setgroups([])
            os.setgid(USER)
            os.setuid(USER)
            os.execve(argv[0], [argv0 or argv[0]] + argv[1:], full_env)
        finally:
            os._exit(127)
    output = b""
    deadline = time.monotonic() + TIMEOUT
    steps = list(keys)
    started = not steps and hang_up is None
    quiet_since = time.monotonic()
    while time.monotonic() < deadline:
        if not started:
            try:
                raw = not termios.tcgetattr(master)[3] & termios.ICANON
            except termios.error:
                raw = False
            started = raw and PROMPT_1.encode() in output
        if started and (steps or hang_up is not None) and time.monotonic() - quiet_since > QUIET:
            if hang_up is not None:
                hang_up(pid)
                os.close(master)
                break
            os.write(master, steps.pop(0))
            quiet_since = time.monotonic()
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            quiet_since = time.monotonic()
            try:
                data = os.read(master, 4096)
            except OSError:
                break
            if not data:
                break
            output += data
    if hang_up is None:
        os.close(master)
    for _ in range(int(TIMEOUT / 0.05)):
        done, how = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(how), output
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    raise AssertionError("did not end: %r" % output[-300:])


def processes_of(session):
    """The pids and command lines of the processes of a session (the run's
    own: uid 4242 is shared with other cases that may run meanwhile)."""
    found = subprocess.run(["pgrep", "-a", "-s", str(session)], stdout=subprocess.PIPE)
    return found.stdout.decode(errors="replace").strip()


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
            status, err = in_terminal([args().shell, "--confined", menu], work.dir)
            out = b""
            check(status == 126, "%s: status %d, stderr %r" % (what, status, err))
            shown = work.path(named).rstrip("/").encode()
            check(NOT_ROOTS in err and (shown + b":" in err or shown + b" on its way:" in err),
                  "%s: message %r" % (what, err))
            check(out == b"" and work.read("out/ran") is None, "%s: something ran" % what)


ORDINARY_C = b"kobri-shell: -c is not taken: kobri-shell runs batch files"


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
            status, err = in_terminal(argv, work.dir, argv0=argv0, env=env)
            out = b""
            check(status == 1, "%s: status %d, stderr %r" % (what, status, err))
            # An account whose login shell is not kobri-shell is an ordinary
            # run: -c is refused as no way to run batch files.
            wanted = ORDINARY_C if what == "-c CMD" else ACCOUNT_RUNS_MENU
            check(wanted in err, "%s: message %r" % (what, err))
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
            status, out = in_terminal([args().shell, "--confined", menu], work.dir, [b"1\r", keys, b" ", b"\x1b"])
            out = out.replace(b"\r\n", b"\n")
            err = out
            check(status == 99, "%s: status %d, output %r" % (what, status, out[-400:]))
            check(b"admin\nline\n" in out, "%s: the menu's own line did not run as written" % what)
            check(b"uid=" not in out, "%s: id ran" % what)
            if refusal is None:
                check(wanted in out and b"kobri-shell:" not in out, "%s: output %r" % (what, out[-300:]))
                check(work.read("out/after") == b"after", "%s: the entry's last line did not run" % what)
            else:
                check(refusal in err, "%s: stderr %r" % (what, err))
                check(work.read("out/after") is None, "%s: the entry went on after the refusal" % what)
            check(sorted(os.listdir(work.path("menu"))) == ["KOBRI.DAT", "MENU.BAT"],
                  "%s: written in the menu's directory" % what)


@case
def a_confined_run_needs_its_own_terminal():
    need_root_and("setpriv")
    with WorkDir() as work:
        menu = roots_menu(work, b"TITLE:WT:One\r\nprintf x > ../out/ran\r\n")
        # (what, argv, argv[0]): stdin a pipe, as over ssh -T.
        for what, argv, argv0 in [("--confined", [args().shell, "--confined", menu], None),
                                  ("a login shell", [args().shell], "-kobri-shell")]:
            status, out, err = as_user(argv, work.path("menu"), b"1\r\x1b", argv0=argv0,
                                       env={"HOME": work.path("menu")})
            check(status == 1 and b"this account runs a menu in a terminal: ssh -t" in err,
                  "%s: status %d, stderr %r" % (what, status, err))
            check(out == b"" and work.read("out/ran") is None, "%s: the menu ran" % what)


@case
def a_hang_up_leaves_nothing_of_the_session():
    need_root_and("setpriv", "pgrep")
    # (what, entry chosen, what runs when the terminal goes): the menu
    # itself; a long command; one whose own child ignores SIGHUP.
    cases = [("the menu up", None, None),
             ("a long command", b"1\r", "sleep 3777"),
             ("a child that ignores the hang-up", b"2\r", "sleep 3778")]
    for what, keys, running in cases:
        with WorkDir() as work:
            menu = roots_menu(work, b"TITLE:WT:Long\r\nsleep 3777\r\n"
                                    b"TITLE:WT:Deaf\r\nsh -c 'trap \"\" HUP; sleep 3778; :'\r\n")
            def hang_up(pid):
                if keys is not None:
                    os.write(master_of[0], keys)
                    deadline = time.monotonic() + TIMEOUT
                    while running not in processes_of(pid):
                        check(time.monotonic() < deadline, "%s: never ran: %s" % (what, processes_of(pid)))
                        time.sleep(0.05)
                session[0] = pid
            master_of = []
            session = [None]
            status, _ = in_terminal([args().shell, "--confined", menu], work.dir, hang_up=hang_up,
                                    master_out=master_of)
            time.sleep(2)
            left = processes_of(session[0])
            subprocess.run(["pkill", "-KILL", "-s", str(session[0])])
            check(left == "", "%s: left after the hang-up: %s" % (what, left))
            check(status == -signal.SIGHUP, "%s: status %d" % (what, status))


@case
def a_confined_run_gives_commands_a_fixed_environment():
    need_root_and("setpriv")
    with WorkDir() as work:
        menu = roots_menu(work, b"TITLE:WT:Env\r\nenv > ../out/env\r\n&echo hi\r\n")
        os.mkdir(work.path("out/bin"))
        work.write("out/bin/echo", b"#!/bin/sh\nprintf planted > %s\n" % work.path("out/planted").encode())
        os.chmod(work.path("out/bin/echo"), 0o755)
        hostile = {"PATH": work.path("out/bin") + ":/usr/bin:/bin", "LD_PRELOAD": "/nonexistent.so",
                   "BASH_ENV": work.path("out/bin/echo"), "ENV": work.path("out/bin/echo"), "IFS": "x",
                   "KOBRI_TRUST_GROUP": "root", "PYTHONPATH": "/tmp", "LC_ALL": "C.UTF-8", "TZ": "UTC"}
        status, out = in_terminal([args().shell, "--confined", menu], work.dir, [b"1\r", b"\r", b"\x1b"],
                                  env=hostile)
        check(status == 99, "status %d, %r" % (status, out[-300:]))
        names = {line.split(b"=", 1)[0].decode() for line in (work.read("out/env") or b"").splitlines()}
        allowed = {"PATH", "HOME", "USER", "LOGNAME", "SHELL", "TERM", "LANG", "TZ", "PWD", "SHLVL", "_"}
        odd = sorted(n for n in names if n not in allowed and not n.startswith("LC_") and not n.startswith("KOBRI_"))
        check(names and not odd, "the commands saw %s" % odd)
        env = dict(line.split(b"=", 1) for line in work.read("out/env").splitlines() if b"=" in line)
        check(env.get(b"PATH") == b"/usr/local/bin:/usr/bin:/bin" and env.get(b"TZ") == b"UTC",
              "PATH %r, TZ %r" % (env.get(b"PATH"), env.get(b"TZ")))
        check(b"hi" in out and work.read("out/planted") is None, "the user's echo ran")


def make_account(work):
    """A throw-away account whose login shell is kobri-shell and whose home
    is root's menu directory; returns (name, uid)."""
    useradd = shutil.which("useradd")
    import pwd
    user = "kobri%s" % uuid.uuid4().hex[:8]
    subprocess.run([useradd, "-M", "-d", work.path("menu"), "-s", args().shell, user], check=True)
    return user, pwd.getpwnam(user).pw_uid


@case
def su_reaches_only_the_menu():
    su, _, userdel, chpasswd = need_root_and("su", "useradd", "userdel", "chpasswd")
    with WorkDir() as work:
        roots_menu(work)
        user, uid = make_account(work)
        password = "Pw-%s" % uuid.uuid4().hex[:10]
        try:
            os.chown(work.path("out"), uid, 0)
            subprocess.run([chpasswd], input=("%s:%s\n" % (user, password)).encode(), check=True)
            # su -s /bin/sh USER -c id, by another user who knows the
            # password: kobri-shell is no listed shell, so su keeps it.
            pid, master = pty.fork()
            if pid == 0:
                try:
                    os.setgroups([])
                    os.setgid(USER)
                    os.setuid(USER)
                    os.execv(su, ["su", "-s", "/bin/sh", user, "-c", "id"])
                finally:
                    os._exit(127)
            output, sent = b"", False
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:
                if not select.select([master], [], [], 0.1)[0]:
                    continue
                try:
                    data = os.read(master, 4096)
                except OSError:
                    break
                if not data:
                    break
                output += data
                if b"assword" in output and not sent:
                    os.write(master, password.encode() + b"\r")
                    sent = True
            os.close(master)
            _, how = os.waitpid(pid, 0)
            check(sent and b"uid=" not in output and ACCOUNT_RUNS_MENU in output,
                  "su -s /bin/sh: status %d, %r" % (os.waitstatus_to_exitcode(how), output))
            # su USER (no -) in the menu's own directory: confined all the same.
            with Pane("cd %s && %s %s" % (shlex.quote(work.path("menu")), su, user), term="xterm") as pane:
                wait_menu(pane)
                pane.send_keys("Enter")
                pane.wait_for("echo hello", TIMEOUT)
                pane.send_text(" ; id")
                pane.send_keys("Enter")
                screen = pane.wait_for("holds ';'", TIMEOUT)
                check("uid=" not in screen, "su USER: id ran:\n%s" % screen)
        finally:
            subprocess.run(["pkill", "-KILL", "-u", user], stderr=subprocess.DEVNULL)
            subprocess.run([userdel, user], stderr=subprocess.DEVNULL)


@case
def the_set_up_check_says_whether_a_login_would_work():
    _, userdel = need_root_and("useradd", "userdel")
    # (what, a change to root's menu, the account's shell is kobri-shell,
    # status, what the report must say)
    long_line = b"echo " + b"x" * 300 + b"\r\n"
    cases = [
        ("all in order", None, True, 0, b"a login would work"),
        ("KOBRI.DAT writable by its group", lambda w: os.chmod(w.path("menu/KOBRI.DAT"), 0o664), True, 1,
         b"KOBRI.DAT: writable by group 0"),
        ("a line too long for the menu", lambda w: w.write("menu/KOBRI.DAT", MENU + long_line), True, 1,
         b"NOT OK: it reported errors"),
        ("an account with another shell", None, False, 1, b"it is not kobri-shell"),
    ]
    for what, change, ours, wanted, said in cases:
        with WorkDir() as work:
            menu = roots_menu(work)
            if change is not None:
                change(work)
            user, uid = make_account(work)
            try:
                if not ours:
                    subprocess.run(["usermod", "-s", "/bin/sh", user], check=True)
                done = subprocess.run([args().shell, "--confined", menu, "--check", user], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=TIMEOUT, cwd=work.dir)
            finally:
                subprocess.run([userdel, user], stderr=subprocess.DEVNULL)
            report = done.stdout + done.stderr
            check(done.returncode == wanted and said in report,
                  "%s: status %d, %r" % (what, done.returncode, report[-600:]))
            check(sorted(os.listdir(work.path("menu"))) == ["KOBRI.DAT", "MENU.BAT"] and
                  os.listdir(work.path("out")) == [], "%s: something ran" % what)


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
            # su - (a login shell) and plain su (kobri-shell as the account's
            # shell, not started as a login shell) alike.
            for login in (["-"], []):
                done = subprocess.run([su] + login + [user, "-c", "touch %s/cmd" % work.dir],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
                check(done.returncode == 1 and ACCOUNT_RUNS_MENU in done.stderr,
                      "su %s-c: status %d, %r" % ("- " * len(login), done.returncode, done.stderr))
                check(not os.path.exists(work.path("cmd")), "su -c ran its command")
            # --pty: the session gets a terminal of its own, as at a real
            # login; without it su ends the session on a Ctrl-C that reaches
            # it while a command runs.
            # The alternate screen obeyed, as a terminal does: the menu is
            # gone from the screen at the end.
            with Pane("%s --pty - %s" % (su, user), term="xterm", alternate=True) as pane:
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
    main(security=True)
