// The interpreter's loop: the line at the current offset read with the batch
// file reopened (see batch_reader.cpp), converted exactly or not run, shown after a prompt
// while echo is on, and carried out; after every line it reads on at the
// byte offset after that line, so a file rewritten by the command goes on
// there. The built-ins that change the shell's own state (echo, cls, cd,
// chaining) are carried out here.
// Sequences written here:
//   ESC [2J   clear the screen
//   ESC [H    cursor to the top left corner (the host terminal does not home on 2J)
// cd and chdir are built in as DOS has them: each command runs in a process
// of its own, so a cd handed to /bin/sh would be forgotten before the menu
// entry's next line runs. Its words are expanded by the shell's own grammar
// (word_expansion.cpp) and it moves as sh's cd does (builtins.cpp). A cd
// that fails ends the rest of its menu entry as Ctrl-C does: its next lines
// were meant for the directory it did not reach. On a terminal its message
// waits for a key before the menu comes back over it.
// call NAME runs a batch file and comes back to the line after the call, as
// DOS does; a file chained to inside a called one takes its place.
// A command ended by Ctrl-C ends the rest of the menu entry too: the lines
// up to the one that brings the menu back are passed over.
// The entry chosen last in a menu is handed to the next kobri of the same
// batch file in KOBRI_CHOICE, so the menu comes back on it.
#include "shell/shell.h"

#include "platform/host_shared.h"
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static const char ClearScreen[] = "\x1b[2J\x1b[H";
static const char EchoIsOn[] = "ECHO is on\n";
static const char EchoIsOff[] = "ECHO is off\n";
static const char ChoiceVariable[] = "KOBRI_CHOICE";

// Writes a NUL-ended text through the state's output.
static void show(ShellState *state, const char *text)
{
    state->write_output(state->output_context, text, static_cast<long>(std::strlen(text)));
}

// Writes a text that is not the shell's own with its control bytes visible.
static void show_visible(ShellState *state, const char *text)
{
    shell_write_visible(state->write_output, state->output_context, text, static_cast<long>(std::strlen(text)));
}

// Shows a text of the line in the host's encoding, followed by a line end.
static void show_line(ShellState *state, const char *utf8)
{
    show_visible(state, utf8);
    show(state, "\n");
}

// Shows a line as DOS does with echo on: an empty line, the prompt (the
// current directory as PWD names it, and '>') and the line itself (in the
// host's encoding).
static void show_prompted_line(ShellState *state, const char *utf8)
{
    char here[SHELL_PATH_SIZE];
    if (shell_logical_directory(here, sizeof here) != 0)
        std::memcpy(here, "?", 2);
    show(state, "\n");
    show_visible(state, here);
    show(state, ">");
    show_line(state, utf8);
}

// Starts a message about the current line: "kobri-shell: PATH:N: ".
static void report_at_line(const ShellState *state)
{
    char number[24];
    std::snprintf(number, sizeof number, ":%ld: ", state->line_number);
    shell_report("kobri-shell: ");
    shell_report_name(state->path);
    shell_report(number);
}

// The directory part of a batch file's absolute path into out (size bytes).
static void directory_of(const char *path, char *out, long size)
{
    const char *slash = std::strrchr(path, '/');
    long length = slash == nullptr ? 0 : (slash == path ? 1 : slash - path);
    if (length >= size)
        length = size - 1;
    std::memcpy(out, path, static_cast<size_t>(length));
    out[length] = '\0';
}

// "kobri-shell: batch file NAME WHAT REASON", the host's reason for error.
static void report_batch_reason(const char *name, const char *what, int error)
{
    shell_report("kobri-shell: batch file ");
    shell_report_name(name);
    shell_report(what);
    shell_report(std::strerror(error));
    shell_report("\n");
}

// After a message that the menu coming back would cover at once (it is drawn
// over the terminal's screen): on a terminal, a prompt and one key first.
static void wait_after_message()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return;
    shell_report("kobri-shell: press a key to go on\n");
    shell_flush_output();
    read_one_key(STDIN_FILENO);
}

