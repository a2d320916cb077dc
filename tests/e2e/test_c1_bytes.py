"""Bytes that are part of no character (a raw 0x9B, which a terminal in an
8-bit mode obeys as CSI) in the names and lines that kobri and kobri-shell
show: in a directory name, in a title, in a file name given to --check,
under LANG=C and a UTF-8 locale. What reaches the terminal is UTF-8 with no
C1 control in it, and the byte is still shown (as \\x9b, or marked ?)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WorkDir, args, case, check, main, run

RAW = b"\x9b" + b"2J"   # CSI 2 J to an 8-bit terminal: the screen erased


def c1_controls(output):
    """What of output would act on a terminal as a C1 control: bytes that
    are no UTF-8 character, and U+0080 to U+009F."""
    text = output.decode("utf-8", errors="surrogateescape")
    return [c for c in text if 0x80 <= ord(c) <= 0x9F or 0xDC80 <= ord(c) <= 0xDC9F]


@case
def raw_c1_bytes_never_reach_the_terminal():
    for lang in ("C", "C.UTF-8"):
        with WorkDir() as work:
            odd = os.path.join(work.dir.encode(), b"d" + RAW)
            os.mkdir(odd)
            with open(os.path.join(odd, b"KOBRI.DAT"), "wb") as f:
                f.write(b"TITLE:WT:a" + RAW + b"\r\necho x\x9b\r\n")
            env = {"LANG": lang, "LC_ALL": lang}
            # (what, argv, directory, what must be shown of the byte)
            cases = [
                ("kobri-shell: a batch file missing in the directory", [args().shell, "NOPE.BAT"], odd, b"\\x9b2J"),
                ("kobri-shell: a batch file name", [args().shell, b"a" + RAW + b".BAT"], odd, b"\\x9b2J"),
                ("kobri --check: a file name", [args().kobri, "--check", b"x" + RAW], odd, b"x?2J"),
                ("kobri --check: a title and a line", [args().kobri, "--check"], odd, b"0x9B"),
            ]
            for what, argv, where, shown in cases:
                status, out, err = run(argv, where, env=env)
                said = out + err
                check(not c1_controls(said), "%s (LANG=%s): %r" % (what, lang, said))
                check(shown in said, "%s (LANG=%s): the byte is not shown: %r" % (what, lang, said))
            # kobri's refusal of a menu whose directory anyone may write names
            # that directory on stderr (stdout, no terminal here, has the
            # machine's own Shift-JIS error line).
            os.chmod(odd, 0o777)
            status, out, err = run([args().kobri, "/DOSV"], odd, env=env)
            check(status != 0 and not c1_controls(err) and b"d?2J" in err,
                  "kobri's refusal (LANG=%s): status %d, %r" % (lang, status, err))


if __name__ == "__main__":
    main()
