// kobri-shell: the command interpreter that runs MENU.BAT on a POSIX host as
// the DOS one does, one line at a time, reopening the file after each command
// (in the directory it was first found in) and reading on at the byte offset
// after that command's line. It is
// a program of its own beside KOBRI: it shares the code page 932 conversion
// and the trust rule for files of platform/ and talks to the host directly. A
// command line travels: batch_reader.cpp (the line at the offset, from a file
// that passes the trust rule) -> line_text.cpp (converted exactly, once, or
// not run; the UTF-8 form travels with the line) -> classify_line.cpp (which
// kind; the parts' UTF-8 forms are copied from the line's) -> shell_loop.cpp
// and builtins.cpp (a built-in carried out) or spawn.cpp (a program started
// and waited for).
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
    SHELL_READ_REFUSED = 3,   // the file or its directory fails the trust rule: not read
};

enum { SHELL_WHY_SIZE = SHELL_PATH_SIZE + 256 };

// One line of a batch file, as read from a byte offset.
struct ShellFileLine {
    char text[SHELL_LINE_SIZE];   // the line without its CR LF or LF, NUL-ended
    long length;                  // bytes in text
    long next_offset;             // where the next line starts: after the line end
    bool cut;                     // the line was longer than text holds; text has its start
    bool has_nul;                 // the line holds a NUL byte, so text is not the whole line
    char why[SHELL_WHY_SIZE];     // SHELL_READ_REFUSED: which file and why, in one line
    int error;                    // SHELL_READ_MISSING: the host's errno (ENOENT: not there)
    // Made once by shell_convert_line, when every character converts: the
    // text in the host's encoding (UTF-8), NUL-ended, and for each byte i of
    // text, and for its end, where the character that holds it begins in host.
    char host[SHELL_UTF8_LINE_SIZE];
    int host_at[SHELL_LINE_SIZE];
    // When the conversion failed: the character is code page 932's, but the
    // host's encoding (EUC-JP) has no place for it.
    bool no_host_form;
};

// Reads the line that starts at offset in the file at path, opening and closing
// the file for this one read; the open file and its directory must pass the
// trust rule (platform/file_trust.h) before a byte is read. The directory
// that holds the file is kept open from the first read of path on, and later
// reads of the same path open the file there, not through path. Returns
// SHELL_READ_LINE, SHELL_READ_END, SHELL_READ_MISSING or SHELL_READ_REFUSED.
int shell_read_line(const char *path, long offset, ShellFileLine *line);
// Makes the directory that holds the batch file at path, as the trust rule
// judged and holds it for the reads of path, the current one. Returns 0, or
// -1 when the file is missing or refused (the first read then says why) or
// the directory cannot be entered.
int shell_enter_batch_directory(const char *path);
// Reads the line that starts at offset in the open file fd, as
// shell_read_line does, without a trust check: for the batch file that kobri
// handed over (batch_channel.cpp), which has no name.
int shell_read_line_from(int fd, long offset, ShellFileLine *line);
// Finds the batch file that name means: the name itself when it ends in .BAT,
// else the name with .BAT added, the last path component compared without
// regard to letter case, in the current directory unless name has a
// directory part. Writes its absolute path into path (size bytes with NUL).
// Returns 0 when a regular file was found, -1 otherwise.
int shell_find_batch_file(const char *name, char *path, long size);

// ---------------------------------------------------------------------------
// line_text.cpp: a line's text converted exactly, and shown harmlessly.

// The host's encoding that lines are converted into and shown in from now
// on (HOST_TEXT_UTF8, _SJIS or _EUCJP of platform/host_shared.h): the
// locale's, set once at the start (UTF-8 until then).
void shell_use_host_encoding(int encoding);
int shell_host_encoding();

