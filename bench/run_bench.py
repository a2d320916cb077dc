#!/usr/bin/env python3
"""KOBRI start-up benchmark.

KOBRI is started again after every command the user chooses, so the time from
exec to a menu that is fully painted and waits for a key is paid on every
cycle. This benchmark runs each program in a pseudo-terminal of 80 x 25
(TERM=xterm-256color, LANG=C.UTF-8), sends the key once the screen is painted
and the program waits for input, and measures, round-robin over N rounds:

  wall time       spawn to exit (and spawn to ready, key to exit)
  bytes           written to the terminal (what the pty master received)
  write syscalls  to the terminal, first screen and whole run (strace, own run)
  instructions    total Ir (valgrind callgrind, own run)
  system calls    all of them, whole run (strace, own run)
  peak memory     VmHWM of each process at its exit (bench/tools/peak.cpp, own run)

Figures are printed as medians with min and max, with ratios to /bin/true
from the same run, and each target is judged met or missed.

Python standard library only. It installs nothing: bench/setup.sh (make
bench-setup) installs the tools it runs; without one, what needs it is left
out and said so.
"""
import argparse
import fcntl
import gc
import json
import os
import platform
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MENU_FILE = os.path.join(HERE, "menus", "KOBRI40.DAT")
MENU_UTF8 = os.path.join(HERE, "menus", "KOBRI40.utf8.DAT")
MENU_ASCII = os.path.join(HERE, "menus", "KOBRI40.ascii.DAT")
# The same menu whose entry 1 runs /bin/true 30 times: what each further
# simple command line of an entry costs.
MENU_X30 = os.path.join(HERE, "menus", "KOBRI40.x30.DAT")

ROWS, COLS = 25, 80
ENV = {
    "PATH": "/usr/local/bin:/usr/bin:/bin",
    "TERM": "xterm-256color",
    "LANG": "C.UTF-8",
}

ENTER = b"\r"
ESC = b"\x1b"
ARROW_DOWN = b"\x1b[B"

# Passed on from the benchmark's own environment when set: kobri-peak then
# keeps each process's smaps as it exits (where the peak's pages lie).
if os.environ.get("KOBRI_PEAK_SMAPS"):
    ENV["KOBRI_PEAK_SMAPS"] = os.environ["KOBRI_PEAK_SMAPS"]

# System calls in which a process waits for terminal input, by machine.
# A read-family call must be on the terminal's fd; a poll-family call counts
# when the process has the terminal open (its fd set is in user memory).
SYSCALLS = {
    "x86_64": {"read": {0, 17, 19, 295, 327},
               "poll": {7, 23, 232, 270, 271, 281, 441}},
    "aarch64": {"read": {63, 65, 67, 69, 286},
                "poll": {22, 72, 73, 441}},
}

# Limits of a single run, in seconds: a program that is not ready or has not
# ended by then is killed and the run is reported as failed.
TIMEOUT = {"time": 10.0, "mem": 10.0, "strace": 20.0, "callgrind": 120.0}
# The tool each counted mode runs.
MODE_TOOL = {"strace": "strace", "callgrind": "valgrind"}
# How long the pty must stay quiet, with the program waiting, before the key
# goes out. This time is the harness's, not the program's: it is taken off the
# wall figure (see README).
QUIET_NS = 5_000_000

# The cpu the harness runs on and the cpus the programs run on, or None: no
# pinning. The harness spins while it watches a program; were a program put on
# its cpu, the two would share it and a run would take milliseconds longer.
CPUS = None


# ---------------------------------------------------------------------------
# The menu and what a correct run shows.

def menu_titles(menu=MENU_FILE):
    """The display texts of a benchmark menu, as UTF-8 text."""
    titles = []
    coding = "utf-8" if menu == MENU_UTF8 else "cp932"
    with open(menu, "rb") as f:
        for raw in f.read().split(b"\r\n"):
            if raw.startswith(b"TITLE:"):
                fields = [x for x in raw[6:].split(b":") if x]
                titles.append(fields[1].decode(coding))
    return titles


def entry_commands(number, menu=MENU_FILE):
    """The command lines of entry number (1-based) of a menu, in Shift-JIS."""
    with open(menu, "rb") as f:
        data = f.read()
    if menu == MENU_UTF8:
        data = data.decode("utf-8").encode("cp932")
    lines = data.split(b"\r\n")
    current, out = 0, []
    for raw in lines:
        if raw.startswith(b"TITLE:"):
            current += 1
        elif current == number and raw:
            out.append(raw)
    return out


def expected_batch(outcome, menu=MENU_FILE):
    """MENU.BAT as KOBRI /DOSV must leave it: after entry n, or after a quit."""
    head = [b"KOBRI /DOSV", b"echo off", b"cls"]
    if outcome == "quit":
        lines = head
    else:
        lines = head + entry_commands(outcome, menu) + [b"MENU.BAT"]
    return b"".join(x + b"\r\n" for x in lines)


# ---------------------------------------------------------------------------
# The programs. Each names how to start it, the keys it is sent and what a
# correct run ends with.

class Program:
    def __init__(self, name, label, argv, keys, status, kind="kobri",
                 batch=None, needs=(), on_disk=False, menu=MENU_FILE):
        self.name = name          # short name, used on the command line
        self.label = label        # what the table shows
        self.argv = argv          # function(ctx) -> argument vector
        self.keys = keys          # keys sent, each once the program waits
        self.status = status      # expected exit status (None: not checked)
        self.kind = kind          # 'floor', 'kobri', 'cycle' or 'other'
        self.batch = batch        # expected MENU.BAT afterwards, or None
        self.needs = needs        # files that must exist: 'kobri', 'shell'
        self.on_disk = on_disk    # MENU.BAT synced to the disk before the run
        self.menu = menu          # the KOBRI.DAT it reads


def dialog_argv(ctx, tool):
    items = []
    for n, title in enumerate(ctx.titles, 1):
        items += [str(n), title]
    if tool == "dialog":
        return ["dialog", "--menu", "Choose an entry", "0", "0", "0"] + items
    return ["whiptail", "--menu", "Choose an entry", "25", "80", "16"] + items


def floor_cycle_argv(ctx):
    """The floor cycle: a resident program that shows KOBRI's first screen,
    runs entry 1's command on Enter (fork, exec, wait) and shows the screen
    again, then quits on ESC."""
    return [ctx.floor_cycle, ctx.screen, "/bin/true"]


def floor_argv(ctx):
    """The floor program: the menu file read, KOBRI's own first screen
    written in one write, one key, MENU.BAT as KOBRI leaves it after
    entry 1 written and renamed into place."""
    return [ctx.floor, "KOBRI.DAT", ctx.screen, "MENU.BAT", expected_batch(1)]


