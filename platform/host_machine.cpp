// The host machine: the DOS and BIOS services of a POSIX terminal (console,
// keyboard, DOS/V cursor shape, ANSI.SYS query, PC-9801 key definitions),
// zero-filled heap blocks, the environment in Shift-JIS, the finish that
// flushes the output and puts the terminal back, and the table that joins
// them with the files of host_files.cpp.
// Sequences written for the DOS/V cursor shape (only on a terminal stdout
// whose TERM is not dumb):
//   ESC [?25l            hidden (a shape with CH bit 5 set, such as 2000h)
//   ESC [2 q ESC [?25h   block: a shape starting at scan line 0 or 1
//   ESC [4 q ESC [?25h   underline: a shape starting lower
//   ESC [0 q ESC [?25h   the terminal's own cursor: the shape of the start
#include "platform/host.h"
#include "platform/host_shared.h"
#include "platform/utf8.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

MachineState HostState;

static bool StdinTerminal = false;    // stdin is a terminal
static bool StdoutTerminal = false;   // stdout is a terminal
static bool TerminalTakesSequences = false;   // stdout a terminal whose TERM is not dumb
static bool Finished = false;

// The environment value converted to Shift-JIS, grown as values need.
static char *EnvText = nullptr;
static size_t EnvSize = 0;

// The PC-9801 key definitions in force when a run starts, as the machine's
// own keyboard defines them: the cursor keys send control bytes, INS sends
// ESC P, DEL sends DEL. The run installs its own and puts these back.
struct Pc98DefaultRow {
    unsigned char key_number;
    unsigned char definition[6];
};
static const Pc98DefaultRow Pc98Defaults[6] = {
    {0x17, {0x1B, 'P', 0, 0, 0, 0}},   // INS: ESC P
    {0x18, {0x7F, 0, 0, 0, 0, 0}},     // DEL: DEL
    {0x19, {0x0B, 0, 0, 0, 0, 0}},     // up: VT
    {0x1A, {0x08, 0, 0, 0, 0, 0}},     // left: BS
    {0x1B, {0x0C, 0, 0, 0, 0, 0}},     // right: FF
    {0x1C, {0x0A, 0, 0, 0, 0, 0}},     // down: LF
};

// INT 2Fh AX = 1A00h: FFh (installed) unless stdout is a terminal that
// cannot take escape sequences.
static uint8_t ansi_answer()
{
    return StdoutTerminal && !TerminalTakesSequences ? 0x00 : 0xFF;
}

// Puts the PC-9801 key definitions and the cursor shape back to the start.
void reset_host_state()
{
    HostState.cursor_shape = START_CURSOR_SHAPE;
    std::memset(HostState.pc98_keys, 0, sizeof HostState.pc98_keys);
    for (const Pc98DefaultRow &row : Pc98Defaults)
        std::memcpy(HostState.pc98_keys[row.key_number], row.definition, 6);
    HostState.ansi_answer = ansi_answer();
}

// INT 10h 01h: shows the shape just set on the terminal.
static void show_cursor_shape(uint16_t shape)
{
    if (shape & 0x2000)
        console_cursor(0, -1);
    else if (shape == START_CURSOR_SHAPE)
        console_cursor(1, 0);
    else if (((shape >> 8) & 0x1F) <= 1)
        console_cursor(1, 2);
    else
        console_cursor(1, 4);
}

// 1 unless TERM is unset, empty or "dumb": a terminal that shows escape
// sequences as text.
static int term_takes_sequences()
{
    const char *term = std::getenv("TERM");
    return !(term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0);
}

// Sets AL of the result.
static void set_al(Registers *r, int value)
{
    r->ax = static_cast<uint16_t>((r->ax & 0xFF00) | (value & 0xFF));
}

