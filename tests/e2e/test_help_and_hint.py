"""The host's own options and the hint after a run outside the menu cycle.
--help and --version answer on stdout with status 0 and leave the directory
as it was (no menu, no MENU.BAT); any other option beginning with '--' is
refused with status 64 and is never taken for a machine switch. In a
terminal, a run that chose an entry ends with one line saying where the
commands went, unless kobri-shell started it (KOBRI_SHELL, which it exports
to what it starts), the entry's commands did not reach MENU.BAT, or the
user quit; nor does a run whose stdout is a file. --version names the
version shown on the menu's header."""

import os
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ERRORS, Pane, WorkDir, args, case, check, ended, kobri_command, main, run,
                     shell_command, wait_exit, wait_for_file)

# The hint depends on it: these runs are outside kobri-shell unless a case
# says otherwise.
os.environ.pop("KOBRI_SHELL", None)

TERM = "xterm"
PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
HINT = "kobri: the commands went to MENU.BAT; run the menu cycle with: kobri-shell"
MENU = "MAINTITLE:Hints\nTITLE:WT:First\necho one\nTITLE:WT:Second\necho two"
OLD_BAT = b"KOBRI /DOSV\r\nrem the old file\r\n"


def snapshot(directory):
    """Every entry of the directory with its bytes and times."""
    seen = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        st = os.lstat(path)
        with open(path, "rb") as f:
            seen[name] = (f.read(), st.st_mtime_ns, st.st_mode)
    return seen


@case
def options_answer_and_leave_the_directory_alone():
    # (arguments, status, what stdout starts with, what stderr holds)
    rows = [
        (["--help"], 0, b"Usage: kobri [SWITCH]\n", b""),
        (["--help", "/DOSV"], 0, b"Usage: kobri [SWITCH]\n", b""),
        (["--version"], 0, b"kobri ", b""),
        (["-h"], 0, b"Usage: kobri [SWITCH]\n", b""),
        (["-?"], 0, b"Usage: kobri [SWITCH]\n", b""),
        (["-help"], 0, b"Usage: kobri [SWITCH]\n", b""),
        (["/?"], 0, b"Usage: kobri [SWITCH]\n", b""),
        (["-V"], 0, b"kobri ", b""),
        (["-x"], 64, b"", b"kobri: unknown option '-x'\nTry 'kobri --help'.\n"),
        (["-PC98"], 64, b"", b"kobri: unknown option '-PC98'\n"),
        (["-"], 64, b"", b"kobri: unknown option '-'\n"),
        (["--DOSV"], 64, b"", b"kobri: unknown option '--DOSV'\nTry 'kobri --help'.\n"),
        (["--", "/DOSV"], 64, b"", b"kobri: unknown option '--'\n"),
        (["--he\x1b[2Jlp"], 64, b"", b"kobri: unknown option '--he\\x1b[2Jlp'\n"),
        # U+009B, which a terminal may obey as CSI, as its two UTF-8 bytes.
        (["--he\u009b2Jlp"], 64, b"", b"kobri: unknown option '--he\\xc2\\x9b2Jlp'\n"),
    ]
    for argv, status, out_start, err_part in rows:
        with WorkDir() as work:
            work.write_menu(MENU)
            work.write("MENU.BAT", OLD_BAT)
            before = snapshot(work.dir)
            got, out, err = run([args().kobri] + argv, work.dir, env={"TERM": TERM})
            what = " ".join(argv)
            check(got == status, "%s: status %d, not %d" % (what, got, status))
            check(out.startswith(out_start), "%s: stdout %r" % (what, out[:200]))
            check(err_part in err if err_part else err == b"", "%s: stderr %r" % (what, err))
            check(PROMPT_1.encode("cp932") not in out, "%s: the menu was drawn" % what)
            check(snapshot(work.dir) == before, "%s: the directory changed" % what)


def run_in_pane(work, keys, env="", before_keys=None, arguments=("/DOSV",)):
    """kobri /DOSV (or the arguments given) in a pane (env: shell commands
    run before it); the keys once the menu is up; returns the exit status
    and the screen at the end."""
    command = kobri_command(list(arguments), work, stderr=ERRORS)
    with Pane(env + command, term=TERM) as pane:
        pane.wait_for(PROMPT_1)
        if before_keys:
            before_keys(work)
        pane.send_keys(*keys)
        status = ended(work)
        return status, pane.screen()


