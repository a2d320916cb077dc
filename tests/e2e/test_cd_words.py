#!/usr/bin/env python3
"""cd words against dash. For each word of the table, kobri-shell runs a
batch file (Shift-JIS, CR LF) with the row's lines before it, `cd WORD`,
`pwd -P` and `pwd` into files, then chains to the menu's MENU.BAT by its
path, which writes `env` into a file; dash runs the same lines with the word
in UTF-8. Each row either lands where dash lands (physically and as PWD
names it) or is refused with its message, nothing after the refused cd
running but the line that brings the menu back; either way the environment
after it is the one before, but for PWD and OLDPWD, and nothing ran.

Then, in tmux with the real kobri: a failed cd followed by rm -f *.log
removes nothing, its message stays in sight until a key, and the menu comes
back; and the menu started by its path from another directory (the README's
alias) gives %PWD% and $PWD as the menu's directory, also through a linked
home, and in a linked submenu that cd .. leaves."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, args, case, check, main, shell_command, sjis, skip,
                     wait_exit, wait_for_file)

DASH = "/usr/bin/dash"
TIMEOUT = 60
WAIT = 60.0
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
FIRST_LINE = b"KOBRI /DOSV\r\n"

# The variables every run gets; a row adds its own.
VARIABLES = {"SUB": "d", "EMPTY": "", "SPACED": "two words", "DW": "d"}
# What cd itself changes, and what each sh sets for itself.
OWN = {"PWD", "OLDPWD", "_", "SHLVL", "IFS"}


class Fixture(WorkDir):
    """The directories the words lead to: menu/ (where the batch runs) with
    d, a directory named after each sign, two words, ~x, Shift-JIS names
    and tools (a link to elsewhere/tools); home/ with proj."""

    def __init__(self):
        super().__init__()
        self.dir = os.path.realpath(self.dir)
        self.menu = self.path("menu")
        self.home = self.path("home")
        self.out = self.path("out")
        for name in ["d", "two words", "~x", "メニュー", "ソフト"] + ["a%sb" % s for s in "&|;<>()"]:
            os.makedirs(os.path.join(self.menu, name))
        os.makedirs(os.path.join(self.home, "proj"))
        os.makedirs(self.path("elsewhere/tools"))
        os.symlink(self.path("elsewhere/tools"), os.path.join(self.menu, "tools"))
        os.makedirs(self.out)

    def environment(self, extra=None):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8", "PWD": self.menu}
        env.update(VARIABLES)
        env.update(extra or {})
        return env

    def clear_out(self):
        for name in os.listdir(self.out):
            os.remove(os.path.join(self.out, name))

    def out_file(self, name):
        try:
            with open(os.path.join(self.out, name), "rb") as f:
                return f.read().decode()
        except OSError:
            return None

    def shell(self, before, word, extra=None):
        """kobri-shell on the row: (status, stdout, stderr, physical,
        logical, env after) with None for a file not written."""
        self.clear_out()
        lines = [b"@echo off"] + [sjis(line) for line in before]
        if word is not None:
            lines.append(b"cd " + sjis(word))
        lines += [("pwd -P > %s/OUT" % self.out).encode(), ("pwd > %s/LOGICAL" % self.out).encode(),
                  ("%s/MENU.BAT" % self.menu).encode()]
        with open(os.path.join(self.menu, "T.BAT"), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))
        with open(os.path.join(self.menu, "MENU.BAT"), "wb") as f:
            f.write(("@echo off\r\nenv > %s/ENV\r\n" % self.out).encode())
        done = subprocess.run([args().shell, "T.BAT"], cwd=self.menu, env=self.environment(extra),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        return (done.returncode, done.stdout, done.stderr, self.out_file("OUT"),
                self.out_file("LOGICAL"), self.out_file("ENV"))

    def dash(self, before, word, extra=None):
        """dash on the same lines: (status of cd, physical, logical), or
        None when dash stopped at the word."""
        script = "\n".join(before + ["cd %s" % word, 'echo "status $?"', "pwd -P", "pwd"]) + "\n"
        done = subprocess.run([DASH, "-c", script], cwd=self.menu, env=self.environment(extra),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        lines = done.stdout.decode().split("\n")
        if len(lines) < 4 or not lines[-4].startswith("status "):
            return None
        return int(lines[-4].split()[1]), lines[-3] + "\n", lines[-2] + "\n"


def variables(env_text):
    """The variables of an env listing, without those cd and sh set."""
    found = {}
    for line in (env_text or "").split("\n"):
        if "=" in line:
            name, value = line.split("=", 1)
            if name not in OWN:
                found[name] = value
    return found


LANDS = None   # the expectation of a row that lands where dash does

SIGNS = "&|;<>()"

# (lines before, the word, None to land where dash lands or a part of the
#  refusal's message, the row's own variables)
ROWS = [
    ([], "", LANDS, None),   # cd alone: HOME
    ([], "~", LANDS, None),
    ([], "~/proj", LANDS, None),
    ([], "~root", LANDS, None),
    ([], "~nosuch", "~nosuch: there is no account nosuch", None),
    ([], "~+", "~+ is not taken", None),
    ([], "~-", "~- is not taken", None),
    ([], '~"x"', LANDS, None),
    ([], "$SUB", LANDS, None),
    ([], "${SUB}", LANDS, None),
    ([], '"$SUB"', LANDS, None),
    ([], "${NOPE-d}", LANDS, None),
    ([], "${NOPE:-d}", LANDS, None),
    ([], "${EMPTY:-d}", LANDS, None),
    ([], "${SUB+d}", LANDS, None),
    ([], "${SUB:+d}", LANDS, None),
    ([], "${EMPTY-x}", "expands to nothing", None),
    ([], "$NOPE", "expands to nothing", None),
    ([], '""', "expands to nothing", None),
    ([], "${PROJ:?}", "${PROJ:?...}, which stops when PROJ is unset or empty", None),
    ([], "${NAME?}", "${NAME?...}, which stops when NAME is unset", None),
    ([], "${7?}", "the positional parameter ${7", None),
    ([], "${X=v}", "${X=...}, which sets X", None),
    ([], "${X:=v}", "${X:=...}, which sets X", None),
    ([], "$(touch ran)", "$(...) would run a command", None),
    ([], "`touch ran`", "`...` would run a command", None),
    ([], "$((1))", "the arithmetic $((...))", None),
    ([], "${#SUB}", "the length ${#...}", None),
    ([], "$?", "the special parameter $?", None),
    ([], "$1", "the positional parameter $1", None),
    ([], "*", "the pattern character *", None),
    ([], '"two words"', LANDS, None),
    ([], "'two words'", LANDS, None),
    ([], "two\\ words", LANDS, None),
    ([], '"$SPACED"', LANDS, None),
    ([], "two words", "expands to 2 words", None),
    ([], "$SPACED", "expands to 2 words", None),
    ([], "メニュー", LANDS, None),
    ([], "ソフト", LANDS, None),   # its Shift-JIS bytes hold 0x5C, no backslash
    ([], '"ソフト"', LANDS, None),
    (["cd tools"], "..", LANDS, None),
    (["cd tools"], "-P ..", LANDS, None),
    ([], "-P tools", LANDS, None),
    ([], "-L tools", LANDS, None),
    (["cd d"], "-", LANDS, None),
    ([], "$DW", LANDS, {"IFS": "d"}),   # an exported IFS splits nothing
    ([], "d #x", LANDS, None),
    ([], "#x", LANDS, None),
    ([], "-P", LANDS, None),
    ([], "-x d", "-x is no option of cd", None),
    ([], "nowhere", "nowhere: No such file or directory", None),
] + [([], word % sign, LANDS, None) for sign in SIGNS for word in ('"a%sb"', "'a%sb'", "a\\%sb")]


@case
def cd_words_land_where_dash_lands_or_are_refused():
    if not os.access(DASH, os.X_OK):
        skip("no %s to compare with" % DASH)
    with Fixture() as fx:
        status, _, err, _, _, env = fx.shell([], None)
        check((status, err) == (0, b""), "the run without cd: %r %r" % (status, err))
        baseline = variables(env)
        check(baseline.get("SUB") == "d", "the baseline environment: %r" % baseline)
        for before, word, refusal, extra in ROWS:
            what = "cd %s (after %s)" % (word, before) if before else "cd %s" % word
            if word == "~root" and not os.path.isdir("/root"):
                continue
            status, out, err, physical, logical, env = fx.shell(before, word, extra)
            want = dict(baseline)
            want.update({k: v for k, v in (extra or {}).items() if k not in OWN})
            check(variables(env) == want, "%s: the environment after it changed: %r"
                  % (what, set(variables(env).items()) ^ set(want.items())))
            check(not os.path.exists(os.path.join(fx.menu, "ran")), "%s: a command ran" % what)
            if refusal is LANDS:
                sh = fx.dash(before, word, extra)
                check(sh is not None and sh[0] == 0, "%s: dash does not land: %r" % (what, sh))
                check(status == 0 and err == b"", "%s: status %d, stderr %r" % (what, status, err))
                check((physical, logical) == sh[1:], "%s: kobri-shell is in %r (PWD %r), dash in %r (PWD %r)"
                      % (what, physical, logical, sh[1], sh[2]))
                pwd = [line[4:] for line in env.split("\n") if line.startswith("PWD=")]
                check(pwd == [logical[:-1]], "%s: PWD exported as %r, not %r" % (what, pwd, logical))
                if word == "-":
                    check(out == sh[2].encode() and "OLDPWD=%s/d" % fx.menu in env,
                          "%s: printed %r, OLDPWD in %r" % (what, out, env))
            else:
                message = err.decode(errors="replace")
                check(status == 0, "%s: status %d, not that of the menu's line" % (what, status))
                check(message.startswith("kobri-shell: cd: ") and refusal in message
                      and message.count("\n") == 1,
                      "%s: the message %r, not one line with %r" % (what, message, refusal))
                check(physical is None, "%s: the line after the refused cd ran" % what)
                check(env is not None, "%s: the menu's line did not run after it" % what)


def menu_waiting(pane, title):
    """Waits until the menu with the entry title waits for its first key."""
    def ready(text):
        rows = [line for line in text.split("\n") if PROMPT_1 in line]
        return title in text and bool(rows) and rows[0].split(PROMPT_1, 1)[1].strip() == ""
    return pane.wait_until(ready, "the menu with %r, waiting" % title, WAIT)


@case
def a_failed_cd_ends_the_entry_and_the_menu_comes_back():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:Clean the logs\ncd ~/logs\nrm -f *.log\necho after > after.txt\n"
                        "TITLE:WT:Other\necho other\n")
        work.write("MENU.BAT", FIRST_LINE)
        work.write("keep.log", b"kept\n")
        os.makedirs(work.path("home"))
        before = "HOME=%s; export HOME;" % work.path("home")
        with Pane(shell_command(work, before=before), term="xterm") as pane:
            menu_waiting(pane, "Clean the logs")
            pane.send_keys("Enter")
            # The message is on the terminal until a key.
            screen = pane.wait_for("Press any key", WAIT)
            check("kobri-shell: cd: ~/logs (%s/logs): No such file or directory" % work.path("home")
                  in screen.replace("\n", ""), "the message not in sight: %r" % screen)
            check(work.read("keep.log") == b"kept\n", "the log was removed")
            pane.send_keys("Space")
            menu_waiting(pane, "Clean the logs")
            check(work.read("keep.log") == b"kept\n", "the log was removed")
            check(work.read("after.txt") is None, "a line after the failed cd ran")
            pane.send_keys("Escape")
            check(wait_exit(work, WAIT) == 99, "the cycle did not end with the quit")


@case
def the_menu_started_by_its_path_runs_with_pwd_its_directory():
    with WorkDir() as work:
        work.dir = os.path.realpath(work.dir)
        # The menu under a home reached through a link, as a home often is.
        real_home = work.path("real-home")
        menu = os.path.join(real_home, "menu")
        os.makedirs(os.path.join(menu, "tools-real"))
        os.symlink(real_home, work.path("home"))
        os.symlink(os.path.join(menu, "tools-real"), os.path.join(menu, "tools"))
        os.makedirs(work.path("elsewhere"))
        top = ("TITLE:WT:Where\n&echo %PWD% > param.txt\necho $PWD > dollar.txt\n"
               "TITLE:WT:Tools\ncd tools\ncall MENU.BAT\ncd ..\necho $PWD > back.txt\n")
        sub = "TITLE:WT:In tools\n&echo %PWD% > sub.txt\n"
        with open(os.path.join(menu, "KOBRI.DAT"), "wb") as f:
            f.write(b"".join(sjis(line) + b"\r\n" for line in top.strip("\n").split("\n")))
        with open(os.path.join(menu, "tools", "KOBRI.DAT"), "wb") as f:
            f.write(b"".join(sjis(line) + b"\r\n" for line in sub.strip("\n").split("\n")))
        for where in (menu, os.path.join(menu, "tools")):
            with open(os.path.join(where, "MENU.BAT"), "wb") as f:
                f.write(FIRST_LINE)
        logical = os.path.join(work.path("home"), "menu")
        shell = args().shell
        command = ("cd %s && HOME=%s && export HOME && PATH=%s:$PATH %s ~/menu/MENU.BAT 2> %s; "
                   "echo $? > %s/status; exec sleep 86400" % (work.path("elsewhere"), work.path("home"),
                                         os.path.dirname(shell), shell, work.path("shell.err"), work.dir))
        with Pane("sh -c '%s'" % command.replace("'", "'\\''"), term="xterm") as pane:
            menu_waiting(pane, "Where")
            pane.send_keys("Enter")
            pane.wait_for(logical, WAIT)   # the parameter line in its editor
            pane.send_keys("Enter")
            menu_waiting(pane, "Where")
            check(wait_for_file(work, "real-home/menu/param.txt") == (logical + "\n").encode(),
                  "%%PWD%% %r" % work.read("real-home/menu/param.txt"))
            check(wait_for_file(work, "real-home/menu/dollar.txt") == (logical + "\n").encode(),
                  "$PWD %r" % work.read("real-home/menu/dollar.txt"))
            pane.send_keys("Down")
            pane.send_keys("Enter")
            menu_waiting(pane, "In tools")
            pane.send_keys("Enter")
            pane.wait_for(logical + "/tools", WAIT)
            pane.send_keys("Enter")
            menu_waiting(pane, "In tools")
            check(wait_for_file(work, "real-home/menu/tools-real/sub.txt") == (logical + "/tools\n").encode(),
                  "%%PWD%% in the submenu %r" % work.read("real-home/menu/tools-real/sub.txt"))
            pane.send_keys("Escape")
            menu_waiting(pane, "Where")
            check(wait_for_file(work, "real-home/menu/back.txt") == (logical + "\n").encode(),
                  "$PWD after cd .. out of the linked submenu %r" % work.read("real-home/menu/back.txt"))
            pane.send_keys("Escape")
            check(wait_exit(work, WAIT) == 99, "the cycle did not end with the quit")
            check((work.read("shell.err") or b"") == b"", "stderr %r" % work.read("shell.err"))
        check(os.listdir(work.path("elsewhere")) == [], "files left where it was started")


if __name__ == "__main__":
    main()