// A chained batch file that is not there: the batch goes on with its next
// line, as DOS goes on after a command it cannot find. The message says
// where it was looked for, and when a cd has moved the shell away from the
// running batch file's directory, says that too: the usual cause. The name
// is in the host's encoding.
static void report_missing_chain(ShellState *state, const char *name)
{
    char here[SHELL_PATH_SIZE];
    char home[SHELL_PATH_SIZE];
    if (getcwd(here, sizeof here) == nullptr)
        std::memcpy(here, "?", 2);
    directory_of(state->path, home, sizeof home);
    report_at_line(state);
    shell_report("no batch file ");
    shell_report_name(name);
    shell_report(std::strchr(name, '/') != nullptr ? " (looked for from " : " in ");
    shell_report_name(here);
    shell_report(std::strchr(name, '/') != nullptr ? ")" : "");
    struct stat st;
    bool left = false;
    if (stat(home, &st) != 0 || !S_ISDIR(st.st_mode)) {
        shell_report("; the menu's directory ");
        shell_report_name(home);
        shell_report(" is gone");
    } else if (std::strcmp(here, home) != 0) {
        shell_report("; the batch file's directory ");
        shell_report_name(home);
        shell_report(" was left with cd");
        left = true;
    }
    shell_report("\n");
    // A submenu's MENU.BAT that is not there: the line that starts its
    // menu (after a cd away, the cd is the likelier mistake).
    const char *slash = std::strrchr(name, '/');
    const char *base = slash != nullptr ? slash + 1 : name;
    if (!left && (names_equal_any_case(base, "MENU.BAT") || names_equal_any_case(base, "MENU"))) {
        shell_report("kobri-shell: a menu directory holds KOBRI.DAT and a MENU.BAT of one line that "
                     "starts the menu; write it with:  printf 'KOBRI /DOSV\\r\\n' > ");
        shell_report_name(name);
        if (!names_equal_any_case(base, "MENU.BAT"))
            shell_report(".BAT");
        shell_report("\n");
    }
    state->status = SHELL_STATUS_MISSING;
    wait_after_message();
}

// echo TEXT > FILE and >> FILE; the status is that of the write.
static void echo_to_file(ShellState *state, const ShellLine *line)
{
    state->status = shell_echo_to_file(line->host_echoed, line->host_target, line->append);
}

// Sets state for a run: echo on, status 0, the host's runner and output.
void shell_init(ShellState *state)
{
    state->echo = true;
    state->status = 0;
    state->path[0] = '\0';
    state->offset = 0;
    state->line_number = 1;
    state->from_channel = false;
    state->run_program = shell_run_program;
    state->write_output = shell_write_output;
    state->output_context = nullptr;
    state->pause = shell_pause;
    state->depth = 0;
    state->skipping = false;
    for (ShellChoice &c : state->choices)
        c.path[0] = '\0';
    state->next_choice_slot = 0;
}

// The slot of the choices that keeps the batch file's last choice, or
// nullptr when none does.
static ShellChoice *choice_of(ShellState *state, const char *path)
{
    for (ShellChoice &c : state->choices)
        if (c.path[0] != '\0' && std::strcmp(c.path, path) == 0)
            return &c;
    return nullptr;
}

// Keeps the choice that kobri's status names (1 to 40) for the batch file
// being run; any other status (99: quit or an error) keeps the one before.
static void remember_choice(ShellState *state, int status)
{
    if (status < 1 || status > 40)
        return;
    ShellChoice *slot = choice_of(state, state->path);
    if (slot == nullptr) {
        slot = &state->choices[state->next_choice_slot];
        state->next_choice_slot = (state->next_choice_slot + 1) % SHELL_CHOICE_MENUS;
        std::memcpy(slot->path, state->path, std::strlen(state->path) + 1);
    }
    slot->choice = status;
}

// A KOBRI line: kobri gets the last choice of this batch file's menu in
// KOBRI_CHOICE (none the first time), and its status is the next one.
static void run_kobri_line(ShellState *state, const ShellLine *line)
{
    const ShellChoice *last = choice_of(state, state->path);
    if (last != nullptr) {
        char number[8];
        std::snprintf(number, sizeof number, "%d", last->choice);
        setenv(ChoiceVariable, number, 1);
    } else {
        unsetenv(ChoiceVariable);
    }
    state->status = state->run_program(line);
    unsetenv(ChoiceVariable);
    remember_choice(state, state->status);
}

