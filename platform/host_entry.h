// The host's entries for the program's entry and the check of a menu file,
// and for nothing else: which machine runs (the POSIX terminal, or the
// host's files alone), the host's own "--" options, the hint after a run
// outside the menu cycle, and why the host refused a file. The rest of the
// program sees only the machine of platform.h.
#pragma once

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// host_machine.cpp: the POSIX terminal as the machine.

// Makes the host machine current as the machine of the kind given (one of
// MACHINE_...): the console, raw-mode keyboard, signal handlers and the
// restore-on-exit backstop.
void use_host_machine(int machine);

// ---------------------------------------------------------------------------
// host_file_machine.cpp: the host machine for a run that only reads files.

// Makes current the host machine's files, heap and environment with no
// console or keyboard: the terminal is left alone, console output and key
// reads do nothing, and DOS's write to a handle (INT 21h 40h) writes to
// standard output or standard error as it stands. This is the only host
// machine that answers the write to a handle: the console machine ignores it.
void use_host_files();

// ---------------------------------------------------------------------------
// host_options.cpp: the options that begin with "--", answered before the
// machine starts.

enum {
    HOST_OPTION_NONE = -1,       // no such option: the menu runs
    STATUS_USAGE = 64,           // an unknown option
    STATUS_OUTPUT_FAILED = 74,   // the answer could not be written
};

// The exit status of a --help (usage written), --version or unknown "--"
// option in the first argument (the answer written), or HOST_OPTION_NONE.
int host_option(int argc, char **argv, const char *usage);

// ---------------------------------------------------------------------------
// host_hint.cpp: the hint after a run outside the menu cycle.

// Asks for the line hint (it stays the caller's), written after the terminal
// is put back, saying that the chosen commands went to MENU.BAT and that
// kobri-shell runs the menu cycle; it is written only when the commands
// reached their file, stdin and stdout are terminals and KOBRI_SHELL is unset.
void host_ask_cycle_hint(const char *hint);

// ---------------------------------------------------------------------------
// host_refusal.cpp: why the host refused a file that the program reads.

// One character or byte pair of a file read that has no exact form for the
// program: its line and what it is, in English.
struct FileFault {
    long line;
    char reason[160];
};

enum { MAX_FILE_FAULTS = 256 };

// The host's account of the latest file opened for reading: why it was
// refused (a file that others may write, no regular file, a UTF-16 file,
// characters without a Shift-JIS form, bytes that read as no Shift-JIS
// character), or why it could not be opened at all. The program sees only
// that the file cannot be opened or read.
struct FileRefusal {
    int refused;               // 1 when a refusal is noted
    long line;                 // the line it concerns, 0 for the whole file
    char path[256];            // the file, as the host found it (cut to fit)
    char reason[480];          // in English, e.g. "U+1F600 has no Shift-JIS form"
    int open_error;            // errno of an open that failed (0: none)
    int fault_count;           // every fault found, in file order, up to MAX_FILE_FAULTS
    long faults_unlisted;      // the faults beyond those
    FileFault faults[MAX_FILE_FAULTS];
    char note[240];            // what the file's bytes read as instead, when that is known
};

// The latest refusal or open failure, or nullptr when the latest file opened
// for reading was opened and not refused.
const FileRefusal *host_file_refusal();
// The host path of the latest file opened for reading (found without regard
// to letter case), or nullptr when the host opened none.
const char *host_read_path();

// ---------------------------------------------------------------------------
// host_error_lines.cpp: the machine's messages in English after the run.

// Asks for the English lines of the messages shown, after the terminal is
// put back: the run stopped on an error. They are written, on stderr, only
// when stdout and stderr are terminals.
void host_ask_error_lines();
