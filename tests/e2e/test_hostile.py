"""KOBRI against hostile input and faults, each run in a terminal (tmux,
TERM=xterm, 80 x 25) unless the terminal itself is the fault: menu files of
random bytes, of 50 MB, with a 1 MB line, a directory or unreadable;
environment values too long or holding control bytes; a terminal closed
under a waiting KOBRI; SIGTERM, SIGHUP and SIGINT from outside at the menu,
in the number field and in the editor; a MENU.BAT that cannot be written.

After each: the exit status and MENU.BAT as the case says, the terminal
modes as they were ('stty -a' before and after), and an empty standard error
(a sanitizer report of a crash or a leak would be there).
"""

import errno
import os
import pty
import random
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (CaseFailed, Pane, WorkDir, args, case, check, kobri_command, main,
                     recorded_stty, sjis, skip, wait_exit, wait_for_file)

TERM = "xterm"
WAIT = 60.0

PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
PROMPT_2 = "番号で選択(カーソル選択に戻る:ESC, 終了:99)"
PROMPT_3 = "パラメータの入力(取消:ESC)"
ERROR_1 = "ｴﾗｰ01:ﾒﾆｭｰのﾃﾞｰﾀ･ﾌｧｲﾙが読めません｡"
ERROR_2 = "ｴﾗｰ02:ﾒﾆｭｰ･ﾀｲﾄﾙがありません｡"
ERROR_4 = "ｴﾗｰ04:ﾒﾆｭｰ･ﾀｲﾄﾙが長過ぎます｡ 桁数(含.改行)="
ERROR_5 = "ｴﾗｰ05:ｺﾏﾝﾄﾞ行が多過ぎます｡ 行数="
ERROR_6 = "ｴﾗｰ06:ｺﾏﾝﾄﾞ行が長過ぎます｡ 桁数(含.改行)="
ERROR_7 = "ｴﾗｰ07:ﾒﾆｭｰ･ﾊﾞｯﾁﾌｧｨﾙをｵｰﾌﾟﾝできません｡"
ERROR_9 = "ｴﾗｰ09:編集後の文字列が最大値より長過ぎる。"

FIRST_LINE = b"KOBRI /DOSV\r\n"
QUIT_FORM = FIRST_LINE + b"echo off\r\ncls\r\n"

TWO_ENTRIES = "TITLE:WT:One\r\necho one\r\nTITLE:WT:Two\r\necho two\r\n".encode()

PLAIN_AND_PARAMETER = """
TITLE:WT:Plain
ls
TITLE:CN:Parameter
&ls %HOME%
"""


def figures(value, maximum, entry):
    """The figures show_error puts after a message."""
    return "%d, 最大値=%d, ﾒﾆｭｰ･ﾀｲﾄﾙ=%d番目" % (value, maximum, entry)


def start(work, before="", run_dir=None, prefix=()):
    """A pane running kobri /DOSV in work (or run_dir), its stderr to
    kobri.err."""
    return Pane(kobri_command(["/DOSV"], work, before=before, stderr="kobri.err",
                              run_dir=run_dir, prefix=prefix), term=TERM)


def check_terminal_and_stderr(work):
    """The terminal modes as before the run, and nothing on stderr."""
    before, after = recorded_stty(work)
    check(before and after, "stty -a not recorded")
    check(before == after, "terminal modes differ:\n%s\n%s" % (before.decode(), after.decode()))
    errors = work.read("kobri.err")
    check(not errors, "standard error: %r" % (errors or b"")[:2000])


def screen_lines(pane):
    return pane.screen().split("\n")


