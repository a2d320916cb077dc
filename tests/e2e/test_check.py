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
    "KOBRI.DAT:4: error: the title of entry 2 is 60 bytes long after its colour field, at most 51 "
    "[error 04: 61, max 51, entry 2]",
    'KOBRI.DAT:5: warning: "title:" is no keyword, as keywords are written in capitals: the line '
    'runs as a command line of entry 2',
    "KOBRI.DAT:6: warning: entry 2: %KOBRI_CHECK_UNSET% is not set in the environment now: it "
    "stays as written, and nothing after it on the line is expanded",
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
            ("every character without a form", "TITLE:WT:A\nls\necho 😀 🍣\necho ok\n€\n".encode(),
             ["KOBRI.DAT:3: error: U+1F600 has no Shift-JIS form",
              "KOBRI.DAT:3: error: U+1F363 has no Shift-JIS form",
              "KOBRI.DAT:5: error: U+20AC has no Shift-JIS form",
              "KOBRI.DAT: note: the menu refuses the file for these [error 01]",
              "KOBRI.DAT: 3 errors, 0 warnings"], 2)):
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


@case
def files_by_the_name_given_with_reasons_and_statuses():
    import subprocess
    with WorkDir() as work:
        work.write_menu("TITLE:WT:A\nls", name="kobri.dat")
        work.write_menu("TITLE:gr:Dash\nls", name="-dash.dat")
        os.mkdir(work.path("adir"))
        # (arguments, status, report lines, stderr)
        rows = [
            ([], 0, ["kobri.dat: 0 errors, 0 warnings"], b""),
            (["KOBRI.DAT"], 0, ["kobri.dat: 0 errors, 0 warnings"], b""),
            (["nosuch.txt", "adir", "kobri.dat"], 2,
             ["nosuch.txt: error: cannot be opened for reading: No such file or directory [error 01]",
              "nosuch.txt: 1 error, 0 warnings",
              "adir: error: cannot be opened for reading: Is a directory [error 01]",
              "adir: 1 error, 0 warnings",
              "kobri.dat: 0 errors, 0 warnings"], b""),
            (["--", "-dash.dat"], 1, ["-dash.dat:1: warning: entry 1: \"gr\" is not a colour code, "
                                      "so the entry is drawn in the colour before it (the codes are "
                                      "BK RD GR YL BL MG CN WT, KS RS GS YS BS MS CS WS and BN, in "
                                      "capitals)", "-dash.dat: 0 errors, 1 warning"], b""),
            (["-dash.dat"], 64, [], b"kobri: --check: unknown option '-dash.dat'"),
        ]
        for argv, status, report, err_part in rows:
            got, out, err = run([args().kobri, "--check"] + argv, work.dir)
            what = " ".join(argv) or "no name"
            check(got == status, "%s: status %d, not %d" % (what, got, status))
            check(out.decode().splitlines() == report, "%s: report %r" % (what, out))
            check(err_part in err if err_part else err == b"", "%s: stderr %r" % (what, err))
        with open("/dev/full", "wb") as full:
            done = subprocess.run([args().kobri, "--check"], cwd=work.dir, stdout=full,
                                  stderr=subprocess.PIPE, timeout=60)
        check(done.returncode == 74, "--check >/dev/full: status %d" % done.returncode)
        check(b"cannot write the report" in done.stderr, "stderr %r" % done.stderr)


# Menu files in an encoding that the menu would show wrong: errors with a
# hint, and the run stops on them with error 01 and the same account.
ENCODED = [
    ("EUC-JP", "TITLE:WT:一覧\nls\n".encode("euc_jp"),
     ["KOBRI.DAT:1: error: bytes 0xEC 0xCD at column 11 form no Shift-JIS character (the menu "
      "shows ??)",
      "KOBRI.DAT:1: error: byte 0xF7 at column 13 forms no Shift-JIS character (the menu shows ?)",
      "KOBRI.DAT: note: the text reads as EUC-JP: convert it with iconv -f EUC-JP -t UTF-8",
      "KOBRI.DAT: note: the menu refuses the file for these [error 01]",
      "KOBRI.DAT: 2 errors, 0 warnings"]),
    ("Latin-1", "TITLE:WT:Café\nls\n".encode("latin-1"),
     ["KOBRI.DAT:1: error: byte 0xE9 at column 13 forms no Shift-JIS character (the menu shows ?)",
      "KOBRI.DAT: note: the text reads as Latin-1 (ISO 8859-1), whose accented letters have no "
      "Shift-JIS form: write them without accents",
      "KOBRI.DAT: note: the menu refuses the file for these [error 01]",
      "KOBRI.DAT: 1 error, 0 warnings"]),
    ("UTF-16", "TITLE:WT:A\nls\n".encode("utf-16"),
     ["KOBRI.DAT: error: UTF-16; convert it with iconv -f UTF-16 -t UTF-8, so the menu refuses it "
      "[error 01]", "KOBRI.DAT: 1 error, 0 warnings"]),
    ("UTF-16LE without a mark", "TITLE:WT:A\nls\n".encode("utf-16-le"),
     ["KOBRI.DAT: error: UTF-16LE; convert it with iconv -f UTF-16LE -t UTF-8, so the menu "
      "refuses it [error 01]", "KOBRI.DAT: 1 error, 0 warnings"]),
]


