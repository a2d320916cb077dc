"""Shared helpers of the end-to-end tests (Python 3 standard library only).

Every tests/e2e/test_*.py script is run by CTest as

    python3 SCRIPT --kobri PATH --shell PATH --examples DIR

and passes when it exits with status 0. A script collects its cases with
@case, and main() runs them, prints one line per case and closes with
'N passed, N failed'.

What a case gets from here:

  args()                  the parsed command line (.kobri, .shell, .examples)
  WAIT                    the limit of every wait below unless a case gives
                          its own: generous, as a wait ends once it holds
  WorkDir()               a temporary working directory (a context manager):
    .write_menu(text)     KOBRI.DAT from UTF-8 text, stored in Shift-JIS, CR LF
    .write(name, bytes)   any file; .read(name) its bytes or None
    .menu_bat()           the bytes of MENU.BAT (None when missing)
    .path(name)           the full path of a file in it
  Pane(command, term='xterm-256color')  a private tmux server (tmux -L
                          UNIQUE -f /dev/null) running the shell command in
                          one 80 x 25 pane with TERM=term and LANG=C.UTF-8 (a
                          context manager; the server is killed at the end):
    .send_keys(*names)    tmux key names: 'Down', 'Enter', 'Escape', 'C-c'
    .send_text(text)      literal text (send-keys -l)
    .send_bytes(data)     raw bytes (send-keys -H)
    .screen()             the pane as plain text lines (capture-pane -p)
    .screen_escapes()     the pane with its attributes (capture-pane -p -e)
    .cells()              the pane as a ScreenCells grid (below)
    .cursor()             (row, column) of the pane's cursor, 1-based
    .wait_cells(test, what)  waits until test(cells) holds; returns the cells
    .wait_for(marker)     waits, up to a bound, until marker is on the
                          screen; returns the screen, raises CaseFailed on
                          time-out (never a bare sleep as the check)
    .wait_until(test, what)  the same with any condition on the screen text
    .dead_status()        the exit status once the pane's command has ended
                          (tmux sometimes collects it late: prefer wait_exit)
  kobri_command(args, workdir, before='')  a shell command for the pane
                          that records 'stty -a' before and after kobri and
                          its exit status, then keeps the pane open as kobri
                          left it; wait_exit(workdir) waits for the status
                          and returns it, recorded_stty(workdir) gives the
                          two stty texts, kobri_pid(workdir) the pid of kobri.
                          Optional: stderr='NAME' (kobri's stderr to that file
                          of the workdir, for sanitizer reports), run_dir=PATH
                          (kobri runs there; the records stay in the workdir),
                          prefix=[words] (a program that execs kobri, such as
                          setpriv)
  shell_command(workdir, batch='MENU.BAT', before='', stderr=None)  the same
                          records for kobri-shell on a batch file (its pid in
                          shell.pid), with the shell's directory first on PATH
                          as 'make run' has it; the pane's own shell outlives
                          a Ctrl-C, as an interactive shell does for its
                          foreground job
  skip(reason)            ends a case as skipped: main() prints the reason
                          and counts it apart ('N passed, N failed, N skipped');
                          a script with a skipped case and no failed one
                          exits with SKIP_STATUS, which CTest counts as
                          skipped; main(security=True) makes a skipped case
                          a failure where KOBRI_E2E_NO_SKIP=1 (CI)
  args()                  run as root in a clone below a directory only
                          its owner may enter (a mktemp directory, mode
                          0700), copies kobri and kobri-shell to a scratch
                          directory other users can reach (removed at the
                          end) and names those, so that the cases run as
                          another user run in any clone
  run(argv, cwd, stdin=b'', env=None)  runs a program with stdout to a pipe
                          and stdin from bytes: (status, stdout, stderr)
  ended(workdir)          wait_exit, then a check that kobri's stderr file
                          (ERRORS, 'kobri.err') stayed empty
  wait_for_file(workdir, name)  waits until a file exists and is not empty
  sjis(text)              UTF-8 text to Shift-JIS bytes
  check(condition, what)  raises CaseFailed(what) when the condition is false
  ScreenCells(text)       a captured screen as cells addressed by 1-based
                          row and column, as the cursor-position sequence
                          counts them: .char(row, col), .attrs(row, col) (a
                          frozenset such as {'reverse', 'fg=36', 'bg=47'}),
                          .text(row, col, cells), .row(row), .find(text);
                          a double-width character takes two cells
"""

import argparse
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata
import uuid

_ARGS = None

