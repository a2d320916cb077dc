// The interpreter of kobri-shell: classifies each batch line (the built-in
// echo, @, rem, cls, cd, chaining to another batch file, KOBRI, or a command
// for /bin/sh), shows it after a prompt while echo is on, and carries it out.
// After every line it reopens the batch file by name and reads on at the byte
// offset after that line, so a file rewritten by the command goes on there.
// Sequences written here:
//   ESC [2J   clear the screen
//   ESC [H    cursor to the top left corner (the host terminal does not home on 2J)
// Besides the other built-ins, cd and chdir are built in as DOS
// has them: each command runs in a process of its own, so a cd handed to
// /bin/sh would be forgotten before the menu entry's next line runs.
#include "platform/kobri_shell.h"

#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

enum {
    // Every Shift-JIS byte becomes at most three UTF-8 bytes.
    UTF8_LINE_SIZE = 3 * BATCH_LINE_SIZE + 1,
    // A line of BATCH_LINE_SIZE bytes has at most half as many words.
    MAX_WORDS = BATCH_LINE_SIZE / 2 + 2,
    // Exit status of a command that could not be started, as sh reports it.
    STATUS_NOT_RUN = 127,
    // A command ended by signal n has the status 128 + n, as sh reports it.
    STATUS_SIGNAL_BASE = 128,
};

static const char ClearScreen[] = "\x1b[2J\x1b[H";
static const char EchoIsOn[] = "ECHO is on\n";
static const char EchoIsOff[] = "ECHO is off\n";

// The terminal modes of stdin found at start, put back after every command.
static struct termios SavedModes;
static int ModesSaved = 0;

// ---------------------------------------------------------------------------
// Classifying a line.

// 1 for the separators of a batch line's words: blank and tab.
static int is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The ASCII capital of c; other bytes unchanged.
static char to_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// 1 when text begins with the capitals of name, letter case not counting.
static int starts_with_word(const char *text, const char *name)
{
    for (; *name != '\0'; text++, name++)
        if (to_upper(*text) != *name)
            return 0;
    return 1;
}

// 1 when text begins with name as a whole word: followed by the end, a blank
// or a tab.
static int is_word(const char *text, const char *name)
{
    return starts_with_word(text, name) && (text[std::strlen(name)] == '\0' || is_blank(text[std::strlen(name)]));
}

// 1 when text, its blanks at both ends not counting, is name (any case).
static int is_trimmed(const char *text, const char *name)
{
    while (is_blank(*text))
        text++;
    if (!starts_with_word(text, name))
        return 0;
    for (text += std::strlen(name); *text != '\0'; text++)
        if (!is_blank(*text))
            return 0;
    return 1;
}

// The text after a built-in's name: its one separating blank or tab skipped.
static const char *after_name(const char *text, const char *name)
{
    const char *p = text + std::strlen(name);
    return is_blank(*p) ? p + 1 : p;
}

// Sorts out an echo line (text begins with "echo"); returns its kind, or
// LINE_COMMAND when "echo" is only the start of a longer word.
static int classify_echo(const char *text, ShellLine *line)
{
    char next = text[4];
    if (next == '.') {
        // echo. shows an empty line, echo.TEXT the text, never a state change.
        line->rest = text + 5;
        return LINE_ECHO_TEXT;
    }
    if (next != '\0' && !is_blank(next))
        return LINE_COMMAND;
    line->rest = after_name(text, "ECHO");
    if (is_trimmed(line->rest, "OFF"))
        return LINE_ECHO_OFF;
    if (is_trimmed(line->rest, "ON"))
        return LINE_ECHO_ON;
    if (is_trimmed(line->rest, ""))
        return LINE_ECHO_STATE;
    return LINE_ECHO_TEXT;
}

