#!/usr/bin/env python3
"""kobri-shell in the locale's encoding: in a Shift-JIS locale its own echo
and the command lines it hands to /bin/sh are the batch file's bytes as
they are, in an EUC-JP locale they are converted to EUC-JP, otherwise to
UTF-8; a character that the locale cannot take exactly stops its line with
a message that names the file, the line and the bytes; and kobri reads the
environment's values in the same encoding. The locales are
made with localedef in a directory of the test's own (LOCPATH); when that
cannot be done the script exits 77, a skip that CTest shows."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import WorkDir, args, case, check, main, run, skip, sjis  # noqa: E402

SKIPPED = []
TEXT = "日本語の表示ｶﾅ"      # 表 is 0x95 0x5C in Shift-JIS; ｶﾅ half-width katakana
PLAIN = "日本語のテキストｶﾅ"  # no second byte that /bin/sh reads as its own


def private_locales():
    """A directory with ja_JP.SJIS and ja_JP.eucJP, or a visible skip."""
    if shutil.which("localedef") is None:
        SKIPPED.append("no localedef")
        skip("no localedef (libc-bin) to make the locales")
    locales = tempfile.mkdtemp(prefix="kobri-locales-")
    for name, charmap in (("ja_JP.SJIS", "SHIFT_JIS"), ("ja_JP.eucJP", "EUC-JP")):
        # localedef warns that Shift-JIS is not ASCII-compatible and exits 1 all the same.
        done = subprocess.run(["localedef", "-c", "-f", charmap, "-i", "ja_JP", os.path.join(locales, name)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if not os.path.isdir(os.path.join(locales, name)):
            shutil.rmtree(locales, ignore_errors=True)
            SKIPPED.append(name)
            skip("localedef %s: %s" % (charmap, done.stdout.decode(errors="replace")[-200:]))
    return locales


# (locale, Python codec of its bytes); None: no LOCPATH locale needed.
LOCALES = (("ja_JP.SJIS", "cp932"), ("ja_JP.eucJP", "euc_jp"), ("C.UTF-8", "utf-8"))


@case
def echo_and_command_lines_arrive_in_the_locales_bytes():
    locales = private_locales()
    try:
        for name, codec in LOCALES:
            with WorkDir() as work:
                work.write("MENU.BAT", sjis(
                    "@echo off\r\n"
                    "echo %s\r\n"
                    # quotes: the line goes to /bin/sh as a whole
                    "printf '%%s\\n' \"%s\" > sh.txt\r\n"
                    "echo %s | cat > piped.txt\r\n" % (PLAIN, PLAIN, PLAIN)))
                status, out, err = run([args().shell, "MENU.BAT"], work.dir,
                                       env={"LOCPATH": locales, "LC_ALL": name})
                want = PLAIN.encode(codec)
                check(status == 0, "%s: status %d, %r" % (name, status, err))
                check(out == want + b"\n", "%s: echo wrote %r, not %r" % (name, out, want))
                check(work.read("sh.txt") == want + b"\n",
                      "%s: /bin/sh got %r, not %r" % (name, work.read("sh.txt"), want))
                check(work.read("piped.txt") == want + b"\n",
                      "%s: the piped echo gave %r" % (name, work.read("piped.txt")))
    finally:
        shutil.rmtree(locales, ignore_errors=True)


@case
def what_a_locale_cannot_take_exactly_stops_the_line_with_its_place():
    locales = private_locales()
    try:
        # (locale, the line, its message, what the shown echo line must be)
        rows = (
            # EUC-JP has no place for the circled digits of code page 932's row 13.
            ("ja_JP.eucJP", "echo 丸の①です",
             "MENU.BAT:2: bytes 0x87 0x40 at column 10 have no form in EUC-JP, the locale's encoding, "
             "line not run"),
            # /bin/sh reads Shift-JIS byte by byte: 表's 0x5C would be an escape.
            ("ja_JP.SJIS", "printf '%s\\n' 表 > sh.txt",
             "MENU.BAT:2: bytes 0x95 0x5C at column 15: /bin/sh reads the second byte as '\\' in a "
             "Shift-JIS locale, line not run"),
        )
        for name, line, message in rows:
            with WorkDir() as work:
                work.write("MENU.BAT", sjis("@echo off\r\n%s\r\necho after\r\n" % line))
                status, out, err = run([args().shell, "MENU.BAT"], work.dir,
                                       env={"LOCPATH": locales, "LC_ALL": name})
                said = err.decode(errors="replace")
                check(message in said, "%s: the message is %r" % (name, said))
                check(work.read("sh.txt") is None, "%s: the line ran" % name)
                check(out == b"after\n", "%s: the batch did not go on: %r" % (name, out))
        # A Shift-JIS text that /bin/sh does not read goes as it is: echo,
        # and an echo piped into a command (the text is the command's input).
        with WorkDir() as work:
            work.write("MENU.BAT", sjis("@echo off\r\necho %s\r\necho %s | cat > piped.txt\r\n" % (TEXT, TEXT)))
            status, out, err = run([args().shell, "MENU.BAT"], work.dir,
                                   env={"LOCPATH": locales, "LC_ALL": "ja_JP.SJIS"})
            check(status == 0 and out == sjis(TEXT) + b"\n", "echo of %r: %r, %r" % (TEXT, out, err))
            check(work.read("piped.txt") == sjis(TEXT) + b"\n", "the piped echo gave %r" % work.read("piped.txt"))
    finally:
        shutil.rmtree(locales, ignore_errors=True)


@case
def environment_values_reach_the_menu_in_the_locales_encoding():
    # kobri reads a %NAME% value in the locale's encoding into the menu's
    # Shift-JIS; a value without an exact form leaves the line unexpanded.
    locales = private_locales()
    try:
        rows = (
            ("ja_JP.eucJP", "日本ｶ".encode("euc_jp"), sjis("echo 日本ｶ")),
            ("ja_JP.SJIS", sjis("日本表"), sjis("echo 日本表")),
            ("C.UTF-8", "日本".encode(), sjis("echo 日本")),
            # JIS X 0212 (after SS3) has no Shift-JIS form
            ("ja_JP.eucJP", b"\x8f\xb0\xa1", b"echo %KOBRI_VALUE%"),
            # a byte that is no Shift-JIS character
            ("ja_JP.SJIS", b"a\x80b", b"echo %KOBRI_VALUE%"),
        )
        for name, value, line in rows:
            with WorkDir() as work:
                work.write("KOBRI.DAT", b"TITLE:WT:one\r\n&echo %KOBRI_VALUE%\r\n")
                # Enter chooses the entry, Enter takes the parameter line.
                status, _, err = run([args().kobri, "/DOSV"], work.dir, stdin=b"\r\r",
                                     env={"LOCPATH": locales, "LC_ALL": name,
                                          "KOBRI_VALUE": os.fsdecode(value)})
                check(status == 1, "%s %r: status %d, %r" % (name, value, status, err))
                check(b"\r\n" + line + b"\r\n" in work.menu_bat(),
                      "%s %r: MENU.BAT is %r" % (name, value, work.menu_bat()))
    finally:
        shutil.rmtree(locales, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except SystemExit as done:
        if done.code == 0 and SKIPPED:
            sys.exit(77)
        raise
