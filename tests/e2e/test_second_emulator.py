"""KOBRI's screen in a second terminal emulator, pyte (a VT emulator
library), fed from a pseudo-terminal of the test's own, in the ways real
terminals differ from the test terminal:

- a light default background: every cell carries the machine's own
  background and foreground, so no text is drawn in the theme's colours,
  also in GNU screen (fed to pyte), which erases in the theme's background;
- NO_COLOR: no colours at all, the highlight still reverse video;
- characters of ambiguous width shown two columns wide (pyte given such a
  width function): the rest of each row stays in its place;
- a colour, insert mode, a scroll region and origin mode left on by an
  earlier program change nothing of the screen;
- mouse reports and the keypad in application mode, as a terminal left in
  those modes sends them: no report becomes digits, the keypad's digits and
  Enter (and LF) choose as their labels say;
- the mouse in SGR form: a click on an entry highlights it, a click on the
  highlighted entry (the second of a double click) chooses it as Enter
  does, the wheel moves the highlight one entry, a click in the editor puts
  the cursor there; a click outside every entry, a malformed or a cut
  report does nothing, and no report reaches the number field as digits;
  the same on every machine profile; KOBRI_MOUSE=0 turns no reporting on;
- bracketed paste: the pasted text (line ends and control bytes left out)
  stands in the editor's field or the number field, and nothing is chosen
  or run before Enter;
- 80 x 24 with a 40-entry menu: the menu, the number field and the editor
  on row 23 all visible and usable;
- a Shift-JIS and an EUC-JP locale (made with localedef into a private
  directory, so that nothing installed is needed): the screen in that
  encoding, typed text read in it;
- TERM=dumb: pages of plain text, one entry per line;
- the alternate screen (in tmux, which pyte lacks): the terminal's own
  screen comes back after the run;
- tmux and pyte show every cell of the menus and the editor alike.

Debian's python3-pyte is installed for /usr/bin/python3: the script runs
itself again with that interpreter when another one lacks the module.
"""

import errno
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

try:
    import pyte
    import pyte.screens
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fcntl  # noqa: E402
import struct  # noqa: E402
import termios  # noqa: E402

import signal  # noqa: E402

from harness import Pane, WorkDir, args, case, check, kobri_command, main, wait_exit, wait_for_file  # noqa: E402

WAIT = 60.0
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
NARROW_WIDTH = pyte.screens.wcwidth


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def ambiguous_wide(char):
    """A terminal set to show East Asian Ambiguous characters two wide."""
    if unicodedata.east_asian_width(char) == "A":
        return 2
    return NARROW_WIDTH(char)


