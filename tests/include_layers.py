#!/usr/bin/env python3
"""The layers held in the #include "..." lines: every product folder includes
only the folders below it or beside it in its layer, and none includes
anything of the tests. Exits 1 and names each wrong include otherwise.

    platform/   the machine and the host: platform/ only (and the
                generated code page 932 tables and version header)
    shell/      kobri-shell: shell/ and platform/
    driver/ menudef/ screen/ input/ batch/
                the program's core: one another and platform/

tests/ and fuzz/ may include every folder."""

import os
import re
import sys

CORE = {"driver", "menudef", "screen", "input", "batch"}

# What each product folder may include, by the first part of the path.
ALLOWED = {
    "platform": {"platform"},
    "shell": {"shell", "platform"},
}
for folder in CORE:
    ALLOWED[folder] = CORE | {"platform"}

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
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        included = m.group(1)
                        first = included.split("/")[0] if "/" in included else None
                        if first is None:
                            if included not in GENERATED.get(folder, set()):
                                found.append((path, number, included, "a bare name that is no generated file"))
                        elif first not in allowed:
                            found.append((path, number, included,
                                          f"{folder}/ may include only {', '.join(sorted(allowed))}"))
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