def make_programs():
    kobri = lambda ctx: [ctx.kobri, "/DOSV"]
    shell = lambda ctx: [ctx.shell, "MENU.BAT"]
    return [
        Program("true", "/bin/true", lambda ctx: ["/bin/true"], [], 0,
                kind="floor"),
        Program("floor", "floor: read menu, 1 write, 1 key, rename", floor_argv, [ENTER], 1,
                batch=expected_batch(1), needs=("floor",)),
        Program("sh-true", "/bin/sh -c true", lambda ctx: ["/bin/sh", "-c", "true"],
                [], 0, kind="other"),
        Program("kobri-enter", "KOBRI 40 entries, Enter", kobri, [ENTER], 1,
                batch=expected_batch(1), needs=("kobri",)),
        Program("kobri-esc", "KOBRI 40 entries, ESC", kobri, [ESC], 99,
                batch=expected_batch("quit"), needs=("kobri",)),
        Program("kobri-ascii", "KOBRI 40 entries ASCII, Enter", kobri, [ENTER], 1,
                batch=expected_batch(1, MENU_ASCII), needs=("kobri",), menu=MENU_ASCII),
        Program("kobri-utf8", "KOBRI 40 entries UTF-8, Enter", kobri, [ENTER], 1,
                batch=expected_batch(1, MENU_UTF8), needs=("kobri",), menu=MENU_UTF8),
        Program("kobri-disk", "KOBRI Enter, old MENU.BAT on disk", kobri, [ENTER], 1,
                batch=expected_batch(1), needs=("kobri",), on_disk=True),
        Program("kobri-arrow", "KOBRI arrow down, Enter", kobri,
                [ARROW_DOWN, ENTER], 2, batch=expected_batch(2),
                needs=("kobri",)),
        Program("dialog-enter", "dialog --menu 40, Enter",
                lambda ctx: dialog_argv(ctx, "dialog"), [ENTER], 0,
                kind="other"),
        Program("dialog-esc", "dialog --menu 40, ESC",
                lambda ctx: dialog_argv(ctx, "dialog"), [ESC], 255,
                kind="other"),
        Program("whiptail-enter", "whiptail --menu 40, Enter",
                lambda ctx: dialog_argv(ctx, "whiptail"), [ENTER], 0,
                kind="other"),
        Program("whiptail-esc", "whiptail --menu 40, ESC",
                lambda ctx: dialog_argv(ctx, "whiptail"), [ESC], 255,
                kind="other"),
        Program("cycle", "cycle: kobri-shell, Enter runs /bin/true", shell,
                [ENTER, ESC], None, kind="cycle",
                # kobri hands its batch files to the shell: the directory's
                # MENU.BAT keeps its one line.
                batch=b"KOBRI /DOSV\r\n", needs=("kobri", "shell")),
        Program("cycle-x30", "cycle: kobri-shell, Enter runs /bin/true 30 times", shell,
                [ENTER, ESC], None, kind="cycle", batch=b"KOBRI /DOSV\r\n",
                needs=("kobri", "shell"), menu=MENU_X30),
        Program("floor-cycle", "floor cycle: resident, fork+exec /bin/true, 1 redraw",
                floor_cycle_argv, [ENTER, ESC], 99, kind="floorcycle",
                needs=("floor-cycle",)),
    ]


# ---------------------------------------------------------------------------
# Watching a process tree in /proc.

class Watcher:
    """Tells when a process tree waits for terminal input with nothing left
    to write: a process of the tree is asleep (state S) in a read on the
    terminal (or a poll-family call while it holds the terminal open), no
    process of the tree is runnable, and the pty master has nothing pending."""

    def __init__(self, root, tty):
        self.root = root
        self.tty = tty
        calls = SYSCALLS.get(platform.machine(), SYSCALLS["x86_64"])
        self.read_calls = calls["read"]
        self.poll_calls = calls["poll"]

    def tree(self):
        pids, todo = [], [self.root]
        while todo:
            pid = todo.pop()
            pids.append(pid)
            try:
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    todo += [int(x) for x in f.read().split()]
            except OSError:
                pass
        return pids

    @staticmethod
    def state(pid):
        try:
            with open("/proc/%d/stat" % pid, "rb") as f:
                data = f.read()
        except OSError:
            return None
        return data[data.rindex(b")") + 2:data.rindex(b")") + 3]

    def holds_tty(self, pid, fd=None):
        try:
            if fd is not None:
                return os.readlink("/proc/%d/fd/%d" % (pid, fd)) == self.tty
            for name in os.listdir("/proc/%d/fd" % pid):
                if os.readlink("/proc/%d/fd/%s" % (pid, name)) == self.tty:
                    return True
        except OSError:
            pass
        return False

    def waiting_reader(self, pid):
        """True when pid sleeps in a system call that waits for the tty."""
        try:
            with open("/proc/%d/syscall" % pid) as f:
                fields = f.read().split()
        except OSError:
            return False
        if not fields or not fields[0].isdigit():
            return False        # "running", or no call in progress
        nr = int(fields[0])
        if nr in self.read_calls:
            return self.holds_tty(pid, int(fields[1], 16))
        if nr in self.poll_calls:
            return self.holds_tty(pid)
        return False

    def waiting(self, exclude=()):
        """The pid that waits for a key, or None while the tree is busy."""
        reader = None
        for pid in self.tree():
            st = self.state(pid)
            if st is None or st == b"Z" or st == b"X":
                continue
            if st != b"S":
                return None     # runnable, in disk wait or stopped: busy
            if reader is None and pid not in exclude and self.waiting_reader(pid):
                reader = pid
        return reader


# ---------------------------------------------------------------------------
# One run of one program in a fresh pseudo-terminal.

class RunResult:
    def __init__(self):
        self.status = None
        self.wall_ns = None      # spawn to exit, less the time spent waiting for the key
        self.wall_raw_ns = None  # spawn to exit as the clock saw it
        self.ready_ns = []       # spawn (or the key before) to each ready
        self.key_exit_ns = None  # last key written to exit
        self.bytes_total = 0
        self.bytes_first = 0     # up to the first key
        self.screens = []        # output between keys, as bytes
        self.rusage = None
        self.error = None


def open_pty():
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    name = os.ttyname(slave)
    os.set_blocking(master, False)
    return master, slave, name


def drain(master, buf):
    """Reads what the master has; returns False once the pty is closed."""
    while True:
        try:
            data = os.read(master, 65536)
        except BlockingIOError:
            return True
        except OSError:
            return False        # EIO: every slave end is closed
        if not data:
            return False
        buf.append(data)