// Converts a NUL-ended Shift-JIS text into the host's encoding into out
// (size bytes with its NUL) only when every byte and pair has a character in
// code page 932 and a form in that encoding. Returns the length, or -1 with
// *bad at the first byte without one (and *bad_length 1 or 2), or -1 with
// *bad_length 0 when out is too small.
long shell_convert_exactly(const char *sjis, char *out, long size, long *bad, int *bad_length);
// The same for a line as read, into line->host and line->host_at: the one
// conversion of the line, whose parts are then copied, never converted again.
long shell_convert_line(ShellFileLine *line, long *bad, int *bad_length);
// Where in a Shift-JIS text (from a character's start) the first pair stands
// whose second byte /bin/sh, which reads bytes one by one, takes for one of
// its signs (\ ` | [ ]); -1 when none does. Such a text is no command line
// for /bin/sh in a Shift-JIS locale, where the bytes go as they are.
long shell_sh_misread_at(const char *sjis);
// Writes length bytes through write (handed context) with every control
// byte but the tab shown in caret form (ESC as ^[, DEL as ^?), and every C1
// control in UTF-8 as M-^ and its letter (U+009B as M-^[), so that a text
// the shell shows never acts on the terminal.
void shell_write_visible(void (*write)(void *context, const char *, long), void *context, const char *text,
                         long length);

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
    SHELL_LINE_ECHO_FILE,    // echo TEXT > FILE or >> FILE: the text written to the file
    SHELL_LINE_ECHO_PIPE,    // echo TEXT | COMMAND: the text piped into /bin/sh -c COMMAND
    SHELL_LINE_CLS,          // cls: clears the screen
    SHELL_LINE_PAUSE,        // pause: a prompt, then waits for one key
    SHELL_LINE_CD,           // cd DIR or chdir DIR: changes the shell's directory
    SHELL_LINE_CHAIN,        // the first word ends in .BAT: go on in that batch file
    SHELL_LINE_CALL,         // call NAME: run that batch file, then come back
    SHELL_LINE_KOBRI,        // the first word is KOBRI: start the kobri program
    SHELL_LINE_COMMAND,      // anything else, and any line with sh syntax: /bin/sh -c
};

// One batch line as classified. The pointers point into the text handed to
// shell_classify_line and live as long as it does.
struct ShellLine {
    int kind;                      // one of SHELL_LINE_...
    bool quiet;                    // the line began with @ and is not shown
    const char *text;              // the line after leading blanks and @: what is shown
    const char *rest;              // echo: the text to show; cd: the directory;
                                   // KOBRI: the arguments; otherwise after the first word
    bool append;                   // SHELL_LINE_ECHO_FILE: >> rather than >
    char word[SHELL_LINE_SIZE];    // the first word (up to a blank or tab)
    char batch[SHELL_PATH_SIZE];   // SHELL_LINE_CHAIN, SHELL_LINE_CALL: the batch file
                                   // it names, "" when there is none
    char echoed[SHELL_LINE_SIZE];  // ECHO_FILE, ECHO_PIPE: the text before > or |
    char target[SHELL_LINE_SIZE];  // ECHO_FILE: the file; ECHO_PIPE: the command;
                                   // CALL: the name after call
    const char *echoed_from;       // where echoed and target were copied from in the
    const char *target_from;       // classified text; nullptr when they were not
    // The same parts in the host's encoding (UTF-8), copied from the line's one
    // conversion by shell_line_in_host; "" until then.
    const char *host_text;
    const char *host_rest;
    char host_word[SHELL_UTF8_LINE_SIZE];
    char host_echoed[SHELL_UTF8_LINE_SIZE];
    char host_target[SHELL_UTF8_LINE_SIZE];
};

// 1 for the separators of a batch line's words: blank and tab.
int shell_is_blank(char c);
// 1 when text holds syntax of the host's shell that DOS does not have: $,
// quotes, backquotes, ;, (, && or ||. Such a line goes to /bin/sh whole.
int shell_has_host_syntax(const char *text);
// Classifies one batch line of Shift-JIS text; a first word that ends in
// .BAT is looked up in the file system (no other line reads the directory).
// Returns line->kind.
int shell_classify_line(const char *text, ShellLine *line);
// Fills the host forms of parsed, classified from line->text, from the
// line's one conversion (shell_convert_line): copies, nothing converted.
void shell_line_in_host(ShellLine *parsed, const ShellFileLine *line);
// Splits text at blanks and tabs into words for an argument vector: copies
// the words into store (size bytes) and points words[0 .. max - 1] at them.
// Returns the number of words, or -1 when they do not fit.
int shell_split_arguments(const char *text, char *store, long size, char **words, int max);

// ---------------------------------------------------------------------------
// output.cpp: the shell's own output and messages.

// Holds bytes for standard output, written out by shell_flush_output (context
// unused: there is one standard output).
void shell_write_output(void *context, const char *bytes, long length);
// Writes the output held, on after a signal and after a part write; called
// before anything else happens on the terminal.
void shell_flush_output();
// Writes a NUL-ended text to standard error.
void shell_report(const char *text);
// Writes a NUL-ended name or text that is not the shell's own (a path, a
// line) to standard error with its control bytes shown visibly.
void shell_report_name(const char *text);

// ---------------------------------------------------------------------------
// options.cpp: the command line of kobri-shell.

