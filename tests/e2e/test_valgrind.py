"""Whole runs of kobri, and a cycle of kobri-shell, under valgrind's memcheck:
no invalid access, no use of uninitialised memory, and no block of the
program's own lost (definitely or indirectly) at exit.

Memcheck cannot run a program built with AddressSanitizer, so against a
sanitized build (the sanitizers check that one themselves) every case is
skipped with the reason; so is every case when valgrind is not installed.
Memcheck follows the heap only of a program linked against the shared C
library: a statically linked kobri would pass with no allocation seen, so
the build gives these cases the same objects linked dynamically, and a
static binary fails them.
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Pane, WorkDir, args, case, check, kobri_command, main, recorded_stty,
                     run, skip, wait_exit)

WAIT = 180.0   # valgrind starts slowly and runs the program some 20 times slower, more on a busy machine

MEMCHECK = ["--error-exitcode=1", "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect", "--track-origins=yes"]

PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"
PROMPT_2 = "番号で選択(カーソル選択に戻る:ESC, 終了:99)"
PROMPT_3 = "パラメータの入力(取消:ESC)"

# Entry 2 has a parameter line with an environment reference: the menu, the
# expansion and the editor all take and release their work areas.
MENU = """
MAINTITLE:CN:Memcheck
TITLE:WT:Plain
ls
TITLE:CN:Where
echo listing
&ls %kobri_where%
"""
WHERE = "/srv/data"


def sanitized(binary):
    """The sanitizer runtime the binary was built with, or None."""
    ldd = shutil.which("ldd")
    if ldd:
        linked = subprocess.run([ldd, binary], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
        for runtime in ("libasan", "libubsan", "libtsan", "libmsan"):
            if runtime in linked:
                return runtime
    nm = shutil.which("nm")
    if nm:
        symbols = subprocess.run([nm, "-D", binary], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    else:
        with open(binary, "rb") as f:
            symbols = f.read().decode("latin-1")
    for marker in ("__asan_init", "__ubsan_handle", "__tsan_init", "__msan_init"):
        if marker in symbols:
            return marker
    return None


def dynamically_linked(binary):
    """Whether the ELF binary names a program interpreter (PT_INTERP): a
    static executable, PIE or not, has none."""
    with open(binary, "rb") as f:
        elf = f.read(1 << 16)
    check(elf[:4] == b"\x7fELF" and elf[4] == 2 and elf[5] == 1,
          "%s is no little-endian 64-bit ELF file" % binary)
    phoff, = struct.unpack_from("<Q", elf, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", elf, 0x36)
    for i in range(phnum):
        p_type, = struct.unpack_from("<I", elf, phoff + i * phentsize)
        if p_type == 3:
            return True
    return False


def valgrind_or_skip(*binaries):
    """The valgrind command, after making sure memcheck can run the binaries
    and follow their heap."""
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        skip("valgrind is not installed")
    for binary in binaries:
        runtime = sanitized(binary)
        if runtime:
            skip("%s is built with sanitizers (%s): memcheck runs only a plain build"
                 % (os.path.basename(binary), runtime))
        check(dynamically_linked(binary),
              "%s is linked statically: memcheck cannot follow its heap (the build's "
              "memcheck/ directory has the dynamically linked programs)" % binary)
    return valgrind


def check_log(work, name="valgrind.log"):
    """Memcheck's log: no error, and no block lost."""
    log = (work.read(name) or b"").decode(errors="replace")
    check("ERROR SUMMARY:" in log, "no memcheck summary in the log:\n%s" % log[-2000:])
    summaries = re.findall(r"ERROR SUMMARY: (\d+) errors", log)
    check(summaries and all(n == "0" for n in summaries), "memcheck errors:\n%s" % log[-4000:])
    for kind in ("definitely lost", "indirectly lost"):
        for amount in re.findall(kind + r": ([\d,]+) bytes", log):
            check(amount == "0", "%s %s bytes:\n%s" % (kind, amount, log[-4000:]))


def expected_batch(switch, parameter_line):
    return (b"KOBRI " + switch + b"\r\necho off\r\ncls\r\necho listing\r\n"
            + parameter_line + b"\r\nMENU.BAT\r\n")


@case
def piped_run_choosing_a_parameter_line():
    valgrind = valgrind_or_skip(args().kobri)
    with WorkDir() as work:
        work.write_menu(MENU)
        # FMR keys as the machine sends them: down 1Fh, Enter, and Enter to
        # accept the expanded line in the editor.
        status, _, errors = run([valgrind, "--log-file=" + work.path("valgrind.log")] + MEMCHECK
                                + [args().kobri, "/FMR"], cwd=work.dir, stdin=b"\x1f\r\r",
                                env={"KOBRI_WHERE": WHERE}, timeout=WAIT)
        check_log(work)
        check(status == 2, "exit status %d, not 2 (1 is memcheck's)" % status)
        check(work.menu_bat() == expected_batch(b"/FMR", b"ls " + WHERE.encode()),
              "MENU.BAT is %r" % work.menu_bat())
        check(errors == b"", "standard error: %r" % errors[:2000])


