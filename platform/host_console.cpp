// The host console: the program's output collected in one buffer and written
// only when the program waits for a key or finishes, rendered for a terminal
// (console_render.cpp) or passed as it is to a pipe or a file; the notice on
// a terminal smaller than the machine's screen, and the repaint after a
// resize or Ctrl-L. Sequences written here (on a terminal that takes escape
// sequences only):
//   ESC [0m ESC [2J ESC [H ESC [?25l   before the notice on a small terminal
//   ESC [0m ESC [2J ESC [H             before the screen's text written out
//                                      at the end on a small terminal
//   ESC [0m, ESC [0 q (only when a shape was set), ESC [?25h   at the end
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
static bool ConsoleUsed = false;   // a console was started before: its cells are not blank

// Writes out everything held. A terminal that has gone away or a reader that
// has closed the pipe cannot take the bytes: they are dropped, as nothing
// else can be done with them. Kept out of line: out_append, which runs for
// every character shown, then stays small enough to be inlined.
[[gnu::noinline]] void out_flush(OutBuffer *out)
{
    write_all(out->fd, out->bytes, out->fill);
    out->fill = 0;
}

// Appends n bytes, writing the buffer out whenever it fills.
void out_append(OutBuffer *out, const void *bytes, long n)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    while (n > 0) {
        if (out->fill == OUT_BUFFER_SIZE)
            out_flush(out);
        long room = OUT_BUFFER_SIZE - out->fill;
        long part = n < room ? n : room;
        std::memcpy(out->bytes + out->fill, p, static_cast<size_t>(part));
        out->fill += part;
        p += part;
        n -= part;
    }
}

// Appends a NUL-ended text.
static void out_text(OutBuffer *out, const char *text)
{
    out_append(out, text, static_cast<long>(std::strlen(text)));
}

// Looks at the terminal's size. On one smaller than the machine's screen
// nothing of the screen reaches it (the cells still follow the program);
// a size that cannot be told counts as large enough.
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
    ConsoleState.silent = rows > 0 && columns > 0 && (rows < SCREEN_ROWS || columns < SCREEN_COLUMNS);
}

// The notice that stands instead of the screen on a small terminal.
static void show_notice()
{
    char text[240];
    std::snprintf(text, sizeof text,
                  "\x1b[0m\x1b[2J\x1b[H\x1b[?25l"
                  "KOBRI needs a terminal of %d x %d; this one is %d x %d.\r\n"
                  "Make it larger and the menu appears. The keys work meanwhile: ESC quits.",
                  SCREEN_COLUMNS, SCREEN_ROWS, ConsoleState.terminal_columns, ConsoleState.terminal_rows);
    out_text(&ConsoleOut, text);
    NoticeShown = true;
}

// Starts the host console on fd; render = 1 when fd is a terminal, and
// sequences = 1 when that terminal takes the layer's own sequences.
void console_start(int fd, int render, int sequences)
{
    ConsoleOut.fd = fd;
    ConsoleOut.fill = 0;
    // The state (the 2,000 cells among it) starts zeroed; only a console
    // started again has any to clear.
    if (ConsoleUsed)
        ConsoleState = ConsoleRender{};
    ConsoleUsed = true;
    ConsoleRenders = render;
    ConsoleSequences = render && sequences;
    ConsoleState.plain = render && !sequences;
    NoticeShown = false;
    struct termios modes;
    if (render && tcgetattr(fd, &modes) == 0)
        ConsoleState.screen.line_feed_returns = (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
    if (ConsoleSequences)
        look_at_size();
}

// The program's console bytes: rendered for a terminal, else as they are.
void console_write(const unsigned char *bytes, long n)
{
    if (ConsoleRenders)
        console_render(&ConsoleState, bytes, n, &ConsoleOut);
    else
        out_append(&ConsoleOut, bytes, n);
}

// The layer's own cursor (the DOS/V cursor shape), for a terminal that
// takes escape sequences only (a dumb one would show them as text).
void console_cursor(int visible, int shape)
{
    if (ConsoleSequences)
        console_render_cursor(&ConsoleState, visible, shape, &ConsoleOut);
}

// Before the output goes out: the notice on a small terminal, once; the
// whole screen again when the cells scrolled on a terminal of another
// height than the screen's, whose own scrolling did not match.
static void settle_screen()
{
    if (ConsoleState.silent) {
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
    out_flush(&ConsoleOut);
}

// After a resize and for Ctrl-L: the size looked at again, then the whole
// screen from the cells, or the notice while the terminal is too small.
void console_redraw()
{
    if (!ConsoleSequences)
        return;
    look_at_size();
    if (ConsoleState.silent) {
        show_notice();
    } else {
        console_repaint(&ConsoleState, &ConsoleOut);
        NoticeShown = false;
    }
    ConsoleState.screen.scrolled = 0;
    out_flush(&ConsoleOut);
}

// Flushes, and on a terminal that takes escape sequences resets the
// attributes and shows the cursor. A small terminal gets the screen's text
// in place of the notice, so that nothing the program wrote last is lost.
void console_finish()
{
    if (ConsoleRenders)
        console_render_end(&ConsoleState, &ConsoleOut);
    if (ConsoleSequences) {
        if (ConsoleState.silent) {
            out_text(&ConsoleOut, "\x1b[0m\x1b[2J\x1b[H");
            console_render_text(&ConsoleState, &ConsoleOut);
        } else {
            settle_screen();
        }
        out_text(&ConsoleOut, "\x1b[0m");
        if (ConsoleState.shape_changed)
            out_text(&ConsoleOut, "\x1b[0 q");
        out_text(&ConsoleOut, "\x1b[?25h");
        ConsoleState.shape_changed = 0;
    }
    out_flush(&ConsoleOut);
}
