#!/usr/bin/env python3
"""Makes the picture of the menu for the README: runs the real kobri on a
menu file in an 80 x 25 pane of a private tmux server, reads the pane with
its attributes (capture-pane -e -p) and writes the cells as an SVG image.

    python3 tools/make_screenshot.py --kobri build/kobri --menu examples/KOBRI.DAT --out docs/menu.svg
    python3 tools/make_screenshot.py --theme light ... --out docs/menu-light.svg

Python 3 standard library and tmux only; `make screenshot` runs it.
"""

import argparse
import os
import shlex
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from harness import Pane  # noqa: E402  (the tests' private tmux server and its cells)

PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"

CELL_W, CELL_H, FONT_SIZE, WIDE_SIZE, MARGIN = 10, 20, 16, 18, 12
FONT = "'DejaVu Sans Mono', 'Noto Sans Mono CJK JP', Menlo, Consolas, monospace"
# A dark terminal whose own foreground (VGA grey) differs from its white,
# so that reverse video on a white background, which takes the terminal's
# foreground as its background, stays legible; bold is bright.
DEFAULT_FG, DEFAULT_BG = "#aaaaaa", "#101010"
# A light terminal: black on white, as xterm opens.
THEMES = {"dark": ("#aaaaaa", "#101010"), "light": ("#000000", "#ffffff")}
PALETTE = ["#101010", "#cc3333", "#33aa33", "#c8a020", "#3366dd", "#aa44aa", "#22aabb", "#f4f4f4"]
BRIGHT = ["#666666", "#ff5555", "#55ee55", "#ffee44", "#6699ff", "#ff77ff", "#55eeff", "#ffffff"]


def colour(code, bright):
    """The RGB text of an SGR colour number (30-37, 40-47, 90-97, 100-107)."""
    n = int(code)
    if n >= 90:
        return BRIGHT[n % 10]
    return (BRIGHT if bright else PALETTE)[n % 10]


def cell_colours(attrs):
    """(foreground, background) of a cell's attribute words."""
    words = dict(a.split("=", 1) for a in attrs if "=" in a)
    bold = "bold" in attrs
    fg = colour(words["fg"], bold) if "fg" in words and ";" not in words["fg"] else DEFAULT_FG
    bg = colour(words["bg"], False) if "bg" in words and ";" not in words["bg"] else DEFAULT_BG
    if "reverse" in attrs:
        fg, bg = bg, fg
    return fg, bg


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def svg_of(cells, cursor):
    """The SVG text of a ScreenCells grid, the cursor drawn as an underline."""
    width, height = cells.width * CELL_W + 2 * MARGIN, cells.height * CELL_H + 2 * MARGIN
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (width, height, width, height),
           '<rect width="100%%" height="100%%" rx="8" fill="%s"/>' % DEFAULT_BG,
           '<g font-family="%s" font-size="%d">' % (FONT, FONT_SIZE)]
    for row in range(1, cells.height + 1):
        y = MARGIN + (row - 1) * CELL_H
        # Backgrounds: one rectangle per run of cells of the same colour.
        column = 1
        while column <= cells.width:
            bg = cell_colours(cells.attrs(row, column))[1]
            end = column
            while end < cells.width and cell_colours(cells.attrs(row, end + 1))[1] == bg:
                end += 1
            if bg != DEFAULT_BG:
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                           % (MARGIN + (column - 1) * CELL_W, y, (end - column + 1) * CELL_W, CELL_H, bg))
            column = end + 1
        # Characters: a run of narrow ones of one colour as one text,
        # stretched to the cells it covers; a wide one as a text of its own
        # on its two cells; so the grid holds whatever the font's widths are.
        column = 1
        while column <= cells.width:
            ch = cells.char(row, column)
            if ch in ("", " "):
                column += 1
                continue
            fg = cell_colours(cells.attrs(row, column))[0]
            x = MARGIN + (column - 1) * CELL_W
            if column < cells.width and cells.char(row, column + 1) == "":
                out.append('<text x="%d" y="%d" fill="%s" font-size="%d">%s</text>'
                           % (x + (2 * CELL_W - WIDE_SIZE) // 2, y + CELL_H - 5, fg, WIDE_SIZE, escape(ch)))
                column += 2
                continue
            start, chars = column, []
            while (column <= cells.width and cells.char(row, column) not in ("", " ")
                   and not (column < cells.width and cells.char(row, column + 1) == "")
                   and cell_colours(cells.attrs(row, column))[0] == fg):
                chars.append(escape(cells.char(row, column)))
                column += 1
            out.append('<text x="%d" y="%d" fill="%s" textLength="%d" lengthAdjust="spacingAndGlyphs">%s</text>'
                       % (x, y + CELL_H - 5, fg, (column - start) * CELL_W, "".join(chars)))
    row, column = cursor
    out.append('<rect x="%d" y="%d" width="%d" height="3" fill="%s"/>'
               % (MARGIN + (column - 1) * CELL_W, MARGIN + row * CELL_H - 4, CELL_W, DEFAULT_FG))
    out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def capture(kobri, menu, switch):
    """The cells and the cursor of kobri's first screen for the menu file."""
    work = tempfile.mkdtemp(prefix="kobri-screenshot-")
    try:
        shutil.copy(menu, os.path.join(work, "KOBRI.DAT"))
        command = "cd %s && exec %s %s" % (shlex.quote(work), shlex.quote(kobri), shlex.quote(switch))
        with Pane(command, term="xterm-256color") as pane:
            pane.wait_for(PROMPT_1)
            # The screen may reach the terminal in more than one write: it
            # is taken once two looks a moment apart agree.
            seen = None
            for _ in range(50):
                now = (pane.screen_escapes(), pane.cursor())
                if now == seen:
                    return pane.cells(), now[1]
                seen = now
                time.sleep(0.1)
            sys.exit("make_screenshot.py: the screen did not settle within 5 s")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kobri", required=True, help="the kobri program to run")
    parser.add_argument("--menu", required=True, help="the menu file to show")
    parser.add_argument("--out", required=True, help="the SVG file to write")
    parser.add_argument("--switch", default="/DOSV", help="the machine switch (default /DOSV)")
    parser.add_argument("--theme", default="dark", choices=sorted(THEMES),
                        help="the terminal's own colours: dark (default) or light")
    options = parser.parse_args()
    global DEFAULT_FG, DEFAULT_BG
    DEFAULT_FG, DEFAULT_BG = THEMES[options.theme]
    cells, cursor = capture(os.path.abspath(options.kobri), options.menu, options.switch)
    os.makedirs(os.path.dirname(os.path.abspath(options.out)), exist_ok=True)
    with open(options.out, "w", encoding="utf-8") as f:
        f.write(svg_of(cells, cursor))


if __name__ == "__main__":
    main()