// The DOS console functions of INT 21h.
static void dos_service(int function, Registers in, Registers *out)
{
    switch (function) {
    case 0x02: {
        unsigned char b = static_cast<unsigned char>(in.dx & 0xFF);
        console_write(&b, 1);
        set_al(out, b);
        break;
    }
    case 0x06:
        if ((in.dx & 0xFF) == 0xFF) {
            int b = keyboard_poll_byte();
            set_al(out, b < 0 ? 0 : b);
        } else {
            unsigned char b = static_cast<unsigned char>(in.dx & 0xFF);
            console_write(&b, 1);
            set_al(out, b);
        }
        break;
    case 0x07:
    case 0x08:
        console_flush();
        set_al(out, keyboard_wait_byte());
        break;
    case 0x09: {
        // Up to the $; a text without one ends at its NUL rather than running on.
        const char *text = static_cast<const char *>(in.ds_dx);
        if (text == nullptr)
            break;
        size_t n = static_cast<size_t>(strchrnul(text, '$') - text);
        console_write(reinterpret_cast<const unsigned char *>(text), static_cast<long>(n));
        set_al(out, '$');
        break;
    }
    case 0x0C: {
        // The output waits: the wait for a key that follows writes it out,
        // so that a whole screen still goes out in one write.
        keyboard_discard();
        int then = in.ax & 0xFF;
        if (then == 0x06 || then == 0x07 || then == 0x08) {
            Registers next = in;
            next.ax = static_cast<uint16_t>(then << 8);
            dos_service(then, next, out);
        }
        break;
    }
    default:
        break;
    }
}

// INT 33h AX = 0003h: the event of the oldest mouse key handed out, at its
// place on the machine's screen; MOUSE_NONE when there is none, or when it
// lay outside the screen shown.
static void mouse_service(Registers *out)
{
    HostMouseEvent event;
    int column = 0;
    int row = 0;
    out->bx = MOUSE_NONE;
    out->cx = 0;
    out->dx = 0;
    if (keyboard_mouse_event(&event) && console_screen_place(event.column, event.row, &column, &row)) {
        out->bx = static_cast<uint16_t>(event.kind);
        out->cx = static_cast<uint16_t>(column);
        out->dx = static_cast<uint16_t>(row);
    }
}

// Carries out one service call on the host.
Registers host_service(int interrupt, Registers in)
{
    Registers out = in;
    int ah = in.ax >> 8;
    if (interrupt == INT_DOS)
        dos_service(ah, in, &out);
    else if (machine_state_service(&HostState, interrupt, in, &out) && interrupt == INT_VIDEO && ah == 0x01)
        show_cursor_shape(in.cx);
    else if (interrupt == INT_MULTIPLEX && in.ax == 0x1A00 && HostState.ansi_answer == 0x00)
        host_note_no_sequences();
    else if (interrupt == INT_MOUSE && in.ax == 0x0003)
        mouse_service(&out);
    return out;
}

// A zero-filled block, or nullptr.
static void *host_alloc(size_t size)
{
    return std::calloc(size == 0 ? 1 : size, 1);
}

static void host_free(void *block)
{
    std::free(block);
}

// The locale's encoding, that of the environment's values too.
static int HostEncoding = CONSOLE_UTF8;

// The first character of a UTF-8 text (converted exactly) whose Shift-JIS
// form reads back as another one, or -1.
static long first_turned_character(const char *value, size_t length)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(value);
    for (size_t at = 0; at < length;) {
        if (p[at] < 0x80) {
            at++;
            continue;
        }
        int n = utf8_char_size(p + at, static_cast<long>(length - at));
        if (n <= 0)
            return -1;
        long code = decode_utf8(p + at, n);
        if (sjis_reads_back_as(code) != code)
            return code;
        at += static_cast<size_t>(n);
    }
    return -1;
}