@case
def an_euc_jp_menu_of_shift_jis_characters_is_a_warning():
    with WorkDir() as work:
        work.write("KOBRI.DAT", "# メニュー\nTITLE:WT:終了\nls\n".encode("euc_jp"))
        got, out, err = run([args().kobri, "--check"], work.dir)
        check(out.decode().splitlines() == [
            "KOBRI.DAT:1: warning: the text reads as EUC-JP, which the menu shows as other "
            "characters: convert the file with iconv -f EUC-JP -t UTF-8",
            "KOBRI.DAT: 0 errors, 1 warning"], "report %r" % out)
        check(got == 1 and err == b"", "status %d, stderr %r" % (got, err))


@case
def a_menu_in_another_encoding_is_an_error_with_a_hint():
    for name, data, report in ENCODED:
        with WorkDir() as work:
            work.write("KOBRI.DAT", data)
            got, out, err = run([args().kobri, "--check"], work.dir)
            check(out.decode().splitlines() == report, "%s: report %r" % (name, out))
            check(got == 2 and err == b"", "%s: status %d, stderr %r" % (name, got, err))
            status, screen, err = run([args().kobri, "/FMT"], work.dir, stdin=b"\r")
            shown = [int(n) for n in re.findall("ｴﾗｰ(\\d\\d)".encode("cp932"), screen)]
            check(status == 99 and shown == [1], "%s: the run: status %d, errors %r"
                  % (name, status, shown))
            first = report[0].split(" error: ", 1)[1].split(", so the menu")[0]
            check(first.encode() in err, "%s: the run's account %r" % (name, err))


@case
def the_warnings_of_lines_that_load_but_show_or_run_otherwise():
    entries = ["TITLE:WT:Open http://localhost:8080", "ls %HOME%"]
    entries += ["TITLE:WT:Entry %d\nls" % n for n in range(2, 22)]
    entries += ["TITLE:WT:" + "w" * 45]
    with WorkDir() as work:
        work.write_menu("\n".join(entries))
        work.write("MENU.BAT", b"KOBRI  /DOSV\r\n")
        got, out, err = run([args().kobri, "--check"], work.dir)
        lines = out.decode().splitlines()
        expected = [
            'KOBRI.DAT:1: warning: entry 1: a colon cuts the title: the menu shows "Open http" and '
            'not "//localhost:8080" after it (the text after the next colon is the entry\'s note; '
            'a full-width ： shows as a colon)',
            "KOBRI.DAT:2: warning: entry 1: %HOME% stays as written: only a parameter line (one "
            "that begins with &) has its %NAME% replaced (for the shell, write $HOME)",
            "KOBRI.DAT:43: warning: entry 22's title is 45 columns wide, 5 more than a column of a "
            "two-column menu (40): it runs past the screen's edge and wraps",
            'MENU.BAT:1: warning: the first line "KOBRI  /DOSV" is 12 bytes long, and kobri writes '
            'it back as "KOBRI /DOSV" (11): kobri-shell reads on after it all the same, but DOS, '
            'or an interpreter reading on in a MENU.BAT that kobri wrote when run alone, runs '
            '"cho off" instead of the line after it (write the line as kobri does)',
            "KOBRI.DAT: 0 errors, 4 warnings"]
        check(lines == expected, "report %r" % lines)
        check(got == 1 and err == b"", "status %d, stderr %r" % (got, err))


if __name__ == "__main__":
    main()
