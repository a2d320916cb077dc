// The console renderer: the machine's console stream turned into what a
// host terminal shows (in UTF-8, or in the Shift-JIS or EUC-JP of its
// locale), the screen kept as cells on the way (cell_screen.cpp), and the
// whole screen painted again from those cells. The renderer is the
// machine's console: it obeys the sequences that console knows and sends
// the terminal nothing else. What reaches the terminal:
//   text                 in the terminal's encoding; of the control bytes
//                        only CR, LF, BS and BEL
//   CR LF                before a character that no longer fits on its line
//   ESC [r;cH            cursor position: the program's own when it lies
//                        within the screen, else made here from the cells;
//                        also for ESC [r;cf, the moves ESC [nA B C D and
//                        ESC [u, and after a character of ambiguous width
//                        (two blanks, the place, the character, the place
//                        after its two cells)
//   ESC [2J -> ESC [2J ESC [H   clear, then home as ANSI.SYS does
//   ESC [J ESC [0J ESC [1J      erase in the display, as written
//   ESC [K ESC [0K ESC [1K ESC [2K   erase in the line, as written
//   ESC [r;1H and blanks after every erase (with colours, on the host's
//                        terminal): the erased cells written in the machine's
//                        colours for terminals that erase in their own
//                        background, then the cursor put back
//   ESC [...m            SGR of the parameters 0 1 4 5 7 8 30-37 40-47:
//                        made again from the attribute as ESC [0;...;3F;4Bm,
//                        the colours always given (white on black where the
//                        program sets none) so that light and dark themes
//                        show the machine's screen; reverse video on white
//                        with no foreground of its own (ESC [7;47m) as white
//                        on black reversed, black on white as on the
//                        machine. Without colours (NO_COLOR): the flags
//                        alone, a lit background as reverse video.
//   ESC [>5l -> ESC [?25h, ESC [>5h -> ESC [?25l   PC-9801 cursor on, off
//   ESC . SP SI -> ESC [?25l                FM cursor off
//   ESC . 0x60 SI -> ESC [4 q ESC [?25h     FM underline cursor, shown
//   ESC . 0x6C SI -> ESC [2 q ESC [?25h     FM block cursor, shown
//   ESC . p SI (other) -> ESC [?25h         shown, shape left as it is
//   ESC [0 q             the terminal's own shape again, only after the
//                        program set another one
//   ESC [0;37;40m ESC [2J, ESC [N q, ESC [?25h / ESC [?25l   the repaint's
//                        start, the cursor shape (0 own, 2 block, 4
//                        underline) and visibility
// Every other sequence is shown as text, never obeyed: its ESC as ^[ and the
// rest of it as it stands (an OSC title, ESC [6n, ESC [?1049h all appear on
// the screen). Every other control byte is shown as ^ and its letter (^A,
// ^? for DEL); a tab becomes blanks to the next multiple of 8 columns.
// On a terminal that takes no escape sequences (plain) only the text goes
// out.
#include "platform/host.h"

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

// A sequence of n bytes kept in a buffer of RENDER_SEQUENCE_MAX bytes: the
// whole buffer copied at once where the output has room for it, a copy of
// one fixed size rather than of n; the bytes after the n are written over by
// whatever comes next and never go out.
static void emit_held(ConsoleRender *s, OutBuffer *out, const void *bytes, long n)
{
    if (s->plain || s->silent)
        return;
    if (OUT_BUFFER_SIZE - out->fill >= RENDER_SEQUENCE_MAX) {
        std::memcpy(out->bytes + out->fill, bytes, RENDER_SEQUENCE_MAX);
        out->fill += n;
    } else {
        out_append(out, bytes, n);
    }
}

static void emit_sequence_text(ConsoleRender *s, OutBuffer *out, const char *text)
{
    emit_sequence(s, out, text, static_cast<long>(std::strlen(text)));
}

// The terminal's form of a double-byte character into out (4 bytes at most),
// two columns wide; returns its length, and *narrow = 1 for a character that
// terminals may show one column wide or two (the East Asian Ambiguous class:
// box drawing, Greek, Cyrillic, signs such as the circle and the arrows),
// which the caller places so that either width keeps the row in place.
// A pair that code page 932 does not define, that stands for a private-use
// character no host font has, or that the terminal's encoding has no form
// for is one '?' per byte. In Shift-JIS the pair is the machine's bytes.
[[gnu::always_inline]] static inline int host_pair(const ConsoleRender *s, unsigned char lead, unsigned char trail, char *out, int *narrow)
{
    *narrow = 0;
    if (s->encoding == CONSOLE_UTF8) {
        int n = sjis_pair_for_utf8_terminal(lead, trail, out, narrow);
        if (n > 0)
            return n;
    } else if (s->encoding == CONSOLE_SJIS) {
        if (sjis_pair_columns(lead, trail) != 0) {
            out[0] = static_cast<char>(lead);
            out[1] = static_cast<char>(trail);
            return 2;
        }
    } else if (sjis_pair_to_eucjp(lead, trail, out) == 2) {
        return 2;
    }
    out[0] = '?';
    out[1] = '?';
    return 2;
}

