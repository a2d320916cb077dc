"""The menu screen of the real kobri: where the header bar, the entries and
prompt 1 stand in an 80 x 25 xterm pane, the host's arrow keys moving the
highlight on every machine, Enter and ESC ending the run, and the exact
console bytes of a run whose stdin and stdout are no terminal."""

import os
import re
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ERRORS, CaseFailed, Pane, WorkDir, args, case, check, ended, kobri_command,
                     main, sjis)

TERM = "xterm"
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
MACHINES = ("/DOSV", "/PC98", "/FMT", "/FM11", "/FM16", "/FMR")

ESC = b"\x1b"
PLAIN = {"BK": 30, "RD": 31, "GR": 32, "YL": 33, "BL": 34, "MG": 35, "CN": 36, "WT": 37}
REVERSE = {"KS": 0, "RS": 1, "GS": 2, "YS": 3, "BS": 4, "MS": 5, "CS": 6, "WS": 7}

# The host's arrow keys in both forms a terminal sends: CSI (normal cursor
# mode) and SS3 (application cursor mode).
CSI = {"up": b"\x1b[A", "down": b"\x1b[B", "right": b"\x1b[C", "left": b"\x1b[D"}
SS3 = {"up": b"\x1bOA", "down": b"\x1bOB", "right": b"\x1bOC", "left": b"\x1bOD"}


# ---------------------------------------------------------------------------
# What the screen should hold.

def cells_of(text):
    """The screen cells a text takes: its length in Shift-JIS bytes."""
    return len(sjis(text))


def shown(text):
    """The text as the terminal shows it: a double-byte character that the
    terminal draws one column wide is followed by a blank, so that it keeps
    its two cells."""
    out = []
    for ch in text:
        out.append(ch)
        if len(sjis(ch)) == 2 and unicodedata.east_asian_width(ch) not in ("W", "F"):
            out.append(" ")
    return "".join(out)


def entry_cell(index, count):
    """(row, column) of entry index on the screen: ANSI column 0 (the left
    column of a two-column menu) is the first column."""
    if count <= 20:
        return index + 3, 20
    if index < 20:
        return index + 3, 1
    return index - 17, 41


def prompt_row(count):
    return min(count + 4, 23) if count <= 20 else 23


def parse_menu(data):
    """(main title text or None, [(colour, text, [command lines])]) of a
    KOBRI.DAT, read the way the menu file says."""
    main_title, entries = None, []
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()   # after the last line end: no line
    for raw in lines:
        line = raw.decode("cp932").lstrip(" \t").rstrip(" \t\r")
        if line.startswith("TITLE:"):
            fields = re.split(":+", line[6:].lstrip(":")) + ["", ""]
            entries.append((fields[0], fields[1].replace("\t", " "), []))
        elif not entries and line.startswith("MAINTITLE:"):
            main_title = line[10:]
        elif entries:
            entries[-1][2].append(line.replace("\t", " "))
    return main_title, entries


def split_main_title(text):
    """(colour code, title) of the text after MAINTITLE:: a third byte ':'
    makes the two bytes before it the code; else the code is "WS"."""
    data = sjis(text)
    if len(data) >= 3 and data[2:3] == b":":
        return data[:2].decode("cp932"), data[3:].decode("cp932")
    return "WS", text


def colour_words(code):
    """(words that must be among a cell's attributes, words that must not)
    for a colour code on screen."""
    if code in PLAIN:
        return {"fg=%d" % PLAIN[code]}, {"reverse"}
    if code in REVERSE:
        return {"reverse"}, set()
    return set(), set()


def highlighted(cells, count):
    """The numbers of the entries drawn reversed."""
    return [i + 1 for i in range(count) if "reverse" in cells.attrs(*entry_cell(i, count))]