@case
def terminal_run_through_number_field_editor_and_cancel():
    valgrind = valgrind_or_skip(args().kobri)
    with WorkDir() as work:
        work.write_menu(MENU)
        prefix = [valgrind, "--log-file=" + work.path("valgrind.log")] + MEMCHECK
        command = kobri_command(["/DOSV"], work, before="KOBRI_WHERE=%s; export KOBRI_WHERE;" % WHERE,
                                stderr="kobri.err", prefix=prefix)
        with Pane(command, term="xterm") as pane:
            pane.wait_for(PROMPT_1, WAIT)
            # A number that chooses nothing: prompt 1 comes back.
            pane.send_text("7")
            pane.wait_for(PROMPT_2, WAIT)
            pane.send_keys("Enter")
            pane.wait_for(PROMPT_1, WAIT)
            # The parameter line, edited and cancelled: the menu comes back.
            pane.send_keys("Down")
            pane.send_keys("Enter")
            pane.wait_for("ls " + WHERE, WAIT)
            pane.send_keys("IC")
            pane.wait_for("挿入", WAIT)
            pane.send_text("-l")
            pane.wait_for("ls %s -l" % WHERE, WAIT)
            pane.send_keys("Escape")
            pane.wait_until(lambda s: PROMPT_3 not in s and PROMPT_1 in s, "the menu again", WAIT)
            # Chosen again: edited afresh from the stored line, then accepted.
            pane.send_keys("Enter")
            pane.wait_for(PROMPT_3, WAIT)
            pane.wait_for("ls " + WHERE, WAIT)
            pane.send_keys("BSpace")
            pane.send_text("/a")
            pane.wait_for("ls %s/a" % WHERE, WAIT)
            pane.send_keys("Enter")
            status = wait_exit(work, WAIT)
        check_log(work)
        check(status == 2, "exit status %d, not 2 (1 is memcheck's)" % status)
        # The cursor started one blank past the text: the backspace took the
        # blank and "/a" went in after it.
        check(work.menu_bat() == expected_batch(b"/DOSV", b"ls " + WHERE.encode() + b"/a"),
              "MENU.BAT is %r" % work.menu_bat())
        before, after = recorded_stty(work)
        check(before and before == after, "terminal modes differ after the run")
        check(not work.read("kobri.err"), "standard error: %r" % work.read("kobri.err"))


@case
def runs_stopped_by_errors():
    valgrind = valgrind_or_skip(args().kobri)
    for name, data in (("no KOBRI.DAT", None),
                       ("every limit broken", ("TITLE:WT:" + "t" * 60 + "\r\n" + "x" * 50 + "\r\n" * 40
                                               ).encode() + b"".join(b"TITLE:WT:e\r\n" for _ in range(40)))):
        with WorkDir() as work:
            if data is not None:
                work.write("KOBRI.DAT", data)
            status, out, _ = run([valgrind, "--log-file=" + work.path("valgrind.log")] + MEMCHECK
                                 + [args().kobri, "/PC98"], cwd=work.dir, timeout=WAIT)
            check_log(work)
            check(status == 99, "%s: exit status %d, not 99" % (name, status))
            check(work.menu_bat() == b"KOBRI /PC98\r\n", "%s: MENU.BAT is %r" % (name, work.menu_bat()))
            check(b"\xb4\xd7\xb0" in out, "%s: no error message in the output" % name)   # "ｴﾗｰ"


@case
def kobri_shell_cycle():
    valgrind = valgrind_or_skip(args().shell, args().kobri)
    with WorkDir() as work:
        work.write_menu(MENU)
        work.write("MENU.BAT", b"KOBRI\r\n")
        # The shell runs the kobri beside it: here a copy of the shell and,
        # beside it, a kobri that runs the real one under memcheck, so that
        # each program of the cycle is checked and the commands are not.
        os.mkdir(work.path("bin"))
        shutil.copy(args().shell, work.path("bin/kobri-shell"))
        with open(work.path("bin/kobri"), "w") as f:
            f.write("#!/bin/sh\nexec %s --log-file=%s %s %s \"$@\"\n" % (
                shlex.quote(valgrind), shlex.quote(work.path("kobri.%p.log")),
                " ".join(MEMCHECK), shlex.quote(args().kobri)))
        os.chmod(work.path("bin/kobri"), 0o755)
        # Enter chooses entry 1 (ls); back at the menu the input has ended,
        # which quits.
        status, _, errors = run([valgrind, "--log-file=" + work.path("shell.log")] + MEMCHECK
                                + [work.path("bin/kobri-shell"), "MENU.BAT"], cwd=work.dir,
                                stdin=b"\r", timeout=WAIT)
        check_log(work, "shell.log")
        kobri_logs = sorted(n for n in os.listdir(work.dir) if n.startswith("kobri.") and n.endswith(".log"))
        check(len(kobri_logs) == 2, "expected two runs of kobri, logs: %r" % kobri_logs)
        for name in kobri_logs:
            check_log(work, name)
        check(status == 99, "exit status %d, not 99" % status)
        # kobri handed its batch files to the shell through the wrapper.
        check(work.menu_bat() == b"KOBRI\r\n", "MENU.BAT is %r" % work.menu_bat())
        check(errors == b"", "standard error: %r" % errors[:2000])


if __name__ == "__main__":
    main()
