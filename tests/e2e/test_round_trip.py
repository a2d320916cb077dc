"""Characters whose Shift-JIS form reads back as another character (the wave
dash as the full-width tilde, the yen sign as the backslash): every one of
them, found with the host's own iconv, is refused in a command line of a
UTF-8 menu file (error 01, the line named), in an environment value (error
09) and as typed text (the bell), and accepted in a title, which is only
shown; each refusal names both characters and the one to write."""

import ctypes
import ctypes.util
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, args, case, check, kobri_command, main, run, skip,
                     wait_exit)

os.environ.pop("KOBRI_SHELL", None)

PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"


def iconv_converter(to, frm):
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.iconv.restype = ctypes.c_size_t
    libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                           ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                           ctypes.POINTER(ctypes.c_size_t)]
    cd = libc.iconv_open(to.encode(), frm.encode())
    if cd is None or cd == ctypes.c_void_p(-1).value:
        return None

    def convert(data):
        inbuf = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(16)
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        outp = ctypes.c_char_p(ctypes.addressof(out))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(16)
        done = libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                          ctypes.byref(outleft))
        libc.iconv(cd, None, None, None, None)
        if done == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        return out.raw[:16 - outleft.value]
    return convert


def round_trip_pairs():
    """(character, what it reads back as) for every character below U+10000
    that the host's iconv gives a CP932 form reading back as another one."""
    to_cp932 = iconv_converter("CP932", "UTF-8")
    to_utf8 = iconv_converter("UTF-8", "CP932")
    if to_cp932 is None or to_utf8 is None:
        skip("this host's iconv has no CP932")
    pairs = []
    for code in range(0x80, 0x10000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        form = to_cp932(chr(code).encode())
        if not form:
            continue
        back = to_utf8(form)
        if back is not None and back.decode() != chr(code):
            pairs.append((chr(code), back.decode()))
    return pairs


def reason(char, other):
    return "%s U+%04X reads back as %s U+%04X: write %s" % (char, ord(char), other, ord(other), other)


def write_utf8_menu(work, lines, name="KOBRI.DAT"):
    work.write(name, ("\n".join(lines) + "\n").encode())


@case
def every_such_character_is_refused_in_a_command_line_and_accepted_in_a_title():
    pairs = round_trip_pairs()
    seven = "〜−‖¢£¬—"
    check(all(c in [p[0] for p in pairs] for c in seven + "¥‾"),
          "the everyday ones are not among the host's pairs: %r" % pairs)
    with WorkDir() as work:
        # One command line each: --check names every line and its reason.
        lines = ["TITLE:WT:Commands"] + ["echo a%sb" % char for char, _ in pairs]
        write_utf8_menu(work, lines)
        status, out, _ = run([args().kobri, "--check"], work.dir)
        report = out.decode()
        check(status == 2, "--check: status %d: %s" % (status, report[-300:]))
        for line, (char, other) in enumerate(pairs, start=2):
            check("KOBRI.DAT:%d: error: %s" % (line, reason(char, other)) in report,
                  "--check does not name %r on line %d: %s" % (char, line, report[:400]))
        # The run refuses the file with the first one.
        status, out, err = run([args().kobri, "/DOSV"], work.dir, stdin=b"\r")
        check(status == 99 and work.menu_bat() == b"KOBRI /DOSV\r\n",
              "the run: status %d, MENU.BAT %r" % (status, work.menu_bat()))
    # In titles and the main title (40 entries a file): nothing refused, and
    # the command runs as written.
    for start in range(0, len(pairs), 40):
        chunk = pairs[start:start + 40]
        with WorkDir() as work:
            lines = ["MAINTITLE:Main %s" % chunk[0][0]]
            for char, _ in chunk:
                lines += ["  TITLE:WT:Entry %s" % char, "echo plain"]
            write_utf8_menu(work, lines)
            status, out, _ = run([args().kobri, "--check"], work.dir)
            check(status == 0, "titles %r: --check %d: %s" % ("".join(c for c, _ in chunk), status,
                                                             out.decode()[-300:]))
            status, _, err = run([args().kobri, "/DOSV"], work.dir, stdin=b"\r")
            check(status == 1 and b"echo plain\r\n" in work.menu_bat(),
                  "titles: status %d, %r %r" % (status, work.menu_bat(), err))


@case
def every_such_character_in_a_value_is_error_9_and_the_line_stays():
    pairs = round_trip_pairs()
    with WorkDir() as work:
        write_utf8_menu(work, ["TITLE:WT:Value", "&echo %V%"])
        for char, other in pairs:
            status, _, _ = run([args().kobri, "/DOSV"], work.dir, stdin=b"\r\r",
                               env={"V": "x%sy" % char})
            check(status == 1 and work.menu_bat().endswith(b"echo %V%\r\nMENU.BAT\r\n"),
                  "V=%r: status %d, MENU.BAT %r" % (char, status, work.menu_bat()))
        # An exact value still expands.
        status, _, _ = run([args().kobri, "/DOSV"], work.dir, stdin=b"\r\r", env={"V": "x～y"})
        check(b"echo x\x81\x60y\r\n" in work.menu_bat(), "V=x～y: %r" % work.menu_bat())
        # In a terminal the reason follows the message after the run.
        command = kobri_command(["/DOSV"], work, before="export V='a〜b';")
        with Pane(command, term="xterm", alternate=True) as pane:
            pane.wait_for(PROMPT_1)
            pane.send_keys("Enter")
            pane.wait_for("echo %V%")
            pane.send_keys("Enter")
            wait_exit(work)
            screen = pane._tmux("capture-pane", "-t", "0", "-p", "-J")
        check("kobri: error 09: the edited text is longer than its maximum: %V%: " + reason("〜", "～")
              in screen, "no reason after the run:\n%s" % screen)


@case
def every_such_character_typed_rings_the_bell_and_is_not_taken():
    pairs = round_trip_pairs()
    with WorkDir() as work:
        write_utf8_menu(work, ["TITLE:WT:Typed", "&echo "])
        with Pane(kobri_command(["/DOSV"], work), term="xterm") as pane:
            pane.wait_for(PROMPT_1)
            pane.send_keys("Enter")
            pane.wait_for("echo")
            pane.send_keys("End")
            for char, _ in pairs:
                pane.send_text(char)
            pane.send_text("～z")
            pane.wait_for("～z")
            pane.send_keys("Enter")
            status = wait_exit(work)
        check(status == 1, "status %d" % status)
        check(work.menu_bat().endswith(b"echo\x81\x60z\r\nMENU.BAT\r\n"),
              "typed text: %r" % work.menu_bat())


if __name__ == "__main__":
    main()