def check_layout(cells, count, entries, switch):
    """Entries in their columns and colours, the first one highlighted over
    exactly its text, prompt 1 on the prompt row, nothing else below row 1."""
    used = {1}
    for i, (code, text, _) in enumerate(entries):
        row, column = entry_cell(i, count)
        used.add(row)
        width = cells_of(text)
        check(cells.text(row, column, width) == shown(text),
              "entry %d: %r at row %d column %d, not %r"
              % (i + 1, cells.text(row, column, width), row, column, shown(text)))
        if column > 1:
            check(cells.char(row, column - 1) == " ", "entry %d: something before it" % (i + 1))
        attrs = cells.attrs(row, column)
        if i == 0:
            check("reverse" in attrs, "%s: entry 1 not highlighted: %s" % (switch, sorted(attrs)))
            after = column + width
            if after <= 80:
                check("reverse" not in cells.attrs(row, after),
                      "%s: the highlight runs past the text of entry 1" % switch)
        else:
            present, absent = colour_words(code)
            if switch == "/DOSV" and code == "YL":
                present = present | {"bold"}
            check(present <= attrs and not (absent & attrs),
                  "%s: entry %d (%s) drawn in %s" % (switch, i + 1, code, sorted(attrs)))
    row = prompt_row(count)
    used.add(row)
    check(cells.text(row, 18, cells_of(PROMPT_1)) == PROMPT_1,
          "prompt 1 not at row %d column 18: %r" % (row, cells.row(row)))
    check(cells.text(row, 1, 17).strip() == "", "something before prompt 1: %r" % cells.row(row))
    for r in range(2, 26):
        if r not in used:
            check(cells.row(r).strip() == "", "row %d not empty: %r" % (r, cells.row(r)))
    if count > 20:
        # The left column ends before the right one starts: column 40 is free.
        for r in range(3, 23):
            check(cells.char(r, 40) == " ", "row %d: column 40 holds %r" % (r, cells.char(r, 40)))


def check_header(cells, main_title, area_present, area_absent):
    """Row 1: KOBRI at 2, Ver0.96 at 8, the main title centred in 16 to 52 in
    its own colour, the notice at 54 to 79, the rest of the bar reversed."""
    check(cells.text(1, 2, 5) == "KOBRI", "row 1: %r" % cells.row(1))
    check(cells.text(1, 8, 7) == "Ver0.96", "row 1: %r" % cells.row(1))
    for column in (1, 7, 15, 53, 80):
        check(cells.char(1, column) == " ", "row 1 column %d: %r" % (column, cells.char(1, column)))
    notice = cells.text(1, 54, 26)
    check(len(notice) == 26 and all(" " <= ch < "\x7f" for ch in notice)
          and notice[0] != " " and notice[-1] != " ",
          "notice at 54 to 79 is no text of 26 single-byte characters: %r" % notice)
    for column in list(range(1, 16)) + list(range(53, 81)):
        check("reverse" in cells.attrs(1, column), "row 1 column %d not reversed" % column)
    title = split_main_title(main_title)[1] if main_title is not None else ""
    n = cells_of(title)
    start = 16 + (37 - n) // 2 if n < 37 else 16
    area = cells.text(1, 16, 37)
    expected = " " * (start - 16) + shown(title) + " " * (53 - start - n)
    check(area == expected, "main-title area %r, not %r" % (area, expected))
    for column in range(16, 53):
        attrs = cells.attrs(1, column)
        check(area_present <= attrs and not (area_absent & attrs),
              "main-title area column %d in %s" % (column, sorted(attrs)))


def open_menu(work, switch):
    """A pane running kobri on work's KOBRI.DAT; returns it once prompt 1
    stands on the screen."""
    pane = Pane(kobri_command([switch], work, stderr=ERRORS), term=TERM)
    try:
        pane.wait_for(PROMPT_1)
    except CaseFailed:
        pane.kill()
        raise
    return pane


def numbered_menu(count, text="Entry %02d", main_title=None):
    """A menu of count entries in plain colours, each with one command."""
    codes = list(PLAIN)
    lines = [main_title] if main_title else []
    for n in range(1, count + 1):
        lines += ["TITLE:%s:%s" % (codes[n % len(codes)], text % n), "echo entry %d" % n]
    return "\n".join(lines)


# ---------------------------------------------------------------------------
# The screen.