// The Shift-JIS value of a variable, read in the locale's encoding, or
// nullptr. A value whose converted
// form cannot be held (no memory for it) counts as not defined. A value that
// has no exact Shift-JIS form (a character that code page 932 lacks, bytes
// that are no UTF-8) is never handed out changed: it comes back as the one
// control byte DEL, which the expansion refuses like any value holding a
// control byte, so the line that names it stays as written. So does a
// value holding a character whose form reads back as another one (the wave
// dash, the yen sign): the command would get another character; the reason
// is kept for the line after the run.
static const char *host_env_lookup(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr)
        return nullptr;
    size_t length = std::strlen(value);
    // No Shift-JIS form is longer than the UTF-8 one.
    size_t needed = length + 1;
    if (needed > EnvSize) {
        char *grown = static_cast<char *>(std::realloc(EnvText, needed));
        if (grown == nullptr)
            return nullptr;
        EnvText = grown;
        EnvSize = needed;
    }
    // The value in the locale's encoding, as the console's text is; from
    // UTF-8, a character whose Shift-JIS form reads back as another counts
    // as no exact form too (Shift-JIS and EUC-JP map code for code).
    bool exact = host_text_to_sjis(value, static_cast<long>(length), HostEncoding, EnvText,
                                   static_cast<long>(EnvSize)) >= 0;
    long turned = exact && HostEncoding == CONSOLE_UTF8 ? first_turned_character(value, length) : -1;
    if (!exact || turned >= 0)
        std::strcpy(EnvText, "\x7f");
    if (turned >= 0)
        host_note_value_reason(name, turned);
    return EnvText;
}

// Writes out the output, restores the terminal and lets go of the
// environment buffer; the exit backstop calls it again harmlessly.
static void host_finish()
{
    if (Finished)
        return;
    Finished = true;
    batch_channel_seal();
    console_finish();
    terminal_restore();
    // The machine's messages in English, then why the host refused the
    // menu file, then the way to the lines.
    int of_menu_file = host_write_error_lines(StdoutTerminal);
    host_write_refusal();
    if (of_menu_file)
        host_write_check_pointer();
    host_write_no_sequences_line();
    host_write_first_line_change(StdinTerminal, StdoutTerminal);
    host_write_cycle_hint(StdinTerminal, StdoutTerminal);
    std::free(EnvText);
    EnvText = nullptr;
    EnvSize = 0;
}

const Machine HostMachineTable = {
    host_service,    host_alloc,       host_free,       host_file_open,  host_file_read,
    host_file_rewind, host_file_write, host_file_close, host_env_lookup, host_finish,
};

// Makes the host machine current as a machine of the kind given: console,
// raw-mode keyboard with that machine's keys, signals and the
// restore-on-exit backstop.
void use_host_machine(int machine)
{
    int stdin_tty = isatty(STDIN_FILENO);
    StdinTerminal = stdin_tty;
    StdoutTerminal = isatty(STDOUT_FILENO);
    TerminalTakesSequences = StdoutTerminal && term_takes_sequences();
    Finished = false;
    batch_channel();   // taken before anything reads the environment
    reset_host_state();
    int encoding = host_locale_encoding();
    HostEncoding = encoding;
    const char *no_colour = std::getenv("NO_COLOR");
    console_configure(encoding, no_colour != nullptr && no_colour[0] != '\0');
    // The mouse reports only where the terminal is also the keyboard, and
    // not with KOBRI_MOUSE=0 (text selection then works as usual), nor in a
    // window of GNU screen (STY set), which holds a lone ESC back while the
    // mouse reports, so that ESC would not quit until the next key.
    const char *mouse_variable = std::getenv("KOBRI_MOUSE");
    int mouse = stdin_tty && TerminalTakesSequences && std::getenv("STY") == nullptr &&
                !(mouse_variable != nullptr && std::strcmp(mouse_variable, "0") == 0);
    console_use_mouse(mouse);
    // The cursor's colour, on every terminal that takes it: a terminal that
    // draws the cursor in the theme's dark foreground (urxvt, mlterm, xterm
    // on a light theme) would show none on the machine's black. The Linux
    // console takes no such sequence (it would show it as text) and draws
    // its cursor visibly anyway.
    const char *term = std::getenv("TERM");
    console_use_cursor_colour(TerminalTakesSequences && !(term != nullptr && std::strncmp(term, "linux", 5) == 0));
    console_start(STDOUT_FILENO, StdoutTerminal, TerminalTakesSequences);
    int wake_fd = terminal_start(stdin_tty, TerminalTakesSequences, host_finish);
    keyboard_start(STDIN_FILENO, stdin_tty, wake_fd, machine, HostState.pc98_keys);
    keyboard_set_encoding(encoding);
    keyboard_set_mouse(mouse);
    CurrentMachine = &HostMachineTable;
}
