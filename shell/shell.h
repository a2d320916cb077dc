// kobri-shell: the command interpreter that runs MENU.BAT on a POSIX host as
// the DOS one does, one line at a time, reopening the file by name after each
// command and reading on at the byte offset after that command's line. It is
// a program of its own beside KOBRI: it shares only the code page 932
// conversion of platform/ and talks to the host directly. A command line
// travels: batch_reader.cpp (the line at the offset) -> classify_line.cpp
// (which kind) -> shell_loop.cpp (a built-in carried out) or spawn.cpp (a
// program started and waited for).
#pragma once

// ---------------------------------------------------------------------------
// batch_reader.cpp: one line of a batch file at a byte offset, and the lookup
// of a batch file name without regard to letter case.

enum {
    SHELL_LINE_SIZE = 1024,   // bytes of one line's text with its NUL; longer lines are cut
    SHELL_PATH_SIZE = 4096,   // bytes of a batch file's path with its NUL
    // A line in the host's encoding: every Shift-JIS byte becomes at most
    // three UTF-8 bytes.
    SHELL_UTF8_LINE_SIZE = 3 * SHELL_LINE_SIZE + 1,
};

// What shell_read_line found.
enum {
    SHELL_READ_LINE = 0,      // a line was read
    SHELL_READ_END = 1,       // the batch file ends here (end of file or Ctrl-Z)
    SHELL_READ_MISSING = 2,   // the file cannot be opened or read (a directory counts)
};

// One line of a batch file, as read from a byte offset.
struct ShellFileLine {
    char text[SHELL_LINE_SIZE];   // the line without its CR LF or LF, NUL-ended
    long length;                  // bytes in text
    long next_offset;             // where the next line starts: after the line end
    bool cut;                     // the line was longer than text holds; text has its start
    bool has_nul;                 // the line holds a NUL byte, so text is not the whole line
};

// Reads the line that starts at offset in the file at path, opening and closing
// the file for this one read. Returns SHELL_READ_LINE, SHELL_READ_END or SHELL_READ_MISSING.
int shell_read_line(const char *path, long offset, ShellFileLine *line);
// Finds the batch file that name means: the name itself when it ends in .BAT,
// else the name with .BAT added, the last path component compared without
// regard to letter case, in the current directory unless name has a
// directory part. Writes its absolute path into path (size bytes with NUL).
// Returns 0 when a regular file was found, -1 otherwise.
int shell_find_batch_file(const char *name, char *path, long size);

// ---------------------------------------------------------------------------
// classify_line.cpp: how a line is classified, and its words split.

// The kinds of batch line.
enum {
    SHELL_LINE_EMPTY = 0,    // nothing but blanks (and @): skipped
    SHELL_LINE_LABEL,        // ":name": a label, skipped
    SHELL_LINE_REM,          // rem: a remark, shown when echo is on, else nothing
    SHELL_LINE_ECHO_OFF,     // echo off
    SHELL_LINE_ECHO_ON,      // echo on
    SHELL_LINE_ECHO_STATE,   // echo alone: says whether echo is on
    SHELL_LINE_ECHO_TEXT,    // echo TEXT, echo. and echo.TEXT: shows the text
    SHELL_LINE_CLS,          // cls: clears the screen
    SHELL_LINE_CD,           // cd DIR or chdir DIR: changes the shell's directory
    SHELL_LINE_CHAIN,        // the first word names a batch file: go on in that file
    SHELL_LINE_KOBRI,        // the first word is KOBRI: start the kobri program
    SHELL_LINE_COMMAND,      // anything else: run by /bin/sh -c
};

// One batch line as classified. The pointers point into the text handed to
// shell_classify_line and live as long as it does.
struct ShellLine {
    int kind;                      // one of SHELL_LINE_...
    bool quiet;                    // the line began with @ and is not shown
    const char *text;              // the line after leading blanks and @: what is shown
    const char *rest;              // echo: the text to show; cd: the directory;
                                   // KOBRI: the arguments; otherwise after the first word
    char word[SHELL_LINE_SIZE];    // the first word (up to a blank or tab)
    char batch[SHELL_PATH_SIZE];   // SHELL_LINE_CHAIN: the batch file it names
};

// 1 for the separators of a batch line's words: blank and tab.
int shell_is_blank(char c);
// Classifies one batch line of Shift-JIS text; a first word that names a
// batch file is looked up in the file system. Returns line->kind.
int shell_classify_line(const char *text, ShellLine *line);
// Splits text at blanks and tabs into words for an argument vector: copies
// the words into store (size bytes) and points words[0 .. max - 1] at them.
// Returns the number of words, or -1 when they do not fit.
int shell_split_arguments(const char *text, char *store, long size, char **words, int max);

// ---------------------------------------------------------------------------
// output.cpp: the shell's own output and messages.

// Writes bytes to standard output, on after a signal and after a part write.
void shell_write_output(const char *bytes, long length);
// Writes a NUL-ended text to standard error.
void shell_report(const char *text);

// ---------------------------------------------------------------------------
// spawn.cpp: starting the program of a KOBRI or command line.

// The host's runner: a KOBRI line starts kobri with the line's words, any
// other line runs by /bin/sh -c; waits for it and returns its exit status
// (128 + n after signal n, 127 when it could not be started).
int shell_run_program(const ShellLine *line);

// ---------------------------------------------------------------------------
// shell_loop.cpp: the interpreter's state, its steps and the whole run.

// What shell_step says about the batch.
enum {
    SHELL_GO_ON = 0,   // a line was handled; there may be more
    SHELL_DONE = 1,    // the batch file ended (or could no longer be read)
};

// The interpreter's state for one run.
struct ShellState {
    bool echo;                      // each line is shown after a prompt before it runs
    int status;                     // exit status of the last command run
    char path[SHELL_PATH_SIZE];     // the batch file being run (absolute path)
    long offset;                    // byte offset where the next line starts
    // Runs a KOBRI or command line and returns its exit status; the host's
    // runner by default. Tests put their own here so that nothing is spawned.
    int (*run_program)(const ShellLine *line);
    // Writes the shell's own output; standard output by default.
    void (*write_output)(const char *bytes, long length);
};

// Fills state for a run with echo on, status 0 and the host's runner and output.
void shell_init(ShellState *state);
// Finds the batch file name means and makes it the one run, from its start.
// Returns 0, or -1 when there is no such batch file.
int shell_start(ShellState *state, const char *name);
// Reads the line at the current offset (reopening the file by name), shows it
// when echo is on, and carries it out. Returns SHELL_GO_ON or SHELL_DONE.
int shell_step(ShellState *state);
// Runs the batch file name to its end; returns the last command's status,
// or 1 when the file is missing.
int shell_run_batch_file(const char *name);
