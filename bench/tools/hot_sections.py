#!/usr/bin/env python3
"""Writes platform/hot_sections.ld: the C library's code and read-only data
that kobri and kobri-shell run through on every cycle, gathered in front of
the rest.

The kernel maps the pages of a program file that are already in memory
around each page touched (64 KB around it), and they count in the process's
resident memory. The C library's code a run needs is some 70 KB, but it lies
scattered over the whole 500 KB of the static C library, so every such
window is touched and the whole file becomes resident. Put together in front
of the program's own code, it is touched in three or four windows.

This script runs the programs as the benchmark does (a pseudo-terminal of
80 x 25, the 40-entry menus, Enter, an arrow, ESC; kobri-shell through one
cycle), each twice: one instruction at a time natively (bench/tools/
steps.cpp: the processor's own string functions, the vDSO's set-up) for the
code, and under valgrind's lackey tool, which reports every data address,
for the data. It maps the addresses to the archive members of the C
library they lie in and writes a linker script that places those members'
text and read-only data first. For a string function the C library picks one of
several forms by the processor; the forms of the processors of this decade
are all placed, whichever one the run took.

    python3 bench/tools/hot_sections.py [--build build]

It needs valgrind and a build of the programs and of bench/kobri-steps. The result is committed:
a build never runs this script. A pattern the linker does not meet (another
C library version) places nothing, and the program is as it was.
"""
import argparse
import bisect
import collections
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import pty

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MENUS = os.path.join(ROOT, "bench", "menus")
OUT = os.path.join(ROOT, "platform", "hot_sections.ld")
ENV = {"PATH": "/usr/local/bin:/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8"}


def drain(fd, quiet):
    """Reads the terminal until it has been quiet for `quiet` seconds."""
    end = time.time() + quiet
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                if not os.read(fd, 65536):
                    return
            except OSError:
                return
            end = time.time() + quiet


