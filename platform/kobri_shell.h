// kobri-shell: the command interpreter that runs MENU.BAT on a POSIX host as
// the DOS one does, one line at a time, reopening the file by name after each
// command and reading on at the byte offset after that command's line. It is
// a program of its own beside KOBRI and talks to the host directly.
#pragma once

// ---------------------------------------------------------------------------
// batch_reader.cpp: one line of a batch file at a byte offset, and the lookup
// of a batch file name without regard to letter case.

enum {
    BATCH_LINE_SIZE = 1024,   // bytes of one line's text with its NUL; longer lines are cut
    BATCH_PATH_SIZE = 4096,   // bytes of a batch file's path with its NUL
};

// What read_batch_line found.
enum {
    BATCH_LINE = 0,      // a line was read
    BATCH_END = 1,       // the batch file ends here (end of file or Ctrl-Z)
    BATCH_MISSING = 2,   // the file cannot be opened or read (a directory counts)
};

// One line of a batch file, as read from a byte offset.
struct BatchLine {
    char text[BATCH_LINE_SIZE];   // the line without its CR LF or LF, NUL-ended
    long length;                  // bytes in text
    long next_offset;             // where the next line starts: after the line end
    int cut;                      // 1: the line was longer than text holds; text has its start
    int has_nul;                  // 1: the line holds a NUL byte, so text is not the whole line
};

// Reads the line that starts at offset in the file at path, opening and closing
// the file for this one read. Returns BATCH_LINE, BATCH_END or BATCH_MISSING.
int read_batch_line(const char *path, long offset, BatchLine *line);
// Finds the batch file that name means: the name itself when it ends in .BAT,
// else the name with .BAT added, the last path component compared without
// regard to letter case, in the current directory unless name has a
// directory part. Writes its absolute path into path (size bytes with NUL).
// Returns 0 when a regular file was found, -1 otherwise.
int find_batch_file(const char *name, char *path, long size);

// ---------------------------------------------------------------------------
// kobri_shell.cpp: the interpreter: how a line is classified, what each kind
// does, and the loop that reads on at the offset after each command.

// The kinds of batch line.
enum {
    LINE_EMPTY = 0,    // nothing but blanks (and @): skipped
    LINE_LABEL,        // ":name": a label, skipped
    LINE_REM,          // rem: a remark, shown when echo is on, else nothing
    LINE_ECHO_OFF,     // echo off
    LINE_ECHO_ON,      // echo on
    LINE_ECHO_STATE,   // echo alone: says whether echo is on
    LINE_ECHO_TEXT,    // echo TEXT, echo. and echo.TEXT: shows the text
    LINE_CLS,          // cls: clears the screen
    LINE_CD,           // cd DIR or chdir DIR: changes the shell's directory
    LINE_CHAIN,        // the first word names a batch file: go on in that file
    LINE_KOBRI,        // the first word is KOBRI: start the kobri program
    LINE_COMMAND,      // anything else: run by /bin/sh -c
};

// One batch line as classified. The pointers point into the text handed to
// classify_line and live as long as it does.
struct ShellLine {
    int kind;                      // one of LINE_...
    int quiet;                     // 1: the line began with @ and is not shown
    const char *text;              // the line after leading blanks and @: what is shown
    const char *rest;              // echo: the text to show; cd: the directory;
                                   // KOBRI: the arguments; otherwise after the first word
    char word[BATCH_LINE_SIZE];    // the first word (up to a blank or tab)
    char batch[BATCH_PATH_SIZE];   // LINE_CHAIN: the batch file it names
};

// What shell_step says about the batch.
enum {
    SHELL_GO_ON = 0,   // a line was handled; there may be more
    SHELL_DONE = 1,    // the batch file ended (or could no longer be read)
};

// The interpreter's state for one run.
struct ShellState {
    int echo;                       // 1: each line is shown after a prompt before it runs
    int status;                     // exit status of the last command run
    char path[BATCH_PATH_SIZE];     // the batch file being run (absolute path)
    long offset;                    // byte offset where the next line starts
    // Runs a KOBRI or command line and returns its exit status; the host's
    // runner by default. Tests put their own here so that nothing is spawned.
    int (*run_program)(const ShellLine *line);
    // Writes the shell's own output; standard output by default.
    void (*write_output)(const char *bytes, long length);
};

// Classifies one batch line of Shift-JIS text; a first word that names a
// batch file is looked up in the file system. Returns line->kind.
int classify_line(const char *text, ShellLine *line);
// Splits text at blanks and tabs into words for an argument vector: copies
// the words into store (size bytes) and points words[0 .. max - 1] at them.
// Returns the number of words, or -1 when they do not fit.
int split_arguments(const char *text, char *store, long size, char **words, int max);
// Fills state for a run with echo on, status 0 and the host's runner and output.
void shell_init(ShellState *state);
// Finds the batch file name means and makes it the one run, from its start.
// Returns 0, or -1 when there is no such batch file.
int shell_start(ShellState *state, const char *name);
// Reads the line at the current offset (reopening the file by name), shows it
// when echo is on, and carries it out. Returns SHELL_GO_ON or SHELL_DONE.
int shell_step(ShellState *state);
// Notes the terminal modes of standard input so that every command can be
// followed by putting them back; does nothing when stdin is no terminal.
void shell_save_terminal();
// Runs the batch file name to its end; returns the last command's status,
// or 1 when the file is missing.
int run_batch_file(const char *name);
