// The interpreter's loop: the line at the current offset read with the batch
// file reopened by name, shown after a prompt while echo is on, and carried
// out; after every line it reads on at the byte offset after that line, so a
// file rewritten by the command goes on there. The built-ins that change the
// shell's own state (echo, cls, cd, chaining) are carried out here.
// Sequences written here:
//   ESC [2J   clear the screen
//   ESC [H    cursor to the top left corner (the host terminal does not home on 2J)
// cd and chdir are built in as DOS has them: each command runs in a process
// of its own, so a cd handed to /bin/sh would be forgotten before the menu
// entry's next line runs.
#include "shell/shell.h"

#include "platform/host_shared.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static const char ClearScreen[] = "\x1b[2J\x1b[H";
static const char EchoIsOn[] = "ECHO is on\n";
static const char EchoIsOff[] = "ECHO is off\n";

// Writes a NUL-ended text through the state's output.
static void show(ShellState *state, const char *text)
{
    state->write_output(text, static_cast<long>(std::strlen(text)));
}

// Shows a Shift-JIS text in the host's encoding, followed by a line end.
static void show_converted_line(ShellState *state, const char *sjis)
{
    static char utf8[SHELL_UTF8_LINE_SIZE + 1];
    long length = sjis_to_utf8(sjis, utf8, SHELL_UTF8_LINE_SIZE);
    utf8[length] = '\n';
    state->write_output(utf8, length + 1);
}

// Shows a line as DOS does with echo on: an empty line, the prompt (the
// current directory and '>') and the line itself.
static void show_prompted_line(ShellState *state, const char *sjis)
{
    static char here[SHELL_PATH_SIZE];
    if (getcwd(here, sizeof here) == nullptr)
        std::memcpy(here, "?", 2);
    show(state, "\n");
    show(state, here);
    show(state, ">");
    show_converted_line(state, sjis);
}

// cd: with a directory, makes it the shell's current one (status 0, or 1
// with a message when it cannot be entered); alone, shows the current one.
static void change_directory(ShellState *state, const char *rest)
{
    static char wanted[SHELL_LINE_SIZE];
    static char utf8[SHELL_UTF8_LINE_SIZE];
    while (shell_is_blank(*rest))
        rest++;
    long length = static_cast<long>(std::strlen(rest));
    while (length > 0 && shell_is_blank(rest[length - 1]))
        length--;
    if (length == 0) {
        static char here[SHELL_PATH_SIZE];
        if (getcwd(here, sizeof here) != nullptr) {
            show(state, here);
            show(state, "\n");
        }
        return;
    }
    if (length >= SHELL_LINE_SIZE)
        length = SHELL_LINE_SIZE - 1;   // a batch line is never longer than this
    std::memcpy(wanted, rest, static_cast<size_t>(length));
    wanted[length] = '\0';
    sjis_to_utf8(wanted, utf8, sizeof utf8);
    if (chdir(utf8) == 0) {
        state->status = 0;
        return;
    }
    shell_report("kobri-shell: cd: ");
    shell_report(utf8);
    shell_report(": ");
    shell_report(std::strerror(errno));
    shell_report("\n");
    state->status = 1;
}

// Sets state for a run: echo on, status 0, the host's runner and output.
void shell_init(ShellState *state)
{
    state->echo = true;
    state->status = 0;
    state->path[0] = '\0';
    state->offset = 0;
    state->run_program = shell_run_program;
    state->write_output = shell_write_output;
}

// Makes the batch file name means the one run, from its first line.
int shell_start(ShellState *state, const char *name)
{
    if (shell_find_batch_file(name, state->path, sizeof state->path) != 0)
        return -1;
    state->offset = 0;
    return 0;
}

// Carries out one classified line.
static void carry_out(ShellState *state, const ShellLine *line)
{
    switch (line->kind) {
    case SHELL_LINE_ECHO_OFF:
        state->echo = false;
        break;
    case SHELL_LINE_ECHO_ON:
        state->echo = true;
        break;
    case SHELL_LINE_ECHO_STATE:
        show(state, state->echo ? EchoIsOn : EchoIsOff);
        break;
    case SHELL_LINE_ECHO_TEXT:
        show_converted_line(state, line->rest);
        break;
    case SHELL_LINE_CLS:
        show(state, ClearScreen);
        break;
    case SHELL_LINE_CD:
        change_directory(state, line->rest);
        break;
    case SHELL_LINE_CHAIN:
        // DOS chaining: the named file from its first line, no return here.
        std::memcpy(state->path, line->batch, std::strlen(line->batch) + 1);
        state->offset = 0;
        break;
    case SHELL_LINE_KOBRI:
    case SHELL_LINE_COMMAND:
        state->status = state->run_program(line);
        break;
    default:   // empty lines, labels and remarks do nothing
        break;
    }
}

// Reads the line at the offset, the file reopened by name, and carries it out.
int shell_step(ShellState *state)
{
    static ShellFileLine line;
    static ShellLine parsed;
    int got = shell_read_line(state->path, state->offset, &line);
    if (got == SHELL_READ_MISSING && shell_find_batch_file(state->path, state->path, sizeof state->path) == 0) {
        // Replaced by a file of the same name in another letter case.
        got = shell_read_line(state->path, state->offset, &line);
    }
    if (got == SHELL_READ_MISSING) {
        shell_report("kobri-shell: batch file missing: ");
        shell_report(state->path);
        shell_report("\n");
        state->status = 1;
        return SHELL_DONE;
    }
    if (got == SHELL_READ_END)
        return SHELL_DONE;

    // Noted before the line runs: where the next line starts in this file.
    state->offset = line.next_offset;
    if (line.cut || line.has_nul) {
        // Running what is left of such a line could do what nobody wrote.
        shell_report(line.cut ? "kobri-shell: line too long, not run: " : "kobri-shell: line holds a NUL byte, not run: ");
        shell_report(state->path);
        shell_report("\n");
        state->status = 1;
        return SHELL_GO_ON;
    }

    shell_classify_line(line.text, &parsed);
    if (parsed.kind != SHELL_LINE_EMPTY && parsed.kind != SHELL_LINE_LABEL && state->echo && !parsed.quiet)
        show_prompted_line(state, parsed.text);
    carry_out(state, &parsed);
    return SHELL_GO_ON;
}

// Runs the batch file to its end with the host's runner and output.
int shell_run_batch_file(const char *name)
{
    static ShellState state;
    shell_init(&state);
    if (shell_start(&state, name) != 0) {
        shell_report("kobri-shell: batch file not found: ");
        shell_report(name);
        shell_report("\n");
        return 1;
    }
    // The modes of a terminal stdin, put back after every command.
    terminal_modes_save(STDIN_FILENO, nullptr);
    // Tells kobri, and every command, that it runs inside the menu cycle.
    setenv("KOBRI_SHELL", "1", 1);
    while (shell_step(&state) == SHELL_GO_ON) {
    }
    return state.status;
}
