// kobri-shell's command line: --help and --version answer on standard
// output and run nothing; any other argument beginning with "--" and a
// second argument are refused; otherwise the one argument names the batch
// file (MENU.BAT when there is none).
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <cstring>
#include <unistd.h>

#ifndef KOBRI_SHELL_VERSION
// Must be a string literal: Version below joins it to its neighbours at compile time, so a build
// without the macro answers "kobri-shell unknown".
#define KOBRI_SHELL_VERSION "unknown"
#endif

// --confined is described here but not parsed below: main hands the command line to
// shell_confined_options first.
static const char Usage[] =
    "Usage: kobri-shell [FILE]        run the batch file FILE (MENU.BAT when none)\n"
    "       kobri-shell --confined FILE  the same as a menu that confines its user\n"
    "       kobri-shell --confined FILE --check [USER]  what a login would meet\n"
    "       kobri-shell --help | --version\n"
    "\n"
    "The command interpreter of the KOBRI menu cycle: runs a DOS batch file one\n"
    "line at a time, reading the file again after every command, so that the\n"
    "MENU.BAT which kobri rewrites goes on with the chosen commands. A FILE\n"
    "with a directory part runs in that directory.\n"
    "\n"
    "Built in (any letter case): echo TEXT, echo TEXT > FILE, >> FILE, | COMMAND,\n"
    "echo off, echo on, echo., a leading @, rem, :label, cls, pause, cd DIR\n"
    "(as sh's cd; DIR read by kobri-shell's own grammar, see kobri-shell(1);\n"
    "a cd that fails ends the rest of its entry), call NAME.BAT; a first word\n"
    "ending in .BAT goes on in that batch file; KOBRI starts kobri (the one\n"
    "beside this program, else the installed one). Every other line, and every\n"
    "line but rem, :label, KOBRI and cd with $, quotes, backquotes, ;, (, &&\n"
    "or ||, runs in /bin/sh in UTF-8; %NAME% is left as it stands. Ctrl-C\n"
    "ends a command and the rest of its menu entry; Ctrl-Z suspends the cycle.\n"
    "\n"
    "Only batch files (and a kobri) that the user or root owns and nobody else\n"
    "can write, with every directory from / to them of the same kind, are run;\n"
    "KOBRI_TRUST_GROUP=GROUP also trusts files and directories of that group.\n"
    "\n"
    "Confined (--confined, a login shell, or an account whose login shell is\n"
    "kobri-shell): a terminal is needed, commands get a fixed environment, the\n"
    "menu must be root's alone; -c and other command lines are refused; a\n"
    "parameter line runs as plain words without /bin/sh, with shell characters\n"
    "refused. --check runs nothing and reports each file by that rule, kobri\n"
    "--check on the menu and USER's login shell; status 0 when a login would work.\n"
    "\n"
    "Exit status: that of the last command; 1 no such batch file (or a line\n"
    "not run last); 126 a batch file refused; 64 a wrong command line; 74 this\n"
    "text could not be written.\n"
    "See kobri-shell(1) and kobri(1).\n";

static const char Version[] = "kobri-shell " KOBRI_SHELL_VERSION "\n";

// Writes an answer (and more, unless nullptr) to standard output: 0, or 74
// when it could not be written, as kobri has it.
static int answer(const char *text, const char *more = nullptr)
{
    // Written straight to the descriptor, not through the held output, so that a failed write is
    // known here and can become the status. When text fails, more is not tried.
    if (write_text(STDOUT_FILENO, text) && (more == nullptr || write_text(STDOUT_FILENO, more)))
        return 0;
    shell_report("kobri-shell: cannot write to standard output\n");
    return SHELL_STATUS_OUTPUT_FAILED;
}

// Called by main only after shell_confined_options returned SHELL_NOT_CONFINED. *name is set on
// every path and points at a literal or into argv, so the caller frees nothing.
int shell_options(int argc, char **argv, const char **name)
{
    *name = "MENU.BAT";
    // No exit status is negative, so main takes any value below 0 as the order to run *name.
    int status = -1;
    // The exact options are compared before the "--" prefix test, which would refuse them too.
    // Arguments after them are ignored: `--help X` still answers.
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        status = answer(Usage);
    } else if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        status = answer(Version, LicenceNotice);
    } else if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) {
        // Two dashes alone end here as well, while "-x" has only one and is taken as a file name.
        // A batch file whose name begins with "--" can be given as ./--NAME.
        shell_report("kobri-shell: unknown option '");
        // The argument comes from outside, so it goes out apart from the fixed text, with its
        // control bytes made visible.
        shell_report_name(argv[1]);
        shell_report("'\nTry 'kobri-shell --help'.\n");
        status = SHELL_STATUS_USAGE;
    } else if (argc > 2) {
        // argc counts the program's own name: `kobri-shell A.BAT B.BAT` has argc 3 and ends with
        // 64, with neither file run.
        shell_report("kobri-shell: one batch file at most\nUsage: kobri-shell [FILE]   (FILE defaults to MENU.BAT)\n");
        status = SHELL_STATUS_USAGE;
    } else if (argc == 2) {
        *name = argv[1];
    }
    // Still -1 for one file name or none; an empty argument is passed on as the name and does not
    // become MENU.BAT.
    return status;
}
