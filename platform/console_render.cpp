// The console renderer: the machine's console stream turned into what a
// UTF-8 host terminal shows, the screen kept as cells on the way
// (cell_screen.cpp), and the whole screen painted again from those cells.
// The renderer is the machine's console: it obeys the sequences that console
// knows and sends the terminal nothing else. What reaches the terminal:
//   text                 UTF-8; of the control bytes only CR, LF, BS and BEL
//   CR LF                before a character that no longer fits on its line
//   ESC [r;cH            cursor position: the program's own when it lies
//                        within the screen, else made here from the cells;
//                        also for ESC [r;cf, the moves ESC [nA B C D and ESC [u
//   ESC [2J -> ESC [2J ESC [H   clear, then home as ANSI.SYS does
//   ESC [J ESC [0J ESC [1J      erase in the display, as written
//   ESC [K ESC [0K ESC [1K ESC [2K   erase in the line, as written
//   ESC [...m            SGR of the parameters 0 1 4 5 7 8 30-37 40-47: as
//                        written when it holds no other, else made again from
//                        the attribute as ESC [0;...m
//   ESC [37;40m          after reverse video on white with the terminal's
//                        own foreground (ESC [7;47m): white on black
//                        reversed, which shows black on white as on the
//                        machine, not white on the terminal's default
//                        foreground (near white on dark themes)
//   ESC [>5l -> ESC [?25h, ESC [>5h -> ESC [?25l   PC-9801 cursor on, off
//   ESC . SP SI -> ESC [?25l                FM cursor off
//   ESC . 0x60 SI -> ESC [4 q ESC [?25h     FM underline cursor, shown
//   ESC . 0x6C SI -> ESC [2 q ESC [?25h     FM block cursor, shown
//   ESC . p SI (other) -> ESC [?25h         shown, shape left as it is
//   ESC [0m ESC [2J, ESC [N q, ESC [?25h / ESC [?25l   the repaint's start,
//                        the cursor shape (0 own, 2 block, 4 underline) and
//                        visibility
// Every other sequence is shown as text, never obeyed: its ESC as ^[ and the
// rest of it as it stands (an OSC title, ESC [6n, ESC [?1049h all appear on
// the screen). Every other control byte is shown as ^ and its letter (^A,
// ^? for DEL); a tab becomes blanks to the next multiple of 8 columns.
// On a terminal that takes no escape sequences (plain) only the text goes
// out.
#include "platform/host.h"
#include "platform/utf8.h"

#include <cstdio>
#include <cstring>

enum {
    RENDER_GROUND = 0,   // between characters
    RENDER_LEAD,         // a Shift-JIS lead byte held, its trail to come
    RENDER_ESC,          // ESC held
    RENDER_CSI,          // ESC [ and its parameters held
    RENDER_DOT,          // ESC . held, the FM cursor parameter to come
    RENDER_DOT_PARAM,    // ESC . p held, SI to come
};

enum { ESC = 0x1B, SI = 0x0F, TAB_WIDTH = 8, PARAMETER_MAX = 10000 };

// Bytes for the terminal, unless nothing may reach it.
static void emit(ConsoleRender *s, OutBuffer *out, const void *bytes, long n)
{
    if (!s->silent)
        out_append(out, bytes, n);
}

// A sequence for the terminal, unless it takes none.
static void emit_sequence(ConsoleRender *s, OutBuffer *out, const void *bytes, long n)
{
    if (!s->plain)
        emit(s, out, bytes, n);
}

static void emit_sequence_text(ConsoleRender *s, OutBuffer *out, const char *text)
{
    emit_sequence(s, out, text, static_cast<long>(std::strlen(text)));
}