@case
def example_menu_stands_where_it_belongs():
    with WorkDir() as work:
        with open(os.path.join(args().examples, "KOBRI.DAT"), "rb") as f:
            data = f.read()
        work.write("KOBRI.DAT", data)
        main_title, entries = parse_menu(data)
        check(main_title and main_title.startswith("CN:") and 1 <= len(entries) <= 20,
              "the example menu is not the one-column menu with a cyan main title")
        with open_menu(work, "/FMR") as pane:
            cells = pane.wait_cells(lambda c: highlighted(c, len(entries)) == [1],
                                    "entry 1 highlighted")
            check_header(cells, main_title, {"fg=36"}, {"reverse"})
            check_layout(cells, len(entries), entries, "/FMR")
            check(pane.cursor() == (prompt_row(len(entries)), 63),
                  "the cursor waits at %s, not after prompt 1" % (pane.cursor(),))


@case
def larger_menus_fill_one_or_two_columns():
    # Entry texts mix double-width kanji, half-width katakana and characters
    # that the terminal draws narrow (※ →), which must still take two cells.
    text = "%02d 項目ﾃｽﾄ※→端"
    table = (
        (20, "/PC98", "MAINTITLE:RS:二十項目のメニュー", {"reverse", "bg=41"}, set()),
        (21, "/FMT", "MAINTITLE:作業メニュー", {"reverse"}, set()),
        (40, "/DOSV", None, {"reverse"}, set()),
    )
    for count, switch, title_line, present, absent in table:
        with WorkDir() as work:
            work.write_menu(numbered_menu(count, text, title_line))
            main_title, entries = parse_menu(work.read("KOBRI.DAT"))
            with open_menu(work, switch) as pane:
                cells = pane.wait_cells(lambda c: highlighted(c, count) == [1],
                                        "%d entries: entry 1 highlighted" % count)
                try:
                    check_header(cells, main_title, present, absent)
                    check_layout(cells, count, entries, switch)
                except CaseFailed as error:
                    raise CaseFailed("%d entries on %s: %s" % (count, switch, error))


# ---------------------------------------------------------------------------
# Keys.

# Arrow keys in alternating forms and the entry highlighted after each, on a
# 25-entry menu: wrapping at both ends, left and right across the columns,
# right from entry 4 to 24 and from entry 8 to the last one, 25.
ARROW_STEPS = (
    (CSI["down"], 2), (SS3["down"], 3), (SS3["up"], 2), (CSI["up"], 1),
    (CSI["up"], 25), (SS3["down"], 1),
    (CSI["down"], 2), (SS3["down"], 3), (CSI["down"], 4),
    (CSI["right"], 24), (SS3["left"], 4), (SS3["right"], 24), (CSI["left"], 4),
    (SS3["down"], 5), (CSI["down"], 6), (SS3["down"], 7), (CSI["down"], 8),
    (CSI["right"], 25), (SS3["right"], 5),
)


@case
def arrow_keys_move_the_highlight_on_every_machine():
    for switch in MACHINES:
        with WorkDir() as work:
            work.write_menu(numbered_menu(25))
            with open_menu(work, switch) as pane:
                pane.wait_cells(lambda c: highlighted(c, 25) == [1], "%s: entry 1 highlighted" % switch)
                for step, (key, entry) in enumerate(ARROW_STEPS, 1):
                    pane.send_bytes(key)
                    pane.wait_cells(lambda c: highlighted(c, 25) == [entry],
                                    "%s step %d (%r): only entry %d highlighted" % (switch, step, key, entry))
                pane.send_keys("Enter")
                status = ended(work)
            check(status == 5, "%s: Enter on entry 5 gave status %d" % (switch, status))
            check(work.menu_bat() == b"KOBRI %s\r\necho off\r\ncls\r\necho entry 5\r\nMENU.BAT\r\n"
                  % switch.encode(), "%s: MENU.BAT %r" % (switch, work.menu_bat()))


