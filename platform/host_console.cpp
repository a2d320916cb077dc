// The host console: the program's output collected in one buffer and written
// when the program waits for a key, discards type-ahead or finishes, and the
// renderer that turns the machine's stream into what a UTF-8 terminal shows.
// Sequences the renderer writes for the machine's own:
//   ESC [2J             -> ESC [2J ESC [H   clear, then home as ANSI.SYS does
//   ESC [>5l            -> ESC [?25h        PC-9801 cursor on: show
//   ESC [>5h            -> ESC [?25l        PC-9801 cursor off: hide
//   ESC . SP SI         -> ESC [?25l        FM cursor off: hide
//   ESC . 0x60 SI       -> ESC [4 q ESC [?25h   FM underline cursor, shown
//   ESC . 0x6C SI       -> ESC [2 q ESC [?25h   FM block cursor, shown
//   ESC . p SI (other)  -> ESC [?25h        shown, shape left as it is
// At the end of a run on a terminal: ESC [0m, ESC [0 q (only when a shape was
// set) and ESC [?25h; none of these on a terminal whose TERM is unset, empty
// or "dumb". Every other sequence passes through unchanged.
#include "platform/host.h"
#include "platform/host_shared.h"
#include "platform/utf8.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

enum {
    RENDER_GROUND = 0,   // between characters
    RENDER_LEAD,         // a Shift-JIS lead byte held, its trail to come
    RENDER_ESC,          // ESC held
    RENDER_CSI,          // ESC [ and its parameters held
    RENDER_CSI_PASS,     // an overlong ESC [ sequence passing through
    RENDER_DOT,          // ESC . held, the FM cursor parameter to come
    RENDER_DOT_PARAM,    // ESC . p held, SI to come
};

enum { ESC = 0x1B, SI = 0x0F };

// Zeroed storage, not data of the program file: console_start names the fd.
static OutBuffer ConsoleOut;
static ConsoleRender ConsoleState = {};
static bool ConsoleRenders = false;
static bool ConsoleSequences = false;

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

// One double-byte character. A pair that code page 932 does not define, or
// that stands for a private-use character no host font has, is one '?' per
// byte; a character the terminal shows one column wide (box drawing, Greek)
// is followed by a blank, so that it still takes the two columns it takes
// on the machine and everything after it stays in place.
static void render_pair(unsigned char lead, unsigned char trail, OutBuffer *out)
{
    char utf8[4];
    int n = sjis_pair_to_utf8(lead, trail, utf8);
    // The private-use characters U+E000 to U+F8FF are all three bytes long.
    long code = n == 3 ? decode_utf8(reinterpret_cast<const unsigned char *>(utf8), 3) : 0;
    int columns = n > 0 ? sjis_pair_columns(lead, trail) : 0;
    if (n == 0 || (code >= 0xE000 && code <= 0xF8FF) || columns < 1) {
        out_text(out, "??");
        return;
    }
    out_append(out, utf8, n);
    if (columns == 1)
        out_text(out, " ");
}

// One single byte that is not ESC: ASCII as it is, half-width katakana as
// UTF-8, a byte that is no character by itself (0x80, 0xA0, 0xFD-0xFF) as '?'.
static void render_single(unsigned char b, OutBuffer *out)
{
    char utf8[4];
    int n = sjis_single_to_utf8(b, utf8);
    if (n == 0)
        out_text(out, "?");
    else
        out_append(out, utf8, n);
}

// 1 when the held ESC [ sequence is exactly ESC [ followed by text.
static int held_is(const ConsoleRender *s, const char *text)
{
    long n = static_cast<long>(std::strlen(text));
    return s->length == n + 2 && std::memcmp(s->sequence + 2, text, static_cast<size_t>(n)) == 0;
}

// A complete ESC [ sequence: the machine's own become the host's, every
// other one goes out as it came.
static void render_csi(ConsoleRender *s, OutBuffer *out)
{
    if (held_is(s, "2J"))
        out_text(out, "\x1b[2J\x1b[H");
    else if (held_is(s, ">5l"))
        out_text(out, "\x1b[?25h");
    else if (held_is(s, ">5h"))
        out_text(out, "\x1b[?25l");
    else
        out_append(out, s->sequence, s->length);
    s->length = 0;
}

// The FM cursor sequence ESC . p SI.
static void render_fm_cursor(ConsoleRender *s, unsigned char p, OutBuffer *out)
{
    if (p == 0x20) {
        out_text(out, "\x1b[?25l");
    } else if (p == 0x60) {
        out_text(out, "\x1b[4 q\x1b[?25h");
        s->shape_changed = 1;
    } else if (p == 0x6C) {
        out_text(out, "\x1b[2 q\x1b[?25h");
        s->shape_changed = 1;
    } else {
        out_text(out, "\x1b[?25h");
    }
    s->length = 0;
}

static void render_byte(ConsoleRender *s, unsigned char b, OutBuffer *out);

