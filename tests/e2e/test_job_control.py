"""Ctrl-Z in the menu cycle, on a real pseudo-terminal: each command of
kobri-shell is a job of its own, so a stop is seen whatever the command's
/bin/sh forks. Started from an interactive bash (job control on), Ctrl-Z
suspends the whole cycle: bash's prompt comes back, and fg goes on with the
command and the lines after it. With kobri-shell as the session leader, no
one could resume it, and the command is continued at once."""

import os
import pty
import select
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WorkDir, args, case, check, main

WAIT = 60.0
PROMPT = b"JOBS-READY>"
CTRL_Z = b"\x1a"


class Terminal:
    """A program in a pseudo-terminal of its own (its session leader), with
    what it wrote kept."""

    def __init__(self, argv, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        self.output = b""

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                self.output += os.read(self.fd, 65536)
            except OSError:
                return False
        return True

    def wait_output(self, marker, start=0, what=None):
        """Waits until marker appears in the output after start; returns
        the offset after it."""
        deadline = time.monotonic() + WAIT
        while marker not in self.output[start:]:
            check(time.monotonic() < deadline, "no %s after %.0f s; output: %r"
                  % (what or marker, WAIT, self.output[-600:]))
            if not self.read_some(0.1):
                break
        at = self.output.find(marker, start)
        check(at >= 0, "no %s; output: %r" % (what or marker, self.output[-600:]))
        return at + len(marker)

    def send(self, data):
        os.write(self.fd, data)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)

    def exit_status(self):
        deadline = time.monotonic() + WAIT
        while True:
            done, how = os.waitpid(self.pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(how)
            check(time.monotonic() < deadline, "the program did not end")
            self.read_some(0.05)


def environment(work):
    env = {"PATH": os.path.dirname(args().shell) + ":/usr/bin:/bin", "HOME": work.dir,
           "TERM": "xterm", "LANG": "C.UTF-8", "PS1": PROMPT.decode()}
    return env


def wait_file(work, name):
    deadline = time.monotonic() + WAIT
    while work.read(name) is None:
        check(time.monotonic() < deadline, "no file %s after %.0f s" % (name, WAIT))
        time.sleep(0.02)


# A command that runs until the test lets it end by making the file go: a
# stop that comes late, on a busy machine, still finds it running, and once
# go is there a command that was not stopped ends at once. /bin/sh forks
# the loop, then marks and waits in its own wait: the Ctrl-Z typed after
# the mark finds sh waiting, never starting a program. (A sh that has
# vforked and waits for its child to exec cannot stop: a stop that lands
# then stops only the child, and no shell above sees the job stop.)
UNTIL_GO = b"until [ -e go ]; do sleep 0.05; done & printf x > mark; wait"
# How long a case looks for something that must not happen once go is
# there (the command would end at once): no wait for the program, whose
# slowness can only make the case pass where it should not, never fail.
NOTHING_GOES_ON = 2.0


def vi_reading_keys(term):
    """Waits for vi's first screen, then until vi has read keys: a write
    typed at once is done and told only once vi reads keys, after the whole
    screen is drawn (its file name comes before the rest of it). The offset
    after the note of the write: a Ctrl-Z typed now is a key vi reads, and
    what vi draws after this offset is drawn again."""
    shown = term.wait_output(b"notes.txt", 0, "vi's screen")
    term.send(b":w ready\r")
    return term.wait_output(b"written", shown, "vi's note of a write")


def under_bash(work, batch):
    """An interactive bash in a pseudo-terminal, kobri-shell started from
    it on batch as a command line of its own (a job)."""
    term = Terminal(["/bin/bash", "--norc", "--noprofile", "-i"], work.dir, environment(work))
    term.wait_output(PROMPT, what="bash's first prompt")
    term.send(b"kobri-shell %s\n" % batch.encode())
    return term


def stop_to_bash(term, start):
    """Ctrl-Z; waits for bash's note of the stopped job and its prompt after
    start; returns the offset after that prompt."""
    term.send(CTRL_Z)
    after_stop = term.wait_output(b"Stopped", start, "bash's note of the stopped job")
    return term.wait_output(PROMPT, after_stop, "bash's prompt after Ctrl-Z")


def job_status_is_0(term, start):
    """Once bash's prompt is back after start, the job's status is 0."""
    back = term.wait_output(PROMPT, start, "bash's prompt after the job")
    term.send(b"echo STATUS=$?\n")
    term.wait_output(b"STATUS=0", back, "status 0 of the job")


def cycle_stopped_in_a_command(work):
    """Starts J.BAT under bash, whose command /bin/sh forks (a loop of
    sleeps until the file go is there), and stops it with Ctrl-Z once the
    command runs; then makes go, so that a command not stopped would end.
    The terminal and the offset after bash's prompt."""
    work.write("J.BAT", b"@echo off\r\n" + UNTIL_GO + b"\r\necho after>> log\r\n")
    term = under_bash(work, "J.BAT")
    try:
        wait_file(work, "mark")
        prompt = stop_to_bash(term, len(term.output))
        work.write("go", b"")
        return term, prompt
    except BaseException:
        term.close()
        raise


@case
def ctrl_z_suspends_the_cycle_to_bash_and_fg_goes_on():
    # /bin/sh forks sleep for this line: the stop must reach both.
    with WorkDir() as work:
        term, prompt = cycle_stopped_in_a_command(work)
        try:
            # Suspended: the command may end now, and nothing goes on.
            time.sleep(NOTHING_GOES_ON)
            check(work.read("log") is None, "the cycle went on while suspended")
            term.send(b"fg\n")
            job_status_is_0(term, prompt)
            check(work.read("log") == b"after\n", "log %r" % work.read("log"))
        finally:
            term.close()


@case
def bg_leaves_the_cycle_stopped_until_fg():
    # Continued in the background, the cycle stops again at once: it never
    # takes the terminal from the shell that holds it.
    with WorkDir() as work:
        term, prompt = cycle_stopped_in_a_command(work)
        try:
            term.send(b"bg\n")
            prompt = term.wait_output(PROMPT, prompt, "bash's prompt after bg")
            time.sleep(NOTHING_GOES_ON)
            # bash tells of the stop at its next command; until the cycle
            # has stopped again it is running, never done.
            deadline = time.monotonic() + WAIT
            while True:
                term.send(b"jobs\n")
                after = term.wait_output(PROMPT, prompt, "bash's prompt after jobs")
                told, prompt = term.output[prompt:after], after
                if b"Stopped" in told:
                    break
                check(b"Running" in told and time.monotonic() < deadline,
                      "the cycle did not stop again after bg; jobs: %r" % told[-300:])
                time.sleep(0.1)
            check(work.read("log") is None, "the cycle went on in the background")
            term.send(b"fg\n")
            job_status_is_0(term, prompt)
            check(work.read("log") == b"after\n", "log %r" % work.read("log"))
        finally:
            term.close()


@case
def vi_suspended_with_ctrl_z_comes_back_with_fg():
    with WorkDir() as work:
        work.write("V.BAT", b"@echo off\r\nvi -u NONE -N notes.txt\r\necho after>> log\r\n")
        term = under_bash(work, "V.BAT")
        try:
            prompt = stop_to_bash(term, vi_reading_keys(term))
            term.send(b"fg\n")
            # vi paints its screen again once it goes on, then takes keys.
            term.wait_output(b"~", prompt, "vi's screen again after fg")
            term.send(b"\x1bihello\x1b:wq\r")
            job_status_is_0(term, prompt)
            check(work.read("notes.txt") == b"hello\n", "vi's file %r" % work.read("notes.txt"))
            check(work.read("log") == b"after\n", "log %r" % work.read("log"))
        finally:
            term.close()


@case
def ctrl_z_with_no_one_to_resume_the_shell_continues_at_once():
    # kobri-shell leads the session, as a login shell or a pane's command.
    with WorkDir() as work:
        work.write("J.BAT", b"@echo off\r\n" + UNTIL_GO + b"\r\necho after>> log\r\n")
        term = Terminal([args().shell, "J.BAT"], work.dir, environment(work))
        try:
            wait_file(work, "mark")
            stopped = time.monotonic()
            term.send(CTRL_Z)
            # The terminal echoes ^Z as it sends the stop: the command ends
            # once go is there only if the shell continued it.
            term.wait_output(b"^Z", 0, "the echo of Ctrl-Z")
            work.write("go", b"")
            status = term.exit_status()
            took = time.monotonic() - stopped
            check(status == 0, "status %d" % status)
            check(took < WAIT / 2, "the command went on %.1f s after Ctrl-Z" % took)
            check(work.read("log") == b"after\n", "log %r" % work.read("log"))
        finally:
            term.close()


@case
def vi_stopped_with_no_one_to_resume_the_shell_goes_on_at_once():
    # vi stops itself on Ctrl-Z; as a job of its own it really stops, and
    # the shell, leading the session, continues it: vi paints its screen
    # again and takes keys.
    with WorkDir() as work:
        work.write("V.BAT", b"@echo off\r\nvi -u NONE -N notes.txt\r\necho after>> log\r\n")
        term = Terminal([args().shell, "V.BAT"], work.dir, environment(work))
        try:
            shown = vi_reading_keys(term)
            term.send(CTRL_Z)
            term.wait_output(b"~", shown, "vi's screen again after Ctrl-Z")
            term.send(b"\x1bihello\x1b:wq\r")
            status = term.exit_status()
            check(status == 0, "status %d" % status)
            check(work.read("notes.txt") == b"hello\n", "vi's file %r" % work.read("notes.txt"))
            check(work.read("log") == b"after\n", "log %r" % work.read("log"))
        finally:
            term.close()


if __name__ == "__main__":
    main()