# How long a case waits for what the program is to do (a screen, a file, an
# exit) before it fails. Generous on purpose: a test machine may be loaded
# many times over, and the sanitizers slow the programs down; a wait ends as
# soon as its condition holds, so a passing case never sits out the limit.
WAIT = 60.0

# The tester's own settings that change what kobri shows (no colours, a
# locale of another encoding) are not the tests': each test sets what it
# needs.
for _name in ("NO_COLOR", "LC_ALL", "LC_CTYPE"):
    os.environ.pop(_name, None)

_CASES = []


class CaseFailed(Exception):
    """A check of a case did not hold."""


class CaseSkipped(Exception):
    """A case that cannot run here; its text says why."""


def skip(reason):
    """Ends the case as skipped, for the reason given."""
    raise CaseSkipped(reason)


# The exit status of a script whose cases could not all run (CTest's
# SKIP_RETURN_CODE for the end-to-end tests).
SKIP_STATUS = 77


def _others_can_reach(program):
    """True when every directory from / to program lets others through."""
    path = os.path.realpath(program)
    while True:
        if not os.stat(path).st_mode & 0o001:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def _programs_for_others(parsed):
    """Run as root with programs that other users cannot reach: copies of
    kobri and kobri-shell (side by side, as kobri-shell looks for kobri) in
    a scratch directory that they can, removed when the script ends."""
    if os.geteuid() != 0 or all(_others_can_reach(p) for p in (parsed.kobri, parsed.shell)):
        return
    import atexit
    scratch = tempfile.mkdtemp(prefix="kobri-e2e-programs-")
    os.chmod(scratch, 0o755)
    atexit.register(shutil.rmtree, scratch, True)
    copies = [(parsed.kobri, os.path.basename(parsed.kobri)), (parsed.shell, "kobri-shell"),
              (os.path.join(os.path.dirname(parsed.shell), "kobri"), "kobri")]
    for source, name in copies:
        target = os.path.join(scratch, name)
        if os.path.exists(source) and not os.path.exists(target):
            shutil.copy2(source, target)
            os.chmod(target, 0o755)
    parsed.kobri = os.path.join(scratch, os.path.basename(parsed.kobri))
    parsed.shell = os.path.join(scratch, "kobri-shell")
    if not _others_can_reach(scratch):
        raise RuntimeError("the scratch directory %s cannot be reached by other users" % scratch)


def args():
    """The command line of the script: --kobri, --shell, --examples."""
    global _ARGS
    if _ARGS is None:
        parser = argparse.ArgumentParser()
        parser.add_argument("--kobri", required=True)
        parser.add_argument("--shell", required=True)
        parser.add_argument("--examples", required=True)
        _ARGS = parser.parse_args()
        for name in ("kobri", "shell", "examples"):
            setattr(_ARGS, name, os.path.abspath(getattr(_ARGS, name)))
        _programs_for_others(_ARGS)
    return _ARGS


def case(function):
    """Registers a test case; main() runs them in the order written."""
    _CASES.append(function)
    return function


def check(condition, what):
    """Fails the case with the message what unless condition holds."""
    if not condition:
        raise CaseFailed(what)


def sjis(text):
    """The Shift-JIS (code page 932) bytes of a UTF-8 text."""
    return text.encode("cp932")


def main(security=False):
    """Runs every case, prints the outcome of each and the totals; exits 0
    when every case passed, SKIP_STATUS when none failed and some could not
    run, 1 otherwise. security: the cases guard against other users or a
    confined one; where KOBRI_E2E_NO_SKIP=1 a skipped one fails."""
    args()
    passed = failed = skipped = 0
    for function in _CASES:
        try:
            function()
        except CaseSkipped as reason:
            skipped += 1
            print("skip %s: %s" % (function.__name__, reason), flush=True)
        except Exception as error:  # a failed check or a broken case alike
            failed += 1
            kind = "" if isinstance(error, CaseFailed) else type(error).__name__ + ": "
            print("FAIL %s: %s%s" % (function.__name__, kind, error), flush=True)
        else:
            passed += 1
            print("ok   %s" % function.__name__, flush=True)
    print("%d passed, %d failed%s" % (passed, failed,
                                       ", %d skipped" % skipped if skipped else ""), flush=True)
    if skipped and security and os.environ.get("KOBRI_E2E_NO_SKIP") == "1":
        print("FAIL: %d security case(s) skipped where every one must run" % skipped, flush=True)
        sys.exit(1)
    sys.exit(1 if failed else SKIP_STATUS if skipped else 0)