class Emulator:
    """kobri on a pseudo-terminal of columns x rows, its output fed to a
    pyte screen of that size in the encoding given."""

    def __init__(self, work, switch="/DOSV", columns=80, rows=25, env=None, encoding="utf-8",
                 width=None, left_by_earlier=""):
        """left_by_earlier: what an earlier program wrote to the terminal,
        fed to the emulator before kobri's bytes."""
        self.master, slave = pty.openpty()
        set_size(slave, columns, rows)
        environment = dict(os.environ, TERM="xterm", LANG="C.UTF-8")
        for name in ("LC_ALL", "LC_CTYPE", "NO_COLOR"):
            environment.pop(name, None)
        environment.update(env or {})
        self.child = subprocess.Popen([args().kobri, switch], cwd=work.dir, stdin=slave, stdout=slave,
                                      stderr=subprocess.DEVNULL, env=environment, start_new_session=True)
        os.close(slave)
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.Stream(self.screen)
        self.stream.feed(left_by_earlier)
        self.encoding = encoding
        self.seen = b""
        self.fed = 0
        # The emulator's width function, for what it draws and shows.
        pyte.screens.wcwidth = width or NARROW_WIDTH

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError as error:
            check(error.errno == errno.EIO, "reading the terminal: %s" % error)
            return None
        if not data:
            return None
        self.seen += data
        return True

    def _feed(self):
        # Whole characters only: a multi-byte one may be cut by a read.
        text = self.seen[self.fed:]
        for cut in range(len(text), max(len(text) - 4, -1), -1):
            try:
                decoded = text[:cut].decode(self.encoding)
            except UnicodeDecodeError:
                continue
            self.stream.feed(decoded)
            self.fed += cut
            return

    def lines(self):
        """The screen's rows as text, a wide character's right half left
        out (pyte's own display insists that one follows every wide one)."""
        return ["".join(self.screen.buffer[y][x].data for x in range(self.screen.columns))
                for y in range(self.screen.lines)]

    def wait_for(self, text, what=None):
        """Reads until the screen holds text; returns the screen's lines."""
        deadline = time.monotonic() + WAIT
        while True:
            self._feed()
            if any(text in line for line in self.lines()):
                # Settled: nothing more comes within a moment.
                while self._read(0.15):
                    self._feed()
                return self.lines()
            left = deadline - time.monotonic()
            check(left > 0, "no %r on the screen%s:\n%s" % (text, " (%s)" % what if what else "",
                                                               "\n".join(self.lines())))
            if self._read(left) is None:
                self._feed()
                check(any(text in line for line in self.lines()),
                      "kobri ended before %r:\n%s" % (text, "\n".join(self.lines())))

    def type(self, data):
        os.write(self.master, data)

    def finish(self):
        status = self.child.wait(timeout=WAIT)
        while self._read(0.2):
            pass
        self._feed()
        return status

    def cell(self, row, column):
        """The pyte character of a cell, 1-based."""
        return self.screen.buffer[row - 1][column - 1]

    def find(self, text):
        for r in range(1, self.screen.lines + 1):
            for c in range(1, self.screen.columns + 1):
                cells = [self.cell(r, k).data for k in range(c, self.screen.columns + 1)]
                if cells[0] and "".join(cells).startswith(text):
                    return r, c
        return None

    def close(self):
        pyte.screens.wcwidth = NARROW_WIDTH
        if self.child.poll() is None:
            self.child.kill()
            self.child.wait()
        os.close(self.master)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def menu_of(count, title=lambda n: "Entry %d" % n, parameter=False):
    lines = ["MAINTITLE:CN:Second emulator"]
    for n in range(1, count + 1):
        lines += ["TITLE:%s:%s" % ("WT" if n % 2 else "CN", title(n)), "echo %d" % n]
        if parameter:
            lines.append("&echo param %d" % n)
    return "\n".join(lines)


def text_cells(emulator, row):
    """(column, cell) of every cell of row that holds a character."""
    return [(c, emulator.cell(row, c)) for c in range(1, emulator.screen.columns + 1)
            if emulator.cell(row, c).data.strip()]


@case
def a_light_theme_shows_the_machines_white_on_black():
    with WorkDir() as work:
        work.write_menu(menu_of(3))
        with Emulator(work) as em:
            em.wait_for(PROMPT_1)
            # Every character on the screen, and every blank the program
            # wrote, is in a colour of the machine's: none takes the
            # terminal's own (dark on a light theme).
            for row in range(1, 26):
                for column, cell in text_cells(em, row):
                    check(cell.fg != "default" and cell.bg != "default",
                          "row %d column %d %r in the theme's colours (%s on %s)"
                          % (row, column, cell.data, cell.fg, cell.bg))
            row, column = em.find("Entry 1")
            cell = em.cell(row, column)
            check(cell.reverse and (cell.fg, cell.bg) != ("default", "default"),
                  "the highlight is not reverse in the machine's colours: %s" % (cell,))
            row, column = em.find("Entry 3")
            cell = em.cell(row, column)
            check((cell.fg, cell.bg, cell.reverse) == ("white", "black", False),
                  "a WT entry is %s on %s, not white on black" % (cell.fg, cell.bg))
            em.type(b"\x1b")
            check(em.finish() == 99, "ESC did not quit")