enum {
    SHELL_STATUS_USAGE = 64,           // a wrong command line, as kobri has it (EX_USAGE)
    SHELL_STATUS_OUTPUT_FAILED = 74,   // an answer that could not be written (EX_IOERR)
};

// Handles --help, --version and a wrong command line: returns their exit
// status, or -1 when argv names a batch file to run (*name, MENU.BAT when
// none is given).
int shell_options(int argc, char **argv, const char **name);

// ---------------------------------------------------------------------------
// spawn.cpp: starting the program of a KOBRI or command line.

// The host's runner: a KOBRI line starts kobri with the line's words, an
// echo piped into a command runs /bin/sh -c COMMAND with the text on its
// standard input, any other line runs by /bin/sh -c; waits for it and
// returns its exit status (128 + n after signal n, 127 when it could not be
// started). kobri gets the line's Shift-JIS words as they stand, /bin/sh its
// host forms (shell_line_in_host).
int shell_run_program(const ShellLine *line);
// Set by a runner when the program it ran was ended by the interrupt
// (Ctrl-C); the loop clears it before each program and then passes over
// the rest of the menu entry. A program that handles the interrupt itself
// and ends as it pleases does not set it.
extern bool ShellInterrupted;
// Sets the shell's own signals for the run. With a terminal on standard
// input (terminal = true) SIGINT, SIGQUIT and SIGTSTP are ignored for the
// whole run, so no key typed between two commands ends or stops the menu;
// otherwise they are ignored only while a command runs. Either way each
// command gets the actions the shell was started with. A SIGCHLD found
// ignored is set to its default action, so that each command's status can
// be waited for.
void shell_take_signals(bool terminal);
// Puts back the actions shell_take_signals found, at the end of the run.
void shell_release_signals();
// True when the terminal that shell_take_signals was given has hung up:
// the session is over, and the shell ends without running more.
bool shell_terminal_hung_up();
// A simple command: when text (a command line in the host's encoding) has
// no character that only sh gives a meaning to and its first word is none
// of sh's reserved words and built-ins, splits it at blanks into store
// (size bytes) and words[0 .. max - 1], ends words with nullptr (words
// holds max + 1 pointers) and returns
// the number of words. shell_run_program then runs such a line as sh -c
// would, without sh: the same search of PATH, messages and statuses.
// Returns -1 for a line that only sh can carry out.
int shell_simple_command(const char *text, char *store, long size, char **words, int max);
// Runs program (a path) with the argument vector words, without /bin/sh,
// and waits for it as for any command. Returns its exit status.
int shell_run_words(const char *program, char **words);
// The places a KOBRI line's kobri is looked for, in this order; a place
// that is nullptr is passed over.
struct ShellKobriSearch {
    const char *beside;      // the directory of this program's real file
    const char *installed;   // the install's directory of programs
    const char *path;        // a PATH value: only its absolute directories count
};
// The install's directory of programs that the host's runner searches:
// fixed when the build is configured (never nullptr); tests put a directory
// of their own.
extern const char *ShellKobriInstallDir;
// Where a KOBRI line's kobri is: the first regular, executable kobri of the
// places in search (PATH's empty and relative entries skipped, as they mean
// the current directory). Writes its path into out; returns 0, or -1 when
// there is none.
int shell_find_kobri(const ShellKobriSearch *search, char *out, long size);

// ---------------------------------------------------------------------------
// builtins.cpp: the built-ins that reach files and the terminal.

// echo TEXT > FILE (append false) or >> FILE (append true): the UTF-8 text
// and a line end written to the file, made when missing. Returns 0, or 1
// with a message when the file cannot be written.
int shell_echo_to_file(const char *utf8_text, const char *utf8_file, bool append);
// pause: shows the prompt through write (handed context), then waits for one
// key on standard input (a whole escape sequence counts as one key) or its end.
void shell_pause(void (*write)(void *context, const char *, long), void *context);

// ---------------------------------------------------------------------------
// shell_loop.cpp: the interpreter's state, its steps and the whole run.

// What shell_step says about the batch.
enum {
    SHELL_GO_ON = 0,   // a line was handled; there may be more
    SHELL_DONE = 1,    // the batch file ended (or could no longer be read)
};

enum {
    SHELL_CALL_DEPTH = 16,    // batch files called one within another
    SHELL_CHOICE_MENUS = 8,   // menus whose last choice is kept
};

// Where a batch file that called another goes on when that one ends.
struct ShellCallFrame {
    char path[SHELL_PATH_SIZE];
    long offset;
    long line_number;
    int channel;        // the caller's handed-over batch file, or -1
};