// call: the called file from its first line; the caller goes on after the
// call line when it ends.
static void call_batch_file(ShellState *state, const ShellLine *line)
{
    if (line->batch[0] == '\0') {
        report_missing_chain(state, line->host_target);
        return;
    }
    if (state->depth >= SHELL_CALL_DEPTH) {
        report_at_line(state);
        shell_report("call: batch files called too deep, line not run\n");
        state->status = SHELL_STATUS_MISSING;
        return;
    }
    ShellCallFrame *frame = &state->calls[state->depth++];
    std::memcpy(frame->path, state->path, std::strlen(state->path) + 1);
    frame->offset = state->offset;
    frame->line_number = state->line_number + 1;
    frame->channel = state->from_channel ? shell_handover_detach() : -1;
    if (shell_is_confined())
        shell_confined_keep(state->depth - 1);
    state->from_channel = false;
    std::memcpy(state->path, line->batch, std::strlen(line->batch) + 1);
    state->offset = 0;
    state->line_number = 0;   // counted up to 1 after the call line
}

// The end of a called file: back to its caller. Returns 0 when there was
// no caller.
static int return_from_call(ShellState *state)
{
    if (state->depth == 0)
        return 0;
    const ShellCallFrame *frame = &state->calls[--state->depth];
    std::memcpy(state->path, frame->path, std::strlen(frame->path) + 1);
    state->offset = frame->offset;
    state->line_number = frame->line_number;
    state->from_channel = frame->channel >= 0;
    if (state->from_channel)
        shell_handover_attach(frame->channel);
    else
        shell_handover_drop();
    if (shell_is_confined())
        shell_confined_take_back(state->depth);
    return 1;
}

// 1 for the line that brings the menu back, where passing over the rest of
// an interrupted entry ends: a KOBRI line, or MENU.BAT.
static int brings_menu_back(const ShellLine *line)
{
    if (line->kind == SHELL_LINE_KOBRI)
        return 1;
    if (line->kind != SHELL_LINE_CHAIN)
        return 0;
    const char *slash = std::strrchr(line->word, '/');
    return names_equal_any_case(slash != nullptr ? slash + 1 : line->word, "MENU.BAT");
}

// Runs a program line; after one that Ctrl-C ended, the rest of the entry
// is passed over.
static void run_program_line(ShellState *state, const ShellLine *line)
{
    ShellInterrupted = false;
    if (line->kind == SHELL_LINE_KOBRI)
        run_kobri_line(state, line);
    else
        state->status = state->run_program(line);
    if (ShellInterrupted)
        state->skipping = true;
    ShellInterrupted = false;
}

