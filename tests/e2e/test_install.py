"""The installed programs: `cmake --install` puts kobri and kobri-shell in
PREFIX/bin, and the menu cycle of the README runs from those copies alone,
with the build directory nowhere on PATH. The manual pages go to
PREFIX/share/man (and pass groff's check there), the example menus to
PREFIX/share/doc/kobri/examples. A build of the two programs alone (what
`make run` and `make programs` build) installs all of it as well."""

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


@case
def install_after_building_the_programs_alone():
    # A fresh build directory in which only the programs' targets were
    # built, as `make run` leaves it: the install finds everything it
    # installs (the compressed changelog, the compressed pages of a package
    # build), and man finds the page in the prefix.
    source = os.path.dirname(args().examples)
    man = shutil.which("man")
    with WorkDir() as work:
        for compress in ("OFF", "ON"):
            build = work.path("build-" + compress)
            prefix = work.path("prefix-" + compress)
            steps = [
                ["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                 "-DKOBRI_TESTS=OFF", "-DKOBRI_STATIC=OFF", "-DKOBRI_COMPRESS_MANPAGES=" + compress],
                ["cmake", "--build", build, "-j", "4", "--target", "kobri", "kobri-shell"],
                ["cmake", "--install", build, "--prefix", prefix],
            ]
            for step in steps:
                done = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                check(done.returncode == 0, "%s: status %d: %s" % (
                    " ".join(step[:2]), done.returncode, done.stdout.decode(errors="replace")[-2000:]))
            suffix = ".gz" if compress == "ON" else ""
            for name in ("share/man/man1/kobri.1" + suffix, "share/man/man5/kobri.dat.5" + suffix,
                         "share/doc/kobri/changelog.gz", "bin/kobri", "bin/kobri-shell"):
                check(os.path.isfile(os.path.join(prefix, name)), "%s not installed (compressed pages %s)" % (name, compress))
            if man is None:
                continue
            found = subprocess.run([man, "-M", os.path.join(prefix, "share", "man"), "-w", "kobri"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            check(found.returncode == 0 and prefix.encode() in found.stdout,
                  "man -M finds no kobri page: %r" % found.stdout)
    if man is None:
        skip("no man to look the installed page up (the files are there)")


if __name__ == "__main__":
    main()
