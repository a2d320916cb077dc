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

from harness import Pane, WorkDir, shell_command, wait_exit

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
def messages_say_what_happened_to_the_batch_file(s):
    long_name = "/".join(["d" * 200] * 25) + "/MENU.BAT"
    os.symlink("loop", s.path("loop"))
    os.mkdir(s.path("menu"))
    s.write("menu/MENU.BAT", b"@echo off\r\ncd ..\r\nrm -rf menu\r\necho after\r\n")
    s.write("SUB.BAT", b"@echo off\r\ncall nowhere/MENU.BAT\r\necho back >> log\r\n")
    # (what, arguments, status, words the message holds, words it must not hold)
    rows = [
        ("a path longer than PATH_MAX", [long_name], 1, [b"File name too long"],
         [b"not found", b"printf"]),
        ("a path through a loop of links", ["loop/MENU.BAT"], 1,
         [b"batch file loop/MENU.BAT cannot be looked for: Too many levels of symbolic links"],
         [b"not found", b"printf"]),
        ("the menu's directory removed under it", [s.path("menu/MENU.BAT")], 1,
         [b"the menu's directory is gone: " + s.path("menu").encode()], [b"missing", b"left with cd"]),
        ("-c in an ordinary run", ["-c", "true"], 1,
         [b"-c is not taken: kobri-shell runs batch files", b"kobri-shell FILE.BAT", b"sh -c true"],
         [b"this account runs a menu"]),
        ("a called submenu without MENU.BAT", ["SUB.BAT"], 0,
         [b"no batch file nowhere/MENU.BAT", b"printf 'KOBRI /DOSV\\r\\n' > nowhere/MENU.BAT"],
         [b"left with cd"]),
    ]
    for what, argv, status, holds, lacks in rows:
        got, out, err = s.run(*argv)
        expect(got, status, "%s: status (stderr %r)" % (what, err))
        for word in holds:
            if word not in err:
                raise AssertionError("%s: no %r in %r" % (what, word, err))
        for word in lacks:
            if word in err:
                raise AssertionError("%s: %r in %r" % (what, word, err))
    expect(s.log(), b"back\n", "the caller goes on after the call")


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