// Classifies one line: built-ins first, as DOS does, then KOBRI, then a batch
// file named by the first word, and everything else as a command.
int classify_line(const char *text, ShellLine *line)
{
    line->quiet = 0;
    line->word[0] = '\0';
    line->batch[0] = '\0';
    const char *p = text;
    for (;;) {
        while (is_blank(*p))
            p++;
        if (*p != '@')
            break;
        line->quiet = 1;
        p++;
    }
    line->text = p;

    // The first word; one too long for the buffer names no built-in and no
    // batch file, so the line goes to the command interpreter whole.
    long length = 0;
    while (p[length] != '\0' && !is_blank(p[length]))
        length++;
    int word_fits = length < BATCH_LINE_SIZE;
    if (word_fits) {
        std::memcpy(line->word, p, static_cast<size_t>(length));
        line->word[length] = '\0';
    }
    line->rest = is_blank(p[length]) ? p + length + 1 : p + length;

    int kind = LINE_COMMAND;
    if (*p == '\0')
        kind = LINE_EMPTY;
    else if (*p == ':')
        kind = LINE_LABEL;
    else if (starts_with_word(p, "ECHO") && classify_echo(p, line) != LINE_COMMAND)
        kind = classify_echo(p, line);
    else if (is_word(p, "REM"))
        kind = LINE_REM;
    else if (is_word(p, "CLS"))
        kind = LINE_CLS;
    else if (is_word(p, "CD") || is_word(p, "CHDIR")) {
        kind = LINE_CD;
        line->rest = after_name(p, is_word(p, "CD") ? "CD" : "CHDIR");
    } else if (starts_with_word(p, "CD..")) {
        // cd.. without a blank, as DOS allows it.
        kind = LINE_CD;
        line->rest = p + 2;
    } else if (word_fits && is_word(p, "KOBRI"))
        kind = LINE_KOBRI;
    else if (word_fits && find_batch_file(line->word, line->batch, BATCH_PATH_SIZE) == 0)
        kind = LINE_CHAIN;
    line->kind = kind;
    return kind;
}