@case
def left_and_right_do_nothing_in_one_column():
    with WorkDir() as work:
        work.write_menu(numbered_menu(20))
        with open_menu(work, "/FMT") as pane:
            pane.send_bytes(CSI["down"])
            pane.wait_cells(lambda c: highlighted(c, 20) == [2], "entry 2 highlighted")
            pane.send_bytes(CSI["right"] + SS3["left"])
            # Down after them: once entry 3 shows, the two keys have been read.
            pane.send_bytes(SS3["down"])
            pane.wait_cells(lambda c: highlighted(c, 20) == [3], "entry 3 highlighted")
            pane.send_keys("Enter")
            status = ended(work)
        check(status == 3, "status %d, not 3: left or right moved the highlight" % status)


@case
def enter_chooses_the_highlighted_entry_and_esc_quits():
    with open(os.path.join(args().examples, "KOBRI.DAT"), "rb") as f:
        data = f.read()
    _, entries = parse_menu(data)
    third = b"".join(sjis(line) + b"\r\n" for line in entries[2][2])
    table = (
        (["Down", "Down", "Enter"], 3, b"KOBRI /DOSV\r\necho off\r\ncls\r\n" + third + b"MENU.BAT\r\n"),
        (["Down", "Escape"], 99, b"KOBRI /DOSV\r\necho off\r\ncls\r\n"),
    )
    for keys, expected, batch in table:
        with WorkDir() as work:
            work.write("KOBRI.DAT", data)
            with open_menu(work, "/DOSV") as pane:
                for key in keys:
                    pane.send_keys(key)
                status = ended(work)
                row = prompt_row(len(entries))
                echoed = pane.cells().text(row, 63, 2).strip()
            check(status == expected, "%s: status %d, not %d" % ("+".join(keys), status, expected))
            check(echoed == str(expected), "%s: %r echoed after the prompt" % ("+".join(keys), echoed))
            check(work.menu_bat() == batch, "%s: MENU.BAT %r" % ("+".join(keys), work.menu_bat()))


# ---------------------------------------------------------------------------
# A run without a terminal: the console bytes as the machine would get them.

def cup(column, row):
    """The cursor-position sequence: three digits each, row first."""
    return ESC + b"[%03d;%03dH" % (row, column)


def colour(code, switch):
    """The attribute sequence of a colour code on a machine."""
    group_a = switch in ("/FM11", "/PC98", "/DOSV")
    if switch == "/DOSV" and code == "YL":
        return ESC + b"[0;1;33m"
    if switch == "/DOSV" and code == "YS":
        return ESC + b"[7;5;43m"
    if code in PLAIN:
        return ESC + b"[0;%dm" % PLAIN[code]
    if code in REVERSE:
        return ESC + b"[7;%dm" % ((40 if group_a else 30) + REVERSE[code])
    return ESC + b"[0;5m" if code == "BN" else b""


def select_attr(switch):
    return {"/FM11": ESC + b"[0;47m", "/PC98": ESC + b"[0;47m",
            "/DOSV": ESC + b"[0;5;47m"}.get(switch, ESC + b"[0;1;7;37m")


def cursor_shown(switch, shape):
    """cursor_show: nothing on the console for DOS/V (a BIOS call), the
    PC-9801 sequence, or the FM sequence with the shape byte."""
    if switch == "/DOSV":
        return b""
    if switch == "/PC98":
        return ESC + b"[>5l"
    return ESC + b"." + bytes([shape]) + b"\x0f"


def expected_console(switch, main_title, entries, notice):
    """The bytes of a run that shows the menu and takes Enter on entry 1."""
    out = ESC + b"[2J"
    if main_title is not None:
        code, title = split_main_title(main_title)
        n = len(sjis(title))
        start = 16 + (37 - n) // 2 if n < 37 else 16
        out += colour(code, switch) + cup(16, 1) + b" " * 37 + colour(code, switch) + cup(start, 1) + sjis(title)
    out += colour("WS", switch)
    if main_title is not None:
        out += cup(1, 1) + b" " * 15 + cup(53, 1) + b" " * 28
    else:
        out += cup(1, 1) + b" " * 80
    out += cup(2, 1) + b"KOBRI" + cup(8, 1) + b"Ver0.96" + cup(54, 1) + notice
    for i, (code, text, _) in enumerate(entries):
        out += colour(code, switch) + cup(20, 3 + i) + sjis(text)
    row = prompt_row(len(entries))
    out += colour("WT", switch) + select_attr(switch) + ESC + b"[7m" + cup(20, 3) + sjis(entries[0][1])
    out += ESC + b"[0m" + cup(18, row) + sjis(PROMPT_1) + cursor_shown(switch, 0x60)
    out += cup(63, row)                                                  # waiting for the key
    out += colour("WT", switch) + ESC + b"[0m" + cup(63, row) + b"1"    # the choice echoed
    out += cursor_shown(switch, 0x6C)                                    # the exit restoration
    return out


