"""The installed programs: `cmake --install` puts kobri and kobri-shell in
PREFIX/bin, and the menu cycle of the README runs from those copies alone,
with the build directory nowhere on PATH."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WorkDir, args, case, check, main
from installed_cycle import menu_cycle


def install(prefix):
    """Installs the build that holds the kobri under test into prefix."""
    build = os.path.dirname(os.path.abspath(args().kobri))
    done = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(done.returncode == 0, "cmake --install: %s" % done.stdout.decode(errors="replace"))


@case
def installed_copies_run_the_menu_cycle():
    with WorkDir() as work:
        prefix = work.path("prefix")
        install(prefix)
        for name in ("kobri", "kobri-shell"):
            path = os.path.join(prefix, "bin", name)
            check(os.access(path, os.X_OK), "%s not installed" % path)
        example = os.path.join(prefix, "share", "doc", "kobri", "examples", "KOBRI.DAT")
        check(os.path.isfile(example), "%s not installed" % example)
        menu_cycle(os.path.join(prefix, "bin"), example)


if __name__ == "__main__":
    main()
