#!/usr/bin/env python3
"""The layout that platform/hot_sections.ld gives the statically linked kobri
(kobri-shell is linked dynamically and takes no script): the C library's
start-up code lies in .text.hot in front of the rest of the
code, and the read-only data placed with it lies in a segment that is
neither writable nor executable (placed wrongly, it would fall into the
code's segment and be executable).

    hot_sections_layout.py PROGRAM...
"""
import re
import subprocess
import sys


def sections(program):
    out = subprocess.run(["readelf", "-SW", program], capture_output=True, text=True,
                         check=True).stdout
    found = {}
    for m in re.finditer(r"\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", out):
        found[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16))
    return found


def segments(program):
    out = subprocess.run(["readelf", "-lW", program], capture_output=True, text=True,
                         check=True).stdout
    loads = []
    for line in out.splitlines():
        p = line.split()
        if p and p[0] == "LOAD":
            loads.append((int(p[2], 16), int(p[5], 16), " ".join(p[6:-1])))
    return loads


def symbol(program, name):
    out = subprocess.run(["nm", program], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        p = line.split()
        if len(p) == 3 and p[2] == name:
            return int(p[0], 16)
    return None


def check(program):
    faults = []
    found = sections(program)
    if ".text.hot" not in found or ".rodata.hot" not in found:
        return ["%s: no .text.hot or .rodata.hot section" % program]
    start, size = found[".text.hot"]
    for name in ("__libc_start_main", "_dl_relocate_static_pie"):
        at = symbol(program, name)
        if at is None or not start <= at < start + size:
            faults.append("%s: %s not in .text.hot" % (program, name))
    text_start = found[".text"][0]
    if not start < text_start:
        faults.append("%s: .text.hot does not come before .text" % program)
    data_start = found[".rodata.hot"][0]
    for vaddr, memsz, flags in segments(program):
        if vaddr <= data_start < vaddr + memsz and flags.replace(" ", "") != "R":
            faults.append("%s: .rodata.hot lies in a segment with flags %s" % (program, flags))
    return faults


def main():
    faults = []
    for program in sys.argv[1:]:
        faults += check(program)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
