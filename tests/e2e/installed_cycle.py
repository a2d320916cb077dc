"""One menu cycle from installed programs: the kobri-shell of BINDIR runs
MENU.BAT in a scratch menu directory that holds the example menu, with only
the system's directories on PATH, and ESC on the menu ends it. Used by
test_install.py; the package round trip of CI runs it as a script:

    python3 installed_cycle.py BINDIR EXAMPLE_KOBRI_DAT
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import CaseFailed, WorkDir, check, run

PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)".encode("cp932")
FIRST_LINE = b"KOBRI /DOSV\r\n"


def menu_cycle(bindir, example):
    """Runs the cycle; raises CaseFailed when the menu was not shown, the
    exit status is not that of a quit, or MENU.BAT was written (kobri hands
    its batch files to kobri-shell, not to the menu's directory)."""
    with WorkDir() as work:
        menu = work.path("menu")
        os.mkdir(menu)
        shutil.copy(example, os.path.join(menu, "KOBRI.DAT"))
        with open(os.path.join(menu, "MENU.BAT"), "wb") as f:
            f.write(FIRST_LINE)
        # kobri-shell must find the kobri installed beside it.
        env = {"PATH": "/usr/bin:/bin", "HOME": work.dir, "TERM": "xterm"}
        status, out, err = run([os.path.join(bindir, "kobri-shell")], menu,
                               stdin=b"\x1b", env=env)
        check(status == 99, "exit status %d, not 99; stderr %r" % (status, err[:500]))
        check(PROMPT_1 in out, "the menu was not shown: %r" % out[:300])
        with open(os.path.join(menu, "MENU.BAT"), "rb") as f:
            check(f.read() == FIRST_LINE, "MENU.BAT was written")


if __name__ == "__main__":
    try:
        menu_cycle(sys.argv[1], sys.argv[2])
    except CaseFailed as failure:
        print("menu cycle from %s: %s" % (sys.argv[1], failure))
        sys.exit(1)
    print("menu cycle from %s: ok" % sys.argv[1])
