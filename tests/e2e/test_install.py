"""The installed programs: `cmake --install` puts kobri and kobri-shell in
PREFIX/bin, and the menu cycle of the README runs from those copies alone,
with the build directory nowhere on PATH. The manual pages go to
PREFIX/share/man (and pass groff's check there), the example menus to
PREFIX/share/doc/kobri/examples."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WorkDir, args, case, check, main, skip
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


def same_file(installed, source):
    """True when the installed file holds the bytes of the source file."""
    if not os.path.isfile(installed):
        return False
    with open(installed, "rb") as a, open(source, "rb") as b:
        return a.read() == b.read()


@case
def manual_pages_and_examples_are_installed():
    source = os.path.dirname(args().examples)
    with WorkDir() as work:
        prefix = work.path("prefix")
        install(prefix)
        pages = [("man1", "kobri.1"), ("man1", "kobri-shell.1"), ("man5", "kobri.dat.5")]
        for section, page in pages:
            check(same_file(os.path.join(prefix, "share", "man", section, page),
                            os.path.join(source, "man", page)), "%s/%s not installed" % (section, page))
        for name in ("KOBRI.DAT", "KOBRI.utf8.DAT", "submenu/KOBRI.DAT", "submenu/MENU.BAT",
                     "submenu/tools/KOBRI.DAT", "submenu/tools/MENU.BAT"):
            check(same_file(os.path.join(prefix, "share", "doc", "kobri", "examples", name),
                            os.path.join(args().examples, name)), "example %s not installed" % name)
        groff = shutil.which("groff")
        if groff is None:
            skip("no groff to check the installed manual pages")
        for section, page in pages:
            done = subprocess.run([groff, "-man", "-ww", "-z",
                                   os.path.join(prefix, "share", "man", section, page)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            check(done.returncode == 0 and done.stdout == b"",
                  "groff on %s: %s" % (page, done.stdout.decode(errors="replace")))


if __name__ == "__main__":
    main()