// Makes the batch file name means the one run, from its first line; a name
// with a directory runs in that directory.
int shell_start(ShellState *state, const char *name)
{
    // Where the name is read from, as PWD names it, for the PWD of the
    // batch file's directory.
    char before[SHELL_PATH_SIZE];
    if (shell_logical_directory(before, sizeof before) != 0)
        before[0] = '\0';
    if (shell_find_batch_file(name, state->path, sizeof state->path) != 0)
        return -1;
    if (std::strchr(name, '/') == nullptr) {
        shell_note_start_directory(nullptr);
    } else {
        char home[SHELL_PATH_SIZE];
        directory_of(state->path, home, sizeof home);
        // The directory the batch file is read from, not a second lookup of
        // its path; a file that is refused is named by the first read.
        if (shell_enter_batch_directory(state->path) != 0 && chdir(home) != 0) {
            shell_report("kobri-shell: cannot enter ");
            shell_report_name(home);
            shell_report(": ");
            shell_report(std::strerror(errno));
            shell_report("\n");
            return -2;
        }
        // The directory as named: PWD/NAME's directory for a relative name.
        char named[2 * SHELL_PATH_SIZE];
        long part = static_cast<long>(std::strrchr(name, '/') - name);
        if (name[0] == '/')
            std::snprintf(named, sizeof named, "%.*s", static_cast<int>(part == 0 ? 1 : part), name);
        else
            std::snprintf(named, sizeof named, "%s/%.*s", before, static_cast<int>(part), name);
        shell_note_start_directory(named[0] == '/' && (name[0] == '/' || before[0] == '/') ? named : nullptr);
    }
    state->offset = 0;
    state->line_number = 1;
    state->from_channel = false;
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
        show_line(state, line->host_rest);
        break;
    case SHELL_LINE_ECHO_FILE:
        echo_to_file(state, line);
        break;
    case SHELL_LINE_CLS:
        show(state, ClearScreen);
        break;
    case SHELL_LINE_PAUSE:
        state->pause(state->write_output, state->output_context);
        break;
    case SHELL_LINE_CD:
        state->status = shell_cd(line->host_rest, state->write_output, state->output_context);
        if (state->status != 0) {
            // On a terminal the menu would draw over the message at once:
            // a key first, so that it is read.
            if (isatty(STDIN_FILENO))
                state->pause(state->write_output, state->output_context);
            state->skipping = true;
        }
        break;
    case SHELL_LINE_CALL:
        call_batch_file(state, line);
        break;
    case SHELL_LINE_CHAIN:
        if (line->batch[0] == '\0') {
            report_missing_chain(state, line->host_word);
            break;
        }
        // DOS chaining: the named file from its first line, no return here.
        std::memcpy(state->path, line->batch, std::strlen(line->batch) + 1);
        state->offset = 0;
        state->line_number = 1;
        state->from_channel = false;
        shell_handover_drop();
        break;
    case SHELL_LINE_KOBRI: {
        if (shell_is_confined() && !shell_confined_menu_here()) {
            state->status = SHELL_STATUS_REFUSED;
            state->offset = -1;   // the batch ends here
            break;
        }
        // kobri writes MENU.BAT into the hand-over; a whole one is read on
        // from after its first line, the KOBRI line that kobri wrote for
        // this one.
        bool offered = shell_handover_offer(state);
        run_kobri_line(state, line);
        if (offered && shell_handover_collect()) {
            // The line that ran is known: the handed file goes on after its
            // own first line, so a first line written otherwise than kobri
            // writes it (two blanks, small letters) shifts nothing.
            state->from_channel = true;
            state->offset = shell_handover_after_first_line();
            if (shell_is_confined())
                shell_confined_note_handover(state->status);
        }
        break;
    }
    case SHELL_LINE_ECHO_PIPE:
    case SHELL_LINE_COMMAND:
        run_program_line(state, line);
        break;
    default:   // empty lines, labels and remarks do nothing
        break;
    }
}

// Refuses a line that cannot run as written: cut, holding a NUL, or with a
// byte or pair that has no character in code page 932 (a '?' in its place
// would be a glob to /bin/sh). Returns 1 when the line may run, converted
// into the host's encoding (line->host), the one conversion of the line.
static int line_may_run(ShellState *state, ShellFileLine *line)
{
    char detail[64] = "";
    const char *reason = nullptr;
    long bad = -1;
    int bad_length = 0;
    if (line->cut) {
        reason = "line too long";
    } else if (line->has_nul) {
        reason = "line holds a NUL byte";
    } else if (shell_convert_line(line, &bad, &bad_length) < 0) {
        unsigned char first = static_cast<unsigned char>(line->text[bad]);
        if (bad_length == 2)
            std::snprintf(detail, sizeof detail, "bytes 0x%02X 0x%02X at column %ld have", first,
                          static_cast<unsigned char>(line->text[bad + 1]), bad + 1);
        else
            std::snprintf(detail, sizeof detail, "byte 0x%02X at column %ld has", first, bad + 1);
        reason = detail;
    }
    if (reason == nullptr)
        return 1;
    report_at_line(state);
    shell_report(reason);
    if (bad_length > 0 && line->no_host_form)
        shell_report(" no form in EUC-JP, the locale's encoding, line not run\n");
    else
        shell_report(bad_length > 0 ? " no character in code page 932, line not run\n" : ", not run\n");
    state->status = SHELL_STATUS_MISSING;
    return 0;
}