@case
def the_hint_follows_a_chosen_entry_in_a_terminal():
    with WorkDir() as work:
        work.write_menu(MENU)
        status, screen = run_in_pane(work, ["Down", "Enter"])
        check(status == 2, "status %d, not 2" % status)
        check(screen.count(HINT) == 1, "no hint, or more than one:\n%s" % screen)
        # Below the menu: the prompt row keeps its text and the choice.
        lines = screen.split("\n")
        prompt_row = next(i for i, line in enumerate(lines) if PROMPT_1 in line)
        hint_row = next(i for i, line in enumerate(lines) if HINT in line)
        check(hint_row > prompt_row, "the hint stands above the prompt:\n%s" % screen)
        check(work.menu_bat().endswith(b"echo two\r\nMENU.BAT\r\n"), "MENU.BAT %r" % work.menu_bat())


@case
def no_hint_when_nothing_went_to_menu_bat():
    def read_only(work):
        os.chmod(work.path("MENU.BAT"), 0o444)
    # (what, keys, environment, a step once the menu is up, status)
    rows = [
        ("under kobri-shell", ["Enter"], "export KOBRI_SHELL=1;", None, 1),
        ("after ESC", ["Escape"], "", None, 99),
        ("MENU.BAT read-only", ["Enter"], "", read_only, 1),
    ]
    for what, keys, env, step, expected in rows:
        with WorkDir() as work:
            work.write_menu(MENU)
            work.write("MENU.BAT", OLD_BAT)
            status, screen = run_in_pane(work, keys, env, step)
            check(status == expected, "%s: status %d, not %d" % (what, status, expected))
            check(HINT not in screen, "%s: the hint was shown:\n%s" % (what, screen))
            if step is not None:
                check(work.menu_bat() == OLD_BAT, "%s: MENU.BAT changed" % what)


@case
def a_run_that_changes_the_first_line_of_menu_bat_says_so():
    # (what, the old MENU.BAT or None, arguments, keys, environment, the line or None)
    rows = [
        ("no switch, ESC", OLD_BAT, [], ["Escape"], "",
         'kobri: MENU.BAT\'s first line is now "KOBRI" (it was "KOBRI /DOSV")'),
        ("a mistyped switch, an entry", OLD_BAT, ["/FTM"], ["Enter"], "",
         'kobri: MENU.BAT\'s first line is now "KOBRI /FMT" (it was "KOBRI /DOSV")'),
        ("the same switch in other letters", OLD_BAT, ["/dosv"], ["Escape"], "", None),
        ("no MENU.BAT before", None, ["/FMT"], ["Escape"], "", None),
        ("under kobri-shell", OLD_BAT, [], ["Escape"], "export KOBRI_SHELL=1;", None),
    ]
    for what, old, arguments, keys, env, line in rows:
        with WorkDir() as work:
            work.write_menu(MENU)
            if old is not None:
                work.write("MENU.BAT", old)
            status, screen = run_in_pane(work, keys, env, arguments=arguments)
            shown = [text.strip() for text in screen.split("\n") if "first line is now" in text]
            check(shown == ([line] if line else []), "%s: %r:\n%s" % (what, shown, screen))
            if line and keys == ["Enter"]:
                check(HINT in screen, "%s: no hint beside it:\n%s" % (what, screen))


@case
def no_hint_when_stdout_is_a_file():
    with WorkDir() as work:
        work.write_menu(MENU)
        inner = "%s /DOSV > out; echo $? > status; exec sleep 86400" % shlex.quote(args().kobri)
        with Pane("cd %s && sh -c %s" % (shlex.quote(work.dir), shlex.quote(inner)), term=TERM) as pane:
            wait_for_file(work, "out")
            pane.send_keys("Enter")
            status = wait_exit(work)
        check(status == 1, "status %d, not 1" % status)
        out = work.read("out")
        check(PROMPT_1.encode("cp932") in out, "the menu is not in the output: %r" % out[:200])
        check(b"kobri-shell" not in out, "the hint is in the output: %r" % out[-200:])


@case
def both_programs_give_the_version_licence_and_the_same_statuses():
    import subprocess
    for program, name in ((args().kobri, "kobri"), (args().shell, "kobri-shell")):
        with WorkDir() as work:
            status, out, err = run([program, "--version"], work.dir)
            lines = out.decode().split("\n")
            check(status == 0 and err == b"", "%s --version: %d %r" % (name, status, err))
            check(lines[0].startswith(name + " 0.") and
                  lines[1].startswith("Copyright (C) 20") and lines[1].endswith("KOBRI developers")
                  and lines[2].startswith("License: MIT"), "%s --version: %r" % (name, out))
            status, _, err = run([program, "--no-such-option"], work.dir)
            check(status == 64, "%s: unknown option gives %d, not 64" % (name, status))
            for option in ("--help", "--version"):
                with open("/dev/full", "wb") as full:
                    done = subprocess.run([program, option], cwd=work.dir, stdout=full,
                                          stderr=subprocess.PIPE, timeout=60)
                check(done.returncode == 74, "%s %s >/dev/full: status %d, not 74"
                      % (name, option, done.returncode))
                check(b"cannot write" in done.stderr, "%s %s: stderr %r"
                      % (name, option, done.stderr))
            check(os.listdir(work.dir) == [], "%s: files made %r" % (name, os.listdir(work.dir)))


