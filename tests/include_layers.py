#!/usr/bin/env python3
"""The layers held in the #include "..." lines: every product file includes
only the headers its folder may include, and none includes anything of the
tests. Exits 1 and names each wrong include otherwise.

    platform/   the machine and the host: its own headers only (and the
                generated code page 932 tables and version header)
    shell/      kobri-shell: its own header and what the platform offers
                it (the machine, the host's shared helpers, the trust rule)
    driver/ menudef/ screen/ input/ batch/
                the program's core, a ladder: menudef/ over screen/, which
                reads the menu tables; input/ over screen/; screen/ and
                input/ read of the driver only driver/profile.h; batch/ and
                driver/ read the whole core. All of it uses the machine
                (platform/platform.h), never the inside of the host; only
                the program's entry and --check choose the host machine
                (platform/host_entry.h)

tests/ and fuzz/ may include every folder. A header that no rule names
(a new one) is refused until it is given its place here."""

import os
import re
import sys

CORE = ("driver", "menudef", "screen", "input", "batch")

# The headers each layer offers to the layers above it.
MACHINE = {"platform/platform.h"}
PLATFORM_OWN = {"platform/platform.h", "platform/host_entry.h", "platform/host.h", "platform/host_shared.h",
                "platform/file_trust.h", "platform/utf8.h", "platform/libc_compat.h"}
CORE_HEADERS = {f"{folder}/{folder}.h" for folder in CORE} | {"driver/profile.h"}
# What the rooms below the driver may read of it: the machine profile alone.
PROFILE = {"driver/profile.h"}

# What the files of each product folder may include, by the whole path. The
# core is a ladder: menudef/ reads the screen's messages, screen/ the menu
# tables and the profile, input/ the screen and the profile; batch/ and the
# driver read everything, and the batch writer reads the driver's outcome
# (the one loop the program's design has: the driver calls the writer).
ALLOWED = {
    "platform": PLATFORM_OWN,
    "shell": {"shell/shell.h", "shell/host_accounts.h", "platform/platform.h", "platform/host_shared.h",
              "platform/file_trust.h", "platform/utf8.h"},
    "menudef": {"menudef/menudef.h", "screen/screen.h"} | MACHINE,
    "screen": {"screen/screen.h", "menudef/menudef.h"} | PROFILE | MACHINE,
    "input": {"input/input.h", "screen/screen.h"} | PROFILE | MACHINE,
    "batch": CORE_HEADERS | MACHINE,
    "driver": CORE_HEADERS | MACHINE,
}

# Single files that may include more than their folder (path -> headers):
# the program's entry and the check of a menu file choose the host machine;
# kobri-shell's confined run reads the chosen entry of KOBRI.DAT on the
# host's files-only machine, as the check does.
EXTRA = {
    "driver/main.cpp": {"platform/host_entry.h"},
    "driver/menu_check.cpp": {"platform/host_entry.h"},
    "shell/confined.cpp": {"platform/host_entry.h"},
}

# Files written at build time that a folder includes by bare name.
GENERATED = {"platform": {"cp932_table.inc", "kobri_version.h"}}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def wrong_includes(root):
    """(file, line number, included path, reason) for every wrong include."""
    found = []
    for folder, allowed in sorted(ALLOWED.items()):
        top = os.path.join(root, folder)
        for dirpath, _, names in os.walk(top):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                here = allowed | EXTRA.get(relative, set())
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        included = m.group(1)
                        if "/" not in included:
                            if included not in GENERATED.get(folder, set()):
                                found.append((path, number, included, "a bare name that is no generated file"))
                        elif included not in here:
                            found.append((path, number, included,
                                          f"{relative} may include only {', '.join(sorted(here))}"))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    missing = [folder for folder in ALLOWED if not os.path.isdir(os.path.join(root, folder))]
    if missing:
        print(f"include_layers: no folder {', '.join(missing)} under {root}")
        return 1
    found = wrong_includes(root)
    for path, number, included, reason in found:
        print(f"{os.path.relpath(path, root)}:{number}: includes \"{included}\": {reason}")
    if found:
        print(f"include_layers: {len(found)} wrong include(s)")
        return 1
    print("include_layers: every include keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
