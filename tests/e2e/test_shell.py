#!/usr/bin/env python3
"""kobri-shell end to end: the real binary runs batch files in a scratch
directory, over pipes (and a pseudo-terminal where the terminal modes are the
subject). The commands append to a log, so the order in which lines ran, and
which ones, can be read back afterwards.

    python3 test_shell.py --kobri PATH --shell PATH --examples DIR
"""

import argparse
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WorkDir

ESC = b"\x1b"
CLEAR = ESC + b"[2J" + ESC + b"[H"
TIMEOUT = 60

TESTS = []


def test(function):
    TESTS.append(function)
    return function


class Scratch(WorkDir):
    """A scratch directory (its real path, as the shell's prompt shows it)
    with helpers to run the shell."""

    def __init__(self, options):
        self.options = options
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="kobri-shell-e2e-"))

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self):
        return self.read("log") or b""

    def run(self, *args, shell=None, stdin=b"", env=None):
        """Runs kobri-shell ARGS here; returns (status, stdout, stderr)."""
        done = subprocess.run([shell or self.options.shell, *args], cwd=self.dir,
                              input=stdin, capture_output=True, timeout=TIMEOUT,
                              env=env)
        return done.returncode, done.stdout, done.stderr

    def prompted(self, line):
        """What echo on shows before a line: an empty line, the directory and '>'."""
        return b"\n" + self.dir.encode() + b">" + line + b"\n"


def expect(actual, expected, what):
    if actual != expected:
        raise AssertionError("%s: expected %r, got %r" % (what, expected, actual))


# ---------------------------------------------------------------------------
# Reading a batch file line by line.

@test
def lines_run_in_order_whatever_their_line_ends(s):
    # CR LF, LF, CR CR LF (a file with CR LF ends converted once more) and a
    # longer run of CRs all end a line: no name gets a CR at its end.
    s.write("T.BAT", b"@echo off\r\nprintf 'a\\n' >> log\r\nprintf 'b\\n' >> log\n"
                     b"\r\nprintf hi>x.txt\r\r\nprintf 'c\\n' >> log\r\r\r\nprintf 'd\\n' >> log")
    status, _, _ = s.run("T.BAT")
    expect(status, 0, "status")
    expect(s.log(), b"a\nb\nc\nd\n", "log")
    expect(sorted(os.listdir(s.dir)), ["T.BAT", "log", "x.txt"], "files")
    expect(s.read("x.txt"), b"hi", "x.txt")


@test
def ctrl_z_ends_the_batch(s):
    s.write("T.BAT", b"@echo off\r\nprintf a >> log\r\n\x1aprintf b >> log\r\n")
    s.run("T.BAT")
    expect(s.log(), b"a", "log")


@test
def rewritten_file_with_the_same_first_line_goes_on_with_its_second_line(s):
    # The first line copies a new file over the batch file, as kobri rewrites
    # MENU.BAT; its first line is the same, so the next line is the new one.
    first = b"cp NEXT.TXT T.BAT\r\n"
    s.write("NEXT.TXT", first + b"printf new >> log\r\nprintf more >> log\r\n")
    s.write("T.BAT", first + b"printf old >> log\r\n")
    s.run("T.BAT")
    expect(s.log(), b"newmore", "log")


@test
def rewritten_file_with_another_first_line_is_read_at_the_old_offset(s):
    # The old first line is 16 bytes with its CR LF; in the new file byte 16
    # is in the middle of a longer first line, and reading goes on from there.
    first = b"cp N.TXT T.BAT\r\n"
    new_first = b"rem" + b" " * 13
    expect(len(first), len(new_first), "offset of the landing point")
    s.write("N.TXT", new_first + b"printf landed >> log\r\nprintf second >> log\r\n")
    s.write("T.BAT", first + b"printf old >> log\r\n")
    s.run("T.BAT")
    expect(s.log(), b"landedsecond", "log")


@test
def chaining_goes_on_in_the_named_file_without_return(s):
    s.write("A.BAT", b"@echo off\r\nprintf a >> log\r\nNext.Bat arg\r\nprintf never >> log\r\n")
    s.write("next.bat", b"printf b >> log\r\nmenu.bat\r\n")
    s.write("Menu.Bat", b"@printf c >> log\r\n")
    status, _, _ = s.run("a")
    expect(status, 0, "status")
    expect(s.log(), b"abc", "log")


# ---------------------------------------------------------------------------
# Built-ins and what is shown.