def interrupted_batch(s, name):
    """Runs kobri-shell NAME in a session of its own, sends SIGINT to its
    process group (what Ctrl-C at the terminal does) once a command has
    written "mark", and returns the shell's status and the seconds it took
    to end after the interrupt."""
    child = subprocess.Popen([s.options.shell, name], cwd=s.dir, start_new_session=True,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    started = time.monotonic()
    try:
        while not os.path.exists(s.path("mark")):
            if time.monotonic() - started > TIMEOUT:
                raise AssertionError("the command never started")
            time.sleep(0.02)
        time.sleep(0.1)
        interrupted = time.monotonic()
        os.killpg(child.pid, signal.SIGINT)
        status = child.wait(timeout=TIMEOUT)
        return status, time.monotonic() - interrupted
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()


@test
def ctrl_c_ends_the_command_and_the_rest_of_the_entry(s):
    # The lines after the interrupted command are passed over up to the one
    # that brings the menu back, which runs.
    s.write("I.BAT", b"@echo off\r\nprintf started > mark; sleep 600\r\nprintf after >> log\r\n"
            b"echo after >> log\r\nMENU.BAT\r\n")
    s.write("MENU.BAT", b"@printf back >> log\r\n")
    status, took = interrupted_batch(s, "I.BAT")
    if took > TIMEOUT / 2:
        raise AssertionError("Ctrl-C did not end the command")
    expect((status, s.log()), (0, b"back"), "status and log")


@test
def ctrl_c_handled_by_the_command_leaves_its_entry_alone(s):
    # A command that catches Ctrl-C and ends as it pleases did not end by
    # it: on a line of its own (started without sh) the entry goes on. On a
    # line that only sh can run, sh itself ends by the interrupt whatever
    # its command did, and so does the rest of the entry.
    s.write("catcher", b"#!/bin/sh\ntrap 'exit 0' INT\nprintf started > mark\nsleep 30\n")
    os.chmod(s.path("catcher"), 0o755)
    s.write("MENU.BAT", b"@printf back >> log\r\n")
    cases = [
        ("a simple command", b"./catcher\r\n", b"after|back"),
        ("the same command with another after it", b"./catcher; printf same-line >> log\r\n", b"back"),
    ]
    for what, line, log in cases:
        for name in ("mark", "log"):
            if os.path.exists(s.path(name)):
                os.remove(s.path(name))
        s.write("I.BAT", b"@echo off\r\n" + line + b"printf 'after|' >> log\r\nMENU.BAT\r\n")
        status, _ = interrupted_batch(s, "I.BAT")
        expect((status, s.log()), (0, log), what)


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
    # with kobri's status 99 after echo off: the quit form handed over has
    # no cls, so nothing clears the terminal's own screen after the menu.
    shell = shell_beside_kobri(s)
    s.write("KOBRI.DAT", b"TITLE:WT:First\r\nprintf chosen >> log\r\nTITLE:WT:Second\r\n"
                         b"printf second >> log\r\n")
    s.write("MENU.BAT", b"KOBRI /DOSV\r\n")
    status, out, _ = s.run(shell=shell, stdin=b"\r")
    expect(status, 99, "status")
    expect(s.log(), b"chosen", "log")
    # kobri handed its batch files to the shell: the directory's file stays.
    expect(s.read("MENU.BAT"), b"KOBRI /DOSV\r\n", "MENU.BAT")
    if out.endswith(CLEAR) or not out.endswith(b"99"):
        raise AssertionError("the quit did not end with kobri's own bytes: %r" % out[-40:])


@test
def example_menu_starts_and_quits(s):
    shell = shell_beside_kobri(s)
    shutil.copy(os.path.join(s.options.examples, "KOBRI.DAT"), s.path("KOBRI.DAT"))
    s.write("MENU.BAT", b"KOBRI /DOSV\r\n")
    status, out, _ = s.run(shell=shell, stdin=ESC)
    expect(status, 99, "status")
    expect(s.read("MENU.BAT"), b"KOBRI /DOSV\r\n", "MENU.BAT")
    # The pipe gets kobri's own Shift-JIS bytes: the first entry's title.
    if "ファイルの一覧".encode("cp932") not in out:
        raise AssertionError("the example menu was not drawn")


# ---------------------------------------------------------------------------
# What each line does: files written, output, status.

@test
def lines_do_what_their_author_meant(s):
    # (lines after @echo off, files made beforehand, files expected after,
    #  stdout, status). Each case runs in a fresh subdirectory.
    cases = [
        ("echo writes and appends, in any letter case",
         [b"echo ran 02>>log.txt", b"ECHO again >> log.txt", b"echo first> new.txt"], {},
         {"log.txt": b"ran 02\nagain\n", "new.txt": b"first\n"}, b"", 0),
        ("echo piped into a command", [b"echo piped | tr a-z A-Z"], {}, {}, b"PIPED\n", 0),
        ("a line with && runs whole in sh; the batch's directory stays",
         [b"cd sub && pwd > where.txt", b"pwd > after.txt"], {"sub/keep": b""},
         {"sub/where.txt": "DIR/sub\n", "after.txt": "DIR\n"}, b"", 0),
        ("$ and $( ) have the host shell's meaning",
         [b"echo $KOBRI_E2E_WORD", b"echo $(printf made)"], {}, {}, b"word\nmade\n", 0),
        ("date with DATE.BAT beside it runs the command; % stays as written",
         [b"date +%Y > year.txt"], {"DATE.BAT": b"@echo off\r\necho chained > chained.txt\r\n"},
         {"year.txt": time.strftime("%Y\n").encode(), "chained.txt": None}, b"", 0),
        ("a byte with no character is no glob: nothing is deleted",
         [b"rm -f data\xfd.txt", b"ls a\x85\xa0b > listed.txt", b"echo went on > on.txt"],
         {"data1.txt": b"1", "dataX.txt": b"X"},
         {"data1.txt": b"1", "dataX.txt": b"X", "listed.txt": None, "on.txt": b"went on\n"}, b"", 0),
        ("the last line not run sets status 1", [b"true", b"rm -f data\xfd.txt"], {}, {}, b"", 1),
        ("echo and its control bytes shown visibly", [b"echo \x1b[2Jbell\x07"], {}, {},
         b"^[[2Jbell^G\n", 0),
        ("what a command prints is its own business", [b"printf '\\033[1mX'"], {}, {},
         b"\x1b[1mX", 0),
    ]
    for number, (what, lines, before, after, out, status) in enumerate(cases):
        where = s.path("case%d" % number)
        os.mkdir(where)
        for name, data in before.items():
            os.makedirs(os.path.dirname(os.path.join(where, name)), exist_ok=True)
            with open(os.path.join(where, name), "wb") as f:
                f.write(data)
        with open(os.path.join(where, "T.BAT"), "wb") as f:
            f.write(b"@echo off\r\n" + b"".join(line + b"\r\n" for line in lines))
        env = dict(os.environ, KOBRI_E2E_WORD="word")
        done = subprocess.run([s.options.shell, "T.BAT"], cwd=where, capture_output=True,
                              timeout=TIMEOUT, env=env)
        expect(done.returncode, status, "%s: status (stderr %r)" % (what, done.stderr))
        expect(done.stdout, out, "%s: output" % what)
        for name, data in after.items():
            if isinstance(data, str):
                data = data.replace("DIR", where).encode()
            path = os.path.join(where, name)
            got = open(path, "rb").read() if os.path.exists(path) else None
            expect(got, data, "%s: %s" % (what, name))
    # The refused lines were named, with the reason.
    done = subprocess.run([s.options.shell, "T.BAT"], cwd=s.path("case6"), capture_output=True,
                          timeout=TIMEOUT)
    expect(done.stderr, b"kobri-shell: " + s.path("case6/T.BAT").encode()
           + b":3: byte 0xFD at column 11 has no character in code page 932, line not run\n", "message")


@test
def cd_words_move_the_lines_after_them(s):
    # ~, $HOME and quotes expand as /bin/sh has them, and the cd lasts.
    os.mkdir(s.path("d"))
    env = dict(os.environ, HOME=s.dir)
    for word in (b"~/d", b"$HOME/d", b'"d"'):
        s.write("W.BAT", b"@echo off\r\ncd " + word + b"\r\npwd > where\r\ncd ..\r\n")
        status, _, err = s.run("W.BAT", env=env)
        expect((status, err, s.read("d/where")), (0, b"", s.path("d").encode() + b"\n"),
               "cd %s: status, stderr and where" % word.decode())
        os.remove(s.path("d/where"))
    # A word that expands to nothing: a message, and the rest of the batch
    # (its entry) is passed over.
    s.write("W.BAT", b"@echo off\r\ncd $NOT_SET_ANYWHERE\r\npwd > where\r\n")
    env.pop("NOT_SET_ANYWHERE", None)
    status, _, err = s.run("W.BAT", env=env)
    expect((status, s.read("where")), (1, None), "cd to nothing: status, and the next line not run")
    expect(err, b"kobri-shell: cd: $NOT_SET_ANYWHERE: expands to nothing\n", "cd to nothing: message")


@test
def cd_alone_stays_and_a_missing_chain_says_where_it_looked(s):
    os.mkdir(s.path("sub"))
    s.write("MENU.BAT", b"@echo off\r\ncd sub\r\npwd >> ../log\r\nMENU.BAT\r\npwd >> ../log\r\n")
    status, _, err = s.run()
    expect(status, 0, "status")
    expect(s.log(), ((s.path("sub") + "\n") * 2).encode(), "log")
    expect(err, ("kobri-shell: %s:4: no batch file MENU.BAT in %s; the batch file's directory %s "
                 "was left with cd\n" % (s.path("MENU.BAT"), s.path("sub"), s.dir)).encode(), "message")


@test
def batch_file_named_with_its_directory_runs_there(s):
    shell = shell_beside_kobri(s)
    os.mkdir(s.path("menu"))
    s.write("menu/KOBRI.DAT", b"TITLE:WT:First\r\nprintf chosen >> log\r\n")
    s.write("menu/MENU.BAT", b"KOBRI /DOSV\r\n")
    os.mkdir(s.path("elsewhere"))
    done = subprocess.run([shell, os.path.join("..", "menu", "MENU.BAT")], cwd=s.path("elsewhere"),
                          input=ESC, capture_output=True, timeout=TIMEOUT)
    expect(done.returncode, 99, "status (stderr %r)" % done.stderr)
    expect(s.read("menu/MENU.BAT"), b"KOBRI /DOSV\r\n", "menu/MENU.BAT")
    expect(sorted(os.listdir(s.path("menu"))), ["KOBRI.DAT", "MENU.BAT"], "files in the menu's directory")
    expect(os.listdir(s.path("elsewhere")), [], "files left where it was started")


@test
def help_version_and_the_missing_menu_bat(s):
    status, out, err = s.run("--help")
    expect((status, err), (0, b""), "--help")
    for word in (b"Usage: kobri-shell [FILE]", b"pause", b"/bin/sh", b"KOBRI_TRUST_GROUP"):
        if word not in out:
            raise AssertionError("--help does not mention %r: %r" % (word, out))
    status, out, err = s.run("--version")
    expect((status, err), (0, b""), "--version")
    if not out.startswith(b"kobri-shell ") or not out.endswith(b"\n"):
        raise AssertionError("--version: %r" % out)
    status, out, err = s.run("--halp")
    expect((status, out), (64, b""), "unknown option")
    status, _, _ = s.run("A.BAT", "B.BAT")
    expect(status, 64, "two batch files")
    status, out, err = s.run()
    expect((status, out), (1, b""), "no MENU.BAT")
    if b"printf 'KOBRI /DOSV\\r\\n' > MENU.BAT" not in err:
        raise AssertionError("the message does not say what to write: %r" % err)
    expect(os.listdir(s.dir), [], "files made")


# ---------------------------------------------------------------------------
# Trust: nothing another user can write runs.

VICTIM, ATTACKER = 4242, 4343


def as_user(s, uid, argv, cwd, env=None):
    """Runs argv as uid (its own group, no other groups); returns (status,
    stdout, stderr)."""
    setpriv = shutil.which("setpriv")
    if os.geteuid() != 0 or setpriv is None:
        raise Skipped("needs root and setpriv")
    done = subprocess.run([setpriv, "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"] + argv,
                          cwd=cwd, capture_output=True, timeout=TIMEOUT, env=env)
    return done.returncode, done.stdout, done.stderr


def owned(path, uid, mode, data=None):
    """Makes a directory (data None) or file at path, owned by uid:uid."""
    if data is None:
        os.mkdir(path)
    else:
        with open(path, "wb") as f:
            f.write(data)
    os.chown(path, uid, uid)
    os.chmod(path, mode)


class Skipped(Exception):
    pass


@test
def batch_files_another_user_could_write_are_not_run(s):
    os.chmod(s.dir, 0o755)
    shell = s.path("kobri-shell")
    shutil.copy(s.options.shell, shell)
    line = b"@echo off\r\nid -u > ran\r\n"
    # (what, directory owner and mode, MENU.BAT owner and mode, refused, reason)
    cases = [
        ("the user's own", VICTIM, 0o755, VICTIM, 0o644, False, b""),
        ("root's file in the user's directory", VICTIM, 0o755, 0, 0o644, False, b""),
        ("world-writable MENU.BAT", VICTIM, 0o755, VICTIM, 0o666, True,
         b"MENU.BAT: writable by every user (mode 0666)"),
        ("another user's MENU.BAT", VICTIM, 0o755, ATTACKER, 0o644, True, b"owned by uid 4343"),
        # The directory is judged before anything in it is looked at.
        ("another user's MENU.BAT in a sticky /tmp-style directory", 0, 0o1777, ATTACKER, 0o644, True,
         b"menu4: writable by every user (mode 1777)"),
        ("the user's own MENU.BAT in a sticky directory", 0, 0o1777, VICTIM, 0o644, True,
         b"writable by every user (mode 1777)"),
        ("group-writable, a group that is not the user's alone", VICTIM, 0o755, VICTIM, 0o664, True,
         b"writable by group 4242"),
    ]
    for number, (what, dir_uid, dir_mode, file_uid, file_mode, refused, reason) in enumerate(cases):
        where = s.path("menu%d" % number)
        owned(where, dir_uid, dir_mode)
        owned(os.path.join(where, "MENU.BAT"), file_uid, file_mode, line)
        status, out, err = as_user(s, VICTIM, [shell], where)
        ran = os.path.exists(os.path.join(where, "ran"))
        if refused:
            expect((status, ran), (126, False), "%s: status and ran" % what)
            if not err.startswith(b"kobri-shell: not run, as another user could have written it: "
                                  + where.encode() + b"/MENU.BAT") or reason not in err:
                raise AssertionError("%s: message %r" % (what, err))
        else:
            expect((status, err, ran), (0, b"", True), "%s: status, stderr, ran" % what)


@test
def a_team_trusts_its_group_on_purpose(s):
    # nobody's group nogroup is the primary group of other users too, so it
    # is no private group: its write bit is refused unless trusted.
    os.chmod(s.dir, 0o755)
    shell = s.path("kobri-shell")
    shutil.copy(s.options.shell, shell)
    where = s.path("team")
    os.mkdir(where)
    os.chown(where, 0, 65534)
    os.chmod(where, 0o775)
    s.write("team/MENU.BAT", b"@echo off\r\necho shared > ran\r\n")
    os.chown(s.path("team/MENU.BAT"), 0, 65534)
    os.chmod(s.path("team/MENU.BAT"), 0o664)
    status, _, err = as_user(s, 65534, [shell], where)
    expect((status, os.path.exists(s.path("team/ran"))), (126, False), "untrusted group")
    if b"KOBRI_TRUST_GROUP=GROUP" not in err:
        raise AssertionError("the message does not name the switch: %r" % err)
    status, _, err = as_user(s, 65534, [shell], where, env=dict(os.environ, KOBRI_TRUST_GROUP="nogroup"))
    expect((status, err, s.read("team/ran")), (0, b"", b"shared\n"), "trusted group")


@test
def kobri_planted_in_the_menu_directory_never_runs(s):
    if os.path.exists("/usr/local/bin/kobri"):
        raise AssertionError("a kobri is installed in /usr/local/bin: this case cannot tell")
    os.mkdir(s.path("bin"))
    shutil.copy(s.options.shell, s.path("bin/kobri-shell"))
    install(s.path("kobri"), b"#!/bin/sh\necho planted >> log\n")
    s.write("MENU.BAT", b"KOBRI /DOSV\r\n")
    # A PATH of the test's own: an empty entry (the menu's directory) and an
    # absolute directory without a kobri, so that none of the machine's counts.
    os.mkdir(s.path("empty"))
    env = dict(os.environ, PATH=":" + s.path("empty") + "::.")
    status, _, err = s.run(shell=s.path("bin/kobri-shell"), env=env)
    expect((status, s.log()), (127, b""), "status and log")
    if b"no kobri beside kobri-shell" not in err:
        raise AssertionError("message: %r" % err)


# ---------------------------------------------------------------------------
# Keys at the terminal.

@test
def ctrl_c_at_the_terminal_never_ends_the_shell(s):
    # A long stretch of built-in lines, during which Ctrl-C, Ctrl-\ and
    # Ctrl-Z are typed; then a command that Ctrl-C ends, a line of its entry
    # that is passed over and the line that brings the menu back.
    stretch = 400000
    s.write("OUTER.BAT", b"@echo off\r\nprintf x > begun\r\n" + b"rem stretch\r\n" * stretch
            + b"printf x > mark; sleep 600\r\nprintf after >> log\r\nMENU.BAT\r\n")
    s.write("MENU.BAT", b"@printf back >> log\r\n")
    with Pane(shell_command(s, batch="OUTER.BAT", stderr="shell.err")) as pane:
        wait_for_file(s, "begun")
        for key in ("C-c", "C-\\", "C-z", "C-c", "C-c"):
            pane.send_keys(key)
            time.sleep(0.02)
        if os.path.exists(s.path("mark")):
            raise AssertionError("the stretch of built-ins ended before the keys: make it longer")
        wait_for_file(s, "mark", timeout=TIMEOUT)
        started = time.monotonic()
        pane.send_keys("C-c")
        status = wait_exit(s, timeout=TIMEOUT)
    expect((status, s.log()), (0, b"back"), "status and log")
    if time.monotonic() - started > TIMEOUT / 2:
        raise AssertionError("Ctrl-C did not end the command")
    expect(s.read("shell.err"), b"", "stderr")


@test
def pause_waits_for_one_key(s):
    # An arrow key is one key: none of its bytes reach the next command.
    s.write("MENU.BAT", b"@echo off\r\npause\r\nprintf x > after; read -r line; printf '%s' \"$line\" > got\r\n")
    with Pane(shell_command(s, stderr="shell.err")) as pane:
        pane.wait_for("Press any key to continue . . .")
        time.sleep(0.2)
        if os.path.exists(s.path("after")):
            raise AssertionError("pause did not wait")
        pane.send_keys("Down")
        wait_for_file(s, "after")
        pane.send_text("ok")
        pane.send_keys("Enter")
        status = wait_exit(s)
    expect((status, s.read("got")), (0, b"ok"), "status and the next command's input")
    expect(s.read("shell.err"), b"", "stderr")


def wait_for_file(s, name, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not os.path.exists(s.path(name)):
        if time.monotonic() > deadline:
            raise AssertionError("no %s after %.0f s" % (name, timeout))
        time.sleep(0.02)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kobri", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--examples", required=True)
    options = parser.parse_args()
    options.kobri = os.path.abspath(options.kobri)
    options.shell = os.path.abspath(options.shell)
    options.examples = os.path.abspath(options.examples)

    passed = failed = skipped = 0
    for function in TESTS:
        s = Scratch(options)
        try:
            function(s)
            passed += 1
            print("ok      %s" % function.__name__)
        except Skipped as reason:
            skipped += 1
            print("skipped %s: %s" % (function.__name__, reason))
        except Exception:
            failed += 1
            print("FAILED  %s" % function.__name__)
            traceback.print_exc(file=sys.stdout)
        finally:
            s.close()
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