def run_once(argv, cwd, keys, mode, exclude_first_reader=False, extra_env=None):
    """Starts argv in a new session on a new pty, sends each key once the
    program waits for input, and returns a RunResult."""
    res = RunResult()
    master, slave, tty = open_pty()
    env = dict(ENV)
    env["HOME"] = cwd
    env.update(extra_env or {})
    path = shutil.which(argv[0], path=env["PATH"]) if "/" not in argv[0] else argv[0]
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, tty, os.O_RDWR, 0),
        (os.POSIX_SPAWN_DUP2, 0, 1),
        (os.POSIX_SPAWN_DUP2, 0, 2),
    ]
    old_cwd = os.getcwd()
    out = []
    gc.disable()
    try:
        os.chdir(cwd)
        if CPUS:
            os.sched_setaffinity(0, CPUS[1])   # inherited by the program
        t0 = time.perf_counter_ns()
        pid = os.posix_spawn(path, argv, env, file_actions=actions, setsid=True,
                             setsigdef=(signal.SIGPIPE, signal.SIGXFSZ,
                                        signal.SIGINT, signal.SIGQUIT))
        if CPUS:
            os.sched_setaffinity(0, {CPUS[0]})
        os.chdir(old_cwd)
        os.close(slave)
        pidfd = os.pidfd_open(pid)
        watcher = Watcher(pid, tty)
        deadline = time.monotonic() + TIMEOUT[mode]
        exited = False
        start = t0
        marks = []          # output length at each key
        idle_ns = 0         # time the program waited for the harness
        readers = set()
        for key in keys:
            # Wait until the tree waits for a key and the pty has been quiet
            # for QUIET_NS since (bytes the program wrote before it blocked
            # can still be on their way through the pty). After a key the
            # program must also have answered with output, or, in the cycle,
            # a new process must be the one that waits.
            seen = len(out)
            streak, streak_reader, last_data = None, None, 0
            while True:
                r, _, _ = select.select([master, pidfd], [], [], 0)
                now = time.perf_counter_ns()
                if master in r:
                    before = len(out)
                    drain(master, out)
                    if len(out) != before:
                        last_data = now
                if pidfd in r:
                    exited = True
                    break
                if time.monotonic() > deadline:
                    break
                if marks and len(out) == seen and not exclude_first_reader:
                    continue    # nothing has answered the last key yet
                reader = watcher.waiting(readers if exclude_first_reader else ())
                if reader is None:
                    streak = None
                    continue
                # The moment it was seen waiting is taken after the look, never
                # before it: the look itself can be slow (a /proc read waits
                # while an exec is completing, the harness can be preempted).
                now = time.perf_counter_ns()
                if streak is None or reader != streak_reader:
                    streak, streak_reader = now, reader
                if now - max(streak, last_data) >= QUIET_NS:
                    break
            if exited or time.monotonic() > deadline:
                res.error = ("exited before it waited for a key" if exited
                             else "not ready in %.0f s" % TIMEOUT[mode])
                break
            res.ready_ns.append(streak - start)
            readers.add(streak_reader)
            marks.append(sum(len(x) for x in out))
            os.write(master, key)
            start = key_time = time.perf_counter_ns()
            idle_ns += key_time - streak
        # Wait for the exit.
        while not exited and res.error is None:
            left = deadline - time.monotonic()
            if left <= 0:
                res.error = "did not exit in %.0f s" % TIMEOUT[mode]
                break
            # Timed runs spin here too, so that the exit is seen at once
            # rather than after the harness's own wake-up.
            r, _, _ = select.select([master, pidfd], [], [], 0 if mode == "time" else left)
            if master in r:
                drain(master, out)
            if pidfd in r:
                exited = True
        t_exit = time.perf_counter_ns()
        if not exited:
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass
        _, wstatus, rusage = os.wait4(pid, 0)
        os.close(pidfd)
        res.status = os.waitstatus_to_exitcode(wstatus)
        res.rusage = rusage
        res.wall_raw_ns = t_exit - t0
        res.wall_ns = t_exit - t0 - idle_ns
        if keys and res.error is None:
            res.key_exit_ns = t_exit - key_time
        # Collect what is still in flight in the pty.
        quiet_until = time.monotonic() + 0.05
        while time.monotonic() < quiet_until:
            r, _, _ = select.select([master], [], [], 0.01)
            if master in r and not drain(master, out):
                break
    finally:
        gc.enable()
        os.chdir(old_cwd)
        os.close(master)
    data = b"".join(out)
    res.bytes_total = len(data)
    bounds = [0] + marks + [len(data)]
    res.screens = [data[bounds[i]:bounds[i + 1]] for i in range(len(bounds) - 1)]
    res.bytes_first = len(res.screens[0]) if marks else len(data)
    return res


# ---------------------------------------------------------------------------
# Counted runs: strace for write calls, callgrind for instructions, GNU time
# for peak memory.

STRACE_LINE = re.compile(r"^(\d+)\s+(.*)$")
STRACE_CALL = re.compile(r"^(\w+)\((\d+)<([^>]*)>")
STRACE_ANY = re.compile(r"^\w+\(")
STRACE_RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>")
STRACE_RESULT = re.compile(r"=\s+(-?\d+)")
WRITE_CALLS = {"write", "writev", "pwrite64", "pwritev", "pwritev2"}
READ_CALLS = {"read", "readv", "pread64", "preadv", "preadv2"}


def is_tty_path(p):
    return p.startswith("/dev/pts/") or p == "/dev/tty"


def parse_strace(path):
    """Write calls to the terminal between the keys the program read (a list
    with the count before the first key read, then after each key read) and
    the number of system calls of the whole run."""
    segments = [0]
    calls = 0
    pending = {}
    with open(path, errors="replace") as f:
        for line in f:
            m = STRACE_LINE.match(line)
            if not m:
                continue
            pid, rest = m.group(1), m.group(2)
            r = STRACE_RESUMED.match(rest)
            if r:
                call = pending.pop(pid, None)
                if call and call[0] in READ_CALLS and is_tty_path(call[1]):
                    res = STRACE_RESULT.search(rest)
                    if res and int(res.group(1)) > 0:
                        segments.append(0)
                continue
            if STRACE_ANY.match(rest):
                calls += 1
            c = STRACE_CALL.match(rest)
            if not c:
                continue
            name, target = c.group(1), c.group(3)
            if name in WRITE_CALLS and is_tty_path(target):
                segments[-1] += 1
            if rest.rstrip().endswith("<unfinished ...>"):
                pending[pid] = (name, target)
            elif name in READ_CALLS and is_tty_path(target):
                res = STRACE_RESULT.search(rest)
                if res and int(res.group(1)) > 0:
                    segments.append(0)
    return segments, calls