// In a Shift-JIS locale the line's bytes go to /bin/sh as they are, and sh
// reads them one by one: a character whose second byte is \ ` | [ or ]
// (表 is 0x95 0x5C) would be read as that sign. Such a line that goes to
// /bin/sh is refused, naming the character; 1 when the line may run.
static int sh_reads_it_as_written(ShellState *state, const ShellLine *parsed, const ShellFileLine *line)
{
    if (shell_host_encoding() != HOST_TEXT_SJIS ||
        (parsed->kind != SHELL_LINE_COMMAND && parsed->kind != SHELL_LINE_ECHO_PIPE))
        return 1;
    // An echo piped into a command: the text goes to the command's input,
    // only the command to /bin/sh.
    const char *to_sh = parsed->kind == SHELL_LINE_ECHO_PIPE && parsed->target_from != nullptr ? parsed->target_from
                                                                                                : line->text;
    long at = shell_sh_misread_at(to_sh);
    if (at < 0)
        return 1;
    at += to_sh - line->text;
    unsigned char lead = static_cast<unsigned char>(line->text[at]);
    unsigned char trail = static_cast<unsigned char>(line->text[at + 1]);
    char detail[160];
    std::snprintf(detail, sizeof detail,
                  "bytes 0x%02X 0x%02X at column %ld: /bin/sh reads the second byte as '%c' in a Shift-JIS "
                  "locale, line not run\n",
                  lead, trail, at + 1, static_cast<char>(trail));
    report_at_line(state);
    shell_report(detail);
    state->status = SHELL_STATUS_MISSING;
    return 0;
}

// Reads the line at the offset, the file reopened, and carries it out.
int shell_step(ShellState *state)
{
    ShellFileLine &line = state->line;
    ShellLine &parsed = state->parsed;
    if (shell_is_confined() && !state->from_channel && !shell_confined_batch_file(state->path)) {
        state->status = SHELL_STATUS_REFUSED;
        return SHELL_DONE;
    }
    long at = state->offset;
    int got = state->from_channel ? shell_read_line_from(shell_handover_fd(), state->offset, &line)
                                  : shell_read_line(state->path, state->offset, &line);
    if (got == SHELL_READ_MISSING && !state->from_channel &&
        shell_find_batch_file(state->path, state->path, sizeof state->path) == 0) {
        // Replaced by a file of the same name in another letter case.
        got = shell_read_line(state->path, state->offset, &line);
    }
    if (got == SHELL_READ_REFUSED) {
        shell_report("kobri-shell: not run, as another user could have written it: ");
        shell_report_name(line.why);
        shell_report("\n");
        state->status = SHELL_STATUS_REFUSED;
        return SHELL_DONE;
    }
    if (got == SHELL_READ_MISSING) {
        char dir[SHELL_PATH_SIZE];
        directory_of(state->path, dir, sizeof dir);
        struct stat st;
        if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
            shell_report("kobri-shell: the menu's directory is gone: ");
            shell_report_name(dir);
            shell_report("; ");
            shell_report_name(state->path);
            shell_report(" cannot be read on\n");
        } else if (line.error != 0 && line.error != ENOENT) {
            report_batch_reason(state->path, " cannot be read: ", line.error);
        } else {
            shell_report("kobri-shell: batch file missing: ");
            shell_report_name(state->path);
            shell_report("\n");
        }
        if (state->depth > 0)
            wait_after_message();
        state->status = SHELL_STATUS_MISSING;
        return return_from_call(state) ? SHELL_GO_ON : SHELL_DONE;
    }
    if (got == SHELL_READ_END)
        return return_from_call(state) ? SHELL_GO_ON : SHELL_DONE;

    // Noted before the line runs: where the next line starts in this file.
    state->offset = line.next_offset;
    if (state->skipping) {
        // The rest of an interrupted entry: passed over unseen, up to the
        // line that brings the menu back.
        shell_classify_line(line.text, &parsed);
        if (line.cut || line.has_nul || !brings_menu_back(&parsed)) {
            state->line_number++;
            return SHELL_GO_ON;
        }
        state->skipping = false;
    }
    int ran = line_may_run(state, &line);
    if (ran && state->from_channel && shell_is_confined() && shell_confined_line(state, at, &line)) {
        state->line_number++;
        return SHELL_GO_ON;
    }
    if (ran) {
        shell_classify_line(line.text, &parsed);
        shell_line_in_host(&parsed, &line);
        if (parsed.kind != SHELL_LINE_EMPTY && parsed.kind != SHELL_LINE_LABEL && state->echo && !parsed.quiet)
            show_prompted_line(state, parsed.host_text);
        ran = sh_reads_it_as_written(state, &parsed, &line);
    }
    if (ran)
        carry_out(state, &parsed);
    // A kobri that fails the trust rule ends the cycle: nothing would bring
    // the menu back.
    if (ran && parsed.kind == SHELL_LINE_KOBRI && state->status == SHELL_STATUS_REFUSED)
        return SHELL_DONE;
    if (!ran || parsed.kind != SHELL_LINE_CHAIN || parsed.batch[0] == '\0')
        state->line_number++;   // a chain starts its file at line 1
    return SHELL_GO_ON;
}