class WorkDir:
    """A temporary working directory, removed when the case is done."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kobri-e2e-")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def write_menu(self, text, name="KOBRI.DAT"):
        """KOBRI.DAT from UTF-8 text, in Shift-JIS with CR LF line ends."""
        lines = text.strip("\n").split("\n")
        self.write(name, b"".join(sjis(line) + b"\r\n" for line in lines))

    def menu_bat(self):
        return self.read("MENU.BAT")


def kobri_command(kobri_args, workdir, before="", stderr=None, run_dir=None, prefix=()):
    """The pane's command: 'stty -a' to stty.before, the shell text before
    (printed first, if any), kobri with its arguments (its pid written to
    kobri.pid), 'stty -a' to stty.after and the exit status to status. The
    pane then stays open (its shell sleeps) so that the screen can be read
    as kobri left it. stderr names a file of the workdir for kobri's
    standard error; run_dir is where kobri runs (the workdir by default);
    prefix are words of a program that execs kobri in its own process."""
    kobri = args().kobri
    inner = 'echo $$ > kobri.pid; %sexec %s %s%s' % (
        "cd %s && " % shlex.quote(run_dir) if run_dir else "",
        " ".join(shlex.quote(w) for w in list(prefix) + [kobri]),
        " ".join(shlex.quote(a) for a in kobri_args),
        " 2> %s" % shlex.quote(workdir.path(stderr)) if stderr else "")
    script = ("stty -a > stty.before; %s sh -c %s; st=$?; stty -a > stty.after; "
              "echo $st > status.new && mv status.new status; exec sleep 86400") % (
        before, shlex.quote(inner))
    return "cd %s && sh -c %s" % (shlex.quote(workdir.dir), shlex.quote(script))


def shell_command(workdir, batch="MENU.BAT", before="", stderr=None):
    """The pane's command for kobri-shell on batch, with the records of
    kobri_command (its pid in shell.pid). The shell's directory comes first
    on PATH. The pane's own shell traps SIGINT, so that a Ctrl-C typed at
    the terminal reaches the command running and not the recording; the
    shell and its commands get the default action again on exec."""
    shell = args().shell
    inner = 'echo $$ > shell.pid; PATH=%s:"$PATH"; export PATH; exec %s %s%s' % (
        shlex.quote(os.path.dirname(shell)), shlex.quote(shell), shlex.quote(batch),
        " 2> %s" % shlex.quote(workdir.path(stderr)) if stderr else "")
    script = ("trap : INT QUIT; stty -a > stty.before; %s sh -c %s; st=$?; "
              "stty -a > stty.after; echo $st > status.new && mv status.new status; "
              "exec sleep 86400") % (before, shlex.quote(inner))
    return "cd %s && exec sh -c %s" % (shlex.quote(workdir.dir), shlex.quote(script))


def wait_exit(workdir, timeout=WAIT):
    """Waits until kobri in the pane has ended; returns its exit status."""
    return int(wait_for_file(workdir, "status", timeout))


ERRORS = "kobri.err"   # kobri's stderr in the workdir: sanitizer reports land there


def ended(workdir, errors=ERRORS):
    """Waits until kobri in the pane has ended; its exit status, once it is
    clear that it wrote nothing to its stderr file."""
    status = wait_exit(workdir)
    written = workdir.read(errors) or b""
    check(written == b"", "kobri wrote to stderr: %r" % written[:600])
    return status


def recorded_status(workdir):
    """The exit status the pane's command recorded, or None."""
    data = workdir.read("status")
    return int(data) if data and data.strip() else None


def recorded_stty(workdir):
    """The 'stty -a' texts from before and after the run."""
    return workdir.read("stty.before"), workdir.read("stty.after")


def kobri_pid(workdir):
    """The process id of kobri in the pane, or None."""
    data = workdir.read("kobri.pid")
    return int(data) if data and data.strip() else None


def wait_for_file(workdir, name, timeout=WAIT):
    """Waits up to timeout seconds until the file exists and is not empty."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        data = workdir.read(name)
        if data:
            return data
        time.sleep(0.05)
    raise CaseFailed("no %s after %.0f s" % (name, timeout))


def run(argv, cwd, stdin=b"", env=None, timeout=30):
    """Runs argv with stdin from bytes and stdout and stderr to pipes;
    returns (exit status, stdout bytes, stderr bytes)."""
    full_env = dict(os.environ)
    full_env.update({"LANG": "C.UTF-8"})
    if env:
        full_env.update(env)
    done = subprocess.run(argv, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=full_env, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def _group_alive(group):
    """True while a process of the process group still runs (a zombie that
    tmux has not reaped yet does not count)."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            return True
    return False