def callgrind_total(directory):
    """Sum of the instruction totals of every callgrind output in directory."""
    total = 0
    found = False
    for name in os.listdir(directory):
        if not name.startswith("cg."):
            continue
        value = None
        with open(os.path.join(directory, name), errors="replace") as f:
            for line in f:
                if line.startswith("totals:") or line.startswith("summary:"):
                    value = int(line.split()[1])
        if value is not None:
            total += value
            found = True
    return total if found else None


# ---------------------------------------------------------------------------
# The benchmark.

class Context:
    pass


def prepare_dirs(ctx, programs):
    """A menu directory for each menu the programs read."""
    ctx.tmp = tempfile.mkdtemp(prefix="kobri-bench-")
    ctx.dirs = {}
    ctx.menu_titles = {}
    for p in programs:
        if p.menu in ctx.dirs:
            continue
        d = os.path.join(ctx.tmp, "menu%d" % len(ctx.dirs))
        os.mkdir(d)
        shutil.copy(p.menu, os.path.join(d, "KOBRI.DAT"))
        ctx.dirs[p.menu] = d
        ctx.menu_titles[p.menu] = menu_titles(p.menu)
    ctx.menu_dir = ctx.dirs.get(MENU_FILE)


def prepare_dirs_add(ctx, menu):
    d = os.path.join(ctx.tmp, "menu%d" % len(ctx.dirs))
    os.mkdir(d)
    shutil.copy(menu, os.path.join(d, "KOBRI.DAT"))
    ctx.dirs[menu] = d
    ctx.menu_titles[menu] = menu_titles(menu)


def reset_batch(ctx, on_disk=False):
    """MENU.BAT before a run, as the KOBRI of the cycle before leaves it: a
    new file, written a moment ago and not yet on the disk. Rewriting the old
    file by truncation instead would make ext4 give it disk blocks and start
    writing it out at once (its auto_da_alloc), which a file written a moment
    ago by the cycle does not have, and the program replacing it would wait
    for that write and for the freeing of the blocks. With on_disk the file is synced
    first, as after a chosen command that ran longer than the write-back
    delay (about 30 s)."""
    path = os.path.join(ctx.menu_dir, "MENU.BAT")
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        os.write(fd, b"KOBRI /DOSV\r\n")
        if on_disk:
            os.fsync(fd)
    finally:
        os.close(fd)


def read_batch(ctx):
    try:
        with open(os.path.join(ctx.menu_dir, "MENU.BAT"), "rb") as f:
            return f.read()
    except OSError:
        return None


def check_run(ctx, prog, res):
    """Says what is wrong with a timed run, or None: the exit status, the
    MENU.BAT written, and a first screen holding every title and the prompt."""
    if res.error:
        return res.error
    if prog.status is not None and res.status != prog.status:
        return "exit status %s, expected %s" % (res.status, prog.status)
    if prog.batch is not None:
        got = read_batch(ctx)
        if got != prog.batch:
            return "MENU.BAT is %r, expected %r" % (got, prog.batch)
    if prog.kind in ("kobri", "cycle"):
        screens = res.screens[:1] + (res.screens[1:2] if prog.kind == "cycle" else [])
        for n, screen in enumerate(screens):
            text = screen.decode("utf-8", "replace")
            missing = [t for t in ctx.menu_titles[prog.menu] if t not in text]
            if missing:
                return "screen %d lacks %d titles (first: %s)" % (n + 1, len(missing), missing[0])
            if "ESC/99" not in text:
                return "screen %d lacks the prompt" % (n + 1)
    return None


def run_mode(ctx, prog, mode, rec):
    ctx.menu_dir = ctx.dirs[prog.menu]
    argv = prog.argv(ctx)
    reset_batch(ctx, prog.on_disk)
    cycle = prog.kind == "cycle"
    if mode == "time":
        res = run_once(argv, ctx.menu_dir, prog.keys, mode, cycle)
        err = check_run(ctx, prog, res)
        if err:
            rec["errors"].append("timed: " + err)
            return
        rec["wall"].append(res.wall_ns)
        rec["wall_raw"].append(res.wall_raw_ns)
        rec["bytes"].append(res.bytes_total)
        rec["cpu"].append(int((res.rusage.ru_utime + res.rusage.ru_stime) * 1e9))
        rec["faults"].append(res.rusage.ru_minflt + res.rusage.ru_majflt)
        rec["bytes_first"].append(res.bytes_first)
        if res.ready_ns:
            rec["ready"].append(res.ready_ns[0])
        if len(res.ready_ns) > 1:
            rec["ready2"].append(res.ready_ns[1])
        if res.key_exit_ns is not None:
            rec["key_exit"].append(res.key_exit_ns)
        return
    work = tempfile.mkdtemp(dir=ctx.tmp, prefix=mode + "-")
    if mode == "strace":
        log = os.path.join(work, "strace.log")
        full = ["strace", "-f", "-y", "-qq", "-s", "0", "-e", "signal=none",
                "-o", log] + argv
    elif mode == "callgrind":
        full = ["valgrind", "--tool=callgrind", "-q", "--trace-children=yes",
                "--log-file=" + os.path.join(work, "vg.%p.log"),
                "--callgrind-out-file=" + os.path.join(work, "cg.%p")] + argv
    else:
        out = os.path.join(work, "maxrss")
        full = [ctx.peak, out] + argv
    res = run_once(full, ctx.menu_dir, prog.keys, mode, cycle)
    if res.error:
        rec["errors"].append(mode + ": " + res.error)
    elif prog.status is not None and res.status != prog.status:
        rec["errors"].append("%s: exit status %s, expected %s" % (mode, res.status, prog.status))
    else:
        if mode == "strace":
            seg, calls = parse_strace(log)
            rec["syscalls"].append(calls)
            rec["writes_first"].append(seg[0] if prog.keys else sum(seg))
            rec["writes"].append(sum(seg))
            if cycle and len(seg) > 1:
                rec["writes_cycle"].append(seg[1])
        elif mode == "callgrind":
            ir = callgrind_total(work)
            if ir is None:
                rec["errors"].append("callgrind: no totals")
            else:
                rec["ir"].append(ir)
        else:
            with open(out) as f:
                lines = [x for x in f.read().split() if x.isdigit()]
            rec["maxrss"].append(int(lines[-1]))
    if ctx.keep:
        dest = os.path.join(ctx.keep, prog.name, os.path.basename(work))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.move(work, dest)
    else:
        shutil.rmtree(work, ignore_errors=True)


FIELDS = ["wall", "wall_raw", "cpu", "faults", "ready", "ready2", "key_exit", "bytes", "bytes_first",
          "writes_first", "writes", "writes_cycle", "syscalls", "ir", "maxrss"]


def stats(values):
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values),
            "max": max(values), "n": len(values)}