SMALL = [("YL", "ファイル一覧", ["ls -l"]), ("CN", "Disk $HOME", ["df"])]


def small_menu(main_title):
    lines = ["MAINTITLE:" + main_title] if main_title is not None else []
    for code, text, commands in SMALL:
        lines += ["TITLE:%s:%s" % (code, text)] + commands
    return "\n".join(lines)


def run_to_file(work, argv, keys):
    """kobri with the key bytes piped in and stdout to a file: (status,
    the bytes of the file)."""
    env = dict(os.environ, LANG="C.UTF-8")
    out_path = work.path("console.out")
    with open(out_path, "wb") as out:
        done = subprocess.run([args().kobri] + argv, cwd=work.dir, input=keys, stdout=out,
                              stderr=subprocess.PIPE, env=env, timeout=60)
    check(done.stderr == b"", "%s: stderr %r" % (" ".join(argv), done.stderr[:400]))
    with open(out_path, "rb") as f:
        return done.returncode, f.read()


def first_difference(a, b):
    n = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    return "at byte %d: got %r, expected %r" % (n, a[max(0, n - 16):n + 24], b[max(0, n - 16):n + 24])


@case
def console_bytes_of_a_run_without_a_terminal():
    for switch, main_title in (("/PC98", "RS:テスト用メニュー"), ("/FMR", None), ("/DOSV", "Tools")):
        with WorkDir() as work:
            work.write_menu(small_menu(main_title))
            status, out = run_to_file(work, [switch], b"\r")
            check(status == 1, "%s: status %d, not 1" % (switch, status))
            # The notice is the program's own wording: 26 printable characters.
            at = out.find(cup(54, 1))
            notice = out[at + 10:at + 36] if at >= 0 else b""
            check(len(notice) == 26 and all(0x20 <= b < 0x7F for b in notice),
                  "%s: no notice of 26 characters at column 54: %r" % (switch, notice))
            expected = expected_console(switch, main_title, SMALL, notice)
            check(out == expected, "%s: console bytes differ %s" % (switch, first_difference(out, expected)))
            check(work.menu_bat() == b"KOBRI %s\r\necho off\r\ncls\r\nls -l\r\nMENU.BAT\r\n"
                  % switch.encode(), "%s: MENU.BAT %r" % (switch, work.menu_bat()))


@case
def piped_machine_key_bytes_move_the_highlight():
    down = {"/PC98": b"\x80P", "/DOSV": b"\x00P", "/FMR": b"\x1f", "/FM16": b"\x1f",
            "/FMT": b"\x1f", "/FM11": b"\x18"}
    for switch, key in sorted(down.items()):
        with WorkDir() as work:
            work.write_menu(small_menu(None))
            status, out = run_to_file(work, [switch], key + b"\r")
            check(status == 2, "%s: %r then Enter gave status %d, not 2" % (switch, key, status))
            # Entry 1 back in its own colour, then entry 2 in the highlight.
            moved = (ESC + b"[0m" + colour("YL", switch) + cup(20, 3) + sjis(SMALL[0][1])
                     + select_attr(switch) + ESC + b"[7m" + cup(20, 4) + sjis(SMALL[1][1]))
            check(moved in out, "%s: the highlight's move is not in the output" % switch)
            check(work.menu_bat() == b"KOBRI %s\r\necho off\r\ncls\r\ndf\r\nMENU.BAT\r\n"
                  % switch.encode(), "%s: MENU.BAT %r" % (switch, work.menu_bat()))


if __name__ == "__main__":
    main()