@test
def echo_rem_at_and_cls_show_what_dos_shows(s):
    s.write("E.BAT", b"echo hello\r\n"
                     b"printf 'x\\n'\r\n"
                     b"@printf 'y\\n'\r\n"
                     b"rem printf 'never\\n'\r\n"
                     b"echo off\r\n"
                     b"echo quiet\r\n"
                     b"printf 'z\\n'\r\n"
                     b"echo\r\n"
                     b"echo.\r\n"
                     b"cls\r\n"
                     b"echo on\r\n"
                     b"echo\r\n")
    status, out, _ = s.run("E.BAT")
    expect(status, 0, "status")
    expected = (s.prompted(b"echo hello") + b"hello\n"
                + s.prompted(b"printf 'x\\n'") + b"x\n"
                + b"y\n"
                + s.prompted(b"rem printf 'never\\n'")
                + s.prompted(b"echo off")
                + b"quiet\n" + b"z\n" + b"ECHO is off\n" + b"\n" + CLEAR
                + s.prompted(b"echo") + b"ECHO is on\n")
    expect(out, expected, "output")


@test
def shift_jis_lines_reach_the_host_as_utf8(s):
    # The second byte of the first character of "hyouji" is 0x5C, a backslash
    # if it reached the shell as it stands.
    s.write("J.BAT", b"@echo " + "メニュー".encode("cp932") + b"\r\n"
                     + b"@printf '%s\\n' " + "表示".encode("cp932") + b" >> log\r\n")
    status, out, _ = s.run("J.BAT")
    expect(status, 0, "status")
    expect(out, "メニュー\n".encode(), "output")
    expect(s.log(), "表示\n".encode(), "log")


@test
def cd_stays_for_the_following_lines(s):
    os.mkdir(s.path("sub"))
    s.write("C.BAT", b"@echo off\r\ncd sub\r\npwd >> ../log\r\ncd ..\r\npwd >> log\r\n")
    status, _, _ = s.run("C.BAT")
    expect(status, 0, "status")
    expect(s.log(), (s.path("sub") + "\n" + s.dir + "\n").encode(), "log")


# ---------------------------------------------------------------------------
# Exit status and failures.

@test
def status_is_the_last_commands(s):
    cases = [
        (b"exit 3\r\necho done\r\nrem\r\ncls\r\n", 3),   # built-ins keep it
        (b"false\r\ntrue\r\n", 0),
        (b"kill -TERM $$\r\n", 128 + signal.SIGTERM),
        (b"no-such-command-here 2>/dev/null\r\n", 127),
    ]
    for body, status in cases:
        s.write("S.BAT", b"@echo off\r\n" + body)
        got, _, _ = s.run("S.BAT")
        expect(got, status, "status of %r" % body)


@test
def missing_batch_file_is_reported_with_status_1(s):
    status, out, err = s.run("NONE.BAT")
    expect(status, 1, "status")
    expect(out, b"", "output")
    if b"NONE.BAT" not in err:
        raise AssertionError("no message naming the file: %r" % err)
    # Without an argument the file is MENU.BAT.
    status, _, err = s.run()
    expect(status, 1, "status without an argument")
    if b"MENU.BAT" not in err:
        raise AssertionError("no message naming MENU.BAT: %r" % err)


@test
def default_file_is_menu_bat_in_any_letter_case(s):
    s.write("menu.bat", b"@printf m >> log\r\n")
    status, _, _ = s.run()
    expect(status, 0, "status")
    expect(s.log(), b"m", "log")


@test
def line_too_long_is_not_run(s):
    s.write("L.BAT", b"@echo off\r\nprintf a >> log\r\nprintf " + b"x" * 5000
            + b" >> log\r\nprintf b >> log\r\n")
    status, _, err = s.run("L.BAT")
    expect(s.log(), b"ab", "log")
    if b"too long" not in err:
        raise AssertionError("no message about the long line: %r" % err)


# ---------------------------------------------------------------------------
# Signals and the terminal.

@test
def ctrl_c_ends_the_command_not_the_batch(s):
    s.write("I.BAT", b"@echo off\r\nprintf started > mark; sleep 30\r\nprintf after >> log\r\n")
    # A session of its own: SIGINT to its process group is what the terminal
    # sends to the foreground job when Ctrl-C is typed.
    child = subprocess.Popen([s.options.shell, "I.BAT"], cwd=s.dir, start_new_session=True,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    started = time.monotonic()
    try:
        while not os.path.exists(s.path("mark")):
            if time.monotonic() - started > TIMEOUT:
                raise AssertionError("the command never started")
            time.sleep(0.02)
        time.sleep(0.1)
        os.killpg(child.pid, signal.SIGINT)
        status = child.wait(timeout=TIMEOUT)
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
    if time.monotonic() - started > 20:
        raise AssertionError("Ctrl-C did not end the command")
    expect(status, 0, "status")
    expect(s.log(), b"after", "log")


@test
def terminal_modes_come_back_after_each_command(s):
    # stty raw -echo in one command must not reach the next one.
    s.write("R.BAT", b"@echo off\r\nstty raw -echo; stty -g > during\r\nstty -g > after\r\n")
    master, slave = pty.openpty()
    try:
        before = subprocess.run(["stty", "-g"], stdin=slave, capture_output=True,
                                timeout=TIMEOUT).stdout
        child = subprocess.Popen([s.options.shell, "R.BAT"], cwd=s.dir, stdin=slave,
                                 stdout=slave, stderr=slave)
        status = child.wait(timeout=TIMEOUT)
    finally:
        os.close(slave)
        os.close(master)
    expect(status, 0, "status")
    if s.read("during") == before:
        raise AssertionError("stty raw did not change the modes: the test shows nothing")
    expect(s.read("after"), before, "modes seen by the next command")


# ---------------------------------------------------------------------------
# KOBRI lines.

FAKE_KOBRI = b"#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" >> log\nprintf '\\n' >> log\nexit 7\n"


def install(path, data):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, 0o755)