def wait_gone(pid, timeout=WAIT):
    """Waits until process pid has ended (gone, or a zombie nobody reaps)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return
        if state in ("Z", "X"):
            return
        time.sleep(0.05)
    raise CaseFailed("process %d still running after %.0f s" % (pid, timeout))


# ---------------------------------------------------------------------------
# Menu files that stop the run: the messages at the top of the cleared
# screen, exit status 99, MENU.BAT of its first line only.

def random_file(seed):
    """Random bytes without NUL (a NUL byte alone stops the run, with a line
    of its own on stderr)."""
    r = random.Random(seed)
    return bytes(r.randrange(1, 256) for _ in range(r.randrange(1, 64 * 1024)))


def random_character(r, controls=False):
    """One random character of code page 932 in its Shift-JIS bytes: ASCII
    (control bytes too when asked, but no NUL, CR, LF or Ctrl-Z), half-width
    katakana, or a double-byte character."""
    while True:
        kind = r.randrange(3)
        if kind == 0:
            b = r.randrange(1 if controls else 0x20, 0x80)
            if b in (0x0A, 0x0D, 0x1A) or (b < 0x20 and not controls):
                continue
            return bytes([b])
        if kind == 1:
            return bytes([r.randrange(0xA1, 0xE0)])
        pair = bytes([r.randrange(0x88, 0xA0), r.randrange(0x40, 0xFD)])
        try:
            pair.decode("cp932")
            return pair
        except UnicodeDecodeError:
            continue


def random_characters(seed):
    """Random text of Shift-JIS characters and line ends, control bytes
    among them: no line is a keyword, so the run stops with error 2."""
    r = random.Random(seed)
    size = r.randrange(1, 64 * 1024)
    out = b""
    while len(out) < size:
        c = random_character(r, controls=True) if r.randrange(40) else b"\r\n"
        out += c if c != b"\0" else b" "
    return out


FILLER_LINES = 50 * 1024 * 1024 // 62   # 50 MB of 60-character lines
ONE_MB = 1 << 20
# A read takes at most 254 characters, so a 1 MB line comes as PIECES lines
# of 254 (its figure 255 with the line end). Under an entry they are all
# command lines; as a title line the first piece is the entry line and the
# rest are its command lines.
PIECES = -(-ONE_MB // 254)

STOPPING_FILES = [
    # name, KOBRI.DAT (bytes, or a routine that makes it), messages
    # Random bytes hold bytes that form no Shift-JIS character: refused.
    ("random bytes, seed 1", random_file(1), [ERROR_1]),
    ("random bytes, seed 2", random_file(2), [ERROR_1]),
    ("random bytes, seed 3", random_file(3), [ERROR_1]),
    ("random characters, seed 1", random_characters(1), [ERROR_2]),
    ("random characters, seed 2", random_characters(2), [ERROR_2]),
    ("50 MB of command lines", lambda: TWO_ENTRIES + (b"x" * 60 + b"\r\n") * FILLER_LINES,
     [ERROR_5 + figures(32767, 30, 2), ERROR_6 + figures(61, 41, 2)]),
    ("1 MB command line", lambda: TWO_ENTRIES + b"y" * ONE_MB + b"\r\n",
     [ERROR_5 + figures(PIECES + 1, 30, 2), ERROR_6 + figures(255, 41, 2)]),
    ("1 MB title line", lambda: b"TITLE:WT:" + b"t" * ONE_MB + b"\r\n" + TWO_ENTRIES,
     [ERROR_4 + figures(246, 51, 1), ERROR_5 + figures(PIECES - 1, 30, 1),
      ERROR_6 + figures(255, 41, 1)]),
    ("a directory", None, [ERROR_1]),
]


@case
def menu_files_that_stop_the_run():
    for name, content, messages in STOPPING_FILES:
        with WorkDir() as work:
            if content is None:
                os.mkdir(work.path("KOBRI.DAT"))
            else:
                work.write("KOBRI.DAT", content() if callable(content) else content)
            started = time.monotonic()
            with start(work) as pane:
                status = wait_exit(work, WAIT)
                took = time.monotonic() - started
                lines = screen_lines(pane)
            where = "%s: " % name
            check(status == 99, where + "exit status %d, not 99" % status)
            check(took < WAIT / 2, where + "took %.1f s" % took)
            check(lines[:len(messages)] == messages,
                  where + "screen begins %r, expected %r" % (lines[:len(messages)], messages))
            check(all(line.strip() == "" for line in lines[len(messages):]),
                  where + "more on screen: %r" % lines[len(messages):])
            check(work.menu_bat() == FIRST_LINE, where + "MENU.BAT is %r" % work.menu_bat())
            if name.startswith("random bytes"):
                # The refusal is told on stderr, naming the bytes.
                errors = work.read("kobri.err") or b""
                check(b"forms no Shift-JIS character" in errors or b"form no Shift-JIS" in errors,
                      where + "stderr %r" % errors[:500])
                work.write("kobri.err", b"")
            check_terminal_and_stderr(work)


@case
def unreadable_menu_file_stops_the_run_with_error_1():
    with WorkDir() as work:
        work.write("KOBRI.DAT", TWO_ENTRIES)
        os.chmod(work.path("KOBRI.DAT"), 0)
        prefix = ()
        if os.geteuid() == 0:
            # Root reads a file of mode 000 all the same: kobri runs as
            # nobody, in a directory of its own.
            setpriv = shutil.which("setpriv")
            if setpriv is None:
                skip("running as root, and no setpriv to run kobri as another user: "
                     "a file of mode 000 stays readable")
            prefix = (setpriv, "--reuid=65534", "--regid=65534", "--clear-groups")
            for name in (work.dir, work.path("KOBRI.DAT")):
                os.chown(name, 65534, 65534)
            os.chmod(work.dir, 0o755)
        with start(work, prefix=prefix) as pane:
            status = wait_exit(work, WAIT)
            lines = screen_lines(pane)
        check(status == 99, "exit status %d, not 99" % status)
        check(lines[0] == ERROR_1, "first line %r" % lines[0])
        check(work.menu_bat() == FIRST_LINE, "MENU.BAT is %r" % work.menu_bat())
        check_terminal_and_stderr(work)


@case
def long_comment_line_before_the_first_entry_is_skipped():
    # A 1 MB line before the first TITLE: line comes in pieces of 254
    # characters, every one of them free text: the menu loads.
    with WorkDir() as work:
        work.write("KOBRI.DAT", b"z" * ONE_MB + b"\r\n" + TWO_ENTRIES)
        with start(work) as pane:
            pane.wait_for(PROMPT_1, WAIT)
            pane.send_keys("Escape")
            status = wait_exit(work, WAIT)
        check(status == 99, "exit status %d" % status)
        check(work.menu_bat() == QUIT_FORM, "MENU.BAT is %r" % work.menu_bat())
        check_terminal_and_stderr(work)


# ---------------------------------------------------------------------------
# Menus of random bytes that load: drawn without harm, and the chosen
# entry's lines reach MENU.BAT as the loader prepares them.

COLOURS = ["WT", "RD", "CS", "BN", "ZZ", "wt", "KOBRI"]


def prepared(raw):
    """A command line as the loader stores it: leading blanks and tabs
    skipped, trailing blanks and tabs removed, tabs as blanks."""
    text = raw.lstrip(b" \t").rstrip(b" \t")
    return text.replace(b"\t", b" ")


def random_menu(seed):
    """KOBRI.DAT of 12 entries with random titles of Shift-JIS characters
    (no control bytes: the console would act on them) and random command
    lines (any character or control byte but CR, LF and Ctrl-Z), each line
    starting with a letter so that it is neither a
    keyword nor a parameter line; the stored lines of each entry."""
    r = random.Random(seed)
    data = b""
    stored = []

    def text(limit, controls):
        out = b""
        for _ in range(r.randrange(0, limit)):
            c = random_character(r, controls)
            if len(out) + len(c) > limit:
                break
            out += c
        return out

    for _ in range(12):
        title = text(40, False)
        data += b"TITLE:" + r.choice(COLOURS).encode() + b":" + title + b"\r\n"
        lines = []
        for _ in range(r.randrange(0, 31)):
            raw = b"c" + text(38, True)
            data += raw + b"\r\n"
            lines.append(prepared(raw))
        stored.append(lines)
    return data, stored


@case
def menus_of_random_bytes_are_drawn_and_chosen():
    for seed in (11, 12, 13):
        data, stored = random_menu(seed)
        entry = random.Random(seed).randrange(12)
        with WorkDir() as work:
            work.write("KOBRI.DAT", data)
            with start(work) as pane:
                pane.wait_for(PROMPT_1, WAIT)
                for _ in range(entry):
                    pane.send_keys("Down")
                pane.send_keys("Enter")
                status = wait_exit(work, WAIT)
            expected = QUIT_FORM + b"".join(line + b"\r\n" for line in stored[entry]) + b"MENU.BAT\r\n"
            check(status == entry + 1, "seed %d: exit status %d, not %d" % (seed, status, entry + 1))
            check(work.menu_bat() == expected, "seed %d: MENU.BAT is\n%r\nnot\n%r"
                  % (seed, work.menu_bat(), expected))
            check_terminal_and_stderr(work)


# ---------------------------------------------------------------------------
# Environment values that cannot go into a parameter line.

@case
def value_of_100_kb_gives_error_9_and_the_unexpanded_line():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:Big value\n&echo %kobri_big% done")
        big = "KOBRI_BIG=$(head -c 102400 /dev/zero | tr '\\0' x); export KOBRI_BIG;"
        with start(work, before=big) as pane:
            pane.wait_for(PROMPT_1, WAIT)
            pane.send_keys("Enter")
            pane.wait_for(PROMPT_3, WAIT)
            # The text as written, its reference not even upper-cased.
            screen = pane.wait_for("echo %kobri_big% done", WAIT)
            check(screen.split("\n")[22] == ERROR_9, "row 23: %r" % screen.split("\n")[22])
            # The editor works on: typing goes in after the text.
            pane.send_text("ok")
            pane.wait_for("echo %kobri_big% done ok", WAIT)
            pane.send_keys("Enter")
            status = wait_exit(work, WAIT)
        check(status == 1, "exit status %d, not 1" % status)
        expected = QUIT_FORM + b"echo %kobri_big% done ok\r\nMENU.BAT\r\n"
        check(work.menu_bat() == expected, "MENU.BAT is %r" % work.menu_bat())
        check_terminal_and_stderr(work)


CONTROL_VALUES = [
    ("a newline", "a\\nrm x"),
    ("a carriage return", "a\\rrm x"),
    ("a Ctrl-Z", "a\\032rm x"),
    ("a tab", "a\\trm x"),
]


@case
def value_with_a_control_byte_gives_error_9_and_no_extra_line():
    for name, printf_text in CONTROL_VALUES:
        with WorkDir() as work:
            work.write_menu("TITLE:WT:Evil value\n&echo %KOBRI_EVIL%")
            evil = "KOBRI_EVIL=$(printf '%s'); export KOBRI_EVIL;" % printf_text
            with start(work, before=evil) as pane:
                pane.wait_for(PROMPT_1, WAIT)
                pane.send_keys("Enter")
                pane.wait_for(PROMPT_3, WAIT)
                screen = pane.wait_for("echo %KOBRI_EVIL%", WAIT)
                check(screen.split("\n")[22] == ERROR_9,
                      "%s: row 23: %r" % (name, screen.split("\n")[22]))
                pane.send_keys("Enter")
                status = wait_exit(work, WAIT)
            check(status == 1, "%s: exit status %d, not 1" % (name, status))
            expected = QUIT_FORM + b"echo %KOBRI_EVIL%\r\nMENU.BAT\r\n"
            check(work.menu_bat() == expected, "%s: MENU.BAT is %r" % (name, work.menu_bat()))
            check_terminal_and_stderr(work)


# ---------------------------------------------------------------------------
# The terminal closed under a waiting KOBRI: the end of input acts as ESC,
# so KOBRI leaves through its exit path with MENU.BAT in the quit form.

def reach_state(pane, state):
    """Brings the menu of PLAIN_AND_PARAMETER to state: 'menu', 'number'
    (one digit typed) or 'editor' (the parameter line open)."""
    pane.wait_for(PROMPT_1, WAIT)
    if state == "number":
        pane.send_text("1")
        pane.wait_for(PROMPT_2, WAIT)
    elif state == "editor":
        pane.send_keys("Down")
        pane.send_keys("Enter")
        pane.wait_for(PROMPT_3, WAIT)


@case
def closed_terminal_ends_kobri_through_the_exit_path():
    for state in ("menu", "number", "editor"):
        with WorkDir() as work:
            work.write_menu(PLAIN_AND_PARAMETER)
            # No leak check in this run: the hangup's SIGCONT can cancel the
            # stop that the leak checker makes at exit (a sanitizer race);
            # leaks are checked by every other run.
            with start(work, prefix=("env", "ASAN_OPTIONS=detect_leaks=0")) as pane:
                reach_state(pane, state)
                pid = int(wait_for_file(work, "kobri.pid"))
                pane.kill(hang_up=True)   # the server goes, and with it the terminal
                wait_gone(pid)
            check(work.menu_bat() == QUIT_FORM, "%s: MENU.BAT is %r" % (state, work.menu_bat()))
            errors = work.read("kobri.err")
            check(not errors, "%s: standard error: %r" % (state, (errors or b"")[:2000]))


def read_until(master, marker, timeout=WAIT):
    """Reads the pseudo-terminal until marker (bytes) has come."""
    seen = b""
    deadline = time.monotonic() + timeout
    while marker not in seen:
        left = deadline - time.monotonic()
        check(left > 0, "no %r from kobri; got %r" % (marker, seen[-300:]))
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            try:
                seen += os.read(master, 65536)
            except OSError as error:
                check(error.errno == errno.EIO, "reading the terminal: %s" % error)
                check(False, "kobri closed the terminal before %r" % marker)
    return seen


@case
def closed_pseudo_terminal_is_the_end_of_input():
    # kobri has no controlling terminal here, so closing the master sends no
    # SIGHUP: its reads fail, and the end of input alone must unwind it.
    for state, keys, marker in (("menu", b"", PROMPT_1), ("editor", b"\x1b[B\r", PROMPT_3)):
        with WorkDir() as work:
            work.write_menu(PLAIN_AND_PARAMETER)
            master, slave = pty.openpty()
            env = dict(os.environ, TERM=TERM, LANG="C.UTF-8")
            with open(work.path("kobri.err"), "wb") as errors:
                child = subprocess.Popen([args().kobri, "/DOSV"], cwd=work.dir, stdin=slave,
                                         stdout=slave, stderr=errors, env=env,
                                         start_new_session=True)
            os.close(slave)
            try:
                read_until(master, PROMPT_1.encode())
                if keys:
                    os.write(master, keys)
                    read_until(master, marker.encode())
                os.close(master)
                master = None
                status = child.wait(timeout=WAIT)
            finally:
                if master is not None:
                    os.close(master)
                if child.poll() is None:
                    child.kill()
                    child.wait()
            check(status == 99, "%s: exit status %d, not 99" % (state, status))
            check(work.menu_bat() == QUIT_FORM, "%s: MENU.BAT is %r" % (state, work.menu_bat()))
            check(not work.read("kobri.err"), "%s: standard error: %r" % (state, work.read("kobri.err")))


# ---------------------------------------------------------------------------
# Signals from outside: the first unwinds KOBRI as ESC would, so in the
# editor the line is cancelled and then the menu quits.

@case
def termination_signals_leave_through_the_exit_path():
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        for state in ("menu", "number", "editor"):
            where = "%s in the %s: " % (sig.name, state)
            with WorkDir() as work:
                work.write_menu(PLAIN_AND_PARAMETER)
                with start(work) as pane:
                    reach_state(pane, state)
                    os.kill(int(wait_for_file(work, "kobri.pid")), sig)
                    status = wait_exit(work, WAIT)
                check(status == 99, where + "exit status %d, not 99" % status)
                check(work.menu_bat() == QUIT_FORM, where + "MENU.BAT is %r" % work.menu_bat())
                check_terminal_and_stderr(work)


# ---------------------------------------------------------------------------
# A MENU.BAT that cannot be written: error 7 on row 23, the exit status of
# the choice, and the old file whole, with no half-written file beside it.

@case
def read_only_menu_batch_gives_error_7_and_keeps_the_old_file():
    # Mode 444 is the DOS read-only attribute: refused even to root.
    with WorkDir() as work:
        work.write_menu(PLAIN_AND_PARAMETER)
        work.write("MENU.BAT", QUIT_FORM)
        os.chmod(work.path("MENU.BAT"), 0o444)
        run_choice_and_check_error_7(work, "read-only (mode 444)")


@case
def immutable_menu_batch_gives_error_7_and_keeps_the_old_file():
    with WorkDir() as work:
        work.write_menu(PLAIN_AND_PARAMETER)
        work.write("MENU.BAT", QUIT_FORM)
        if shutil.which("chattr") is None:
            skip("no chattr to make MENU.BAT immutable")
        done = subprocess.run(["chattr", "+i", work.path("MENU.BAT")], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode != 0:
            skip("chattr +i does not work here: %s" % done.stdout.decode().strip())
        try:
            run_choice_and_check_error_7(work, "immutable (chattr +i)")
        finally:
            subprocess.run(["chattr", "-i", work.path("MENU.BAT")])


def run_choice_and_check_error_7(work, name, run_dir=None):
    """Chooses entry 1 (Enter) and checks error 7, the status and the old
    MENU.BAT in run_dir (the workdir by default)."""
    here = run_dir or work.dir
    old = open(os.path.join(here, "MENU.BAT"), "rb").read() \
        if os.path.isfile(os.path.join(here, "MENU.BAT")) else None
    with start(work, run_dir=run_dir) as pane:
        pane.wait_for(PROMPT_1, WAIT)
        pane.send_keys("Enter")
        status = wait_exit(work, WAIT)
        lines = screen_lines(pane)
    where = "%s: " % name
    check(status == 1, where + "exit status %d, not 1" % status)
    check(lines[22] == ERROR_7, where + "row 23: %r" % lines[22])
    path = os.path.join(here, "MENU.BAT")
    if old is None:
        check(os.path.isdir(path) and not os.listdir(path), where + "the directory MENU.BAT changed")
    else:
        now = open(path, "rb").read()
        check(now == old, where + "MENU.BAT changed: %r" % now)
    strays = [n for n in os.listdir(here) if n.upper().startswith(".MENU.BAT")]
    check(not strays, where + "left beside MENU.BAT: %r" % strays)
    check_terminal_and_stderr(work)


@case
def menu_batch_that_is_a_directory_gives_error_7():
    with WorkDir() as work:
        work.write_menu(PLAIN_AND_PARAMETER)
        os.mkdir(work.path("MENU.BAT"))
        run_choice_and_check_error_7(work, "directory")


def run_on_a_full_tmpfs(options, fill, name):
    """Mounts a small tmpfs with options (mode=0755 among them: a directory
    every user may write holds no menu file that KOBRI trusts), puts
    KOBRI.DAT and the quit form of MENU.BAT in it, fills it with
    fill(directory), and checks that choosing an entry gives error 7 and
    keeps the old MENU.BAT."""
    with WorkDir() as work:
        full = work.path("full")
        os.mkdir(full)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", full],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            skip("cannot mount a small tmpfs: %s" % mounted.stdout.decode().strip())
        try:
            with open(os.path.join(full, "KOBRI.DAT"), "wb") as f:
                f.write(sjis(PLAIN_AND_PARAMETER.strip("\n").replace("\n", "\r\n") + "\r\n"))
            with open(os.path.join(full, "MENU.BAT"), "wb") as f:
                f.write(QUIT_FORM)
            fill(full)
            run_choice_and_check_error_7(work, name, run_dir=full)
        finally:
            subprocess.run(["umount", full])


def fill_blocks(directory):
    """Writes a file until the file system has no block left."""
    try:
        with open(os.path.join(directory, "filler"), "wb") as f:
            while True:
                f.write(b"\0" * 4096)
                f.flush()
    except OSError as error:
        check(error.errno == errno.ENOSPC, "filling: %s" % error)


def fill_inodes(directory):
    """Creates empty files until the file system has no inode left."""
    try:
        for n in range(10000):
            open(os.path.join(directory, "filler%d" % n), "wb").close()
    except OSError as error:
        check(error.errno == errno.ENOSPC, "filling: %s" % error)
        return
    check(False, "the file system never ran out of inodes")


@case
def menu_batch_on_a_full_file_system_gives_error_7_and_keeps_the_old_file():
    run_on_a_full_tmpfs("size=64k,mode=0755", fill_blocks, "full file system")


@case
def menu_batch_without_a_free_inode_gives_error_7_and_keeps_the_old_file():
    # No room for the replacement beside MENU.BAT: rewriting it in place
    # would lose the old file if the new one did not fit either.
    run_on_a_full_tmpfs("size=1m,nr_inodes=8,mode=0755", fill_inodes, "no free inode")


if __name__ == "__main__":
    main()