// The terminal's form of a single byte that is a character: ASCII as it is,
// half-width katakana in the terminal's encoding, a byte that is no
// character by itself (0x80, 0xA0, 0xFD-0xFF) and a blank cell's 0 as '?'
// and ' '.
static int host_single(const ConsoleRender *s, unsigned char b, char *out)
{
    if (b < 0x80) {
        out[0] = b == 0 ? ' ' : static_cast<char>(b);
        return 1;
    }
    if (b >= 0xA1 && b <= 0xDF && s->encoding != CONSOLE_UTF8) {
        // Half-width katakana: the byte itself, or after SS2 in EUC-JP.
        int n = 0;
        if (s->encoding == CONSOLE_EUCJP)
            out[n++] = static_cast<char>(0x8E);
        out[n++] = static_cast<char>(b);
        return n;
    }
    int n = sjis_single_to_utf8(b, out);
    if (n == 0) {
        out[0] = '?';
        n = 1;
    }
    return n;
}

static void emit_place(ConsoleRender *s, int row, int column, OutBuffer *out);

// A double-byte character of ambiguous width (host, n bytes) at row,
// column of the terminal: both its cells blanked first, the character put at
// the first, and the cursor placed after the second, so that a terminal
// showing it one column wide or two keeps the rest of the row where the
// cells have it. Out of line: most characters need none of this.
[[gnu::noinline]] static void emit_narrow_pair(ConsoleRender *s, const char *host, int n, int row, int column,
                                               OutBuffer *out)
{
    emit(s, out, "  ", 2);
    emit_place(s, row, column, out);
    emit(s, out, host, n);
    emit_place(s, row, column + 2 < SCREEN_COLUMNS ? column + 2 : SCREEN_COLUMNS - 1, out);
}

// A double-byte character at row, column of the terminal. Inline, as are
// the two around it: they run for every double-byte character shown.
[[gnu::always_inline]] static inline void emit_pair(ConsoleRender *s, unsigned char lead, unsigned char trail, int row, int column, OutBuffer *out)
{
    char host[4];
    int narrow;
    if (!s->silent && OUT_BUFFER_SIZE - out->fill >= 4) {
        // Made in the buffer itself, where it goes unless its width is in doubt.
        char *at = reinterpret_cast<char *>(out->bytes + out->fill);
        int n = host_pair(s, lead, trail, at, &narrow);
        if (!narrow) {
            out->fill += n;
            return;
        }
        std::memcpy(host, at, static_cast<size_t>(n));
        emit_narrow_pair(s, host, n, row, column, out);
        return;
    }
    int n = host_pair(s, lead, trail, host, &narrow);
    if (narrow)
        emit_narrow_pair(s, host, n, row, column, out);
    else
        emit(s, out, host, n);
}

[[gnu::always_inline]] static inline void show_pair(ConsoleRender *s, unsigned char lead, unsigned char trail, OutBuffer *out)
{
    if (cells_wrap_for(&s->screen, 2))
        emit(s, out, "\r\n", 2);
    int row = s->screen.row;
    int column = s->screen.column;
    cells_put_pair(&s->screen, lead, trail);
    emit_pair(s, lead, trail, row - s->view_top, column, out);
}