def fmt_ms(s, spread=True):
    if s is None:
        return "-"
    if not spread:
        return "%.3f" % (s["median"] / 1e6)
    return "%.3f (%.3f-%.3f)" % (s["median"] / 1e6, s["min"] / 1e6, s["max"] / 1e6)


def fmt_int(s):
    if s is None:
        return "-"
    if s["min"] == s["max"]:
        return "%d" % s["median"]
    return "%.0f (%d-%d)" % (s["median"], s["min"], s["max"])


def fmt_ratio(s, floor):
    if s is None or floor is None or not floor["median"]:
        return "-"
    return "x%.2f" % (s["median"] / floor["median"])


def report(ctx, programs, records, rounds, modes):
    summary = {p.name: {k: stats(records[p.name][k]) for k in FIELDS} for p in programs}
    floor = summary.get("true")
    fl = floor or {}
    lines = []
    lines.append("KOBRI benchmark: %d rounds, pty %dx%d, TERM=%s, LANG=%s, %s, %d cpus"
                 % (rounds, COLS, ROWS, ENV["TERM"], ENV["LANG"], platform.machine(),
                    os.cpu_count()))
    lines.append("load average at start %.2f, at end %.2f; medians, (min-max); ratios are "
                 "to /bin/true and to the floor program in this run"
                 % (ctx.load_start, os.getloadavg()[0]))
    lines.append("")
    head = ["program", "wall ms", "x true", "x floor", "cpu ms", "faults", "ready ms", "key->exit ms",
            "bytes", "writes 1st/all", "syscalls", "instr (Ir)", "x true",
            "VmHWM KiB", "x floor"]
    own = summary.get("floor") or {}
    rows = []
    for p in programs:
        s = summary[p.name]
        writes = "-"
        if s["writes"]:
            writes = "%s / %s" % (fmt_int(s["writes_first"]), fmt_int(s["writes"]))
        ready = fmt_ms(s["ready"])
        rows.append([p.label, fmt_ms(s["wall"]), fmt_ratio(s["wall"], fl.get("wall")),
                     fmt_ratio(s["wall"], own.get("wall")),
                     fmt_ms(s["cpu"], False),
                     "%d" % s["faults"]["median"] if s["faults"] else "-", ready, fmt_ms(s["key_exit"]), fmt_int(s["bytes"]), writes,
                     fmt_int(s["syscalls"]), fmt_int(s["ir"]), fmt_ratio(s["ir"], fl.get("ir")),
                     fmt_int(s["maxrss"]), fmt_ratio(s["maxrss"], own.get("maxrss"))])
    lines += table(head, rows)
    cyc = summary.get("cycle")
    if cyc and cyc["ready2"]:
        lines.append("")
        lines.append("cycle, Enter to the menu painted again: %s ms, %s of /bin/true; "
                     "writes in the cycle: %s"
                     % (fmt_ms(cyc["ready2"]), fmt_ratio(cyc["ready2"], fl.get("wall")),
                        fmt_int(cyc["writes_cycle"])))
    arrow = summary.get("kobri-arrow")
    if arrow and arrow["ready2"]:
        lines.append("arrow down (one write of ESC [ B) to the highlight redrawn: %s ms"
                     % fmt_ms(arrow["ready2"]))
    lines.append("")
    lines += verdicts(summary, records, modes, ctx)
    if ctx.growth:
        lines.append("")
        lines += ctx.growth
    lines.append("")
    lines += markdown_rows(ctx, programs, summary)
    errors = [(p.name, e) for p in programs for e in records[p.name]["errors"]]
    if errors:
        lines.append("")
        lines.append("failed runs (left out of the figures):")
        for name, e in errors[:40]:
            lines.append("  %s: %s" % (name, e))
        if len(errors) > 40:
            lines.append("  ... and %d more" % (len(errors) - 40))
    return "\n".join(lines), summary


def markdown_rows(ctx, programs, summary):
    """The README's tables in Markdown: the programs, the targets, the growth."""
    fl = summary.get("true") or {}
    own = summary.get("floor") or {}

    def cell(s, field, fmt):
        v = s.get(field)
        return fmt(v["median"]) if v else ""
    out = ["README rows (Markdown):", "",
           "| | wall | x /bin/true | x floor | first-screen writes | system calls | page faults "
           "| instructions | VmHWM |",
           "|---|---|---|---|---|---|---|---|---|"]
    for p in programs:
        s = summary[p.name]
        label = p.label
        if p.name == "kobri-esc" and s.get("key_exit"):
            label += " (quits %.1f ms after the key)" % (s["key_exit"]["median"] / 1e6)
        wall = s.get("ready2") if p.kind in ("cycle", "floorcycle") else s.get("wall")
        if p.name == "cycle":
            label = "cycle: Enter to the menu painted again"
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            label,
            "%.2f ms" % (wall["median"] / 1e6) if wall else "",
            fmt_ratio(wall, fl.get("wall")) if wall else "",
            fmt_ratio(wall, own.get("wall")) if wall and p.kind not in ("cycle", "floorcycle") else "",
            cell(s, "writes_first", lambda v: "%g" % v),
            cell(s, "syscalls", lambda v: "%d" % v),
            cell(s, "faults", lambda v: "%d" % v),
            cell(s, "ir", lambda v: "{:,}".format(int(v))),
            cell(s, "maxrss", lambda v: "%d KiB" % v)))
    out += ["", "| target | verdict | figure |", "|---|---|---|"]
    for t in getattr(ctx, "targets", []):
        out.append("| %s | %s | %s |" % t)
    if ctx.growth_rows:
        out += ["", "| growth case | work | instructions | system calls | getdents64 | VmHWM KiB |",
                "|---|---|---|---|---|---|"]
        for r in ctx.growth_rows:
            out.append("| " + " | ".join(r[:6]) + " |")
    return out