def trace(work, tracer, argv, menu, keys):
    """One run of argv under tracer (the command before the program's) in a
    fresh menu directory."""
    d = os.path.join(work, "menu")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    shutil.copy(menu, os.path.join(d, "KOBRI.DAT"))
    with open(os.path.join(d, "MENU.BAT"), "wb") as f:
        f.write(b"KOBRI /DOSV\r\n")
    full = tracer + argv
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(d)
        env = dict(ENV)
        env["PATH"] = os.path.dirname(argv[0]) + ":" + env["PATH"]
        os.execvpe(full[0], full, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    # A traced program is slow and discards keys typed before its menu is
    # up: each key is sent once the terminal has been quiet for a while, and
    # the last one again until the program has ended.
    drain(fd, 3.0)
    for key in keys:
        os.write(fd, key)
        drain(fd, 2.0)
    while True:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            break
        os.write(fd, keys[-1])
        drain(fd, 2.0)
    os.close(fd)


def entry_point(binary):
    out = subprocess.run(["readelf", "-h", binary], capture_output=True, text=True).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", out).group(1), 16)


def data_addresses(log, binary):
    """The data addresses of a lackey run, relative to the file's load
    address (the run's first instruction is the entry point)."""
    data = set()
    base = None
    entry = entry_point(binary)
    with open(log, errors="replace") as f:
        for line in f:
            kind = line[:2]
            if kind == "I " and base is None:
                base = int(line[3:].split(",")[0], 16) - entry
            elif kind in (" L", " S", " M") and base is not None:
                data.add(int(line[3:].split(",")[0], 16) - base)
    return data


def symbols(binary, kinds):
    out = subprocess.run(["nm", "-S", "-n", binary], capture_output=True, text=True).stdout
    table = []
    for line in out.splitlines():
        p = line.split()
        if len(p) == 4 and p[2] in kinds:
            table.append((int(p[0], 16), int(p[1], 16), p[3]))
    table.sort()
    return table


def touched(table, addrs):
    starts = [s[0] for s in table]
    names = set()
    for a in addrs:
        k = bisect.bisect_right(starts, a) - 1
        if k >= 0 and table[k][0] <= a < table[k][0] + max(table[k][1], 1):
            names.add(table[k][2])
    return names


def archive_members(archive, kinds):
    """symbol -> members of the archive defining it."""
    out = subprocess.run(["nm", "-A", "--defined-only", archive], capture_output=True,
                         text=True).stdout
    owner = collections.defaultdict(set)
    for line in out.splitlines():
        p = line.split()
        if len(p) == 3 and p[1] in kinds:
            member = p[0].split(":")[-2]
            owner[p[2]].add(member)
    return owner


def members_of(names, owner):
    found = set()
    for n in names:
        for key in (n, n.split(".")[0]):
            if key in owner:
                found |= owner[key]
                break
    return found


# The forms of a string function for the processors of this decade: AVX2,
# and the EVEX and AVX-512 forms of the processors with AVX-512. The others
# (SSE2 and SSE4 of older processors, the transactional-memory forms) stay
# where they were: such a machine touches one window more.
COMMON_FORMS = ("-avx2", "-avx-", "-evex", "-avx512-unaligned")


def widen(members, all_members):
    """The common forms of every string function whose one form was run."""
    out = set(members)
    for m in members:
        stem = m[:-2]
        family = stem.split("-")[0]
        if family + ".o" not in all_members or "-" not in stem:
            continue
        for other in all_members:
            if (other.startswith(family + "-") and "-rtm" not in other
                    and any(form in other for form in COMMON_FORMS)):
                out.add(other)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = ap.parse_args()
    kobri = os.path.abspath(os.path.join(args.build, "kobri"))
    shell = os.path.abspath(os.path.join(args.build, "kobri-shell"))
    libc = subprocess.run(["gcc", "-print-file-name=libc.a"], capture_output=True,
                          text=True).stdout.strip()
    if not shutil.which("valgrind") or not os.path.isfile(libc):
        sys.exit("hot_sections: needs valgrind and the static C library (%s)" % libc)
    sj = os.path.join(MENUS, "KOBRI40.DAT")
    runs = [
        (kobri, [kobri, "/DOSV"], sj, [b"\r"]),
        (kobri, [kobri, "/DOSV"], sj, [b"\x1b[B", b"\r"]),
        (kobri, [kobri, "/DOSV"], sj, [b"\x1b"]),
        (kobri, [kobri, "/DOSV"], os.path.join(MENUS, "KOBRI40.utf8.DAT"), [b"\r"]),
        (kobri, [kobri, "/DOSV"], os.path.join(MENUS, "KOBRI40.ascii.DAT"), [b"\r"]),
        (shell, [shell, "MENU.BAT"], sj, [b"\r", b"\x1b"]),
    ]
    code_owner = archive_members(libc, "tTwWiI")
    data_owner = archive_members(libc, "rR")
    all_members = set()
    for s in code_owner.values():
        all_members |= s
    data_members = set()
    for s in data_owner.values():
        data_members |= s
    text, rodata = set(), set()
    steps = os.path.join(os.path.abspath(args.build), "bench", "kobri-steps")
    work = tempfile.mkdtemp(prefix="kobri-hot-")
    try:
        for n, (binary, argv, menu, keys) in enumerate(runs):
            # The code from a native run, one instruction at a time; the data
            # from a run under lackey (its choice of string functions may
            # differ, the tables they read do not).
            out = os.path.join(work, "steps%d" % n)
            trace(work, [steps, out], argv, menu, keys)
            with open(out) as f:
                code = {int(line, 16) for line in f if line.strip()}
            log = os.path.join(work, "lackey%d.log" % n)
            trace(work, ["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + log],
                  argv, menu, keys)
            data = data_addresses(log, binary)
            ran = members_of(touched(symbols(binary, "tTwWiI"), code), code_owner)
            text |= ran
            rodata |= ran & data_members
            rodata |= members_of(touched(symbols(binary, "rR"), data), data_owner)
            print("%s %s: %d instructions' addresses, %d data" %
                  (os.path.basename(binary), keys, len(code), len(data)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    text = widen(text, all_members)
    lines = [
        "/* The C library's code and read-only data that kobri and kobri-shell",
        "   run through on every cycle, placed in front of the rest so that the",
        "   pages the kernel maps around each page touched hold what is used.",
        "   Written by bench/tools/hot_sections.py from runs of both programs;",
        "   a member the link does not pull in places nothing. */",
        "SECTIONS",
        "{",
        "  .text.hot : {",
    ]
    lines += ["    *libc.a:%s(.text .text.*)" % m for m in sorted(text)]
    # The data after the program's own read-only data (before it, the new
    # section would fall into the segment of the code).
    lines += ["  }", "}", "INSERT BEFORE .text;", "", "SECTIONS", "{", "  .rodata.hot : {"]
    lines += ["    *libc.a:%s(.rodata .rodata.*)" % m for m in sorted(rodata)]
    lines += ["  }", "}", "INSERT AFTER .rodata;", ""]
    with open(OUT, "w") as f:
        f.write("\n".join(lines))
    print("%s: %d code members, %d data members" % (OUT, len(text), len(rodata)))


if __name__ == "__main__":
    main()
