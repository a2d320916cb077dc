#!/usr/bin/env python3
"""The relocated read-only data of a running kobri is read-only: every page
wholly inside its GNU_RELRO segment is mapped without write, whichever C
library's start-up made it so (glibc's does it itself; for musl's the
program does it before main).

    relro_at_run.py KOBRI EXAMPLES_DIR
"""
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import time

PAGE = os.sysconf("SC_PAGE_SIZE")


def relro(program):
    out = subprocess.run(["readelf", "-lW", program], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        p = line.split()
        if p and p[0] == "GNU_RELRO":
            return int(p[2], 16), int(p[5], 16)
    return None


def main():
    program, examples = os.path.realpath(sys.argv[1]), sys.argv[2]
    segment = relro(program)
    if segment is None:
        print("%s: no GNU_RELRO segment" % program)
        return 1
    vaddr, size = segment
    start, end = vaddr & ~(PAGE - 1), (vaddr + size) & ~(PAGE - 1)
    if end <= start:
        print("%s: the segment holds no whole page; nothing to check" % program)
        return 0
    work = tempfile.mkdtemp(prefix="kobri-relro-")
    try:
        shutil.copy(os.path.join(examples, "KOBRI.DAT"), work)
        pid, master = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.execv(program, ["kobri", "/DOSV"])
        try:
            # Until the child runs the program (its exec done) and sleeps
            # waiting for a key; a busy machine may take a while.
            deadline = time.monotonic() + 60
            while True:
                time.sleep(0.05)
                try:
                    running = os.path.realpath("/proc/%d/exe" % pid) == program
                    with open("/proc/%d/stat" % pid) as f:
                        sleeping = f.read().rsplit(") ", 1)[1].split()[0] == "S"
                except OSError:
                    running = sleeping = False
                if running and sleeping:
                    break
                if time.monotonic() > deadline:
                    print("%s never waited for a key" % program)
                    return 1
            maps = open("/proc/%d/maps" % pid).read()
            # The program's mappings: the lowest is its load address.
            mine = []
            for line in maps.splitlines():
                m = re.match(r"([0-9a-f]+)-([0-9a-f]+) (\S+) ([0-9a-f]+) \S+ \S+\s+(.*)", line)
                if m and os.path.realpath(m.group(5)) == program:
                    mine.append((int(m.group(1), 16), int(m.group(2), 16), m.group(3)))
            if not mine:
                print("no mapping of %s in its process" % program)
                return 1
            base = min(low for low, _, _ in mine)
            bad = [(hex(low), hex(high), perms) for low, high, perms in mine
                   if low < base + end and high > base + start and "w" in perms]
            if bad:
                print("writable pages inside GNU_RELRO [%#x, %#x): %s" % (start, end, bad))
                return 1
            print("GNU_RELRO [%#x, %#x) read-only at run time" % (start, end))
            return 0
        finally:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            os.close(master)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