def table(head, rows):
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    out = ["  ".join(str(h).ljust(w) for h, w in zip(head, widths)).rstrip()]
    out.append("  ".join("-" * w for w in widths))
    for r in rows:
        out.append("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
    return out


def verdicts(summary, records, modes, ctx):
    def med(name, field):
        s = summary.get(name, {}).get(field) if name in summary else None
        return s["median"] if s else None

    true_wall = med("true", "wall")
    targets = []

    # A target that depends on time is judged only when the machine had a
    # cpu for every runnable task over the whole run: the load average
    # stayed below the number of cpus the programs run on.
    loads = getattr(ctx, "loads", [os.getloadavg()[0]])
    peak_load = max(loads + [os.getloadavg()[0]])
    cpus = len(CPUS[1]) if CPUS else os.cpu_count()
    quiet = peak_load < cpus

    def judge(text, value, limit, shown, timed=False):
        if value is None or limit is None:
            targets.append((text, "not measured", "-"))
        elif timed and not quiet:
            targets.append((text, "not judged (load %.1f)" % peak_load, shown))
        else:
            targets.append((text, "met" if value <= limit else "MISSED", shown))

    def ratio(a, b):
        return "x%.2f" % (a / b) if a and b else "-"

    floor_wall = med("floor", "wall")
    v = med("kobri-enter", "wall")
    judge("KOBRI exec to exit, Enter, 40 entries <= 1.1 x floor program",
          v, floor_wall * 1.1 if floor_wall else None, ratio(v, floor_wall), timed=True)
    v = med("kobri-enter", "writes_first")
    judge("first screen in one write syscall", v, 1, "%g" % v if v is not None else "-")
    v = med("kobri-esc", "key_exit")
    judge("ESC alone quits within 12 ms of the key", v, 12e6,
          "%.1f ms" % (v / 1e6) if v is not None else "-", timed=True)
    arrow = records.get("kobri-arrow")
    text = "arrow (ESC [ B in one write) never taken for ESC, pty"
    if arrow is not None and "time" in modes and (arrow["wall"] or arrow["errors"]):
        bad = [e for e in arrow["errors"] if e.startswith("timed")]
        ok = len(arrow["wall"])
        targets.append((text, "met" if not bad and ok else "MISSED",
                        "%d/%d runs exit 2" % (ok, ok + len(bad))))
    else:
        targets.append((text, "not measured", "-"))
    text = "arrow (tmux send-keys Down) never taken for ESC, tmux"
    if ctx.tmux_arrow is None:
        targets.append((text, "not measured", ctx.tmux_note or "-"))
    else:
        ok, total = ctx.tmux_arrow
        targets.append((text, "met" if ok == total and total else "MISSED",
                        "%d/%d runs exit 2" % (ok, total)))
    ir = med("kobri-enter", "ir")
    judge("instructions, Enter, 40 entries <= 250,000", ir, 250000, "%d" % ir if ir else "-")
    for name, label in (("kobri-ascii", "ASCII"), ("kobri-utf8", "UTF-8")):
        v = med(name, "ir")
        judge("instructions, %s menu <= 1.3 x the Shift-JIS one" % label,
              v, ir * 1.3 if ir else None, ratio(v, ir))
    v = med("kobri-enter", "maxrss")
    f = med("floor", "maxrss")
    judge("peak memory (VmHWM), Enter <= the floor program's", v, f,
          "%d KiB, %s" % (v, ratio(v, f)) if v and f else "-")
    v = med("cycle", "ready2")
    floor_cycle = med("floor-cycle", "ready2")
    judge("cycle, Enter to menu painted again <= 1.8 x the floor cycle",
          v, floor_cycle * 1.8 if floor_cycle else None, ratio(v, floor_cycle), timed=True)
    judge("cycle, Enter to menu painted again <= 2.3 x /bin/true",
          v, true_wall * 2.3 if true_wall else None, ratio(v, true_wall), timed=True)
    # Each further simple command line: the 30-line entry's cycle less the
    # one-line one, over the 29 lines more, against /bin/true alone.
    v30 = med("cycle-x30", "ready2")
    per_line = (v30 - v) / 29 if v30 and v else None
    judge("each further simple command line of an entry <= 1.1 x /bin/true",
          per_line, true_wall * 1.1 if true_wall else None, ratio(per_line, true_wall), timed=True)
    if ctx.growth_verdicts:
        for text, verdict, shown in ctx.growth_verdicts:
            targets.append((text, verdict, shown))
    for name, field, what in (("kobri-enter", "faults", "page faults"),
                              ("kobri-enter", "syscalls", "system calls")):
        v, f = med(name, field), med("floor", field)
        targets.append(("%s, Enter, beside the floor program's (reported)" % what, "-",
                        "%s against %s" % ("%d" % v if v is not None else "-",
                                           "%d" % f if f is not None else "-")))
    ctx.targets = targets
    out = ["targets (medians of this run; load average at most %.1f over the run, %d cpus for the "
           "programs%s):" % (peak_load, cpus, "" if quiet else ": the time targets are not judged")]
    out += table(["target", "verdict", "figure"], [list(t) for t in targets])
    return out


# ---------------------------------------------------------------------------
# The arrow through tmux: KOBRI in a tmux pane, the arrow sent by tmux as
# it sends a key typed on its client, then Enter. Status 2 (entry 2) is the
# arrow taken as an arrow; ESC taken alone quits (99), an arrow lost leaves
# entry 1 (status 1).

def tmux_arrow_check(ctx, trials):
    """(runs that ended with status 2, runs) for KOBRI in tmux, or None."""
    if shutil.which("tmux") is None:
        ctx.tmux_note = "tmux is missing"
        return None
    sock = "kobri-bench-%d" % os.getpid()
    status_file = os.path.join(ctx.tmp, "tmux-status")
    ok = 0
    env = dict(ENV)
    env["HOME"] = ctx.dirs[MENU_FILE]
    env.pop("TMUX", None)

    def tmux(*args):
        return subprocess.run(["tmux", "-L", sock, "-f", "/dev/null"] + list(args), env=env,
                              cwd=ctx.dirs[MENU_FILE], capture_output=True, text=True,
                              timeout=10)
    try:
        for _ in range(trials):
            ctx.menu_dir = ctx.dirs[MENU_FILE]
            reset_batch(ctx)
            try:
                os.unlink(status_file)
            except FileNotFoundError:
                pass
            cmd = "%s /DOSV; echo $? > %s" % (ctx.kobri, status_file)
            tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "b", cmd)
            pane = tmux("list-panes", "-t", "b", "-F", "#{pane_pid} #{pane_tty}").stdout.split()
            if len(pane) < 2:
                continue
            watcher = Watcher(int(pane[0]), pane[1])
            deadline = time.monotonic() + 10
            while watcher.waiting() is None and time.monotonic() < deadline:
                time.sleep(0.002)
            tmux("send-keys", "-t", "b", "Down")
            time.sleep(0.05)
            tmux("send-keys", "-t", "b", "Enter")
            while not os.path.exists(status_file) and time.monotonic() < deadline:
                time.sleep(0.005)
            time.sleep(0.01)
            try:
                with open(status_file) as f:
                    if f.read().strip() == "2":
                        ok += 1
            except OSError:
                pass
            tmux("kill-server")
    finally:
        tmux("kill-server")
    return ok, trials


# ---------------------------------------------------------------------------
# The growth table: what each cost becomes as its work grows.

def growth_menu(entries, commands=2, command=None):
    lines = ["MAINTITLE:YL:Growth"]
    for n in range(1, entries + 1):
        lines.append("TITLE:WT:%02d Entry %d" % (n, n))
        if n == 1 and command is not None:
            lines.append(command)
            continue
        for k in range(commands if n == 1 else 2):
            lines.append("echo %d.%d" % (n, k))
    return "".join(x + "\r\n" for x in lines).encode("ascii")