class Pane:
    """One command in an 80 x 25 pane of a private tmux server."""

    def __init__(self, command, term="xterm-256color", width=80, height=25, alternate=False):
        """alternate: tmux obeys the alternate screen, so that what kobri
        drew goes away when it ends; by default it is ignored, so that the
        last screen stays in the pane to be looked at."""
        self.socket = "kobri-e2e-%s" % uuid.uuid4().hex[:12]
        self.width, self.height = width, height
        self.env = dict(os.environ)
        self.env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.env.pop("TMUX", None)
        pane_command = "env TERM=%s LANG=C.UTF-8 sh -c %s" % (shlex.quote(term), shlex.quote(command))
        self._tmux("set-option", "-g", "exit-empty", "off", ";",
                   "set-option", "-g", "remain-on-exit", "on", ";",
                   "set-option", "-g", "default-terminal", term, ";",
                   "set-option", "-wg", "alternate-screen", "on" if alternate else "off", ";",
                   "new-session", "-d", "-x", str(width), "-y", str(height), pane_command)
        self.socket_path = self._tmux("display-message", "-p", "#{socket_path}").strip()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()

    def _tmux(self, *words, check=True):
        done = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(words),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                              timeout=WAIT)
        if check and done.returncode != 0:
            raise CaseFailed("tmux %s: %s" % (words[0], done.stderr.decode(errors="replace").strip()))
        return done.stdout.decode("utf-8", errors="replace")

    def kill(self, hang_up=False):
        """Ends the server and removes its socket, which tmux leaves behind.
        Unless hang_up is set, what still runs in the panes is first ended
        with SIGTERM (and given up to 15 seconds), so that it leaves through
        its own exit path instead of meeting the terminal's hangup: a hangup
        also sends SIGCONT, which can cancel the stop that the sanitizers'
        leak check makes at exit and leave the process spinning."""
        if not hang_up:
            groups = []
            for word in self._tmux("list-panes", "-a", "-F", "#{pane_pid}", check=False).split():
                try:
                    os.killpg(int(word), signal.SIGTERM)
                    groups.append(int(word))
                except (OSError, ValueError):
                    pass
            deadline = time.monotonic() + 15
            while groups and time.monotonic() < deadline:
                groups = [g for g in groups if _group_alive(g)]
                time.sleep(0.02)
        self._tmux("kill-server", check=False)
        if self.socket_path.endswith(self.socket):
            try:
                os.unlink(self.socket_path)
            except OSError:
                pass

    def send_keys(self, *names):
        self._tmux("send-keys", "-t", "0", *names)

    def send_text(self, text):
        # "--": a text that starts with '-' is text, not an option of tmux.
        self._tmux("send-keys", "-t", "0", "-l", "--", text)

    def send_bytes(self, data):
        self._tmux("send-keys", "-t", "0", "-H", *("%02x" % b for b in data))

    def screen(self):
        return self._tmux("capture-pane", "-t", "0", "-p")

    def screen_escapes(self):
        return self._tmux("capture-pane", "-t", "0", "-p", "-e")

    def cells(self):
        """The pane as a ScreenCells grid, trailing blanks and their
        attributes kept (capture-pane -p -e -N)."""
        return ScreenCells(self._tmux("capture-pane", "-t", "0", "-p", "-e", "-N"),
                           self.width, self.height)

    def cursor(self):
        """(row, column) of the cursor, 1-based as ScreenCells counts."""
        y, x = self._tmux("display-message", "-p", "-t", "0", "#{cursor_y} #{cursor_x}").split()
        return int(y) + 1, int(x) + 1

    def wait_cells(self, test, what, timeout=WAIT):
        """Polls the pane until test(cells) holds; returns the cells."""
        holds = []
        def screen_test(_text):
            cells = self.cells()
            if test(cells):
                holds.append(cells)
                return True
            return False
        self.wait_until(screen_test, what, timeout)
        return holds[-1]

    def wait_until(self, test, what, timeout=WAIT):
        """Polls the screen until test(screen) holds; returns the screen."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.screen()
            if test(text):
                return text
            if self._dead() is not None:
                raise CaseFailed("the pane's command ended (status %s) before %s; screen:\n%s"
                                 % (self._dead(), what, text.rstrip()))
            if time.monotonic() > deadline:
                raise CaseFailed("timed out waiting for %s; screen:\n%s" % (what, text))
            time.sleep(0.05)

    def wait_for(self, marker, timeout=WAIT):
        """Waits until marker is on the screen; returns the screen."""
        return self.wait_until(lambda text: marker in text, repr(marker), timeout)

    def _dead(self):
        """The pane command's exit status once it has ended and tmux has
        collected it, else None."""
        out = self._tmux("list-panes", "-t", "0", "-F", "#{pane_dead}:#{pane_dead_status}").strip()
        dead, _, status = out.partition(":")
        return int(status) if dead == "1" and status else None

    def dead_status(self, timeout=WAIT):
        """Waits until the pane's command has ended; returns its status."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self._dead()
            if status is not None:
                return status
            time.sleep(0.05)
        raise CaseFailed("the pane's command did not end within %.0f s" % timeout)