@case
def the_cursor_shows_on_a_light_theme():
    # A terminal that draws its cursor in the theme's foreground (urxvt,
    # mlterm: black on a light theme) would show none on the machine's
    # black: the cursor colour is set to the machine's white before the
    # first screen and the terminal's own put back at the end. Under the
    # cursor, at the number field and in the editor, stands the machine's
    # black, so that the white cursor shows there. Without colours the theme's
    # cursor is on the theme's cells, and the Linux console takes no such
    # sequence: nothing is set.
    set_colour, own_colour = b"\x1b]12;#ffffff\x07", b"\x1b]112\x07"
    with WorkDir() as work:
        work.write_menu("TITLE:WT:Edit\n&echo abc\nTITLE:WT:Two\necho 2")
        with Emulator(work) as em:
            em.wait_for(PROMPT_1)
            check(set_colour in em.seen[:em.seen.find(b"\x1b[2J")], "no cursor colour before the first screen")
            for keys, what in ((b"2", "the number field"), (b"\r", "the editor")):
                if what == "the editor":
                    em.type(b"\x1b")   # the number field closed: the menu again
                    em.wait_for(PROMPT_1)
                em.type(keys)
                em.wait_for("echo abc" if what == "the editor" else "2", what)
                while em._read(0.3):
                    em._feed()
                cell = em.cell(em.screen.cursor.y + 1, em.screen.cursor.x + 1)
                check(cell.bg == "black" and not cell.reverse,
                      "under the cursor in %s: %s, not the machine's black" % (what, (cell,)))
            em.type(b"\x1b")
            em.wait_for(PROMPT_1)
            em.type(b"\x1b")
            check(em.finish() == 99, "ESC did not quit")
            check(em.seen.rfind(own_colour) > em.seen.rfind(set_colour), "the cursor colour not put back")
    for env, what in (({"NO_COLOR": "1"}, "NO_COLOR"), ({"TERM": "linux"}, "the Linux console")):
        with WorkDir() as work:
            work.write_menu(menu_of(3))
            with Emulator(work, env=env) as em:
                em.wait_for(PROMPT_1)
                em.type(b"\x1b")
                check(em.finish() == 99, "%s: ESC did not quit" % what)
                check(b"\x1b]12;" not in em.seen and b"\x1b]112" not in em.seen,
                      "%s: the cursor colour was set" % what)