@case
def a_run_stopped_by_an_error_ends_with_its_messages_in_english():
    check_hint = "kobri: run 'kobri --check %s' for the lines"
    long_title = "TITLE:WT:" + "t" * 60
    # (what, menu file name and text (None: no file), shell text before kobri, lines expected
    # after the run, in order)
    rows = [
        ("a title too long", "KOBRI.DAT", long_title + "\nls", "",
         ["kobri: error 04: a menu title is too long (columns with the line end): 61, max 51, "
          "entry 1", check_hint % "KOBRI.DAT"]),
        ("two limits, in the run's order, and the name found", "kobri.dat",
         "MAINTITLE:" + "m" * 40 + "\n" + long_title, "",
         ["kobri: error 04: a menu title is too long (columns with the line end): 61, max 51, "
          "entry 1",
          "kobri: error 11: the main title is too long (characters with the line end): 41, max 38",
          check_hint % "kobri.dat"]),
        ("no menu file", None, None, "",
         ["kobri: error 01: the menu file KOBRI.DAT cannot be read: No such file or directory",
          check_hint % "KOBRI.DAT"]),
        ("no entry", "KOBRI.DAT", "MAINTITLE:Menu", "",
         ["kobri: error 02: the menu has no title: KOBRI.DAT holds no TITLE: line",
          check_hint % "KOBRI.DAT"]),
        ("a refused file: the message, why, then the way to the lines", "KOBRI.DAT", MENU,
         "chmod 666 KOBRI.DAT;",
         ["kobri: error 01: the menu file KOBRI.DAT cannot be read",
          "kobri: KOBRI.DAT: writable by every user (mode 0666)", check_hint % "KOBRI.DAT"]),
        ("a terminal without escape sequences", "KOBRI.DAT", MENU, "export TERM=dumb;",
         ["kobri: error 10: the terminal (TERM=dumb) takes no escape sequences, which the screen "
          "needs; run kobri in a terminal that does, or set TERM to its type"]),
    ]
    for what, name, text, before, expected in rows:
        with WorkDir() as work:
            if name is not None:
                work.write_menu(text, name=name)
            with Pane(kobri_command(["/DOSV"], work, before=before), term=TERM) as pane:
                status = ended(work)
                screen = pane._tmux("capture-pane", "-t", "0", "-p", "-J")
            lines = [line.rstrip() for line in screen.split("\n") if line.startswith("kobri: ")]
            check(status == 99, "%s: status %d" % (what, status))
            check(lines == expected, "%s: lines %r" % (what, lines))
    # Not on a terminal: nothing is added.
    with WorkDir() as work:
        work.write_menu(long_title)
        command = kobri_command(["/DOSV"], work, stderr=ERRORS)
        with Pane(command, term=TERM):
            # ended() checks that the stderr file stayed empty.
            status = ended(work)
        check(status == 99, "stderr a file: status %d" % status)


@case
def the_version_is_the_one_on_the_menu_header():
    status, out, _ = run([args().kobri, "--version"], "/")
    check(status == 0 and out.startswith(b"kobri "), "--version: %d %r" % (status, out))
    version = out.split()[1].decode()
    with WorkDir() as work:
        work.write_menu(MENU)
        status, screen = run_in_pane(work, ["Escape"])
    check(("KOBRI Ver" + version) in screen.split("\n")[0],
          "--version says %s, the header: %r" % (version, screen.split("\n")[0]))


@case
def kobri_shell_exports_kobri_shell():
    with WorkDir() as work:
        work.write_menu("TITLE:WT:Mark\nprintenv KOBRI_SHELL > mark")
        work.write("MENU.BAT", b"KOBRI /DOSV\r\n")
        # The alternate screen obeyed: once the entry ran, the prompt on the
        # screen is the next menu's, not the last frame of the first.
        with Pane(shell_command(work, stderr="shell.err"), term=TERM, alternate=True) as pane:
            pane.wait_for(PROMPT_1)
            pane.send_keys("Enter")
            pane.wait_until(lambda text: work.read("mark") is not None, "the entry's mark")
            pane.wait_for(PROMPT_1)
            pane.send_keys("Escape")
            wait_exit(work)
        check(work.read("mark") == b"1\n", "KOBRI_SHELL in the command: %r" % work.read("mark"))


if __name__ == "__main__":
    main()
