"""The pictures at the top of the README, docs/menu.svg (a dark terminal)
and docs/menu-light.svg (a light one), are what kobri draws now:
tools/make_screenshot.py, run again on the example menu, writes the same
files byte for byte (after a change to the screen, `make screenshot` makes
them again)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WorkDir, args, case, check, main


@case
def the_readme_picture_is_what_kobri_draws():
    source = os.path.dirname(args().examples)
    for theme, name in (("dark", "menu.svg"), ("light", "menu-light.svg")):
        with WorkDir() as work:
            out = work.path(name)
            done = subprocess.run([sys.executable, os.path.join(source, "tools", "make_screenshot.py"),
                                   "--kobri", args().kobri, "--menu", os.path.join(args().examples, "KOBRI.DAT"),
                                   "--theme", theme, "--out", out],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            check(done.returncode == 0, "make_screenshot.py: %s" % done.stdout.decode(errors="replace"))
            with open(out, "rb") as f:
                made = f.read()
            with open(os.path.join(source, "docs", name), "rb") as f:
                committed = f.read()
            check(b"<svg" in made and b">KOBRI<" in made and ">作<".encode() in made, "no menu in the picture made")
            check(made == committed, "docs/%s differs from what kobri draws now: run make screenshot" % name)


if __name__ == "__main__":
    main()
