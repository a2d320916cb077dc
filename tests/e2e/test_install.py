"""The installed programs: `cmake --install` puts kobri and kobri-shell in
PREFIX/bin, and the menu cycle of the README runs from those copies alone,
with the build directory nowhere on PATH. The manual pages go to
PREFIX/share/man (and pass groff's check there), the example menus to
PREFIX/share/doc/kobri/examples."""

import os
import shutil
import subprocess

from harness import WorkDir, args, case, check, main, run, skip

PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)".encode("cp932")
QUIT_FORM = b"KOBRI /DOSV\r\necho off\r\ncls\r\n"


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

        menu = work.path("menu")
        os.mkdir(menu)
        shutil.copy(os.path.join(args().examples, "KOBRI.DAT"), os.path.join(menu, "KOBRI.DAT"))
        with open(os.path.join(menu, "MENU.BAT"), "wb") as f:
            f.write(b"KOBRI /DOSV\r\n")
        # Only the system's directories on PATH: kobri-shell must find the
        # kobri installed beside it. ESC on the menu ends the cycle.
        env = {"PATH": "/usr/bin:/bin", "HOME": work.dir, "TERM": "xterm"}
        status, out, err = run([os.path.join(prefix, "bin", "kobri-shell")], menu,
                               stdin=b"\x1b", env=env)
        check(status == 99, "exit status %d, not 99; stderr %r" % (status, err[:500]))
        check(PROMPT_1 in out, "the menu was not shown: %r" % out[:300])
        with open(os.path.join(menu, "MENU.BAT"), "rb") as f:
            check(f.read() == QUIT_FORM, "MENU.BAT is not the quit form")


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
        pages = [("man1", "kobri.1"), ("man5", "kobri.dat.5")]
        for section, page in pages:
            check(same_file(os.path.join(prefix, "share", "man", section, page),
                            os.path.join(source, "man", page)), "%s/%s not installed" % (section, page))
        for name in ("KOBRI.DAT", "submenu/KOBRI.DAT", "submenu/MENU.BAT",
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