// The terminal's form of a double-byte character into out (4 bytes at most),
// two columns wide: a pair that code page 932 does not define, or that stands
// for a private-use character no host font has, is one '?' per byte; a
// character the terminal shows one column wide (box drawing, Greek) is
// followed by a blank.
static int host_pair(unsigned char lead, unsigned char trail, char *out)
{
    char utf8[4];
    int n = sjis_pair_to_utf8(lead, trail, utf8);
    // The private-use characters U+E000 to U+F8FF are all three bytes long.
    long code = n == 3 ? decode_utf8(reinterpret_cast<const unsigned char *>(utf8), 3) : 0;
    int columns = n > 0 ? sjis_pair_columns(lead, trail) : 0;
    if (n == 0 || (code >= 0xE000 && code <= 0xF8FF) || columns < 1) {
        out[0] = '?';
        out[1] = '?';
        return 2;
    }
    if (columns == 1 && n < 4)
        utf8[n++] = ' ';
    std::memcpy(out, utf8, static_cast<size_t>(n));
    return n;
}

// The terminal's form of a single byte that is a character: ASCII as it is,
// half-width katakana as UTF-8, a byte that is no character by itself (0x80,
// 0xA0, 0xFD-0xFF) and a blank cell's 0 as '?' and ' '.
static int host_single(unsigned char b, char *out)
{
    if (b == 0) {
        out[0] = ' ';
        return 1;
    }
    int n = sjis_single_to_utf8(b, out);
    if (n == 0) {
        out[0] = '?';
        n = 1;
    }
    return n;
}

// One character into the cells and to the terminal, on the next line when
// it no longer fits on this one.
static void show_character(ConsoleRender *s, const unsigned char *bytes, int kind, const char *host, int n,
                           OutBuffer *out)
{
    if (cells_wrap_for(&s->screen, kind == CELL_PAIR ? 2 : 1))
        emit(s, out, "\r\n", 2);
    cells_put(&s->screen, bytes, kind);
    emit(s, out, host, n);
}

static void show_pair(ConsoleRender *s, unsigned char lead, unsigned char trail, OutBuffer *out)
{
    char host[4];
    int n = host_pair(lead, trail, host);
    const unsigned char bytes[2] = {lead, trail};
    show_character(s, bytes, CELL_PAIR, host, n, out);
}

static void show_single(ConsoleRender *s, unsigned char b, OutBuffer *out)
{
    char host[4];
    int n = host_single(b, host);
    show_character(s, &b, CELL_SINGLE, host, n, out);
}

// Plain ASCII text (0x20 to 0x7E), a line's room at a time.
static void show_ascii(ConsoleRender *s, const unsigned char *text, long n, OutBuffer *out)
{
    while (n > 0) {
        if (cells_wrap_for(&s->screen, 1))
            emit(s, out, "\r\n", 2);
        long room = SCREEN_COLUMNS - s->screen.column;
        long part = n < room ? n : room;
        cells_put_run(&s->screen, text, part);
        emit(s, out, text, part);
        text += part;
        n -= part;
    }
}

// A control byte or a sequence the console does not know, shown as text.
static void show_visibly(ConsoleRender *s, const char *text, OutBuffer *out)
{
    show_ascii(s, reinterpret_cast<const unsigned char *>(text), static_cast<long>(std::strlen(text)), out);
}

// The cursor to the cells' cursor place, in the terminal's numbers.
static void emit_cursor_place(ConsoleRender *s, OutBuffer *out)
{
    int column = s->screen.column < SCREEN_COLUMNS ? s->screen.column : SCREEN_COLUMNS - 1;
    char text[16];
    int n = std::snprintf(text, sizeof text, "\x1b[%d;%dH", s->screen.row + 1, column + 1);
    emit_sequence(s, out, text, n);
}

// The attribute made again as one SGR sequence, ESC [0;...m.
static void emit_attribute(ConsoleRender *s, uint16_t attr, OutBuffer *out)
{
    char text[48] = "\x1b[0";
    size_t n = std::strlen(text);
    static const struct {
        uint16_t flag;
        const char *parameter;
    } Flags[] = {{ATTR_BOLD, ";1"}, {ATTR_UNDERLINE, ";4"}, {ATTR_BLINK, ";5"}, {ATTR_REVERSE, ";7"}, {ATTR_CONCEAL, ";8"}};
    for (const auto &f : Flags) {
        if (attr & f.flag) {
            std::memcpy(text + n, f.parameter, 2);
            n += 2;
        }
    }
    int fg = attr & ATTR_FG_MASK;
    int bg = (attr & ATTR_BG_MASK) >> ATTR_BG_SHIFT;
    if (attr_needs_mending(attr)) {
        fg = 1 + 7;
        bg = 1 + 0;
    }
    if (fg > 0)
        n += static_cast<size_t>(std::snprintf(text + n, sizeof text - n, ";3%d", fg - 1));
    if (bg > 0)
        n += static_cast<size_t>(std::snprintf(text + n, sizeof text - n, ";4%d", bg - 1));
    text[n++] = 'm';
    emit_sequence(s, out, text, static_cast<long>(n));
    s->attr_mended = attr_needs_mending(attr);
}