def growth_case(ctx, name, menu, keys, status, files=0, lower=False, extra_env=None):
    """Instructions, system calls, directory reads and VmHWM of one run."""
    d = os.path.join(ctx.tmp, "growth-" + name)
    os.mkdir(d)
    for i in range(files):
        open(os.path.join(d, "f%06d" % i), "w").close()
    menu_name, batch_name = ("kobri.dat", "menu.bat") if lower else ("KOBRI.DAT", "MENU.BAT")
    with open(os.path.join(d, menu_name), "wb") as f:
        f.write(menu)
    out = {}
    for mode in ("callgrind", "strace", "mem"):
        if mode in ctx.missing_modes:
            continue
        with open(os.path.join(d, batch_name), "wb") as f:
            f.write(b"KOBRI /DOSV\r\n")
        work = tempfile.mkdtemp(dir=ctx.tmp, prefix="g-")
        argv = [ctx.kobri, "/DOSV"]
        log = os.path.join(work, "strace.log")
        if mode == "callgrind":
            full = ["valgrind", "--tool=callgrind", "-q",
                    "--callgrind-out-file=" + os.path.join(work, "cg.%p")] + argv
        elif mode == "strace":
            full = ["strace", "-f", "-qq", "-s", "0", "-e", "signal=none", "-o", log] + argv
        else:
            full = [ctx.peak, os.path.join(work, "peak")] + argv
        res = run_once(full, d, keys, mode, False, extra_env)
        if res.error or res.status != status:
            out.setdefault("errors", []).append("%s: %s" % (mode, res.error or res.status))
        elif mode == "callgrind":
            out["ir"] = callgrind_total(work)
        elif mode == "strace":
            with open(log, errors="replace") as f:
                text = f.read().splitlines()
            out["syscalls"] = sum(1 for x in text if STRACE_ANY.match(x.split(None, 1)[-1]))
            out["dirreads"] = sum(1 for x in text if "getdents64(" in x)
        else:
            with open(os.path.join(work, "peak")) as f:
                out["peak"] = int(f.read().split()[0])
        shutil.rmtree(work, ignore_errors=True)
    shutil.rmtree(d, ignore_errors=True)
    return out