// Splits text into words at blanks and tabs, each copied NUL-ended into store.
int split_arguments(const char *text, char *store, long size, char **words, int max)
{
    int count = 0;
    long used = 0;
    const char *p = text;
    for (;;) {
        while (is_blank(*p))
            p++;
        if (*p == '\0')
            break;
        long length = 0;
        while (p[length] != '\0' && !is_blank(p[length]))
            length++;
        if (count >= max || used + length + 1 > size)
            return -1;
        std::memcpy(store + used, p, static_cast<size_t>(length));
        store[used + length] = '\0';
        words[count++] = store + used;
        used += length + 1;
        p += length;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Output.

// Writes bytes to standard output, on after a signal and after a part write.
static void host_write_output(const char *bytes, long length)
{
    while (length > 0) {
        long n = write(STDOUT_FILENO, bytes, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;   // a closed or broken output: nothing more can be shown
        bytes += n;
        length -= n;
    }
}

// Writes a NUL-ended text to standard error, the shell's own messages.
static void report(const char *text)
{
    long length = static_cast<long>(std::strlen(text));
    while (length > 0) {
        long n = write(STDERR_FILENO, text, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;   // nowhere left to say it
        text += n;
        length -= n;
    }
}

// Writes a NUL-ended text through the state's output.
static void show(ShellState *state, const char *text)
{
    state->write_output(text, static_cast<long>(std::strlen(text)));
}

// Shows a Shift-JIS text in the host's encoding, followed by a line end.
static void show_converted_line(ShellState *state, const char *sjis)
{
    static char utf8[UTF8_LINE_SIZE + 1];
    long length = sjis_to_utf8(sjis, utf8, UTF8_LINE_SIZE);
    utf8[length] = '\n';
    state->write_output(utf8, length + 1);
}

// Shows a line as DOS does with echo on: an empty line, the prompt (the
// current directory and '>') and the line itself.
static void show_prompted_line(ShellState *state, const char *sjis)
{
    static char here[BATCH_PATH_SIZE];
    if (getcwd(here, sizeof here) == nullptr)
        std::memcpy(here, "?", 2);
    show(state, "\n");
    show(state, here);
    show(state, ">");
    show_converted_line(state, sjis);
}

// ---------------------------------------------------------------------------
// Running programs.

// The terminal modes found at start back on stdin.
static void restore_terminal()
{
    if (ModesSaved)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &SavedModes);   // a failure leaves the modes as the command left them
}

// Notes the terminal modes of stdin, when stdin is a terminal.
void shell_save_terminal()
{
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &SavedModes) == 0)
        ModesSaved = 1;
}

// The kobri beside this program's own file into out, or nullptr when there is
// none there (the one on PATH is used then).
static const char *kobri_beside_shell(char *out, long size)
{
    long n = readlink("/proc/self/exe", out, static_cast<size_t>(size - 1));
    if (n <= 0 || n >= size - 1)
        return nullptr;
    out[n] = '\0';
    char *slash = std::strrchr(out, '/');
    if (slash == nullptr || (slash - out) + 7 > size)
        return nullptr;
    std::memcpy(slash + 1, "kobri", 6);
    return access(out, X_OK) == 0 ? out : nullptr;
}

// The file that execvp runs for name: the first regular file that may be
// executed in a directory of PATH (the current one for an empty entry, and
// the search execvp makes when PATH is unset), into out. Returns 0 when there
// is none.
static int find_on_path(const char *name, char *out, long size)
{
    const char *path = std::getenv("PATH");
    if (path == nullptr)
        path = "/bin:/usr/bin";
    long name_length = static_cast<long>(std::strlen(name));
    for (const char *p = path;;) {
        const char *colon = std::strchr(p, ':');
        long dir_length = colon != nullptr ? colon - p : static_cast<long>(std::strlen(p));
        if (dir_length + 1 + name_length < size) {
            long at = 0;
            if (dir_length > 0) {
                std::memcpy(out, p, static_cast<size_t>(dir_length));
                out[dir_length] = '/';
                at = dir_length + 1;
            }
            std::memcpy(out + at, name, static_cast<size_t>(name_length + 1));
            struct stat st;
            if (stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0)
                return 1;
        }
        if (colon == nullptr)
            return 0;
        p = colon + 1;
    }
}

// Starts program with words under attributes (a name looked up on PATH when
// use_path is 1) into *child; returns 0 or the error number. A file found on
// PATH that is no program (no #! line) is run by /bin/sh with its path and
// the arguments, as execvp runs it.
static int spawn_program(const char *program, int use_path, char **words, const posix_spawnattr_t *attributes,
                         pid_t *child)
{
    if (!use_path)
        return posix_spawn(child, program, nullptr, attributes, words, environ);
    int error = posix_spawnp(child, program, nullptr, attributes, words, environ);
    static char script[BATCH_PATH_SIZE];
    static char *script_words[MAX_WORDS + 3];
    if (error != ENOEXEC || !find_on_path(program, script, sizeof script))
        return error;
    script_words[0] = const_cast<char *>("/bin/sh");
    script_words[1] = script;
    int count = 1;
    while (words[count] != nullptr && count < MAX_WORDS + 1) {
        script_words[count + 1] = words[count];
        count++;
    }
    script_words[count + 1] = nullptr;
    return posix_spawn(child, "/bin/sh", nullptr, attributes, script_words, environ);
}

// Starts program (a path, or a name looked up on PATH when use_path is 1) with
// words and waits for it. The shell ignores SIGINT and SIGQUIT meanwhile, so
// Ctrl-C ends the command and not the batch; the child gets the dispositions
// the shell had (the default ones, unless whoever started the shell wanted
// them ignored). The child is started with posix_spawn, which need not copy
// the shell's memory as fork would. Returns the exit status, 128 + n after
// signal n.
static int spawn_and_wait(const char *program, int use_path, char **words)
{
    struct sigaction ignore;
    struct sigaction old_interrupt;
    struct sigaction old_quit;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);

    // What the shell ignored at start stays ignored in the child (an ignored
    // signal stays so across exec); the others get their default action
    // back. The signal mask is the shell's, which the child inherits.
    posix_spawnattr_t attributes;
    sigset_t to_default;
    sigemptyset(&to_default);
    if (old_interrupt.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGINT);
    if (old_quit.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGQUIT);
    pid_t child = -1;
    int error = posix_spawnattr_init(&attributes);
    if (error == 0) {
        error = posix_spawnattr_setsigdefault(&attributes, &to_default);
        if (error == 0)
            error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (error == 0)
            error = spawn_program(program, use_path, words, &attributes, &child);
        posix_spawnattr_destroy(&attributes);
    }

    int status = STATUS_NOT_RUN;
    if (error == EAGAIN) {
        // No process could be made (the limit of processes reached).
        report("kobri-shell: cannot start a process: ");
        report(std::strerror(error));
        report("\n");
    } else if (error != 0) {
        report("kobri-shell: cannot start ");
        report(program);
        report(": ");
        report(std::strerror(error));
        report("\n");
    } else {
        int how = 0;
        pid_t done;
        do
            done = waitpid(child, &how, 0);
        while (done < 0 && errno == EINTR);
        if (done == child && WIFEXITED(how))
            status = WEXITSTATUS(how);
        else if (done == child && WIFSIGNALED(how))
            status = STATUS_SIGNAL_BASE + WTERMSIG(how);
    }

    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    restore_terminal();
    return status;
}