// The parameters of the held ESC [ sequence into values (count at most
// RENDER_SEQUENCE_MAX); an empty one is 0, a large one PARAMETER_MAX.
// Returns the count, or -1 when the parameters are not digits and
// semicolons alone (a private or intermediate byte: no sequence of the
// machine's console has one).
static int held_parameters(const ConsoleRender *s, int *values)
{
    int count = 0;
    int value = 0;
    int any = 0;
    for (int k = 2; k < s->length - 1; k++) {
        unsigned char c = s->sequence[k];
        if (c == ';') {
            values[count++] = value;
            value = 0;
            any = 1;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > PARAMETER_MAX)
                value = PARAMETER_MAX;
            any = 1;
        } else {
            return -1;
        }
    }
    if (any)
        values[count++] = value;
    return count;
}

// 1 when the held ESC [ sequence is exactly ESC [ followed by text.
static int held_is(const ConsoleRender *s, const char *text)
{
    long n = static_cast<long>(std::strlen(text));
    return s->length == n + 2 && std::memcmp(s->sequence + 2, text, static_cast<size_t>(n)) == 0;
}

// ESC [ ... m: the attribute changed by each parameter.
static void render_sgr(ConsoleRender *s, const int *values, int count, OutBuffer *out)
{
    int known = 1;
    if (count == 0)
        cells_apply_sgr(&s->screen, 0);
    for (int k = 0; k < count; k++)
        known &= cells_apply_sgr(&s->screen, values[k]);
    uint16_t attr = s->screen.attr;
    if (known && !s->attr_mended) {
        emit_sequence(s, out, s->sequence, s->length);
        if (attr_needs_mending(attr))
            emit_sequence_text(s, out, "\x1b[37;40m");
        s->attr_mended = attr_needs_mending(attr);
    } else {
        emit_attribute(s, attr, out);
    }
}

// The cursor moves ESC [nA B C D: n (at least 1) rows or columns, never off
// the screen.
static void render_move(ConsoleRender *s, unsigned char final, int n, OutBuffer *out)
{
    CellScreen *c = &s->screen;
    if (n < 1)
        n = 1;
    int column = c->column < SCREEN_COLUMNS ? c->column : SCREEN_COLUMNS - 1;
    if (final == 'A')
        cells_move_to(c, c->row - n, column);
    else if (final == 'B')
        cells_move_to(c, c->row + n, column);
    else if (final == 'C')
        cells_move_to(c, c->row, column + n);
    else
        cells_move_to(c, c->row, column - n);
    emit_cursor_place(s, out);
}

// Shows the held sequence as text: ^[ and the rest as it stands (all of it
// printable: the introducer, parameter and final bytes).
static void show_held_visibly(ConsoleRender *s, OutBuffer *out)
{
    show_visibly(s, "^[", out);
    if (s->length > 1)
        show_ascii(s, s->sequence + 1, s->length - 1, out);
    s->length = 0;
}

