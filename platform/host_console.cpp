// The host console: the program's output collected in one buffer and written
// only when the program waits for a key or finishes, rendered for a terminal
// (console_render.cpp) or passed as it is to a pipe or a file; the notice on
// a terminal smaller than the machine's screen, the view of 24 rows on a
// terminal one row short, the pages of text on a terminal that takes no
// escape sequences, and the repaint after a resize or Ctrl-L. Sequences
// written here (on a terminal that takes escape sequences only):
//   ESC [?1049h          at the start: the alternate screen, so that the
//                        terminal's own screen comes back at the end
//   ESC [0;37;40m        the machine's white on black before anything else
//                        (ESC [0m without colours)
//   ESC [?1000l ESC [?1002l ESC [?1003l ESC [?1005l ESC [?1006l ESC [?1015l
//                        mouse reports off, whichever an earlier program
//                        left on
//   ESC [?1l ESC >       cursor keys and keypad in their normal mode
//   ESC [r ESC [?6l ESC [4l   the whole screen to scroll, positions from its
//                        corner, characters overwritten, not inserted: the
//                        console's own behaviour, whatever was left set
//   ESC [?2004h          bracketed paste: a paste comes as text, never as keys
//   ESC [?1000h ESC [?1006h   the mouse's presses, releases and wheel
//                        reported in SGR form (unless KOBRI_MOUSE=0)
//   ESC ] 12 ; #ffffff BEL   the cursor in the machine's white, so that it
//                        shows on the machine's black on a light theme too
//                        (not without colours, not on the Linux console)
//   ESC [0m ESC [2J ESC [H ESC [?25l   before the notice on a small terminal
//   the repaint of console_render.cpp, of a view of 24 rows, on a terminal
//                        of 24 rows each time the output goes out
//   ESC [0m, ESC [0 q (only when a shape was set), ESC [?25h, ESC [?2004l,
//   ESC [?1000l ESC [?1006l (when the mouse was on), ESC ] 112 BEL (when the
//   cursor colour was set), ESC [?1049l
//                        at the end: attributes off, the cursor as normal,
//                        paste and mouse off, the terminal's own screen back
// The repaint's and the cursor's sequences are listed in console_render.cpp.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Zeroed storage, not data of the program file: console_start names the fd.
static OutBuffer ConsoleOut;
static ConsoleRender ConsoleState = {};
static bool ConsoleRenders = false;
static bool ConsoleSequences = false;
static bool NoticeShown = false;   // the small terminal's notice stands on the screen
static int Encoding = CONSOLE_UTF8;
static int NoColour = 0;
static Cell PageShown[SCREEN_ROWS][SCREEN_COLUMNS];   // the page last written to a terminal without sequences
static bool ConsoleUsed = false;   // a console was started before: its cells are not blank

static bool MouseWanted = false;   // the consoles started from now on report the mouse
static bool MouseOn = false;       // this console turned the mouse's reports on
static bool CursorColourWanted = false;   // the consoles started from now on set the cursor colour

static const char StartBytes[] =
    "\x1b[?1049h\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1l\x1b>"
    "\x1b[r\x1b[?6l\x1b[4l\x1b[?2004h";
static const char MouseOnBytes[] = "\x1b[?1000h\x1b[?1006h";

// Appends a NUL-ended text.
static void out_text(OutBuffer *out, const char *text)
{
    out_append(out, text, static_cast<long>(std::strlen(text)));
}

// The console's encoding for a locale's codeset (nl_langinfo's name, or the
// part of a locale's name after its '.'), in any letter case and with or
// without '-' and '_': Shift-JIS and its code page 932 names, EUC-JP, else
// UTF-8 (also for C, POSIX and Latin-1, since a C locale in a UTF-8 terminal
// is common).
int console_encoding_for(const char *codeset)
{
    static const struct {
        const char *name;
        int encoding;
    } Names[] = {
        {"shiftjis", CONSOLE_SJIS}, {"sjis", CONSOLE_SJIS},    {"cp932", CONSOLE_SJIS},  {"windows31j", CONSOLE_SJIS},
        {"mskanji", CONSOLE_SJIS},  {"eucjp", CONSOLE_EUCJP},  {"eucjpms", CONSOLE_EUCJP}, {"ujis", CONSOLE_EUCJP},
    };
    if (codeset == nullptr)
        return CONSOLE_UTF8;
    char folded[16];
    int n = 0;
    for (const char *p = codeset; *p != '\0' && *p != '@'; p++) {
        if (*p == '-' || *p == '_')
            continue;
        if (n == static_cast<int>(sizeof folded) - 1)
            return CONSOLE_UTF8;   // longer than any name known here
        folded[n++] = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
    }
    folded[n] = '\0';
    for (const auto &row : Names) {
        if (std::strcmp(folded, row.name) == 0)
            return row.encoding;
    }
    return CONSOLE_UTF8;
}