@test
def kobri_beside_the_shell_gets_the_words_of_the_line(s):
    os.mkdir(s.path("bin"))
    shutil.copy(s.options.shell, s.path("bin/kobri-shell"))
    install(s.path("bin/kobri"), FAKE_KOBRI)
    s.write("K.BAT", b"@echo off\r\nkobri /DOSV  a;b\t$HOME\r\n")
    status, _, _ = s.run("K.BAT", shell=s.path("bin/kobri-shell"))
    expect(status, 7, "status")
    expect(s.log(), (s.path("bin/kobri") + "|/DOSV|a;b|$HOME|\n").encode(), "log")


@test
def kobri_on_path_when_none_is_beside_the_shell(s):
    os.mkdir(s.path("bin"))
    os.mkdir(s.path("tools"))
    shutil.copy(s.options.shell, s.path("bin/kobri-shell"))
    install(s.path("tools/kobri"), FAKE_KOBRI)
    s.write("K.BAT", b"@echo off\r\nKOBRI /FMR\r\n")
    env = dict(os.environ, PATH=s.path("tools") + os.pathsep + os.environ.get("PATH", ""))
    status, _, _ = s.run("K.BAT", shell=s.path("bin/kobri-shell"), env=env)
    expect(status, 7, "status")
    expect(s.log().split(b"|")[1:], [b"/FMR", b"\n"], "arguments")


def shell_beside_kobri(s):
    """The shell and the kobri under test side by side in a bin directory."""
    os.mkdir(s.path("bin"))
    shutil.copy(s.options.shell, s.path("bin/kobri-shell"))
    shutil.copy(s.options.kobri, s.path("bin/kobri"))
    return s.path("bin/kobri-shell")


@test
def menu_cycle_with_kobri(s):
    # Enter chooses entry 1; its command runs and MENU.BAT brings the menu
    # back; there the keys have run out, which quits, and the batch ends
    # after cls with kobri's status 99.
    shell = shell_beside_kobri(s)
    s.write("KOBRI.DAT", b"TITLE:WT:First\r\nprintf chosen >> log\r\nTITLE:WT:Second\r\n"
                         b"printf second >> log\r\n")
    s.write("MENU.BAT", b"KOBRI /DOSV\r\n")
    status, out, _ = s.run(shell=shell, stdin=b"\r")
    expect(status, 99, "status")
    expect(s.log(), b"chosen", "log")
    expect(s.read("MENU.BAT"), b"KOBRI /DOSV\r\necho off\r\ncls\r\n", "MENU.BAT")
    if not out.endswith(CLEAR):
        raise AssertionError("the quit did not end with the screen cleared: %r" % out[-40:])


@test
def example_menu_starts_and_quits(s):
    shell = shell_beside_kobri(s)
    shutil.copy(os.path.join(s.options.examples, "KOBRI.DAT"), s.path("KOBRI.DAT"))
    s.write("MENU.BAT", b"KOBRI /DOSV\r\n")
    status, out, _ = s.run(shell=shell, stdin=ESC)
    expect(status, 99, "status")
    expect(s.read("MENU.BAT"), b"KOBRI /DOSV\r\necho off\r\ncls\r\n", "MENU.BAT")
    # The pipe gets kobri's own Shift-JIS bytes: the first entry's title.
    if "ファイルの一覧".encode("cp932") not in out:
        raise AssertionError("the example menu was not drawn")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kobri", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--examples", required=True)
    options = parser.parse_args()
    options.kobri = os.path.abspath(options.kobri)
    options.shell = os.path.abspath(options.shell)
    options.examples = os.path.abspath(options.examples)

    passed = failed = 0
    for function in TESTS:
        s = Scratch(options)
        try:
            function(s)
            passed += 1
            print("ok      %s" % function.__name__)
        except Exception:
            failed += 1
            print("FAILED  %s" % function.__name__)
            traceback.print_exc(file=sys.stdout)
        finally:
            s.close()
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