// The entry last chosen in the menu that a batch file's KOBRI line starts.
struct ShellChoice {
    char path[SHELL_PATH_SIZE];   // the batch file; "" for a free slot
    int choice;                   // 1 to 40
};

// The interpreter's state for one run.
struct ShellState {
    bool echo;                      // each line is shown after a prompt before it runs
    int status;                     // exit status of the last command run
    char path[SHELL_PATH_SIZE];     // the batch file being run (absolute path)
    long offset;                    // byte offset where the next line starts
    long line_number;               // the number of that line in the file, for messages
    int depth;                                // frames in calls
    ShellCallFrame calls[SHELL_CALL_DEPTH];   // the callers, outermost first
    // After Ctrl-C ended a command: the lines up to the one that brings the
    // menu back (MENU.BAT or KOBRI) are passed over.
    bool skipping;
    ShellChoice choices[SHELL_CHOICE_MENUS];  // the last choice of each menu
    int next_choice_slot;                     // the slot taken when all are used
    bool from_channel;              // the lines come from the MENU.BAT that kobri handed
                                    // over (handover.cpp), not from the file at path
    // Runs a KOBRI or command line and returns its exit status; the host's
    // runner by default. Tests put their own here so that nothing is spawned.
    int (*run_program)(const ShellLine *line);
    // Writes the shell's own output, handed output_context; standard output
    // by default.
    void (*write_output)(void *context, const char *bytes, long length);
    void *output_context;
    // Waits for one key for pause, its prompt written through write with
    // context; shell_pause by default.
    void (*pause)(void (*write)(void *context, const char *, long), void *context);
    // The line being run: as read (with its one conversion), and as
    // classified (its pointers point into line.text and line.host).
    ShellFileLine line;
    ShellLine parsed;
};

// Statuses of the shell itself.
enum {
    SHELL_STATUS_MISSING = 1,     // the batch file is not there, or a line was not run
    SHELL_STATUS_REFUSED = 126,   // the batch file fails the trust rule: it is not run
};

// Fills state for a run with echo on, status 0 and the host's runner and output.
void shell_init(ShellState *state);
// Finds the batch file name means and makes it the one run, from its start;
// a name with a directory part makes that directory the current one, as the
// batch file's commands expect. Returns 0, -1 when there is no such batch
// file, or -2 (with a message) when its directory cannot be entered.
int shell_start(ShellState *state, const char *name);
// Reads the line at the current offset (reopening the file in the directory it
// was first found in, see shell_read_line), shows it
// when echo is on, and carries it out. Returns SHELL_GO_ON or SHELL_DONE.
int shell_step(ShellState *state);
// Runs the batch file name to its end; returns the last command's status,
// 1 when the file is missing and 126 when it fails the trust rule.
int shell_run_batch_file(const char *name);

// ---------------------------------------------------------------------------
// handover.cpp: MENU.BAT handed over by kobri without passing through a file
// that anyone could write by name.

// Before a KOBRI line: when the batch file being run is the MENU.BAT of the
// current directory (or the one handed over), makes a new unnamed file and
// names it to the next program started, and only to it. True when offered.
bool shell_handover_offer(const ShellState *state);
// After that program: true when it left a whole, sealed batch file there,
// which then becomes the one read on from; otherwise it is dropped.
bool shell_handover_collect();
// Takes back an offer that no program took.
void shell_handover_withdraw();
// The descriptor of the batch file handed over, or -1.
int shell_handover_fd();
// The offset after the first line of the sealed batch file read on from
// (its whole length when it has no line end).
long shell_handover_after_first_line();
// Lets go of the batch file handed over (the batch went on in another file).
void shell_handover_drop();
// A call: the caller's sealed batch file is kept aside (its descriptor, or -1
// when it reads no hand-over) while the called file runs, and read on from
// again when the call returns.
int shell_handover_detach();
void shell_handover_attach(int fd);

// ---------------------------------------------------------------------------
// confined.cpp: a menu that confines its user (--confined, or a login shell).

enum { SHELL_NOT_CONFINED = -2 };

