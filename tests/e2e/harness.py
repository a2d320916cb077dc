"""Shared helpers of the end-to-end tests (Python 3 standard library only).

Every tests/e2e/test_*.py script is run by CTest as

    python3 SCRIPT --kobri PATH --shell PATH --examples DIR

and passes when it exits with status 0. A script collects its cases with
@case, and main() runs them, prints one line per case and closes with
'N passed, N failed'.

What a case gets from here:

  args()                  the parsed command line (.kobri, .shell, .examples)
  WorkDir()               a temporary working directory (a context manager):
    .write_menu(text)     KOBRI.DAT from UTF-8 text, stored in Shift-JIS, CR LF
    .write(name, bytes)   any file; .read(name) its bytes or None
    .menu_bat()           the bytes of MENU.BAT (None when missing)
    .path(name)           the full path of a file in it
  Pane(command, cwd, term)  a private tmux server (tmux -L UNIQUE -f /dev/null)
                          running command in one 80 x 25 pane (a context
                          manager; the server is killed at the end):
    .send_keys(*names)    tmux key names: 'Down', 'Enter', 'Escape', 'C-c'
    .send_text(text)      literal text (send-keys -l)
    .send_bytes(data)     raw bytes (send-keys -H)
    .screen()             the pane as plain text lines (capture-pane -p)
    .screen_escapes()     the pane with its attributes (capture-pane -p -e)
    .wait_for(marker)     waits, up to a bound, until marker is on the
                          screen; returns the screen, raises CaseFailed on
                          time-out (never a bare sleep as the check)
    .wait_until(test)     the same with any condition
    .dead_status()        the exit status once the pane's command has ended
  kobri_command(args, workdir, before='')  a shell command for the pane
                          that records 'stty -a' before and after kobri and
                          its exit status, then keeps the pane open as kobri
                          left it; wait_exit(workdir) waits for the status
                          and returns it, recorded_stty(workdir) gives the
                          two stty texts, kobri_pid(workdir) the pid of kobri
  run(argv, cwd, stdin=b'', env=None)  runs a program with stdout to a pipe
                          and stdin from bytes: (status, stdout, stderr)
  sjis(text)              UTF-8 text to Shift-JIS bytes
  check(condition, what)  raises CaseFailed(what) when the condition is false
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

_ARGS = None
_CASES = []


class CaseFailed(Exception):
    """A check of a case did not hold."""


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


def main():
    """Runs every case, prints the outcome of each and the totals; exits 0
    only when every case passed."""
    args()
    passed = failed = 0
    for function in _CASES:
        try:
            function()
        except Exception as error:  # a failed check or a broken case alike
            failed += 1
            kind = "" if isinstance(error, CaseFailed) else type(error).__name__ + ": "
            print("FAIL %s: %s%s" % (function.__name__, kind, error), flush=True)
        else:
            passed += 1
            print("ok   %s" % function.__name__, flush=True)
    print("%d passed, %d failed" % (passed, failed), flush=True)
    sys.exit(0 if failed == 0 else 1)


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


def kobri_command(kobri_args, workdir, before=""):
    """The pane's command: 'stty -a' to stty.before, the shell text before
    (printed first, if any), kobri with its arguments (its pid written to
    kobri.pid), 'stty -a' to stty.after and the exit status to status. The
    pane then stays open (its shell sleeps) so that the screen can be read
    as kobri left it."""
    kobri = args().kobri
    inner = 'echo $$ > kobri.pid; exec %s %s' % (
        shlex.quote(kobri), " ".join(shlex.quote(a) for a in kobri_args))
    script = ("stty -a > stty.before; %s sh -c %s; st=$?; stty -a > stty.after; "
              "echo $st > status.new && mv status.new status; exec sleep 86400") % (
        before, shlex.quote(inner))
    return "cd %s && sh -c %s" % (shlex.quote(workdir.dir), shlex.quote(script))


def wait_exit(workdir, timeout=10.0):
    """Waits until kobri in the pane has ended; returns its exit status."""
    return int(wait_for_file(workdir, "status", timeout))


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


def wait_for_file(workdir, name, timeout=10.0):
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


class Pane:
    """One command in an 80 x 25 pane of a private tmux server."""

    def __init__(self, command, term="xterm-256color", width=80, height=25):
        self.socket = "kobri-e2e-%s" % uuid.uuid4().hex[:12]
        self.env = dict(os.environ)
        self.env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.env.pop("TMUX", None)
        pane_command = "env TERM=%s LANG=C.UTF-8 sh -c %s" % (shlex.quote(term), shlex.quote(command))
        self._tmux("set-option", "-g", "exit-empty", "off", ";",
                   "set-option", "-g", "remain-on-exit", "on", ";",
                   "set-option", "-g", "default-terminal", term, ";",
                   "new-session", "-d", "-x", str(width), "-y", str(height), pane_command)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()

    def _tmux(self, *words, check=True):
        done = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(words),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                              timeout=10)
        if check and done.returncode != 0:
            raise CaseFailed("tmux %s: %s" % (words[0], done.stderr.decode(errors="replace").strip()))
        return done.stdout.decode("utf-8", errors="replace")

    def kill(self):
        self._tmux("kill-server", check=False)

    def send_keys(self, *names):
        self._tmux("send-keys", "-t", "0", *names)

    def send_text(self, text):
        self._tmux("send-keys", "-t", "0", "-l", text)

    def send_bytes(self, data):
        self._tmux("send-keys", "-t", "0", "-H", *("%02x" % b for b in data))

    def screen(self):
        return self._tmux("capture-pane", "-t", "0", "-p")

    def screen_escapes(self):
        return self._tmux("capture-pane", "-t", "0", "-p", "-e")

    def wait_until(self, test, what, timeout=10.0):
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

    def wait_for(self, marker, timeout=10.0):
        """Waits until marker is on the screen; returns the screen."""
        return self.wait_until(lambda text: marker in text, repr(marker), timeout)

    def _dead(self):
        """The pane command's exit status once it has ended and tmux has
        collected it, else None."""
        out = self._tmux("list-panes", "-t", "0", "-F", "#{pane_dead}:#{pane_dead_status}").strip()
        dead, _, status = out.partition(":")
        return int(status) if dead == "1" and status else None

    def dead_status(self, timeout=10.0):
        """Waits until the pane's command has ended; returns its status."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self._dead()
            if status is not None:
                return status
            time.sleep(0.05)
        raise CaseFailed("the pane's command did not end within %.0f s" % timeout)
