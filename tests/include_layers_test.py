#!/usr/bin/env python3
"""The include test itself: on a copy of the product folders it passes, and
each wrong include planted in the copy is named, file and line."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import include_layers

# (file, included header): each one an arrow that the layers forbid.
PLANTED = [
    ("driver/run.cpp", "platform/host.h"),               # the core reaching into the host
    ("menudef/menu_loader.cpp", "platform/host_entry.h"),  # only the entry and --check choose
    ("driver/main.cpp", "platform/host.h"),
    ("screen/menu_screen.cpp", "driver/driver.h"),       # a lower room reading the whole driver
    ("input/edit_line.cpp", "driver/driver.h"),
    ("screen/colour.cpp", "input/input.h"),              # a rung reaching up the ladder
    ("input/number_field.cpp", "menudef/menudef.h"),
    ("menudef/menu_loader.cpp", "input/input.h"),
    ("menudef/line_prep.cpp", "driver/profile.h"),
    ("screen/print.cpp", "batch/batch.h"),
    ("screen/print.cpp", "platform/host_shared.h"),
    ("batch/menu_batch.cpp", "platform/file_trust.h"),
    ("platform/host_keyboard.cpp", "driver/driver.h"),   # the platform reaching up
    ("platform/sjis.cpp", "shell/shell.h"),
    ("shell/spawn.cpp", "menudef/menudef.h"),            # the shell reaching into the core
    ("shell/output.cpp", "platform/host.h"),
    ("menudef/menu_tables.cpp", "support/test_machine.h"),  # product code using the tests
    ("input/read_key.cpp", "cp932_table.inc"),           # a generated file outside platform/
    ("driver/navigation.cpp", "platform/no_such_header.h"),  # a header no rule names
]


def copy_tree(root, to):
    for folder in include_layers.ALLOWED:
        shutil.copytree(os.path.join(root, folder), os.path.join(to, folder))


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        clean = os.path.join(scratch, "clean")
        copy_tree(root, clean)
        found = include_layers.wrong_includes(clean)
        if found:
            failures.append(f"the copy of the tree fails before anything is planted: {found}")
        for number, (name, header) in enumerate(PLANTED):
            tree = os.path.join(scratch, str(number))
            copy_tree(root, tree)
            path = os.path.join(tree, name)
            with open(path, encoding="utf-8") as f:
                lines = f.readlines()
            # After the file's first line, where a comment stands: the checker
            # must read every line, not only a block at the top.
            lines.insert(1, f'#include "{header}"\n')
            with open(path, "w", encoding="utf-8") as f:
                f.writelines(lines)
            found = [(os.path.relpath(p, tree), line, included)
                     for p, line, included, _ in include_layers.wrong_includes(tree)]
            if found != [(name, 2, header)]:
                failures.append(f"{name} including {header}: found {found}")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("include_layers_test: every planted include named, the clean tree passes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
