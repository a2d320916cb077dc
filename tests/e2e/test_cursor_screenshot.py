"""The cursor on a light theme in a real terminal: urxvt under a virtual X
server (Xvfb), white background and black text, no cursor colour of its
own, so that it draws the cursor in the theme's black. kobri sets the
cursor to the machine's white: in a screenshot of the window (xwd), the
cell under the cursor at the menu's prompt holds lit pixels where its
blank neighbours hold none. Skipped, with the reason, where Xvfb, urxvt,
xwd or xwininfo is missing."""

import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Pane, WorkDir, args, case, check, kobri_command, main, skip  # noqa: E402

PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
MENU = "TITLE:WT:One\necho 1\nTITLE:WT:Two\necho 2"
WAIT = 20.0
TITLE = "kobri-cursor-shot"


def xwd_image(path):
    """(width, height, pixel(x, y) -> (r, g, b)) of a ZPixmap xwd file of
    depth 24 in 32-bit pixels, as Xvfb's windows are."""
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = header[7], header[11], header[12], header[19]
    check(header[2] == 2 and bits_per_pixel == 32, "an xwd image of another form: %r" % (header[:13],))
    pixels = data[header_size + colours * 12:]

    def pixel(x, y):
        i = y * bytes_per_line + x * 4
        value = int.from_bytes(pixels[i:i + 4], "little" if byte_order == 0 else "big")
        return (value >> 16) & 255, (value >> 8) & 255, value & 255
    return width, height, pixel


def lit_pixels(image, column, row):
    """The pixels of the cell (from 1) lighter than mid-grey."""
    width, height, pixel = image
    cell_width, cell_height = width / 80, height / 25
    return sum(1 for y in range(int((row - 1) * cell_height), int(row * cell_height))
               for x in range(int((column - 1) * cell_width), int(column * cell_width))
               if sum(pixel(x, y)) > 384)


def cursor_place(work):
    """Where kobri puts the cursor at the menu, read from tmux's cursor."""
    with Pane(kobri_command(["/DOSV"], work), term="xterm") as pane:
        pane.wait_for(PROMPT_1)
        return pane.cursor()


def start_display():
    """A private Xvfb; (process, display name)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + WAIT
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    check(number.strip().isdigit(), "Xvfb gave no display number")
    return server, ":" + number.strip().decode()


@case
def urxvt_on_a_light_theme_shows_the_cursor():
    missing = [tool for tool in ("Xvfb", "urxvt", "xwd", "xwininfo") if shutil.which(tool) is None]
    if missing:
        skip("no %s to take the screenshot" % ", ".join(missing))
    with WorkDir() as work:
        work.write_menu(MENU)
        row, column = cursor_place(work)
        server, display = start_display()
        env = dict(os.environ, DISPLAY=display)
        inner = "cd %s && %s /DOSV; sleep 60" % (work.dir, args().kobri)
        terminal = subprocess.Popen(["urxvt", "-fn", "xft:DejaVu Sans Mono:pixelsize=12", "-bg", "white",
                                     "-fg", "black", "-b", "0", "+sb", "-geometry", "80x25+0+0",
                                     "-title", TITLE, "-e", "sh", "-c", inner], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + WAIT
            window = None
            shot = work.path("shot.xwd")
            while time.monotonic() < deadline:
                info = subprocess.run(["xwininfo", "-name", TITLE], env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL).stdout.decode()
                for line in info.splitlines():
                    if "Window id:" in line:
                        window = line.split("Window id:")[1].split()[0]
                # A window known but not mapped yet gives xwd nothing to
                # read (BadMatch): looked at again on the next round.
                if window is not None and subprocess.run(["xwd", "-id", window, "-out", shot], env=env,
                                                         stderr=subprocess.DEVNULL).returncode == 0:
                    # The menu drawn: the highlighted entry's cells lit.
                    image = xwd_image(shot)
                    if lit_pixels(image, 21, 3) > 0 and lit_pixels(image, column, row) > 0:
                        break
                time.sleep(0.2)
            check(window is not None, "urxvt showed no window")
            time.sleep(0.5)   # anything still to come, then the picture looked at
            subprocess.run(["xwd", "-id", window, "-out", shot], env=env, check=True)
            image = xwd_image(shot)
            check(image[0] % 80 == 0 and image[1] % 25 == 0,
                  "the window is %d x %d, no grid of 80 x 25 cells" % image[:2])
            under = lit_pixels(image, column, row)
            beside = [lit_pixels(image, column + 2, row), lit_pixels(image, column, row + 2)]
            check(under > 0 and beside == [0, 0],
                  "the cursor at row %d column %d: %d lit pixels under it, %r in blank cells beside it"
                  % (row, column, under, beside))
        finally:
            terminal.kill()
            terminal.wait()
            server.kill()
            server.wait()


if __name__ == "__main__":
    main()