// A complete ESC [ sequence: obeyed when the machine's console knows it,
// else shown.
static void render_csi(ConsoleRender *s, OutBuffer *out)
{
    CellScreen *c = &s->screen;
    unsigned char final = s->sequence[s->length - 1];
    int values[RENDER_SEQUENCE_MAX];
    int count = held_parameters(s, values);
    int first = count > 0 ? values[0] : 0;
    int obeyed = 1;
    if (held_is(s, ">5l")) {
        console_render_cursor(s, 1, -1, out);
    } else if (held_is(s, ">5h")) {
        console_render_cursor(s, 0, -1, out);
    } else if (count < 0) {
        obeyed = 0;
    } else if ((final == 'H' || final == 'f') && count <= 2) {
        int row = first > 0 ? first : 1;
        int column = count == 2 && values[1] > 0 ? values[1] : 1;
        cells_move_to(c, row - 1, column - 1);
        if (final == 'H' && row <= SCREEN_ROWS && column <= SCREEN_COLUMNS)
            emit_sequence(s, out, s->sequence, s->length);
        else
            emit_cursor_place(s, out);
    } else if (final >= 'A' && final <= 'D' && count <= 1) {
        render_move(s, final, first, out);
    } else if (final == 'J' && count <= 1 && first <= 2) {
        cells_erase_display(c, first);
        if (first == 2) {
            cells_move_to(c, 0, 0);
            emit_sequence_text(s, out, "\x1b[2J\x1b[H");
        } else {
            emit_sequence(s, out, s->sequence, s->length);
        }
    } else if (final == 'K' && count <= 1 && first <= 2) {
        cells_erase_line(c, first);
        emit_sequence(s, out, s->sequence, s->length);
    } else if (final == 'm') {
        render_sgr(s, values, count, out);
    } else if (final == 's' && count == 0) {
        c->saved_row = c->row;
        c->saved_column = c->column < SCREEN_COLUMNS ? c->column : SCREEN_COLUMNS - 1;
    } else if (final == 'u' && count == 0) {
        cells_move_to(c, c->saved_row, c->saved_column);
        emit_cursor_place(s, out);
    } else {
        obeyed = 0;
    }
    if (obeyed)
        s->length = 0;
    else
        show_held_visibly(s, out);
}

void console_render_cursor(ConsoleRender *s, int visible, int shape, OutBuffer *out)
{
    if (shape >= 0) {
        char text[8];
        int n = std::snprintf(text, sizeof text, "\x1b[%d q", shape);
        emit_sequence(s, out, text, n);
        s->screen.shape = shape;
        s->shape_changed = shape != 0;
    }
    s->screen.hidden = !visible;
    emit_sequence_text(s, out, visible ? "\x1b[?25h" : "\x1b[?25l");
}

// The FM cursor sequence ESC . p SI.
static void render_fm_cursor(ConsoleRender *s, unsigned char p, OutBuffer *out)
{
    s->length = 0;
    if (p == 0x20)
        console_render_cursor(s, 0, -1, out);
    else if (p == 0x60)
        console_render_cursor(s, 1, 4, out);
    else if (p == 0x6C)
        console_render_cursor(s, 1, 2, out);
    else
        console_render_cursor(s, 1, -1, out);
}

static void render_byte(ConsoleRender *s, unsigned char b, OutBuffer *out);

// b is not part of the sequence held: the sequence is shown as text and b
// is rendered afresh.
static void abandon_sequence(ConsoleRender *s, unsigned char b, OutBuffer *out)
{
    s->state = RENDER_GROUND;
    show_held_visibly(s, out);
    render_byte(s, b, out);
}

// A byte between characters that is not ESC and starts no pair.
static void render_control_or_single(ConsoleRender *s, unsigned char b, OutBuffer *out)
{
    CellScreen *c = &s->screen;
    if (b >= 0x20 && b != 0x7F) {
        show_single(s, b, out);
    } else if (b == '\r') {
        cells_carriage_return(c);
        emit(s, out, &b, 1);
    } else if (b == '\n') {
        cells_line_feed(c);
        emit(s, out, &b, 1);
    } else if (b == '\b') {
        cells_backspace(c);
        emit(s, out, &b, 1);
    } else if (b == '\a') {
        emit(s, out, &b, 1);
    } else if (b == '\t') {
        if (cells_wrap_for(c, 1))
            emit(s, out, "\r\n", 2);
        static const char Blanks[TAB_WIDTH + 1] = "        ";
        show_ascii(s, reinterpret_cast<const unsigned char *>(Blanks), TAB_WIDTH - c->column % TAB_WIDTH, out);
    } else {
        char text[3] = {'^', static_cast<char>(b == 0x7F ? '?' : b + 0x40), 0};
        show_visibly(s, text, out);
    }
}