// Says that the batch file is not there; for MENU.BAT, also what to write.
static void report_not_found(const char *name)
{
    char here[SHELL_PATH_SIZE];
    if (getcwd(here, sizeof here) == nullptr)
        std::memcpy(here, "?", 2);
    const char *slash = std::strrchr(name, '/');
    const char *base = slash != nullptr ? slash + 1 : name;
    if (std::strlen(name) + 5 > SHELL_PATH_SIZE || std::strlen(base) + 5 > NAME_MAX + 1) {
        shell_report("kobri-shell: ");
        shell_report_name(name);
        shell_report(": ");
        shell_report(std::strerror(ENAMETOOLONG));
        shell_report("\n");
        return;
    }
    if (std::strcmp(here, "?") == 0) {
        shell_report("kobri-shell: the current directory is gone: batch file ");
        shell_report_name(name);
        shell_report(" cannot be looked for\n");
        return;
    }
    struct stat st;
    char dir[SHELL_PATH_SIZE];
    if (slash != nullptr) {
        std::memcpy(dir, name, static_cast<size_t>(slash - name));
        dir[slash - name] = '\0';
        if (dir[0] == '\0')
            std::strcpy(dir, "/");
        if (stat(dir, &st) != 0 && errno != ENOENT) {
            report_batch_reason(name, " cannot be looked for: ", errno);
            return;
        }
    }
    if (lstat(name, &st) != 0 && errno != ENOENT && errno != ENOTDIR) {
        report_batch_reason(name, " cannot be read: ", errno);
        return;
    }
    shell_report("kobri-shell: batch file not found: ");
    shell_report_name(name);
    if (slash == nullptr) {
        shell_report(" (in ");
        shell_report_name(here);
        shell_report(")");
    }
    shell_report("\n");
    if (names_equal_any_case(base, "MENU.BAT") || names_equal_any_case(base, "MENU"))
        shell_report("kobri-shell: a menu directory holds KOBRI.DAT and a MENU.BAT of one line that starts "
                     "the menu; write it with:  printf 'KOBRI /DOSV\\r\\n' > MENU.BAT\n");
}

// Runs the batch file to its end with the host's runner and output.
int shell_run_batch_file(const char *name)
{
    // The run's state, on the stack: some 130 kilobytes, most of them the
    // callers' frames and the menus' last choices.
    ShellState state;
    shell_init(&state);
    int started = shell_start(&state, name);
    if (started != 0) {
        if (started == -1)
            report_not_found(name);
        return SHELL_STATUS_MISSING;
    }
    if (shell_is_confined() && !shell_confined_start(state.path))
        return SHELL_STATUS_REFUSED;
    // The modes of a terminal stdin, put back after every command; on a
    // terminal no key ends or stops the shell itself.
    bool terminal = terminal_modes_save(STDIN_FILENO, nullptr) == 1;
    shell_take_signals(terminal);
    // Tells kobri, and every command, that it runs inside the menu cycle.
    setenv("KOBRI_SHELL", "1", 1);
    // A terminal that hangs up ends the session: nothing more runs.
    bool hung_up = false;
    while (!(hung_up = shell_terminal_hung_up()) && shell_step(&state) == SHELL_GO_ON) {
    }
    shell_flush_output();
    shell_release_signals();
    if (hung_up)
        raise(SIGHUP);   // ends the shell as the hang-up would, unless it is ignored
    return hung_up ? 128 + SIGHUP : state.status;
}
