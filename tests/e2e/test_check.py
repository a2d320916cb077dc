"""kobri --check from the real binary: the example menu passes, a broken
file is reported line by line with status 2 on a terminal that is left as
it was, with no MENU.BAT made, and the run on the same file stops with the
errors the check named."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, args, case, check, kobri_command, main, recorded_stty,
                     run, wait_exit)

BROKEN_MENU = """
MAINTITLE:CN:テスト用のメニュー
TITLE:Disk usage
df -h
TITLE:WT:%s
title:RD:not a keyword
&ls %%KOBRI_CHECK_UNSET%%
""" % ("長" * 30)

BROKEN_REPORT = [
    'KOBRI.DAT:2: warning: entry 1 has no colour code: "Disk usage" stands in the colour field, '
    'so the entry is shown blank (write TITLE:WT:Disk usage, say)',
    'KOBRI.DAT:5: warning: "title:" is no keyword, as keywords are written in capitals: the line '
    'runs as a command line of entry 2',
    "KOBRI.DAT:6: warning: entry 2: %KOBRI_CHECK_UNSET% is not set in the environment now: it "
    "stays as written, and nothing after it on the line is expanded",
    "KOBRI.DAT:4: error: the title of entry 2 is 60 bytes long after its colour field, at most 51 "
    "[error 04: 61, max 51, entry 2]",
    "KOBRI.DAT: 1 error, 3 warnings",
]


@case
def the_example_menu_has_no_problem():
    example = os.path.join(args().examples, "KOBRI.DAT")
    with WorkDir() as work:
        status, out, err = run([args().kobri, "--check", example], work.dir)
        check(status == 0, "exit status %d, not 0: %r" % (status, out))
        check(out == ("%s: 0 errors, 0 warnings\n" % example).encode(), "output %r" % out)
        check(err == b"", "stderr %r" % err)
        check(os.listdir(work.dir) == [], "files made: %r" % os.listdir(work.dir))


@case
def a_broken_file_is_reported_on_a_terminal_left_as_it_was():
    with WorkDir() as work:
        work.write_menu(BROKEN_MENU)
        before = set(os.listdir(work.dir))
        env = "unset KOBRI_CHECK_UNSET;"
        with Pane(kobri_command(["--check"], work, before=env)) as pane:
            status = wait_exit(work)
            # Wrapped lines joined, attributes shown: the report sets none.
            screen = pane._tmux("capture-pane", "-t", "0", "-p", "-J", "-e")
        check(status == 2, "exit status %d, not 2" % status)
        lines = [line.rstrip() for line in screen.split("\n") if "KOBRI.DAT" in line]
        check(lines == BROKEN_REPORT, "report %r" % lines)
        stty_before, stty_after = recorded_stty(work)
        check(stty_before == stty_after, "terminal modes changed")
        made = set(os.listdir(work.dir)) - before - {"kobri.pid", "stty.before", "stty.after",
                                                      "status"}
        check(made == set(), "files made: %r" % made)


@case
def the_run_stops_with_the_errors_the_check_names():
    with WorkDir() as work:
        work.write_menu(BROKEN_MENU)
        _, out, _ = run([args().kobri, "--check"], work.dir)
        named = [int(n) for n in re.findall(rb"\[error (\d+)", out)]
        status, screen, _ = run([args().kobri, "/FMT"], work.dir)
        shown = [int(n) for n in re.findall("ｴﾗｰ(\\d\\d)".encode("cp932"), screen)]
        check(named == [4] and shown == named, "check %r, run %r" % (named, shown))
        check(status == 99, "run status %d" % status)


@case
def a_utf8_file_is_checked_as_the_run_reads_it():
    # Limits in Shift-JIS bytes (a kanji counts two), and a character
    # without a Shift-JIS form is an error at its line, as the run stops on it.
    for name, data, report, status in (
            ("20 kanji on a line fit", ("TITLE:WT:漢字\n" + "漢" * 20 + "\n").encode(),
             ["KOBRI.DAT: 0 errors, 0 warnings"], 0),
            ("21 kanji do not", b"\xef\xbb\xbf" + ("TITLE:WT:A\n" + "漢" * 21 + "\n").encode(),
             ["KOBRI.DAT:2: error: a command line of entry 1 is 42 bytes long, at most 40 "
              "[error 06: 43, max 41, entry 1]", "KOBRI.DAT: 1 error, 0 warnings"], 2),
            ("an emoji", "TITLE:WT:A\nls\necho 😀\n".encode(),
             ["KOBRI.DAT:3: error: U+1F600 has no Shift-JIS form", "KOBRI.DAT: 1 error, 0 warnings"], 2)):
        with WorkDir() as work:
            work.write("KOBRI.DAT", data)
            got, out, err = run([args().kobri, "--check"], work.dir)
            lines = out.decode().splitlines()
            check(lines == report, "%s: report %r" % (name, lines))
            check(got == status and err == b"", "%s: status %d, stderr %r" % (name, got, err))
            run_status, _, _ = run([args().kobri, "/FMT"], work.dir, stdin=b"\r")
            check((run_status == 99) == (status == 2), "%s: the run's status %d" % (name, run_status))


@case
def a_file_others_may_write_is_an_error():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:A\nls")
        os.chmod(work.path("KOBRI.DAT"), 0o666)
        status, out, _ = run([args().kobri, "--check"], work.dir)
        check(out == b"KOBRI.DAT: error: writable by every user (mode 0666), so the menu refuses it "
                     b"[error 01]\nKOBRI.DAT: 1 error, 0 warnings\n", "report %r" % out)
        check(status == 2, "status %d" % status)


if __name__ == "__main__":
    main()