@case
def gnu_screen_without_background_erase_shows_no_cell_in_the_themes_colours():
    # GNU screen erases in the outer terminal's own background (bce off, its
    # default): the erased cells must be written in the machine's black too.
    with WorkDir() as work:
        work.write_menu(menu_of(3))
        sockets = work.path("screens")
        os.mkdir(sockets, 0o700)
        rc = work.path("screenrc")
        with open(rc, "w") as f:
            f.write("startup_message off\ndefbce off\nhardstatus off\ndefutf8 on\n")
        master, slave = pty.openpty()
        set_size(slave, 80, 25)
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", SCREENDIR=sockets)
        env.pop("LC_ALL", None)
        env.pop("STY", None)
        child = subprocess.Popen(["screen", "-q", "-c", rc, args().kobri, "/DOSV"], cwd=work.dir,
                                 stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        screen = pyte.Screen(80, 25)
        stream = pyte.ByteStream(screen)
        try:
            deadline = time.monotonic() + WAIT
            while not any("Entry 3" in line for line in screen.display) and time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.2)
                if ready:
                    stream.feed(os.read(master, 65536))
            # Whatever else comes within a moment.
            while select.select([master], [], [], 0.3)[0]:
                stream.feed(os.read(master, 65536))
            check(any("Entry 3" in line for line in screen.display), "no menu in screen:\n%s"
                  % "\n".join(screen.display))
            default = [(y + 1, x + 1) for y in range(25) for x in range(80) if screen.buffer[y][x].bg == "default"]
            check(not default, "%d cells in the theme's background, the first at %s" % (len(default), default[:1]))
            os.write(master, b"\x1b")   # kobri quits, and screen with it
            child.wait(timeout=WAIT)
        finally:
            if child.poll() is None:
                subprocess.run(["screen", "-X", "quit"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=10)
                child.kill()
                child.wait()
            os.close(master)


@case
def no_color_leaves_the_colours_out_and_keeps_the_highlight():
    with WorkDir() as work:
        work.write_menu(menu_of(3))
        for switch in ("/DOSV", "/PC98", "/FMT"):
            with Emulator(work, switch, env={"NO_COLOR": "1"}) as em:
                em.wait_for(PROMPT_1)
                for row in range(1, 26):
                    for column, cell in text_cells(em, row):
                        check(cell.fg == "default" and cell.bg == "default",
                              "%s: row %d column %d %r coloured (%s on %s)"
                              % (switch, row, column, cell.data, cell.fg, cell.bg))
                row, column = em.find("Entry 1")
                check(em.cell(row, column).reverse, "%s: the highlight is not reverse video" % switch)
                row, column = em.find("Entry 2")
                check(not em.cell(row, column).reverse, "%s: entry 2 reversed" % switch)
                em.type(b"\x1b")
                check(em.finish() == 99, "%s: ESC did not quit" % switch)


def settled_tmux_cells(pane):
    """The pane's cells once two looks a moment apart agree."""
    seen = None
    for _ in range(50):
        now = pane.cells()
        if seen is not None and all(seen.row(r) == now.row(r) for r in range(1, 26)):
            return now
        seen = now
        time.sleep(0.1)
    return seen


@case
def modes_left_on_by_an_earlier_program_change_nothing():
    # A red background, insert mode, a scroll region and origin mode left set.
    with WorkDir() as work:
        work.write_menu(menu_of(3))
        with Emulator(work, left_by_earlier="\x1b[41m\x1b[4h\x1b[5;10r\x1b[?6h") as em:
            em.wait_for(PROMPT_1)
            red = [(y + 1, x + 1) for y in range(25) for x in range(80) if em.cell(y + 1, x + 1).bg == "red"]
            check(not red, "%d cells in the colour left on, the first at %s" % (len(red), red[:1]))
            check(em.find("KOBRI") == (1, 2), "the header not on row 1: %s\n%s" % (em.find("KOBRI"),
                                                                                "\n".join(em.lines())))
            for n in (1, 2, 3):
                check(em.find("Entry %d" % n) == (n + 2, 20), "entry %d at %s" % (n, em.find("Entry %d" % n)))
            em.type(b"\x1b")
            check(em.finish() == 99, "ESC did not quit")
        # pyte clears in its default colours whatever is set; tmux, as xterm,
        # in the colour in force: the first clear must not be made in red.
        command = kobri_command(["/DOSV"], work, before="printf '\\033[41m';", stderr="kobri.err")
        with Pane(command) as pane:
            pane.wait_for(PROMPT_1)
            cells = settled_tmux_cells(pane)
            red = [(r, c) for r in range(1, 26) for c in range(1, 81) if "bg=41" in cells.attrs(r, c)]
            check(not red, "tmux: %d cells in the colour left on, the first at %s" % (len(red), red[:1]))


@case
def ambiguous_width_two_columns_wide_keeps_every_row_in_place():
    # Titles full of ambiguous characters in both columns of a 40-entry menu.
    signs = "○※→①─│αЖ"
    with WorkDir() as work:
        work.write_menu(menu_of(40, title=lambda n: "%s%02d%s" % (signs, n, signs)))
        for width in (None, ambiguous_wide):
            with Emulator(work, width=width) as em:
                em.wait_for(PROMPT_1)
                for n in range(1, 41):
                    row, column = (n + 2, 1) if n <= 20 else (n - 18, 41)
                    # Two cells per character of the title on the machine,
                    # whatever width the terminal gives each: the number
                    # stands at its place, and so does the sign after it.
                    number_at = column + 2 * len(signs)
                    got = em.cell(row, number_at).data + em.cell(row, number_at + 1).data
                    check(got == "%02d" % n, "%s: entry %d: %r at row %d column %d, not its number:\n%s"
                          % (width and "wide" or "narrow", n, got, row, number_at, em.lines()[row - 1]))
                    check(em.cell(row, column).data == signs[0],
                          "entry %d does not start at column %d" % (n, column))
                em.type(b"\x1b")
                check(em.finish() == 99, "ESC did not quit")


@case
def mouse_reports_and_the_keypad_in_application_mode():
    table = (
        # (what the terminal sends, the exit status)
        # A click at column 18, row 18 is ESC [ M SP 2 2: never the digits 22.
        # The SGR click on row 5 (entry 3) highlights it, as the mouse does:
        # Enter then chooses entry 3, and no digit of either report was typed.
        (b"\x1b[M 22" b"\x1b[<0;5;5M\x1b[<0;5;5m" b"\r", 3),
        (b"\x1b[M 11" b"2\r", 2),                                 # no digits from the click
        (b"\x1bOr\x1bOM", 2),                                       # keypad 2, keypad Enter
        (b"\x1bOq\x1bOp\n", 10),                                    # keypad 1 0, LF (tmux's keypad Enter)
        (b"2\n", 2),
    )
    for keys, status in table:
        with WorkDir() as work:
            work.write_menu(menu_of(12))
            with Emulator(work) as em:
                em.wait_for(PROMPT_1)
                start = em.seen[:120]
                em.type(keys)
                got = em.finish()
            check(got == status, "%r: status %d, not %d" % (keys, got, status))
            for mode in (b"\x1b[?1000l", b"\x1b[?1002l", b"\x1b[?1003l", b"\x1b[?1006l", b"\x1b[?1015l",
                         b"\x1b[?1l", b"\x1b>"):
                check(mode in start, "%r not sent before the first screen: %r" % (mode, start))


@case
def eighty_by_twenty_four_shows_the_menu_the_field_and_the_editor():
    with WorkDir() as work:
        work.write_menu(menu_of(40, parameter=True))
        with Emulator(work, "/DOSV", rows=24) as em:
            lines = em.wait_for(PROMPT_1)
            check(not any("needs a terminal" in line for line in lines), "the notice instead of the menu")
            check(em.find("Second emulator") is not None, "the header is not visible")
            for n in (1, 20, 21, 40):
                check(em.find("Entry %d" % n) is not None, "entry %d not visible:\n%s" % (n, "\n".join(lines)))
            em.type(b"40")
            em.wait_for("40", "the number field")
            em.type(b"\r")
            lines = em.wait_for("echo param 40", "the editor")
            row = em.find("echo param 40")[0]
            check(row <= 24, "the editor's line on row %d" % row)
            cursor_row = em.screen.cursor.y + 1
            check(cursor_row == row, "the cursor on row %d, the editor's line on %d" % (cursor_row, row))
            em.type(b" x\r")
            status = em.finish()
        check(status == 40, "status %d, not 40" % status)
        check(b"\r\necho param 40 " in work.menu_bat() and b" x\r\n" in work.menu_bat(),
              "MENU.BAT is %r" % work.menu_bat())


def private_locale(directory, name, charmap):
    """The locale ja_JP in charmap, made into directory (localedef warns
    that Shift-JIS is not ASCII-compatible and exits 1 all the same)."""
    done = subprocess.run(["localedef", "-c", "-f", charmap, "-i", "ja_JP", os.path.join(directory, name)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(os.path.isdir(os.path.join(directory, name)),
          "localedef %s: %s" % (charmap, done.stdout.decode(errors="replace")))


@case
def a_shift_jis_and_an_euc_jp_locale_get_their_own_encoding():
    locales = tempfile.mkdtemp(prefix="kobri-locales-")
    try:
        for name, charmap, codec in (("ja_JP.SJIS", "SHIFT_JIS", "cp932"), ("ja_JP.eucJP", "EUC-JP", "euc_jp")):
            private_locale(locales, name, charmap)
            with WorkDir() as work:
                work.write_menu(menu_of(2, parameter=True) + "\nTITLE:WT:漢字の項目\necho 3\n&echo ")
                env = {"LOCPATH": locales, "LC_ALL": name}
                with Emulator(work, env=env, encoding=codec) as em:
                    em.wait_for(PROMPT_1, name)
                    check("漢字の項目" in "\n".join(em.lines()), "%s: the title not shown" % name)
                    check("カーソル".encode("utf-8") not in em.seen, "%s: UTF-8 on the terminal" % name)
                    em.type(b"3\r")
                    em.wait_for("echo", "%s: the editor" % name)
                    em.type("ｶﾅ".encode(codec) + b"\r")
                    status = em.finish()
                check(status == 3, "%s: status %d" % (name, status))
                check(b"echo \xb6\xc5\r\n" in work.menu_bat(),
                      "%s: typed text not read in the locale's encoding: %r" % (name, work.menu_bat()))
    finally:
        shutil.rmtree(locales, ignore_errors=True)


KEYS_DOWN = b"\x1b[B"


@case
def a_dumb_terminal_gets_the_menu_as_pages_of_text():
    with WorkDir() as work:
        work.write_menu(menu_of(3))
        for switch in ("/PC98", "/FMT"):
            with Emulator(work, switch, env={"TERM": "dumb"}) as em:
                em.wait_for(PROMPT_1)
                seen = em.seen
                check(b"\x1b" not in seen, "%s: escape bytes on a dumb terminal: %r" % (switch, seen[:80]))
                page = [line.rstrip("\r") for line in seen.decode("utf-8").split("\r\n")]
                titles = [n for n, line in enumerate(page) if "Entry" in line and "ESC/99" not in line]
                check(len(titles) == 3, "%s: the entries not one a line: %r" % (switch, page[:8]))
                check(len(page) >= 25, "%s: a page of %d lines" % (switch, len(page)))
                marked = [line.strip() for line in page if line.lstrip().startswith(">")]
                check(marked == [">Entry 1"], "%s: the highlight not marked: %r" % (switch, marked))
                check(any(line.endswith("  > Entry 1") and "ESC/99" in line for line in page),
                      "%s: the prompt does not name the entry: %r" % (switch, page[:8]))
                # Down: the next page marks the next entry, and its prompt names it.
                em.seen = b""
                em.type(KEYS_DOWN)
                deadline = time.monotonic() + WAIT
                while b"> Entry 2" not in em.seen and time.monotonic() < deadline:
                    em._read(0.2)
                page = [line.rstrip("\r") for line in em.seen.decode("utf-8").split("\r\n")]
                marked = [line.strip() for line in page if line.lstrip().startswith(">")]
                check(marked == [">Entry 2"], "%s: after Down: %r" % (switch, page[:8]))
                em.type(b"\r")
                check(em.finish() == 2, "%s: Enter on the marked entry did not choose 2" % switch)


@case
def a_dumb_terminal_explains_error_10_after_the_run():
    with WorkDir() as work:
        work.write_menu(menu_of(1))
        errors = open(work.path("kobri.err"), "wb")
        master, slave = pty.openpty()
        try:
            child = subprocess.Popen([args().kobri, "/DOSV"], cwd=work.dir, stdin=slave, stdout=slave,
                                     stderr=errors, env=dict(os.environ, TERM="dumb"), start_new_session=True)
            os.close(slave)
            status = child.wait(timeout=WAIT)
        finally:
            os.close(master)
            errors.close()
        said = work.read("kobri.err").decode()
        check(status == 99, "status %d" % status)
        check("TERM=dumb" in said and "no escape sequences" in said, "stderr: %r" % said)


PYTE_COLOURS = {"black": "0", "red": "1", "green": "2", "brown": "3", "blue": "4", "magenta": "5",
                "cyan": "6", "white": "7"}


def pyte_cell(cell):
    """A pyte cell as ScreenCells has one: (character, attribute words);
    pyte keeps no blink."""
    words = {name for name in ("bold", "reverse", "underscore") if getattr(cell, name)}
    words = {"underline" if w == "underscore" else w for w in words}
    for side, colour in (("fg", cell.fg), ("bg", cell.bg)):
        if colour in PYTE_COLOURS:
            words.add("%s=%s%s" % (side, "3" if side == "fg" else "4", PYTE_COLOURS[colour]))
    return cell.data, frozenset(words)


@case
def tmux_and_pyte_show_every_cell_alike():
    # The example menu on each group of machines, a 40-entry menu, and the
    # editor open: every cell's character alike in both emulators, and the
    # attributes of every cell that holds a character.
    with open(os.path.join(args().examples, "KOBRI.DAT"), "rb") as f:
        example = f.read()
    screens = (("/DOSV", example, b""), ("/PC98", example, b""), ("/FMT", example, b""),
               ("/FM11", None, b""), ("/DOSV", example, b"2\r"))
    for switch, data, keys in screens:
        with WorkDir() as work:
            if data is None:
                work.write_menu(menu_of(40, parameter=True))
            else:
                work.write("KOBRI.DAT", data)
            with Pane(kobri_command([switch], work, stderr="kobri.err")) as pane, \
                    Emulator(work, switch) as em:
                pane.wait_for(PROMPT_1)
                em.wait_for(PROMPT_1)
                if keys:
                    pane.send_text(keys.decode())
                    em.type(keys)
                    pane.wait_for("パラメータ")
                    em.wait_for("パラメータ")
                tmux = settled_tmux_cells(pane)
                for row in range(1, 26):
                    for column in range(1, 81):
                        ours = (tmux.char(row, column), tmux.attrs(row, column) - {"blink"})
                        theirs = pyte_cell(em.cell(row, column))
                        what = "%s%s: row %d column %d" % (switch, " " + keys.decode().strip() if keys else "",
                                                           row, column)
                        check(ours[0] == theirs[0] or {ours[0], theirs[0]} <= {" ", ""},
                              "%s: tmux %r, pyte %r\n%s\n%s" % (what, ours[0], theirs[0], tmux.row(row),
                                                                em.lines()[row - 1]))
                        if ours[0].strip():
                            check(ours[1] == theirs[1], "%s %r: tmux %s, pyte %s"
                                  % (what, ours[0], sorted(ours[1]), sorted(theirs[1])))


@case
def the_terminals_own_screen_comes_back_after_the_run():
    # (how the run ends, the keys or the signal, whether a menu is there)
    endings = (("Escape", ["Escape"], True), ("Enter", ["Enter"], True), ("99", ["9", "9", "Enter"], True),
               ("SIGTERM", signal.SIGTERM, True), ("a crash signal", signal.SIGSEGV, True),
               ("error 1: no menu file", None, False))
    for name, how, menu in endings:
        with WorkDir() as work:
            if menu:
                work.write_menu(menu_of(3))
            # Standard error to a file: a sanitizer's report of the crash
            # signal stays off the screen.
            command = kobri_command(["/DOSV"], work, before="echo BEFORE-KOBRI;", stderr="kobri.err")
            with Pane(command, alternate=True) as pane:
                if menu:
                    pane.wait_for(PROMPT_1)
                if how is None:
                    pass   # the error ends the run at once
                elif isinstance(how, list):
                    pane.send_keys(*how)
                else:
                    # SIGSEGV sent from outside: the handler puts the terminal back.
                    os.kill(int(wait_for_file(work, "kobri.pid")), how)
                wait_exit(work)
                screen = pane.wait_until(lambda text: "KOBRI Ver" not in text and "ｴﾗｰ" not in text,
                                         "%s: the menu gone" % name)
            check("BEFORE-KOBRI" in screen, "%s: the screen before the run is gone:\n%s" % (name, screen))



PASTE_START = b"\x1b[200~"
PASTE_END = b"\x1b[201~"
MOUSE_ON = b"\x1b[?1000h\x1b[?1006h"


def click(column, row):
    """A press and release of the left button at column, row (from 1)."""
    return b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (column, row, column, row)


def wheel(up):
    return b"\x1b[<%d;30;10M" % (64 if up else 65)


# A menu of twelve entries in one column: entry n on row n + 2, its text
# from column 20.
def row_of(entry):
    return entry + 2


PROMPT_2 = "番号で選択"   # the number field's prompt


def look(em, entry):
    """The colours and attributes of the first cell of an entry's text."""
    cell = em.cell(row_of(entry), 21)
    return (cell.fg, cell.bg, cell.reverse, cell.bold)


def settle(em):
    """Reads what kobri writes until it is quiet for a moment."""
    while em._read(0.3):
        pass
    em._feed()


@case
def clicks_and_the_wheel_at_the_menu():
    # (what the terminal sends, then Enter or not, the exit status)
    table = (
        ("a click on entry 7, then Enter", click(25, row_of(7)) + b"\r", 7),
        ("a click on entry 7, then a second one", click(25, row_of(7)) + click(60, row_of(7)), 7),
        ("a double click on entry 4", click(22, row_of(4)) + click(22, row_of(4)), 4),
        ("wheel down twice, Enter", wheel(False) + wheel(False) + b"\r", 3),
        ("wheel down, up, up: never past the first", wheel(False) + wheel(True) + wheel(True) + b"\r", 1),
        ("a click outside every entry", click(25, 1) + click(25, 24) + b"\r", 1),
        ("malformed reports", b"\x1b[<0;25M\x1b[<0;25;9;1M\x1b[<0;25;99999M\r", 1),
        ("a report cut by a control byte", b"\x1b[<0;25;9\r", 1),
        ("a right click", b"\x1b[<2;25;9M\x1b[<2;25;9m\r", 1),
        ("a click in the number field adds no digit", b"1" + click(25, row_of(7)) + b"\r", 1),
        ("a click on entry 12 of the number field's 12", b"12" + click(25, row_of(3)) + b"\r", 12),
    )
    for what, keys, status in table:
        with WorkDir() as work:
            work.write_menu(menu_of(12))
            with Emulator(work) as em:
                em.wait_for(PROMPT_1)
                check(MOUSE_ON in em.seen, "%s: the mouse's reports were not turned on" % what)
                em.type(keys)
                got = em.finish()
            check(got == status, "%s: status %d, not %d" % (what, got, status))


@case
def a_click_highlights_on_every_machine():
    for switch in ("/FM11", "/FM16", "/FMR", "/FMT", "/PC98", "/DOSV"):
        with WorkDir() as work:
            work.write_menu(menu_of(12))
            with Emulator(work, switch) as em:
                em.wait_for(PROMPT_1)
                first, fifth = look(em, 1), look(em, 5)
                check(first != fifth, "%s: entry 1 not highlighted at the start" % switch)
                em.type(click(30, row_of(5)))
                settle(em)
                check(look(em, 5) == first and look(em, 1) == fifth,
                      "%s: entry 5 not highlighted after the click:\n%s" % (switch, "\n".join(em.lines())))
                check(em.child.poll() is None, "%s: the first click chose" % switch)
                em.type(click(30, row_of(5)))
                got = em.finish()
            check(got == 5, "%s: status %d after the second click, not 5" % (switch, got))


@case
def a_click_on_a_terminal_of_24_rows_counts_the_rows_shown():
    # 80 x 24 with the editor open on a menu of 40 entries shows the
    # machine's rows 2 to 25: a click on the field's row as the terminal
    # shows it is a click on the field.
    with WorkDir() as work:
        work.write_menu(menu_of(40, parameter=True))
        with Emulator(work, rows=24) as em:
            em.wait_for(PROMPT_1)
            em.type(b"\r")
            em.wait_for("echo param 1")
            row, column = em.find("echo param 1")
            check(row == 24, "the editor's field on the terminal's row %d, not 24" % row)
            em.type(click(column + 5, row) + b"X")
            em.wait_for("echo Xaram 1")
            em.type(b"\r")
            got = em.finish()
        check(got == 1, "status %d, not 1" % got)
        check(b"\r\necho Xaram 1\r\n" in work.menu_bat(), "MENU.BAT is %r" % work.menu_bat())


@case
def a_click_in_the_editor_places_the_cursor():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:Edit\n&echo abcdef")
        with Emulator(work) as em:
            em.wait_for(PROMPT_1)
            em.type(b"\r")
            em.wait_for("echo abcdef")
            row, column = em.find("echo abcdef")
            # On the 'c' (column + 7), then X over it; a click outside the
            # field and a wheel step change nothing.
            em.type(click(column + 7, row) + click(column + 3, row - 3) + wheel(True) + b"X")
            em.wait_for("echo abXdef")
            check(em.screen.cursor.x + 1 == column + 8, "the cursor at column %d, not %d"
                  % (em.screen.cursor.x + 1, column + 8))
            em.type(b"\r")
            got = em.finish()
        check(got == 1, "status %d, not 1" % got)
        check(b"\r\necho abXdef\r\n" in work.menu_bat(), "MENU.BAT is %r" % work.menu_bat())


@case
def kobri_mouse_0_turns_no_reporting_on():
    with WorkDir() as work:
        work.write_menu(menu_of(12))
        with Emulator(work, env={"KOBRI_MOUSE": "0"}) as em:
            em.wait_for(PROMPT_1)
            em.type(click(25, row_of(7)) + b"\r")
            got = em.finish()
            seen = em.seen
        check(got == 1, "status %d, not 1: a report acted with the mouse off" % got)
        for mode in (b"\x1b[?1000h", b"\x1b[?1002h", b"\x1b[?1003h", b"\x1b[?1006h"):
            check(mode not in seen, "%r sent with KOBRI_MOUSE=0" % mode)
        check(b"\x1b[?2004h" in seen and seen.rfind(b"\x1b[?2004l") > seen.rfind(b"\x1b[?2004h"),
              "bracketed paste not turned on and off again")


@case
def a_paste_in_the_editor_is_text_and_runs_nothing():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:Edit\n&echo")
        with Emulator(work) as em:
            em.wait_for(PROMPT_1)
            em.type(b"\r")
            em.wait_for("echo")
            em.type(PASTE_START + b"ls ; rm x\r\nmore" + PASTE_END)
            em.wait_for("echo ls ; rm xmore")
            time.sleep(0.3)
            check(em.child.poll() is None, "kobri ended on the pasted line end")
            check(work.menu_bat() is None, "MENU.BAT written before Enter")
            em.type(b"\r")
            got = em.finish()
        check(got == 1, "status %d, not 1" % got)
        check(b"\r\necho ls ; rm xmore\r\n" in work.menu_bat(), "MENU.BAT is %r" % work.menu_bat())


@case
def a_paste_in_the_number_field_chooses_nothing_before_enter():
    with WorkDir() as work:
        work.write_menu(menu_of(12))
        with Emulator(work) as em:
            em.wait_for(PROMPT_1)
            em.type(PASTE_START + b"7\r\n" + PASTE_END)
            em.wait_for(PROMPT_2, "the number field")
            time.sleep(0.3)
            settle(em)
            check(em.child.poll() is None, "the pasted line end chose")
            check(work.menu_bat() is None, "MENU.BAT written before Enter")
            em.type(b"\r")
            got = em.finish()
        check(got == 7, "status %d, not 7" % got)


if __name__ == "__main__":
    main()