// b is not part of the sequence held: the sequence goes out as it stands and
// b is rendered afresh.
static void abandon_sequence(ConsoleRender *s, unsigned char b, OutBuffer *out)
{
    out_append(out, s->sequence, s->length);
    s->length = 0;
    s->state = RENDER_GROUND;
    render_byte(s, b, out);
}

// Feeds one byte through the renderer's state machine.
static void render_byte(ConsoleRender *s, unsigned char b, OutBuffer *out)
{
    switch (s->state) {
    case RENDER_LEAD:
        s->state = RENDER_GROUND;
        if (is_sjis_trail_byte(b)) {
            render_pair(s->lead, b, out);
        } else {
            // No trail byte can follow: the lead stands alone and b starts afresh.
            out_text(out, "?");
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
        } else if (b >= 0x20 && b <= 0x3F) {
            // Room is always kept for the final byte.
            if (s->length < RENDER_SEQUENCE_MAX - 1) {
                s->sequence[s->length++] = b;
            } else {
                // Longer than any sequence this console knows: out as it comes.
                out_append(out, s->sequence, s->length);
                s->length = 0;
                out_append(out, &b, 1);
                s->state = RENDER_CSI_PASS;
            }
        } else {
            abandon_sequence(s, b, out);
        }
        return;
    case RENDER_CSI_PASS:
        if (b >= 0x20 && b <= 0x7E) {
            out_append(out, &b, 1);
            if (b >= 0x40)
                s->state = RENDER_GROUND;
        } else {
            s->state = RENDER_GROUND;
            render_byte(s, b, out);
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
            // Not the FM cursor sequence: ESC . as it came, the rest afresh.
            out_text(out, "\x1b.");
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
        render_single(b, out);
    }
}

// The length of the run at in (n bytes) that passes through as it stands
// between characters: ASCII other than ESC.
static long plain_run(const unsigned char *in, long n)
{
    long i = 0;
    while (i < n && in[i] < 0x80 && in[i] != ESC)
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

// Renders the machine's console bytes for a UTF-8 host terminal into out.
// Between characters a run of plain ASCII goes out at once, and a whole
// double-byte character or ESC [ sequence is rendered at once; every other
// byte goes through the state machine, which gives the same for these.
void console_render(ConsoleRender *state, const unsigned char *in, long n, OutBuffer *out)
{
    long i = 0;
    while (i < n) {
        if (state->state == RENDER_GROUND) {
            long run = plain_run(in + i, n - i);
            if (run > 0) {
                out_append(out, in + i, run);
                i += run;
                continue;
            }
            if (i + 1 < n && is_sjis_lead_byte(in[i]) && is_sjis_trail_byte(in[i + 1])) {
                render_pair(in[i], in[i + 1], out);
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

// Ends a rendered stream: a held lead byte is '?', a held sequence goes out.
void console_render_end(ConsoleRender *state, OutBuffer *out)
{
    if (state->state == RENDER_LEAD)
        out_text(out, "?");
    else if (state->state == RENDER_DOT_PARAM)
        out_text(out, "\x1b.");   // the parameter byte may be no character: not sent
    else if (state->length > 0)
        out_append(out, state->sequence, state->length);
    state->length = 0;
    state->state = RENDER_GROUND;
}

// Starts the host console on fd; render = 1 when fd is a terminal, and
// sequences = 1 when that terminal takes the layer's own sequences.
void console_start(int fd, int render, int sequences)
{
    ConsoleOut.fd = fd;
    ConsoleOut.fill = 0;
    ConsoleState = ConsoleRender{};
    ConsoleRenders = render;
    ConsoleSequences = render && sequences;
}

// The program's console bytes: rendered for a terminal, else as they are.
void console_write(const unsigned char *bytes, long n)
{
    if (ConsoleRenders)
        console_render(&ConsoleState, bytes, n, &ConsoleOut);
    else
        out_append(&ConsoleOut, bytes, n);
}

// A host terminal sequence of the layer's own, for a terminal that takes
// escape sequences only (a dumb one would show them as text).
void console_host_sequence(const char *sequence)
{
    if (ConsoleSequences)
        out_text(&ConsoleOut, sequence);
}

// Notes whether the terminal's cursor shape now differs from its default.
void console_note_shape(int changed)
{
    ConsoleState.shape_changed = changed;
}

// Writes out everything buffered.
void console_flush()
{
    out_flush(&ConsoleOut);
}

// Flushes, and on a terminal that takes escape sequences resets the
// attributes and shows the cursor.
void console_finish()
{
    if (ConsoleRenders)
        console_render_end(&ConsoleState, &ConsoleOut);
    if (ConsoleSequences) {
        out_text(&ConsoleOut, "\x1b[0m");
        if (ConsoleState.shape_changed)
            out_text(&ConsoleOut, "\x1b[0 q");
        out_text(&ConsoleOut, "\x1b[?25h");
        ConsoleState.shape_changed = 0;
    }
    out_flush(&ConsoleOut);
}
