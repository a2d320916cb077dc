"""KOBRI and the terminal it draws on, seen in the raw bytes that reach it:
kobri runs on a pseudo-terminal of the test's own (Python's pty module) and
the test reads the master side.

- Escape sequences in a menu file (an OSC title, an OSC 52 clipboard, DCS,
  the alternate screen, mouse tracking, queries) are shown as text and never
  reach the terminal; every sequence that does reach it is one the
  machine's console knows (or the host's own cursor shape and visibility);
  a query's answer cannot come back as typed keys.
- A terminal smaller than 80 x 25 shows a notice naming both sizes instead
  of the menu; once it is large enough (SIGWINCH) the whole menu appears;
  ESC quits meanwhile through the exit path.
- A resize and a typed Ctrl-L paint the whole screen again; Ctrl-L is no key.
"""

import errno
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Pane, WorkDir, args, case, check, kobri_command, main, wait_exit

WAIT = 60.0
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)".encode()
QUIT_FORM = b"KOBRI /DOSV\r\necho off\r\ncls\r\n"
REPAINT = b"\x1b[0;37;40m\x1b[2J"
# What the host sends before anything of the program's (the alternate screen,
# every mouse report off, normal cursor keys and keypad, no scroll region,
# origin or insert mode, bracketed paste and the SGR mouse on, the cursor in
# the machine's white, white on black) and at the end (paste and mouse off,
# the terminal's own cursor colour and screen back).
HOST_START = (b"\x1b[?1049h\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l"
              b"\x1b[?1l\x1b>\x1b[r\x1b[?6l\x1b[4l\x1b[?2004h\x1b[?1000h\x1b[?1006h\x1b]12;#ffffff\x07"
              b"\x1b[0;37;40m")
HOST_END = b"\x1b[?2004l\x1b[?1000l\x1b[?1006l\x1b]112\x07\x1b[?1049l"

# The sequences a menu file must not get through to the terminal, each with
# the text it is shown as.
FOREIGN = (
    (b"\x1b]0;pwned\x07", b"^[]0;pwned\x07"),
    (b"\x1b]52;c;cHduZWQ=\x07", b"^[]52;c;cHduZWQ=\x07"),
    (b"\x1bP$qm\x1b\\", b"^[P$qm^[\\"),
    (b"\x1b[?1049h", b"^[[?1049h"),
    (b"\x1b[?1000h", b"^[[?1000h"),
    (b"\x1b[6n", b"^[[6n"),
    (b"\x1b[>q", b"^[[>q"),
)

# What may reach the terminal: CSI with numbers in semicolons ending in H,
# J, K or m, and the host's own cursor shape and visibility.
ALLOWED = re.compile(rb"\x1b\[(?:[0-9;]*[HJKm]|\?25[hl]|[024] q)")
SGR_PARAMETERS = {0, 1, 4, 5, 7, 8} | set(range(30, 38)) | set(range(40, 48))


def foreign_menu():
    """A menu whose main title and entry titles hold the foreign sequences."""
    lines = [b"MAINTITLE:WT:Main" + FOREIGN[0][0]]
    for n, (sequence, _) in enumerate(FOREIGN, 1):
        lines += [b"TITLE:WT:T%d" % n + sequence, b"echo %d" % n]
    return b"".join(line + b"\r\n" for line in lines)


def disallowed(output):
    """The first escape sequence or control byte in output that must not
    reach the terminal, or None."""
    at = 0
    while at < len(output):
        b = output[at]
        if b == 0x1B:
            m = ALLOWED.match(output, at)
            if not m:
                return output[at:at + 12]
            text = m.group(0)
            if text.endswith(b"m"):
                values = [int(v) if v else 0 for v in text[2:-1].split(b";")]
                if not set(values) <= SGR_PARAMETERS:
                    return text
            at = m.end()
            continue
        if (b < 0x20 and b not in (0x0D, 0x0A, 0x08, 0x07)) or b == 0x7F:
            return output[at:at + 1]
        at += 1
    return None


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class Terminal:
    """kobri on a pseudo-terminal of columns x rows; .seen holds every byte
    that reached it."""

    def __init__(self, work, switch="/DOSV", columns=80, rows=25):
        self.master, slave = pty.openpty()
        set_size(slave, columns, rows)
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8")
        self.errors = open(work.path("kobri.err"), "wb")
        self.child = subprocess.Popen([args().kobri, switch], cwd=work.dir, stdin=slave, stdout=slave,
                                      stderr=self.errors, env=env, start_new_session=True)
        os.close(slave)
        self.seen = b""

    def read_until(self, marker, after=0):
        """Reads until marker stands in what came after offset `after`."""
        deadline = time.monotonic() + WAIT
        while marker not in self.seen[after:]:
            left = deadline - time.monotonic()
            check(left > 0, "no %r from kobri; got %r" % (marker, self.seen[-300:]))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.seen += os.read(self.master, 65536)
                except OSError as error:
                    check(error.errno == errno.EIO, "reading the terminal: %s" % error)
                    check(False, "kobri closed the terminal before %r" % marker)
        return self.seen

    def resize(self, columns, rows):
        set_size(self.master, columns, rows)
        # kobri has no controlling terminal here: the signal comes from us.
        os.kill(self.child.pid, signal.SIGWINCH)

    def type(self, data):
        os.write(self.master, data)

    def finish(self):
        """The exit status; reads what is left until the terminal closes."""
        status = self.child.wait(timeout=WAIT)
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if not ready:
                break
            try:
                data = os.read(self.master, 65536)
            except OSError:
                break
            if not data:
                break
            self.seen += data
        return status

    def close(self):
        if self.child.poll() is None:
            self.child.kill()
            self.child.wait()
        os.close(self.master)
        self.errors.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