// Feeds one byte through the renderer's state machine.
static void render_byte(ConsoleRender *s, unsigned char b, OutBuffer *out)
{
    switch (s->state) {
    case RENDER_LEAD:
        s->state = RENDER_GROUND;
        if (is_sjis_trail_byte(b)) {
            show_pair(s, s->lead, b, out);
        } else {
            // No trail byte can follow: the lead stands alone and b starts afresh.
            show_single(s, '?', out);
            render_byte(s, b, out);
        }
        return;
    case RENDER_ESC:
        if (b == '[' || b == '.') {
            s->sequence[s->length++] = b;
            s->state = b == '[' ? RENDER_CSI : RENDER_DOT;
        } else {
            abandon_sequence(s, b, out);
        }
        return;
    case RENDER_CSI:
        if (b >= 0x40 && b <= 0x7E) {
            s->sequence[s->length++] = b;
            s->state = RENDER_GROUND;
            render_csi(s, out);
        } else if (b >= 0x20 && b <= 0x3F && s->length < RENDER_SEQUENCE_MAX - 1) {
            // Room is always kept for the final byte.
            s->sequence[s->length++] = b;
        } else {
            // A control byte, a character, or longer than any sequence this
            // console knows: no sequence of its own.
            abandon_sequence(s, b, out);
        }
        return;
    case RENDER_DOT:
        s->sequence[s->length++] = b;
        s->state = RENDER_DOT_PARAM;
        return;
    case RENDER_DOT_PARAM: {
        unsigned char p = s->sequence[2];
        s->length = 0;
        s->state = RENDER_GROUND;
        if (b == SI) {
            render_fm_cursor(s, p, out);
        } else {
            // Not the FM cursor sequence: ESC . shown, the rest afresh.
            show_visibly(s, "^[.", out);
            render_byte(s, p, out);
            render_byte(s, b, out);
        }
        return;
    }
    default:
        break;
    }
    if (b == ESC) {
        s->sequence[0] = b;
        s->length = 1;
        s->state = RENDER_ESC;
    } else if (is_sjis_lead_byte(b)) {
        s->lead = b;
        s->state = RENDER_LEAD;
    } else {
        render_control_or_single(s, b, out);
    }
}

// The length of the run at in (n bytes) of printable ASCII.
static long plain_run(const unsigned char *in, long n)
{
    long i = 0;
    while (i < n && in[i] >= 0x20 && in[i] < 0x7F)
        i++;
    return i;
}

// The length of the complete ESC [ sequence at in (n bytes) when the state
// machine would hold it whole (parameters, then a final byte, within
// RENDER_SEQUENCE_MAX), else 0.
static long whole_csi_length(const unsigned char *in, long n)
{
    if (n < 3 || in[0] != ESC || in[1] != '[')
        return 0;
    long k = 2;
    while (k < n && k < RENDER_SEQUENCE_MAX - 1 && in[k] >= 0x20 && in[k] <= 0x3F)
        k++;
    if (k < n && in[k] >= 0x40 && in[k] <= 0x7E)
        return k + 1;
    return 0;
}

// Between characters a run of printable ASCII, a whole double-byte character
// and a whole ESC [ sequence are rendered at once; every other byte goes
// through the state machine, which gives the same for these.
void console_render(ConsoleRender *state, const unsigned char *in, long n, OutBuffer *out)
{
    long i = 0;
    while (i < n) {
        if (state->state == RENDER_GROUND) {
            long run = plain_run(in + i, n - i);
            if (run > 0) {
                show_ascii(state, in + i, run, out);
                i += run;
                continue;
            }
            if (i + 1 < n && is_sjis_lead_byte(in[i]) && is_sjis_trail_byte(in[i + 1])) {
                show_pair(state, in[i], in[i + 1], out);
                i += 2;
                continue;
            }
            long length = whole_csi_length(in + i, n - i);
            if (length > 0) {
                std::memcpy(state->sequence, in + i, static_cast<size_t>(length));
                state->length = static_cast<int>(length);
                render_csi(state, out);
                i += length;
                continue;
            }
        }
        render_byte(state, in[i], out);
        i++;
    }
}