int console_encoding()
{
    return Encoding;
}

void console_configure(int encoding, int no_colour)
{
    Encoding = encoding;
    NoColour = no_colour;
}

void console_use_mouse(int mouse)
{
    MouseWanted = mouse;
}

void console_use_cursor_colour(int set)
{
    CursorColourWanted = set;
}

// Looks at the terminal's size. On one smaller than the machine's screen
// nothing of the screen reaches it (the cells still follow the program); on
// one of 24 rows (the size most terminals open at) a view of 24 rows is
// painted from the cells each time the output goes out; a size that cannot
// be told counts as large enough.
static void look_at_size()
{
    struct winsize size = {};
    int rows = 0;
    int columns = 0;
    if (ioctl(ConsoleOut.fd, TIOCGWINSZ, &size) == 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    ConsoleState.terminal_rows = rows;
    ConsoleState.terminal_columns = columns;
    bool known = rows > 0 && columns > 0;
    bool view = known && rows == SCREEN_ROWS - 1 && columns >= SCREEN_COLUMNS;
    ConsoleState.view_rows = view ? SCREEN_ROWS - 1 : 0;
    if (!view)
        ConsoleState.view_top = 0;
    ConsoleState.silent = known && (rows < SCREEN_ROWS || columns < SCREEN_COLUMNS);
}

// The notice that stands instead of the screen on a small terminal, its
// lines broken between words to the terminal's width.
static void show_notice()
{
    char text[240];
    std::snprintf(text, sizeof text,
                  "KOBRI needs a terminal of %d x %d; this one is %d x %d. "
                  "Make it larger and the menu appears. The keys work meanwhile: ESC quits.",
                  SCREEN_COLUMNS, SCREEN_ROWS - 1, ConsoleState.terminal_columns, ConsoleState.terminal_rows);
    out_text(&ConsoleOut, "\x1b[0m\x1b[2J\x1b[H\x1b[?25l");
    int width = ConsoleState.terminal_columns > 1 ? ConsoleState.terminal_columns - 1 : SCREEN_COLUMNS - 1;
    const char *p = text;
    while (*p != '\0') {
        // The longest run of whole words that fits, or one word cut when
        // even that does not.
        int length = static_cast<int>(std::strlen(p));
        int cut = length;
        if (length > width) {
            cut = width;
            while (cut > 0 && p[cut] != ' ')
                cut--;
            if (cut == 0)
                cut = width;
        }
        out_append(&ConsoleOut, p, cut);
        p += cut;
        while (*p == ' ')
            p++;
        if (*p != '\0')
            out_text(&ConsoleOut, "\r\n");
    }
    NoticeShown = true;
}

// Starts the host console on fd; render = 1 when fd is a terminal, and
// sequences = 1 when that terminal takes the layer's own sequences.
void console_start(int fd, int render, int sequences)
{
    ConsoleOut.fd = fd;
    ConsoleOut.fill = 0;
    ConsoleOut.written = nullptr;
    // The state (the 2,000 cells among it) starts zeroed; only a console
    // started again has any to clear.
    if (ConsoleUsed)
        ConsoleState = ConsoleRender{};
    ConsoleUsed = true;
    ConsoleState.encoding = Encoding;
    ConsoleState.no_colour = NoColour;
    ConsoleState.paint_erased = 1;
    ConsoleRenders = render;
    ConsoleSequences = render && sequences;
    ConsoleState.plain = render && !sequences;
    NoticeShown = false;
    if (ConsoleState.plain)
        std::memset(PageShown, 0, sizeof PageShown);
    struct termios modes;
    if (render && tcgetattr(fd, &modes) == 0)
        ConsoleState.screen.line_feed_returns = (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
    if (ConsoleSequences) {
        // The console's first bytes switch to the alternate screen.
        ConsoleOut.written = &AlternateScreenShown;
        // The terminal as the machine's console is at power-on, whatever an
        // earlier program left: the first clear is made in its colours.
        out_text(&ConsoleOut, StartBytes);
        MouseOn = MouseWanted;
        if (MouseOn)
            out_text(&ConsoleOut, MouseOnBytes);
        // Without colours the cells are the theme's, and so is the cursor.
        if (CursorColourWanted && !NoColour) {
            out_text(&ConsoleOut, SetCursorColour);
            CursorColourSet = 1;
        }
        out_text(&ConsoleOut, NoColour ? "\x1b[0m" : "\x1b[0;37;40m");
        look_at_size();
    }
}

// The program's console bytes: rendered for a terminal, else as they are.
void console_write(const unsigned char *bytes, long n)
{
    host_note_console_bytes(bytes, n);
    if (ConsoleRenders) {
        console_render(&ConsoleState, bytes, n, &ConsoleOut);
        CursorShapeChanged = ConsoleState.shape_changed;
    } else {
        out_append(&ConsoleOut, bytes, n);
    }
}

// The layer's own cursor (the DOS/V cursor shape), for a terminal that
// takes escape sequences only (a dumb one would show them as text).
void console_cursor(int visible, int shape)
{
    if (ConsoleSequences) {
        console_render_cursor(&ConsoleState, visible, shape, &ConsoleOut);
        CursorShapeChanged = ConsoleState.shape_changed;
    }
}

// On a terminal of 24 rows: the view moved, when it must, so that the
// cursor's row stands in it, and painted from the cells.
static void paint_view()
{
    ConsoleRender *s = &ConsoleState;
    int row = s->screen.row;
    if (row < s->view_top)
        s->view_top = row;
    else if (row >= s->view_top + s->view_rows)
        s->view_top = row - s->view_rows + 1;
    s->silent = 0;
    console_repaint(s, &ConsoleOut);
    s->silent = 1;
}

// A terminal without escape sequences: the screen as a page of 25 lines of
// text when it changed since the last page.
static void write_page()
{
    if (std::memcmp(PageShown, ConsoleState.screen.cells, sizeof PageShown) == 0)
        return;
    std::memcpy(PageShown, ConsoleState.screen.cells, sizeof PageShown);
    console_render_page(&ConsoleState, &ConsoleOut);
}

// Before the output goes out: the notice on a small terminal, once; the
// whole screen again when the cells scrolled on a terminal of another
// height than the screen's, whose own scrolling did not match.
static void settle_screen()
{
    if (ConsoleState.view_rows > 0) {
        paint_view();
    } else if (ConsoleState.silent) {
        if (!NoticeShown)
            show_notice();
    } else if (ConsoleState.screen.scrolled && ConsoleState.terminal_rows != 0 &&
               ConsoleState.terminal_rows != SCREEN_ROWS) {
        console_repaint(&ConsoleState, &ConsoleOut);
    }
    ConsoleState.screen.scrolled = 0;
}

// Writes out everything buffered.
void console_flush()
{
    if (ConsoleSequences)
        settle_screen();
    else if (ConsoleState.paged)
        write_page();
    out_flush(&ConsoleOut);
}

// After a resize and for Ctrl-L: the size looked at again, then the whole
// screen from the cells, or the notice while the terminal is too small.
void console_redraw()
{
    if (!ConsoleSequences)
        return;
    look_at_size();
    if (ConsoleState.view_rows > 0) {
        paint_view();
        NoticeShown = false;
    } else if (ConsoleState.silent) {
        show_notice();
    } else {
        console_repaint(&ConsoleState, &ConsoleOut);
        NoticeShown = false;
    }
    ConsoleState.screen.scrolled = 0;
    out_flush(&ConsoleOut);
}

// The bell, out of the program's stream: a recorded stream keeps the
// program's bytes alone.
void console_bell()
{
    if (!ConsoleRenders)
        return;
    out_append(&ConsoleOut, "\x07", 1);
    out_flush(&ConsoleOut);
}

// The machine's screen stands at the terminal's top left corner, its rows
// from view_top on a terminal of 24 rows; nothing of it while the notice
// stands.
bool console_screen_place(int column, int row, int *screen_column, int *screen_row)
{
    if (!ConsoleSequences || (ConsoleState.silent && ConsoleState.view_rows == 0))
        return false;
    if (ConsoleState.view_rows > 0) {
        if (row > ConsoleState.view_rows)
            return false;
        row += ConsoleState.view_top;
    }
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS)
        return false;
    *screen_column = column;
    *screen_row = row;
    return true;
}

// Flushes, and on a terminal that takes escape sequences resets the
// attributes, shows the cursor and brings the terminal's own screen back.
void console_finish()
{
    if (ConsoleRenders)
        console_render_end(&ConsoleState, &ConsoleOut);
    if (ConsoleSequences) {
        if (!ConsoleState.silent || ConsoleState.view_rows > 0)
            settle_screen();
        out_text(&ConsoleOut, RestoreAttributes);
        if (ConsoleState.shape_changed)
            out_text(&ConsoleOut, RestoreShape);
        out_text(&ConsoleOut, RestoreCursor);
        out_text(&ConsoleOut, RestorePaste);
        if (MouseOn)
            out_text(&ConsoleOut, RestoreMouse);
        MouseOn = false;
        if (CursorColourSet)
            out_text(&ConsoleOut, RestoreCursorColour);
        CursorColourSet = 0;
        out_text(&ConsoleOut, LeaveAlternateScreen);
        ConsoleState.shape_changed = 0;
        CursorShapeChanged = 0;
    } else if (ConsoleState.paged) {
        write_page();
    }
    out_flush(&ConsoleOut);
    AlternateScreenShown = 0;
}