def growth_table(ctx):
    """The growth table's lines and its verdicts."""
    big = "x" * 100 * 1024
    cases = [
        # name, what, units of work, menu, keys, status, files, lower, env
        ("e1", "1 entry", 1, growth_menu(1), [ENTER], 1, 0, False, None),
        ("e10", "10 entries", 10, growth_menu(10), [ENTER], 1, 0, False, None),
        ("e40", "40 entries", 40, growth_menu(40), [ENTER], 1, 0, False, None),
        ("c30", "30 commands in entry 1 (of 1 entry)", 30, growth_menu(1, 30), [ENTER], 1, 0, False, None),
        ("d0", "kobri.dat, menu.bat in an empty directory", 0, growth_menu(40), [ENTER], 1, 0, True, None),
        ("d100k", "kobri.dat, menu.bat among 100,000 files", 100000, growth_menu(40), [ENTER], 1,
         100000, True, None),
        ("v1", "parameter line, %BIG% of 1 byte", 1, growth_menu(1, command="&echo %BIG%"),
         [ENTER, ENTER], 1, 0, False, {"BIG": "x"}),
        ("v100k", "parameter line, %BIG% of 100 KB", len(big), growth_menu(1, command="&echo %BIG%"),
         [ENTER, ENTER], 1, 0, False, {"BIG": big}),
    ]
    got = {}
    for name, what, units, menu, keys, status, files, lower, env in cases:
        got[name] = growth_case(ctx, name, menu, keys, status, files, lower, env)
    head = ["case", "work", "instr (Ir)", "syscalls", "getdents64", "VmHWM KiB"]
    rows = []
    for name, what, units, *_ in cases:
        g = got[name]
        rows.append([what, "%d" % units, "%s" % g.get("ir", "-"), "%s" % g.get("syscalls", "-"),
                     "%s" % g.get("dirreads", "-"), "%s" % g.get("peak", "-")])
        if g.get("errors"):
            rows[-1].append("failed: " + "; ".join(g["errors"]))
    ctx.growth_rows = rows
    lines = ["growth (one run each; instructions from callgrind, system calls from strace):"]
    lines += table(head, [r[:len(head)] for r in rows])
    errors = [r for r in rows if len(r) > len(head)]
    for r in errors:
        lines.append("  %s: %s" % (r[0], r[-1]))

    def per_unit(a, b, ua, ub, field):
        x, y = got[a].get(field), got[b].get(field)
        if x is None or y is None or ub == ua:
            return None
        return (y - x) / (ub - ua)

    verdicts = []
    # Entries: the cost of an entry from 10 to 40 at most 1.5 times the cost
    # of one from 1 to 10 (linear, with room for the pages a larger table
    # touches).
    for field, what in (("ir", "instructions"), ("syscalls", "system calls")):
        small = per_unit("e1", "e10", 1, 10, field)
        large = per_unit("e10", "e40", 10, 40, field)
        if small is None or large is None:
            verdicts.append(("growth: %s per entry, 10 -> 40 <= 1.5 x 1 -> 10" % what,
                             "not measured", "-"))
        else:
            ok = large <= 1.5 * max(small, 1.0)
            verdicts.append(("growth: %s per entry, 10 -> 40 <= 1.5 x 1 -> 10" % what,
                             "met" if ok else "MISSED", "%.0f against %.0f" % (large, small)))
    c = per_unit("e1", "c30", 2, 30, "ir")
    e = per_unit("e1", "e10", 1, 10, "ir")
    verdicts.append(("growth: instructions per command line <= those per entry",
                     "not measured" if c is None or e is None else ("met" if c <= e else "MISSED"),
                     "-" if c is None or e is None else "%.0f against %.0f" % (c, e)))
    d0, d1 = got["d0"].get("dirreads"), got["d100k"].get("dirreads")
    # One scan of a directory of 100,000 entries takes about 100 getdents64
    # calls of 32 KiB; two scans would take twice that.
    verdicts.append(("growth: a directory of 100,000 files read once (getdents64 <= 150)",
                     "not measured" if d1 is None else ("met" if d1 <= 150 else "MISSED"),
                     "-" if d1 is None else "%d (empty directory: %d)" % (d1, d0 or 0)))
    v = per_unit("v1", "v100k", 1, len(big), "ir")
    verdicts.append(("growth: instructions per byte of a 100 KB value <= 40",
                     "not measured" if v is None else ("met" if v <= 40 else "MISSED"),
                     "-" if v is None else "%.1f" % v))
    return lines, verdicts


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build",
                    help="build directory holding kobri and kobri-shell (default: build)")
    ap.add_argument("--rounds", "-n", type=int, default=20, help="rounds (default 20)")
    ap.add_argument("--only", help="comma-separated program names to run")
    ap.add_argument("--modes", default="time,strace,mem,callgrind",
                    help="which measurements (default: time,strace,mem,callgrind)")
    ap.add_argument("--counted-rounds", type=int,
                    help="rounds of the strace, memory and callgrind runs (default: all)")
    ap.add_argument("--keep", help="keep strace logs and callgrind outputs in this directory")
    ap.add_argument("--json", help="write the raw figures to this file")
    ap.add_argument("--harness-cpu", type=int,
                    help="the cpu the harness runs on; the programs get all the others "
                    "(default: the last cpu; -1: no pinning)")
    ap.add_argument("--setup", action="store_true",
                    help="install the tools that are missing first (bench/setup.sh)")
    ap.add_argument("--no-setup", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--no-growth", action="store_true", help="leave out the growth table")
    ap.add_argument("--tmux-trials", type=int, default=20,
                    help="runs of the arrow check through tmux (default 20; 0: none)")
    args = ap.parse_args()

    global CPUS
    allowed = sorted(os.sched_getaffinity(0))
    own = allowed[-1] if args.harness_cpu is None else args.harness_cpu
    if own >= 0 and len(allowed) >= 2:
        if own not in allowed:
            ap.error("cpu %d is not available; choose from %s" % (own, allowed))
        CPUS = (own, set(allowed) - {own})
        os.sched_setaffinity(0, {own})
    ctx = Context()
    ctx.kobri = os.path.abspath(os.path.join(args.build, "kobri"))
    ctx.shell = os.path.abspath(os.path.join(args.build, "kobri-shell"))
    ctx.floor = os.path.abspath(os.path.join(args.build, "bench", "kobri-floor"))
    ctx.floor_cycle = os.path.abspath(os.path.join(args.build, "bench", "kobri-floor-cycle"))
    ctx.peak = os.path.abspath(os.path.join(args.build, "bench", "kobri-peak"))
    ctx.growth, ctx.growth_verdicts, ctx.growth_rows = [], [], []
    ctx.tmux_arrow, ctx.tmux_note = None, None
    ctx.keep = os.path.abspath(args.keep) if args.keep else None
    ctx.titles = menu_titles()
    if args.setup:
        subprocess.run(["sh", os.path.join(HERE, "setup.sh")], check=True)
    modes = [m.strip() for m in args.modes.split(",") if m.strip()]
    for m in modes:
        if m not in TIMEOUT:
            ap.error("unknown mode %s" % m)

    programs = make_programs()
    if args.only:
        names = args.only.split(",")
        unknown = set(names) - {p.name for p in programs}
        if unknown:
            ap.error("unknown program(s): %s" % ", ".join(sorted(unknown)))
        programs = [p for p in programs if p.name in names]
    if not any(p.name == "true" for p in programs):
        programs.insert(0, make_programs()[0])   # the floor is always measured
    for p in programs:
        for need in p.needs:
            f = {"kobri": ctx.kobri, "shell": ctx.shell, "floor": ctx.floor,
                 "floor-cycle": ctx.floor_cycle}[need]
            if not os.access(f, os.X_OK):
                sys.exit("run_bench: %s is missing: build it first (make build, "
                         "or pass --build DIR)" % f)

    # Nothing is installed unless asked: what a missing tool measures is
    # left out, and the report says so.
    notes = []
    for p in list(programs):
        tool = p.argv(ctx)[0] if p.kind == "other" else None
        if tool in ("dialog", "whiptail") and shutil.which(tool) is None:
            programs.remove(p)
            notes.append("%s is missing: its rows are left out (make bench-setup)" % tool)
    ctx.missing_modes = set()
    for mode, tool in list(MODE_TOOL.items()) + [("mem", ctx.peak)]:
        if shutil.which(tool) is None:
            ctx.missing_modes.add(mode)
            if mode in modes:
                modes.remove(mode)
                notes.append("%s is missing: no %s figures (make bench-setup)" % (tool, mode))
    for n in dict.fromkeys(notes):
        print("run_bench: " + n, file=sys.stderr)

    prepare_dirs(ctx, programs)
    # The floor writes KOBRI's own first screen: taken from a run of KOBRI.
    kob = next(p for p in make_programs() if p.name == "kobri-enter")
    if kob.menu not in ctx.dirs:
        prepare_dirs_add(ctx, kob.menu)
    ctx.menu_dir = ctx.dirs[kob.menu]
    reset_batch(ctx)
    first = run_once(kob.argv(ctx), ctx.menu_dir, kob.keys, "time")
    ctx.screen = first.screens[0] if first.screens and first.status == 1 else b"-"
    floor = next(p for p in programs if p.name == "true")
    ctx.load_start = os.getloadavg()[0]
    ctx.loads = [ctx.load_start]
    counted = args.counted_rounds if args.counted_rounds is not None else args.rounds
    records = {p.name: {k: [] for k in FIELDS + ["errors"]} for p in programs}
    try:
        # A warm-up pass, not counted: page cache, dynamic loader caches.
        for p in programs:
            run_mode(ctx, p, "time", {k: [] for k in FIELDS + ["errors"]})
        for rnd in range(args.rounds):
            for mode in modes:
                if mode != "time" and rnd >= counted:
                    continue
                for p in programs:
                    # In the timed runs the floor is measured beside every
                    # program, so that it sees the same moment of the machine.
                    if mode == "time" and p.kind != "floor" and floor:
                        run_mode(ctx, floor, mode, records[floor.name])
                    run_mode(ctx, p, mode, records[p.name])
            ctx.loads.append(os.getloadavg()[0])
            print("round %d/%d done" % (rnd + 1, args.rounds), file=sys.stderr, flush=True)
        if args.tmux_trials > 0 and any(p.name == "kobri-arrow" for p in programs):
            ctx.tmux_arrow = tmux_arrow_check(ctx, args.tmux_trials)
        if not args.no_growth and not args.only:
            ctx.growth, ctx.growth_verdicts = growth_table(ctx)
    finally:
        shutil.rmtree(ctx.tmp, ignore_errors=True)

    text, summary = report(ctx, programs, records, args.rounds, modes)
    if notes:
        text += "\n\n" + "\n".join(dict.fromkeys(notes))
    print(text)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"rounds": args.rounds, "summary": summary,
                       "raw": records}, f, indent=1)
    if ctx.keep:
        print("\nlogs and callgrind outputs kept in %s" % ctx.keep)


if __name__ == "__main__":
    main()