// Ends a rendered stream: a held lead byte is '?', a held sequence is shown
// as text (ESC . p with the p rendered as itself).
void console_render_end(ConsoleRender *state, OutBuffer *out)
{
    while (state->state != RENDER_GROUND) {
        int held = state->state;
        state->state = RENDER_GROUND;
        if (held == RENDER_LEAD) {
            show_single(state, '?', out);
        } else if (held == RENDER_DOT_PARAM) {
            unsigned char p = state->sequence[2];
            state->length = 0;
            show_visibly(state, "^[.", out);
            render_byte(state, p, out);
        } else {
            show_held_visibly(state, out);
        }
    }
    state->length = 0;
}

// The last column of row that is not a blank of the attribute after ESC [0m,
// or -1 when the row is all blank.
static int last_used_column(const Cell *line)
{
    for (int k = SCREEN_COLUMNS - 1; k >= 0; k--) {
        const Cell &cell = line[k];
        if (!(cell.kind == CELL_SINGLE && cell.bytes[0] == 0 && cell.attr == 0))
            return k;
    }
    return -1;
}

void console_repaint(ConsoleRender *s, OutBuffer *out)
{
    if (s->plain)
        return;
    emit_sequence_text(s, out, "\x1b[0m\x1b[2J");
    uint16_t current = 0;
    for (int row = 0; row < SCREEN_ROWS; row++) {
        const Cell *line = s->screen.cells[row];
        int last = last_used_column(line);
        if (last < 0)
            continue;
        char place[16];
        int n = std::snprintf(place, sizeof place, "\x1b[%d;1H", row + 1);
        emit_sequence(s, out, place, n);
        for (int k = 0; k <= last; k++) {
            const Cell &cell = line[k];
            if (cell.kind == CELL_RIGHT && k > 0 && line[k - 1].kind == CELL_PAIR)
                continue;   // drawn with its left half
            if (cell.attr != current) {
                emit_attribute(s, cell.attr, out);
                current = cell.attr;
            }
            char host[4];
            int length = cell.kind == CELL_PAIR ? host_pair(cell.bytes[0], cell.bytes[1], host)
                         : cell.kind == CELL_RIGHT ? host_single(0, host)
                                                   : host_single(cell.bytes[0], host);
            emit(s, out, host, length);
        }
    }
    emit_attribute(s, s->screen.attr, out);
    emit_cursor_place(s, out);
    if (s->screen.shape != 0) {
        char text[8];
        int n = std::snprintf(text, sizeof text, "\x1b[%d q", s->screen.shape);
        emit_sequence(s, out, text, n);
    }
    emit_sequence_text(s, out, s->screen.hidden ? "\x1b[?25l" : "\x1b[?25h");
}

// The screen's text row by row, without attributes or sequences, each row
// without its trailing blanks, up to the last row that holds anything.
void console_render_text(ConsoleRender *s, OutBuffer *out)
{
    int rows = 0;
    for (int row = 0; row < SCREEN_ROWS; row++) {
        if (last_used_column(s->screen.cells[row]) >= 0)
            rows = row + 1;
    }
    for (int row = 0; row < rows; row++) {
        const Cell *line = s->screen.cells[row];
        int last = SCREEN_COLUMNS - 1;
        while (last >= 0 && line[last].kind == CELL_SINGLE && (line[last].bytes[0] == 0 || line[last].bytes[0] == ' '))
            last--;
        for (int k = 0; k <= last; k++) {
            if (line[k].kind == CELL_RIGHT)
                continue;
            char host[4];
            int n = line[k].kind == CELL_PAIR ? host_pair(line[k].bytes[0], line[k].bytes[1], host)
                                              : host_single(line[k].bytes[0], host);
            out_append(out, host, n);
        }
        out_append(out, "\r\n", 2);
    }
}