static void show_single(ConsoleRender *s, unsigned char b, OutBuffer *out)
{
    if (cells_wrap_for(&s->screen, 1))
        emit(s, out, "\r\n", 2);
    cells_put(&s->screen, &b, CELL_SINGLE);
    char host[4];
    emit(s, out, host, host_single(s, b, host));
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

// The cursor to row, column (0-based) of the terminal.
static void emit_place(ConsoleRender *s, int row, int column, OutBuffer *out)
{
    // Rows and columns of the screen have at most two digits: written by
    // hand, as this runs for every row of a clear and of a repaint.
    char text[RENDER_SEQUENCE_MAX] = {ESC, '['};
    int n = 2;
    const int values[2] = {row + 1, column + 1};
    for (int value : values) {
        value = value < 1 ? 1 : value > 99 ? 99 : value;
        if (value >= 10)
            text[n++] = static_cast<char>('0' + value / 10 % 10);
        text[n++] = static_cast<char>('0' + value % 10);
        text[n++] = ';';
    }
    text[n - 1] = 'H';
    emit_held(s, out, text, n);
}

// The cursor to the cells' cursor place, in the terminal's numbers.
static void emit_cursor_place(ConsoleRender *s, OutBuffer *out)
{
    int column = s->screen.column < SCREEN_COLUMNS ? s->screen.column : SCREEN_COLUMNS - 1;
    emit_place(s, s->screen.row - s->view_top, column, out);
}

// The attribute made again as one SGR sequence, ESC [0;...m, with the
// machine's colours always given: white on black where the attribute names
// none, so that a terminal of any theme shows what the machine shows.
// Reverse video on white with no foreground of its own is white on black
// reversed (black on white, as on the machine). Without colours (NO_COLOR)
// only the flags go out, and a cell whose shown background is lit (a
// highlight, a reversed field) is reverse video, so that it stays visible.
static void emit_attribute(ConsoleRender *s, uint16_t attr, OutBuffer *out)
{
    char text[RENDER_SEQUENCE_MAX] = {ESC, '[', '0'};
    int n = 3;
    int fg = attr & ATTR_FG_MASK;
    int bg = (attr & ATTR_BG_MASK) >> ATTR_BG_SHIFT;
    fg = fg > 0 ? fg - 1 : 7;
    bg = bg > 0 && !attr_needs_mending(attr) ? bg - 1 : 0;
    int reverse = (attr & ATTR_REVERSE) != 0;
    if (s->no_colour)
        reverse = (reverse ? fg : bg) != 0;
    // The flags, when there are any (most text has none).
    if ((attr & (ATTR_BOLD | ATTR_UNDERLINE | ATTR_BLINK | ATTR_CONCEAL)) != 0 || reverse) {
        if (attr & ATTR_BOLD) {
            text[n++] = ';';
            text[n++] = '1';
        }
        if (attr & ATTR_UNDERLINE) {
            text[n++] = ';';
            text[n++] = '4';
        }
        if (attr & ATTR_BLINK) {
            text[n++] = ';';
            text[n++] = '5';
        }
        if (reverse) {
            text[n++] = ';';
            text[n++] = '7';
        }
        if (attr & ATTR_CONCEAL) {
            text[n++] = ';';
            text[n++] = '8';
        }
    }
    if (!s->no_colour) {
        const char colours[6] = {';', '3', static_cast<char>('0' + fg), ';', '4', static_cast<char>('0' + bg)};
        std::memcpy(text + n, colours, sizeof colours);
        n += static_cast<int>(sizeof colours);
    }
    text[n++] = 'm';
    emit_held(s, out, text, n);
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

// 1 when an erase reaches the terminal and is to be painted as well.
static int needs_erase_painting(const ConsoleRender *s)
{
    return s->paint_erased && !s->no_colour && !s->plain && !s->silent;
}

// After an erase: the erased cells, from row first, column from, to row
// last, column to (exclusive; the rows between whole), written as blanks in
// the attribute the erase left, for terminals that erase in their own
// background rather than the current one (GNU screen among them): so a
// light theme shows the machine's black there too. Without colours the
// terminal's own background is the right one and the erase does.
static void paint_erased(ConsoleRender *s, int first, int from, int last, int to, OutBuffer *out)
{
    static const char Blanks[SCREEN_COLUMNS + 1] =
        "                                                                                ";
    if (!needs_erase_painting(s))
        return;
    uint16_t erased = s->screen.cells[first][from].attr;
    if (erased != s->screen.attr)
        emit_attribute(s, erased, out);
    for (int row = first; row <= last; row++) {
        int start = row == first ? from : 0;
        int end = row == last ? to : SCREEN_COLUMNS;
        if (start >= end)
            continue;
        emit_place(s, row - s->view_top, start, out);
        emit(s, out, Blanks, end - start);
    }
    if (erased != s->screen.attr)
        emit_attribute(s, s->screen.attr, out);
}

// ESC [ ... m: the attribute changed by each parameter, then sent whole.
static void render_sgr(ConsoleRender *s, const int *values, int count, OutBuffer *out)
{
    if (count == 0)
        cells_apply_sgr(&s->screen, 0);
    for (int k = 0; k < count; k++)
        cells_apply_sgr(&s->screen, values[k]);
    emit_attribute(s, s->screen.attr, out);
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
    if (final == 'l' && held_is(s, ">5l")) {
        console_render_cursor(s, 1, -1, out);
    } else if (final == 'h' && held_is(s, ">5h")) {
        console_render_cursor(s, 0, -1, out);
    } else if (count < 0) {
        obeyed = 0;
    } else if ((final == 'H' || final == 'f') && count <= 2) {
        int row = first > 0 ? first : 1;
        int column = count == 2 && values[1] > 0 ? values[1] : 1;
        cells_move_to(c, row - 1, column - 1);
        if (final == 'H' && row <= SCREEN_ROWS && column <= SCREEN_COLUMNS)
            emit_held(s, out, s->sequence, s->length);
        else
            emit_cursor_place(s, out);
    } else if (final >= 'A' && final <= 'D' && count <= 1) {
        render_move(s, final, first, out);
    } else if (final == 'J' && count <= 1 && first <= 2) {
        int row = c->row;
        int at = c->column < SCREEN_COLUMNS ? c->column : SCREEN_COLUMNS - 1;
        cells_erase_display(c, first);
        if (first == 2 && s->plain) {
            // A terminal that takes no escape sequences: from the first
            // clear on, the screen goes out as pages of text (host_console.cpp).
            s->paged = 1;
            s->silent = 1;
        }
        if (first == 2) {
            cells_move_to(c, 0, 0);
            emit_sequence_text(s, out, "\x1b[2J");
            paint_erased(s, 0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS, out);
            emit_sequence_text(s, out, "\x1b[H");
        } else {
            emit_sequence(s, out, s->sequence, s->length);
            if (first == 0)
                paint_erased(s, row, at, SCREEN_ROWS - 1, SCREEN_COLUMNS, out);
            else
                paint_erased(s, 0, 0, row, at + 1, out);
            if (needs_erase_painting(s))
                emit_cursor_place(s, out);
        }
    } else if (final == 'K' && count <= 1 && first <= 2) {
        int at = c->column < SCREEN_COLUMNS ? c->column : SCREEN_COLUMNS - 1;
        cells_erase_line(c, first);
        emit_sequence(s, out, s->sequence, s->length);
        paint_erased(s, c->row, first == 0 ? at : 0, c->row, first == 1 ? at + 1 : SCREEN_COLUMNS, out);
        if (needs_erase_painting(s))
            emit_cursor_place(s, out);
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

// ESC [ n SP q, the cursor shape n (0 to 6 are the terminal's; at most two
// digits are written). By hand rather than by snprintf, as emit_place: the
// cursor is set on every screen, and the C library's formatted printing is
// a large piece of code to bring into memory for one digit.
static void emit_shape(ConsoleRender *s, int shape, OutBuffer *out)
{
    shape = shape < 0 ? 0 : shape > 99 ? 99 : shape;
    char text[RENDER_SEQUENCE_MAX] = {ESC, '['};
    int n = 2;
    if (shape >= 10)
        text[n++] = static_cast<char>('0' + shape / 10);
    text[n++] = static_cast<char>('0' + shape % 10);
    text[n++] = ' ';
    text[n++] = 'q';
    emit_sequence(s, out, text, n);
}

void console_render_cursor(ConsoleRender *s, int visible, int shape, OutBuffer *out)
{
    if (shape >= 0) {
        // The terminal's own shape is asked for only after another one was
        // set: ESC [0 q is the terminal's default, not what the user had, so
        // a shape the program never changed is left alone.
        if (shape != 0 || s->shape_changed)
            emit_shape(s, shape, out);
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
    long limit = n < RENDER_SEQUENCE_MAX - 1 ? n : RENDER_SEQUENCE_MAX - 1;
    while (k < limit && in[k] >= 0x20 && in[k] <= 0x3F)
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
                // A run of them, as Japanese text comes.
                do {
                    show_pair(state, in[i], in[i + 1], out);
                    i += 2;
                } while (i + 1 < n && is_sjis_lead_byte(in[i]) && is_sjis_trail_byte(in[i + 1]));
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
    emit_attribute(s, 0, out);
    emit_sequence_text(s, out, "\x1b[2J");
    uint16_t current = 0;
    int rows = s->view_rows > 0 ? s->view_rows : SCREEN_ROWS;
    for (int shown = 0; shown < rows; shown++) {
        int row = s->view_top + shown;
        const Cell *line = s->screen.cells[row];
        // Every cell, blanks too, where the terminal might clear in its own
        // background (see paint_erased).
        int last = needs_erase_painting(s) ? SCREEN_COLUMNS - 1 : last_used_column(line);
        if (last < 0)
            continue;
        emit_place(s, shown, 0, out);
        for (int k = 0; k <= last; k++) {
            const Cell &cell = line[k];
            if (cell.kind == CELL_RIGHT && k > 0 && line[k - 1].kind == CELL_PAIR)
                continue;   // drawn with its left half
            if (cell.attr != current) {
                emit_attribute(s, cell.attr, out);
                current = cell.attr;
            }
            if (cell.kind == CELL_PAIR) {
                emit_pair(s, cell.bytes[0], cell.bytes[1], shown, k, out);
            } else {
                char host[4];
                emit(s, out, host, host_single(s, cell.kind == CELL_RIGHT ? 0 : cell.bytes[0], host));
            }
        }
    }
    if (rows < SCREEN_ROWS) {
        // A view: a sign in the last column of its edge row when the row it
        // leaves out holds anything ('v' below it, '^' above it).
        int above = s->view_top > 0;
        if (last_used_column(s->screen.cells[above ? 0 : SCREEN_ROWS - 1]) >= 0) {
            emit_place(s, above ? 0 : rows - 1, SCREEN_COLUMNS - 1, out);
            emit_attribute(s, ATTR_REVERSE, out);
            emit(s, out, above ? "^" : "v", 1);
        }
    }
    emit_attribute(s, s->screen.attr, out);
    emit_cursor_place(s, out);
    if (s->screen.shape != 0)
        emit_shape(s, s->screen.shape, out);
    emit_sequence_text(s, out, s->screen.hidden ? "\x1b[?25l" : "\x1b[?25h");
}

static bool blank_cell(const Cell &cell)
{
    return cell.kind == CELL_SINGLE && (cell.bytes[0] == 0 || cell.bytes[0] == ' ');
}

// Appends the cells first to last of line as text.
static void render_cells(ConsoleRender *s, const Cell *line, int first, int last, OutBuffer *out)
{
    for (int k = first; k <= last; k++) {
        if (line[k].kind == CELL_RIGHT)
            continue;
        char host[4];
        int narrow;
        int n = line[k].kind == CELL_PAIR ? host_pair(s, line[k].bytes[0], line[k].bytes[1], host, &narrow)
                                          : host_single(s, line[k].bytes[0], host);
        out_append(out, host, n);
        if (line[k].kind == CELL_PAIR && narrow)
            out_append(out, " ", 1);
    }
}

// The highlight a page of text cannot show: the first run of reverse-video
// cells below the header row that holds a character (the highlighted entry).
// False when there is none.
static bool find_highlight(const ConsoleRender *s, int rows, int *row, int *first, int *last)
{
    for (int r = 1; r < rows; r++) {
        const Cell *line = s->screen.cells[r];
        for (int k = 0; k < SCREEN_COLUMNS; k++) {
            if (!(line[k].attr & ATTR_REVERSE))
                continue;
            int end = k;
            while (end + 1 < SCREEN_COLUMNS && (line[end + 1].attr & ATTR_REVERSE))
                end++;
            int from = k, to = end;
            while (from <= to && blank_cell(line[from]))
                from++;
            while (to >= from && blank_cell(line[to]))
                to--;
            if (from <= to) {
                *row = r;
                *first = from;
                *last = to;
                return true;
            }
            k = end;
        }
    }
    return false;
}

// The screen's text row by row, without attributes or sequences, each row
// without its trailing blanks, the rows 0 to rows - 1. The highlighted entry
// is marked with '>' in the column before it, and the row of the cursor (the
// prompt's) ends with the entry's name, since plain text has no reverse video.
static void render_rows(ConsoleRender *s, int rows, OutBuffer *out)
{
    int mark_row = -1, mark_first = 0, mark_last = 0;
    if (!find_highlight(s, rows, &mark_row, &mark_first, &mark_last))
        mark_row = -1;
    for (int row = 0; row < rows; row++) {
        const Cell *line = s->screen.cells[row];
        int last = SCREEN_COLUMNS - 1;
        while (last >= 0 && blank_cell(line[last]))
            last--;
        if (row == mark_row && mark_first > 0 && blank_cell(line[mark_first - 1])) {
            render_cells(s, line, 0, mark_first - 2, out);
            out_append(out, ">", 1);
            render_cells(s, line, mark_first, last, out);
        } else {
            render_cells(s, line, 0, last, out);
        }
        if (mark_row >= 0 && row == s->screen.row && row != mark_row) {
            out_append(out, "  > ", 4);
            render_cells(s, s->screen.cells[mark_row], mark_first, mark_last, out);
        }
        out_append(out, "\r\n", 2);
    }
}

// The whole screen as 25 lines of text.
void console_render_page(ConsoleRender *s, OutBuffer *out)
{
    render_rows(s, SCREEN_ROWS, out);
}