class ScreenCells:
    """A captured screen (capture-pane -p, with or without -e) as a grid of
    cells. Rows and columns are 1-based, as the cursor-position sequence
    counts them. Each cell holds a character and the attributes it was
    written in; a double-width character fills its own cell and the next,
    which holds ''. Characters of ambiguous width are one cell, as tmux
    shows them."""

    _FLAGS = {1: "bold", 2: "dim", 3: "italic", 4: "underline", 5: "blink",
              7: "reverse", 8: "hidden", 9: "strike"}
    _FLAGS_OFF = {21: ("bold",), 22: ("bold", "dim"), 23: ("italic",), 24: ("underline",),
                  25: ("blink",), 27: ("reverse",), 28: ("hidden",), 29: ("strike",)}

    def __init__(self, text, width=80, height=25):
        self.width, self.height = width, height
        blank = (" ", frozenset())
        self._rows = [[blank] * width for _ in range(height)]
        flags, colours = set(), {}
        row = column = 0
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b" and text[i + 1:i + 2] == "[":
                end = i + 2
                while end < len(text) and not ("\x40" <= text[end] <= "\x7e"):
                    end += 1
                if text[end:end + 1] == "m":
                    self._sgr(text[i + 2:end], flags, colours)
                i = end + 1
                continue
            i += 1
            if c == "\n":
                row, column = row + 1, 0
                continue
            if c == "\x1b" or row >= height:
                continue
            wide = unicodedata.east_asian_width(c) in ("W", "F")
            attrs = frozenset(flags | {"%s=%s" % item for item in colours.items()})
            if column < width:
                self._rows[row][column] = (c, attrs)
            if wide and column + 1 < width:
                self._rows[row][column + 1] = ("", attrs)
            column += 2 if wide else 1

    def _sgr(self, params, flags, colours):
        """Applies one select-graphic-rendition sequence to the state."""
        words = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
        k = 0
        while k < len(words):
            n = words[k]
            if n == 0:
                flags.clear()
                colours.clear()
            elif n in self._FLAGS:
                flags.add(self._FLAGS[n])
            elif n in self._FLAGS_OFF:
                flags.difference_update(self._FLAGS_OFF[n])
            elif 30 <= n <= 37 or 90 <= n <= 97:
                colours["fg"] = str(n)
            elif 40 <= n <= 47 or 100 <= n <= 107:
                colours["bg"] = str(n)
            elif n == 39:
                colours.pop("fg", None)
            elif n == 49:
                colours.pop("bg", None)
            elif n in (38, 48):
                # 38;5;N and 38;2;R;G;B (and the same for 48)
                size = 3 if k + 1 < len(words) and words[k + 1] == 5 else 5
                colours["fg" if n == 38 else "bg"] = ";".join(str(w) for w in words[k:k + size])
                k += size - 1
            k += 1

    def char(self, row, column):
        """The character of a cell ('' for the right half of a wide one)."""
        return self._rows[row - 1][column - 1][0]

    def attrs(self, row, column):
        """The attributes of a cell: words such as 'reverse', 'blink',
        'bold', and 'fg=N' / 'bg=N' for colours other than the default."""
        return self._rows[row - 1][column - 1][1]

    def text(self, row, column, cells):
        """The text of the cells from column on, cells of them."""
        return "".join(ch for ch, _ in self._rows[row - 1][column - 1:column - 1 + cells])

    def row(self, row):
        """The whole row as text, trailing blanks included."""
        return self.text(row, 1, self.width)

    def find(self, text):
        """(row, column) of the first cell where text starts, or None."""
        for r in range(1, self.height + 1):
            line = self._rows[r - 1]
            for c in range(1, self.width + 1):
                if line[c - 1][0] and self.text(r, c, 2 * len(text)).startswith(text):
                    return r, c
        return None