@case
def foreign_sequences_in_the_menu_file_are_shown_not_obeyed():
    for switch in ("/DOSV", "/PC98", "/FMT"):
        with WorkDir() as work:
            work.write("KOBRI.DAT", foreign_menu())
            with Terminal(work, switch) as terminal:
                terminal.read_until(PROMPT_1)
                terminal.type(b"\x1b")
                status = terminal.finish()
                seen = terminal.seen
            check(status == 99, "%s: exit status %d" % (switch, status))
            check(seen.startswith(HOST_START) and seen.endswith(HOST_END),
                  "%s: not the host's start and end: %r ... %r" % (switch, seen[:80], seen[-20:]))
            seen = seen[len(HOST_START):-len(HOST_END)]
            for sequence, shown in FOREIGN:
                check(sequence not in seen, "%s: %r reached the terminal" % (switch, sequence))
                check(shown in seen, "%s: %r not shown as %r" % (switch, sequence, shown))
            bad = disallowed(seen)
            check(bad is None, "%s: %r reached the terminal" % (switch, bad))
            check(not work.read("kobri.err"), "%s: standard error: %r" % (switch, work.read("kobri.err")))


@case
def a_query_in_a_title_brings_no_answer_as_keys():
    # tmux answers the queries that reach it; none may, so Enter chooses
    # entry 1 with nothing typed before it.
    with WorkDir() as work:
        work.write("KOBRI.DAT", foreign_menu())
        with Pane(kobri_command(["/DOSV"], work), term="xterm") as pane:
            pane.wait_for("^[[6n")
            pane.send_keys("Enter")
            status = wait_exit(work)
        check(status == 1, "exit status %d, not 1: the keys were not Enter alone" % status)
        check(b"\r\necho 1\r\n" in work.menu_bat(), "MENU.BAT is %r" % work.menu_bat())


@case
def small_terminal_shows_a_notice_until_it_is_large_enough():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:One\necho one\nTITLE:WT:Two\necho two")
        with Terminal(work, columns=60, rows=20) as terminal:
            terminal.read_until(b"this one is 60 x 20")
            check(b"80 x 24" in terminal.seen, "the notice names no size needed: %r" % terminal.seen)
            check(PROMPT_1 not in terminal.seen, "the menu was drawn on a 60 x 20 terminal")
            mark = len(terminal.seen)
            terminal.resize(70, 30)   # wide enough? no: still too narrow
            terminal.read_until(b"this one is 70 x 30", mark)
            mark = len(terminal.seen)
            terminal.resize(80, 25)
            terminal.read_until(PROMPT_1, mark)
            after = terminal.seen[mark:]
            check(after.startswith(REPAINT), "the menu did not come as a whole screen: %r" % after[:40])
            for text in (b"One", b"Two", b"KOBRI"):
                check(text in after, "%r missing from the repainted menu" % text)
            terminal.type(b"\r")
            status = terminal.finish()
        check(status == 1, "exit status %d, not 1" % status)


@case
def escape_quits_while_the_terminal_is_too_small():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:One\necho one")
        work.write("MENU.BAT", b"KOBRI /DOSV\r\n")
        with Terminal(work, columns=40, rows=10) as terminal:
            terminal.read_until(b"one is 40 x 10")
            terminal.type(b"\x1b")
            status = terminal.finish()
            tail = terminal.seen[-80:]
        check(status == 99, "exit status %d, not 99" % status)
        check(work.menu_bat() == QUIT_FORM, "MENU.BAT is %r" % work.menu_bat())
        check(tail.endswith(b"\x1b[0m\x1b[?25h" + HOST_END), "the terminal was not reset at the end: %r" % tail)


@case
def resize_and_ctrl_l_paint_the_whole_screen_again():
    for how in ("resize", "ctrl-l"):
        with WorkDir() as work:
            work.write_menu("TITLE:WT:One\necho one\nTITLE:CS:Two\necho two")
            with Terminal(work, "/PC98") as terminal:
                terminal.read_until(PROMPT_1)
                first = terminal.seen
                mark = len(first)
                if how == "resize":
                    terminal.resize(100, 30)
                else:
                    terminal.type(b"\x0c")
                terminal.read_until(PROMPT_1, mark)
                again = terminal.seen[mark:]
                check(again.startswith(REPAINT), "%s: no repaint from a cleared screen: %r" % (how, again[:40]))
                for text in (b"One", b"Two", b"KOBRI"):
                    check(text in again, "%s: %r missing from the repaint" % (how, text))
                bad = disallowed(again)
                check(bad is None, "%s: %r reached the terminal" % (how, bad))
                # Ctrl-L (the PC-9801's own right-key byte) moved nothing: Enter
                # still chooses entry 1.
                terminal.type(b"\r")
                status = terminal.finish()
            check(status == 1, "%s: exit status %d, not 1" % (how, status))


if __name__ == "__main__":
    main()