// The host's runner: KOBRI lines start kobri with the line's words as its
// arguments (Shift-JIS bytes as they stand, no shell); other lines go, in the
// host's encoding, to /bin/sh -c on the terminal. Returns the exit status.
static int host_run_program(const ShellLine *line)
{
    static char store[BATCH_LINE_SIZE];
    static char command[UTF8_LINE_SIZE];
    static char kobri[BATCH_PATH_SIZE];
    static char *words[MAX_WORDS + 2];

    if (line->kind == LINE_KOBRI) {
        const char *beside = kobri_beside_shell(kobri, sizeof kobri);
        words[0] = const_cast<char *>("kobri");
        int count = split_arguments(line->rest, store, sizeof store, words + 1, MAX_WORDS);
        if (count < 0) {
            report("kobri-shell: too many arguments for kobri\n");
            return STATUS_NOT_RUN;
        }
        words[count + 1] = nullptr;
        return beside != nullptr ? spawn_and_wait(beside, 0, words) : spawn_and_wait("kobri", 1, words);
    }
    sjis_to_utf8(line->text, command, sizeof command);
    words[0] = const_cast<char *>("sh");
    words[1] = const_cast<char *>("-c");
    words[2] = command;
    words[3] = nullptr;
    return spawn_and_wait("/bin/sh", 0, words);
}

// ---------------------------------------------------------------------------
// The built-ins and the loop.

// cd: with a directory, makes it the shell's current one (status 0, or 1
// with a message when it cannot be entered); alone, shows the current one.
static void change_directory(ShellState *state, const char *rest)
{
    static char wanted[BATCH_LINE_SIZE];
    static char utf8[UTF8_LINE_SIZE];
    while (is_blank(*rest))
        rest++;
    long length = static_cast<long>(std::strlen(rest));
    while (length > 0 && is_blank(rest[length - 1]))
        length--;
    if (length == 0) {
        static char here[BATCH_PATH_SIZE];
        if (getcwd(here, sizeof here) != nullptr) {
            show(state, here);
            show(state, "\n");
        }
        return;
    }
    if (length >= BATCH_LINE_SIZE)
        length = BATCH_LINE_SIZE - 1;   // a batch line is never longer than this
    std::memcpy(wanted, rest, static_cast<size_t>(length));
    wanted[length] = '\0';
    sjis_to_utf8(wanted, utf8, sizeof utf8);
    if (chdir(utf8) == 0) {
        state->status = 0;
        return;
    }
    report("kobri-shell: cd: ");
    report(utf8);
    report(": ");
    report(std::strerror(errno));
    report("\n");
    state->status = 1;
}