// Takes the command line of a confined run: `--confined FILE`, a login
// shell (argv[0] beginning with '-'), or any run of an account whose login
// shell (by the host's account lookup) is kobri-shell; the last two without
// arguments, their menu the MENU.BAT of the account's home directory. Makes
// the environment the fixed one and the trust rule the rule of root alone.
// Refuses -c CMD (in any run), other arguments, a command that an ssh
// client asked for (status 1, a message that the account runs a menu) and
// a run without its own terminal (status 1). `--confined FILE --check
// [USER]` reports the set-up and runs nothing (its status). Returns that
// status, -1 with *name set for a confined run, or SHELL_NOT_CONFINED.
int shell_confined_options(int argc, char **argv, const char **name);
// True in a confined run.
bool shell_is_confined();
// Before anything runs: the first MENU.BAT at path, its directory with every
// directory above, and its KOBRI.DAT are root's and writable by root alone.
// False, with a message naming the file and the rule, when not.
bool shell_confined_start(const char *path);
// The same rule for every batch file read from a path in a confined run.
bool shell_confined_batch_file(const char *path);
// Before a KOBRI line: the KOBRI.DAT of the current directory passes it.
bool shell_confined_menu_here();
// After kobri handed over a batch file and ended with status (the chosen
// entry's number): notes where its lines start and the entry's stored
// command lines from KOBRI.DAT, to tell the user's lines from the menu's.
void shell_confined_note_handover(int status);
// What the handed-over batch file of a caller is told apart by, kept for
// call frame depth while the called file runs, and taken back at its return.
void shell_confined_keep(int depth);
void shell_confined_take_back(int depth);
// A line read from the handed-over batch file at offset at, converted by
// shell_convert_line (its host form is what runs and what is shown): false when it
// is kobri's own or the administrator's line, which then runs as usual;
// true when it was handled here: a parameter line run as plain words, or
// a line refused (message, a key, then on at the batch file's last line).
bool shell_confined_line(ShellState *state, long at, const ShellFileLine *line);

// ---------------------------------------------------------------------------
// word_expansion.cpp: the words of a cd line, expanded by the shell's own
// grammar (its manual page states it), never by /bin/sh.

enum {
    SHELL_FIELDS = 8,                         // fields a text expands to, at most
    SHELL_FIELD_STORE = 2 * SHELL_PATH_SIZE,  // bytes of all of them with their NULs
    SHELL_EXPAND_WHY_SIZE = 200,
};

// The fields a text expanded to.
struct ShellFields {
    int count;                          // fields made
    int words;                          // words of the text, a comment not counting
    char *field[SHELL_FIELDS];          // each NUL-ended, in store
    char store[SHELL_FIELD_STORE];
    char why[SHELL_EXPAND_WHY_SIZE];    // refused: which part, and why, in words
};

// Expands the words of text (after cd): tilde prefixes, $NAME, ${NAME},
// ${NAME-word}, ${NAME:-word}, ${NAME+word}, ${NAME:+word}, quotes and
// backslashes as sh has them, and field splitting of unquoted results at
// blank, tab and newline. Reads the environment and the account file, changes
// nothing and runs nothing. shift_jis: the text is Shift-JIS, whose pairs
// are whole characters (a second byte 0x5C is no backslash). Returns 0, or
// -1 with why filled when the text holds a part it does not take.
int shell_expand_words(const char *text, bool shift_jis, ShellFields *fields);
// 1 when text (after cd) joins commands or redirects, as sh reads it: a
// ; & | < or > outside quotes, $(...), ${...} and backquotes. Such a line is
// the host shell's; any other cd line is the built-in's alone.
int shell_is_compound(const char *text, bool shift_jis);

// ---------------------------------------------------------------------------
// account_home.cpp: an account's home directory by its name (~NAME).

// The lookup asked (the host's, host_account_home); tests put one of their own.
extern int (*ShellAccountHomeLookup)(const char *name, char *home, long size);
// Writes the home directory of the account name into out (size bytes).
// Returns 0, or -1 when there is no such account, it has no home, the
// lookup failed or the home does not fit.
int shell_account_home(const char *name, char *out, long size);

// ---------------------------------------------------------------------------
// builtins.cpp: cd, and the shell's logical current directory in PWD.

// cd with the words of rest (the host form of the line after cd): as sh's
// cd, logical unless -P, - for OLDPWD (the new directory then written
// through write), no word for HOME; PWD and OLDPWD exported. Returns 0, or
// 1 with a message naming the word and why.
int shell_cd(const char *rest, void (*write)(void *context, const char *, long), void *context);
// After the batch file's directory was entered at the start: PWD set to it
// as named (dir: an absolute path, or nullptr when the name had no directory
// part), when that names the directory entered, else to its real path.
void shell_note_start_directory(const char *dir);
// The shell's current directory as PWD keeps it (logical), or its real path
// when PWD does not name it. Returns 0, or -1 when neither can be had.
int shell_logical_directory(char *out, long size);