// Sets state for a run: echo on, status 0, the host's runner and output.
void shell_init(ShellState *state)
{
    state->echo = 1;
    state->status = 0;
    state->path[0] = '\0';
    state->offset = 0;
    state->run_program = host_run_program;
    state->write_output = host_write_output;
}

// Makes the batch file name means the one run, from its first line.
int shell_start(ShellState *state, const char *name)
{
    if (find_batch_file(name, state->path, sizeof state->path) != 0)
        return -1;
    state->offset = 0;
    return 0;
}

// Carries out one classified line.
static void carry_out(ShellState *state, const ShellLine *line)
{
    switch (line->kind) {
    case LINE_ECHO_OFF:
        state->echo = 0;
        break;
    case LINE_ECHO_ON:
        state->echo = 1;
        break;
    case LINE_ECHO_STATE:
        show(state, state->echo ? EchoIsOn : EchoIsOff);
        break;
    case LINE_ECHO_TEXT:
        show_converted_line(state, line->rest);
        break;
    case LINE_CLS:
        show(state, ClearScreen);
        break;
    case LINE_CD:
        change_directory(state, line->rest);
        break;
    case LINE_CHAIN:
        // DOS chaining: the named file from its first line, no return here.
        std::memcpy(state->path, line->batch, std::strlen(line->batch) + 1);
        state->offset = 0;
        break;
    case LINE_KOBRI:
    case LINE_COMMAND:
        state->status = state->run_program(line);
        break;
    default:   // empty lines, labels and remarks do nothing
        break;
    }
}

// Reads the line at the offset, the file reopened by name, and carries it out.
int shell_step(ShellState *state)
{
    static BatchLine line;
    static ShellLine parsed;
    int got = read_batch_line(state->path, state->offset, &line);
    if (got == BATCH_MISSING && find_batch_file(state->path, state->path, sizeof state->path) == 0) {
        // Replaced by a file of the same name in another letter case.
        got = read_batch_line(state->path, state->offset, &line);
    }
    if (got == BATCH_MISSING) {
        report("kobri-shell: batch file missing: ");
        report(state->path);
        report("\n");
        state->status = 1;
        return SHELL_DONE;
    }
    if (got == BATCH_END)
        return SHELL_DONE;

    // Noted before the line runs: where the next line starts in this file.
    state->offset = line.next_offset;
    if (line.cut || line.has_nul) {
        // Running what is left of such a line could do what nobody wrote.
        report(line.cut ? "kobri-shell: line too long, not run: " : "kobri-shell: line holds a NUL byte, not run: ");
        report(state->path);
        report("\n");
        state->status = 1;
        return SHELL_GO_ON;
    }

    classify_line(line.text, &parsed);
    if (parsed.kind != LINE_EMPTY && parsed.kind != LINE_LABEL && state->echo && !parsed.quiet)
        show_prompted_line(state, parsed.text);
    carry_out(state, &parsed);
    return SHELL_GO_ON;
}

// Runs the batch file to its end with the host's runner and output.
int run_batch_file(const char *name)
{
    static ShellState state;
    shell_init(&state);
    if (shell_start(&state, name) != 0) {
        report("kobri-shell: batch file not found: ");
        report(name);
        report("\n");
        return 1;
    }
    shell_save_terminal();
    // Tells kobri, and every command, that it runs inside the menu cycle.
    setenv("KOBRI_SHELL", "1", 1);
    while (shell_step(&state) == SHELL_GO_ON) {
    }
    return state.status;
}
