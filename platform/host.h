// The inside of the host machine: the machine's service table, its files,
// the output buffer and the console renderer, the key decoder with its
// matcher and per-machine translation, the keyboard device, and the terminal
// modes and signals. A key travels: the terminal -> host_keyboard.cpp (read
// in raw mode) -> key_decoder.cpp (matched, translated into the machine's
// bytes) -> host_machine.cpp (INT 21h 07h and 06h) -> input/read_key.cpp.
// Only platform/ and the host machine's own tests include this header.
#pragma once

#include "platform/host_entry.h"
#include "platform/platform.h"

#include <csignal>

// ---------------------------------------------------------------------------
// host_machine.cpp

// The host machine's table, made current by use_host_machine.
extern const Machine HostMachineTable;
// The host machine's cursor shape, ANSI answer and PC-9801 key definitions.
extern MachineState HostState;
// The host's DOS and BIOS services.
Registers host_service(int interrupt, Registers in);
// Puts the PC-9801 key definitions and the DOS/V cursor shape back to their
// values at start, and the ANSI answer to what the terminal takes.
void reset_host_state();

// ---------------------------------------------------------------------------
// host_hint.cpp

// Notes whether the latest file the program wrote is complete (1) or not.
void host_note_file_written(int complete);
// After the terminal is put back: the line on how to run the menu cycle, when
// the run asked for it and ran from an interactive shell outside kobri-shell.
void host_write_cycle_hint(int stdin_terminal, int stdout_terminal);
// The first line of the MENU.BAT at path before the program replaces it,
// and after it was replaced whole.
void host_note_batch_before(const char *path);
void host_note_batch_after(const char *path);
// After the terminal is put back, under the same conditions as the line on
// the menu cycle: a line saying that the run changed MENU.BAT's first line
// (the next cycle starts kobri otherwise), with the old and the new line.
void host_write_first_line_change(int stdin_terminal, int stdout_terminal);

// ---------------------------------------------------------------------------
// host_terminal_note.cpp

// Notes that the program was told the console takes no escape sequences.
void host_note_no_sequences();
// The English line for error 10 on a terminal whose TERM (nullptr: unset)
// takes no escape sequences, into out (size bytes, NUL-ended); its length.
int host_no_sequences_line(const char *term, char *out, int size);
// After the terminal is put back: that line on stderr, when it was noted.
void host_write_no_sequences_line();
// Forgets the note: the line has been written with the run's other messages.
void host_forget_no_sequences();

// ---------------------------------------------------------------------------
// host_error_lines.cpp (the notes are taken in platform.h, asked for in host_entry.h)

// After the terminal is put back: per message the run showed, its line as
// shown and its English line, when they were asked for and stdout and
// stderr are terminals; returns 1 when one of them is a fault of the menu file.
int host_write_error_lines(int stdout_terminal);
// The console's bytes as the program writes them: after a message is noted,
// its line up to the line end is kept as it was shown.
void host_note_console_bytes(const unsigned char *bytes, long n);
// Notes why MENU.BAT could not be written (its errno) and whether it was
// open by then (written = 1: a write, the close or the exchange failed); the
// next error 07 carries the reason.
void host_note_batch_failure(int error, int written);
// Notes that the value of the variable name was refused for the character
// code, which reads back as another one; the next error 09 names it.
void host_note_value_reason(const char *name, long code);
// The reason noted when a link, FIFO or device stands at MENU.BAT's name.
enum { BATCH_NOT_REGULAR = -2 };
// The line that names the kobri --check command for the menu file.
void host_write_check_pointer();

// ---------------------------------------------------------------------------
// host_refusal.cpp (the account itself is in host_entry.h)

// Forgets the refusal, open failure and faults noted and notes path as the
// file now opened for reading.
void host_begin_read(const char *path);
// Notes a refusal of path (line 0: the whole file); control bytes of path
// and reason are kept as '?'.
void host_note_refusal(const char *path, long line, const char *reason);
// Notes the errno of an open for reading that failed.
void host_note_open_error(int error);
// Adds one fault of the file, at its line, to the list of its faults.
void host_note_fault(long line, const char *reason);
// Forgets the faults listed (the file turned out to be read otherwise).
void host_forget_faults();
// Notes what the file's bytes read as instead.
void host_note_text_form(const char *note);
// After the terminal is put back: the refusal noted, one line on stderr.
void host_write_refusal();

// ---------------------------------------------------------------------------
// host_file_encoding.cpp

enum { ENCODING_PIECE = 4096 };

// A file being read and its encoding: UTF-8 (read as its Shift-JIS form) or
// Shift-JIS (read as it stands).
struct FileEncoding {
    bool utf8;                 // the file is UTF-8
    bool mark;                 // it begins with a byte-order mark, not part of its text
    bool skip_mark;            // the mark is still to be passed over
    bool ended;                // a Ctrl-Z was handed out: nothing after it is read
    bool at_eof;               // the file's end is in raw
    long line;                 // the line being read, from 1
    long pos;                  // next byte of raw
    long fill;                 // bytes held in raw
    bool converted;            // UTF-8 read from the Shift-JIS form made while deciding
    bool whole;                // Shift-JIS whose every byte is held in raw from the start
    long whole_length;         // the bytes of such a file
    long converted_pos;        // next byte of that form, or of such a file
    long base;                 // the place in the file of raw[0] while deciding
    unsigned char raw[ENCODING_PIECE];
};

// Reads the open file fd, found at path, up to its end or its Ctrl-Z and
// decides its encoding, then goes back to its start. False when it cannot
// be read, or when it is UTF-8 and not all of it has a Shift-JIS form (the
// refusal is noted, with the first line that fails).
bool encoding_decide(FileEncoding *e, int fd, const char *path);
// Back to the start of the file; false when it cannot be.
bool encoding_rewind(FileEncoding *e, int fd);
// Reads up to size bytes (at least 2) of the file as the program sees it:
// the count, 0 at the end, -1 when a read failed, a termination signal came,
// or the file changed into something that cannot be read exactly (noted).
long encoding_read(FileEncoding *e, int fd, const char *path, unsigned char *buffer, long size);

// ---------------------------------------------------------------------------
// host_text_form.cpp: the faults of a text file that no encoding reads as
// its author wrote it. Both read the open file fd by position and leave its
// offset alone.

// False, with the refusal noted, when the file is UTF-16 (a byte-order mark,
// or NUL bytes in every other place).
bool text_form_not_utf16(int fd, const char *path);
// False, with every fault listed and the refusal noted, when a byte or a
// pair of the file read as Shift-JIS forms no character (the console would
// show it as '?'); the note says when the bytes read as EUC-JP or Latin-1.
bool text_form_sjis_exact(int fd, const char *path);

// ---------------------------------------------------------------------------
// batch_channel.cpp: MENU.BAT handed over to kobri-shell without a file name.

// The descriptor that kobri-shell handed down for MENU.BAT, or -1 when there
// is none (run alone, or a variable that names no such file); the variable
// is removed from the environment at the first call.
int batch_channel();
// Empties the hand-over for a new batch file and returns its descriptor,
// positioned at its start; -1 when there is no hand-over.
int batch_channel_begin();
// The batch file written there is finished: whole, or not (then it is
// emptied, and not sealed at exit).
void batch_channel_end(bool whole);
// At the exit: seals the hand-over when a whole batch file is in it, so
// that nothing changes it while the shell runs its commands.
void batch_channel_seal();

// ---------------------------------------------------------------------------
// host_files.cpp: the machine's raw file access (see Machine in platform.h).

int host_file_open(const char *name, int mode);
long host_file_read(int handle, unsigned char *buffer, long size);
int host_file_rewind(int handle);
long host_file_write(int handle, const unsigned char *buffer, long size);
int host_file_close(int handle);

// ---------------------------------------------------------------------------
// cell_screen.cpp: the machine's 80 x 25 text screen as the host console
// keeps it, so that the whole of it can be painted again.

enum { SCREEN_COLUMNS = 80, SCREEN_ROWS = 25 };

// A cell's attribute: the colours as 1 + the colour number (0: the
// terminal's own), and the flags. Zero is the attribute after ESC [0m.
enum { ATTR_FG_MASK = 0x000F, ATTR_BG_SHIFT = 4, ATTR_BG_MASK = 0x00F0 };
enum {
    ATTR_BOLD = 0x0100,
    ATTR_UNDERLINE = 0x0200,
    ATTR_BLINK = 0x0400,
    ATTR_REVERSE = 0x0800,
    ATTR_CONCEAL = 0x1000,
};

// What a cell holds: a single-byte character (byte 0: a blank), the left
// half of a double-byte character with both its bytes, or its right half.
enum { CELL_SINGLE = 0, CELL_PAIR, CELL_RIGHT };

struct Cell {
    unsigned char bytes[2];    // the Shift-JIS byte, or the lead and trail of a pair
    unsigned char kind;        // CELL_...
    uint16_t attr;             // ATTR_...
};

// The screen, the cursor and the attribute the next character takes. All
// zero is a blank screen with the cursor at the top left, shown.
struct CellScreen {
    Cell cells[SCREEN_ROWS][SCREEN_COLUMNS];
    int row;                   // 0 to SCREEN_ROWS - 1
    int column;                // 0 to SCREEN_COLUMNS; SCREEN_COLUMNS: past the last, the wrap to come
    int saved_row, saved_column;
    uint16_t attr;
    int hidden;                // the cursor is hidden
    int shape;                 // 0 the terminal's own, 2 block, 4 underline (as ESC [N q numbers them)
    int line_feed_returns;     // LF also returns to column 0 (the terminal maps LF to CR LF)
    int scrolled;              // the screen scrolled up since this was last cleared
};

// A character of width 1 or 2 at the cursor: returns 1 when it did not fit on
// the line, so that the cursor went to the start of the next one first.
int cells_wrap_for(CellScreen *c, int width);
// Puts a single-byte character (CELL_SINGLE) or a pair (CELL_PAIR) at the
// cursor, which moves past it; the caller has made room (cells_wrap_for).
void cells_put(CellScreen *c, const unsigned char *bytes, int kind);
// The same for a pair (lead, trail). Inline: the console puts every
// double-byte character it shows; only cells that hold half of a pair, or
// no room, take the long way.
inline void cells_put_pair(CellScreen *c, unsigned char lead, unsigned char trail)
{
    Cell *cell = &c->cells[c->row][c->column];
    if (c->column + 2 > SCREEN_COLUMNS || cell[0].kind != CELL_SINGLE || cell[1].kind != CELL_SINGLE) {
        const unsigned char bytes[2] = {lead, trail};
        cells_put(c, bytes, CELL_PAIR);
        return;
    }
    // Field by field, so that no padding byte changes (screens are compared whole).
    cell[0].bytes[0] = lead;
    cell[0].bytes[1] = trail;
    cell[0].kind = CELL_PAIR;
    cell[0].attr = c->attr;
    cell[1].bytes[0] = 0;
    cell[1].bytes[1] = 0;
    cell[1].kind = CELL_RIGHT;
    cell[1].attr = c->attr;
    c->column += 2;
}
// Puts n single-byte characters at the cursor, as many as the line has room
// for (the caller wraps first).
void cells_put_run(CellScreen *c, const unsigned char *text, long n);
// The control bytes the screen obeys.
void cells_carriage_return(CellScreen *c);
void cells_line_feed(CellScreen *c);
void cells_backspace(CellScreen *c);
// The cursor to row, column (0-based), kept within the screen.
void cells_move_to(CellScreen *c, int row, int column);
// Erases in the display (0: cursor to end, 1: start to cursor, 2: all) or
// in the cursor's line (the same numbers); erased cells keep the current
// background colour, as a terminal's erase does.
void cells_erase_display(CellScreen *c, int mode);
void cells_erase_line(CellScreen *c, int mode);
// 1 for reverse video on white with the terminal's own foreground, which
// the renderer sends as white on black reversed.
int attr_needs_mending(uint16_t attr);
// Applies one SGR parameter to the attribute; returns 0 for a parameter the
// machine's console does not know (it changes nothing).
int cells_apply_sgr(CellScreen *c, int parameter);

// ---------------------------------------------------------------------------
// out_buffer.cpp: bytes on their way to a file descriptor, for the console.

enum { OUT_BUFFER_SIZE = 65536 };

// Bytes on their way to a file descriptor; written when full or flushed.
struct OutBuffer {
    int fd;                    // where the bytes go
    long fill;                 // bytes held
    // Set to 1 by the first write of any bytes, unless nullptr: the console
    // marks so that the terminal now shows its alternate screen.
    volatile sig_atomic_t *written;
    unsigned char bytes[OUT_BUFFER_SIZE];
};

// Writes out everything held (errors ignored: see out_buffer.cpp).
void out_flush(OutBuffer *out);
// Appends n bytes, writing the buffer out whenever it fills. Inline: the
// renderer appends every character it shows.
inline void out_append(OutBuffer *out, const void *bytes, long n)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    while (n > 0) {
        if (out->fill == OUT_BUFFER_SIZE)
            out_flush(out);
        long room = OUT_BUFFER_SIZE - out->fill;
        long part = n < room ? n : room;
        __builtin_memcpy(out->bytes + out->fill, p, static_cast<size_t>(part));
        out->fill += part;
        p += part;
        n -= part;
    }
}

// ---------------------------------------------------------------------------
// host_console.cpp

enum { RENDER_SEQUENCE_MAX = 32 };

// The terminal's encoding: UTF-8, the machine's own Shift-JIS, or EUC-JP.
enum { CONSOLE_UTF8 = 0, CONSOLE_SJIS, CONSOLE_EUCJP };

// The renderer's state between calls: a lead byte waiting for its trail, an
// escape sequence not yet complete, the screen as cells. All zero is the
// state at start for a terminal that takes escape sequences.
struct ConsoleRender {
    int state;                 // where in a character or sequence the stream stands
    unsigned char lead;        // the lead byte held in RENDER_LEAD
    int length;                // bytes of the escape sequence held
    unsigned char sequence[RENDER_SEQUENCE_MAX];
    int shape_changed;         // the terminal's cursor shape is not its default
    int plain;                 // the terminal takes no escape sequences: text only
    int silent;                // nothing reaches the terminal: only the cells change
    int paged;                 // plain, and cleared once: the screen goes out as pages of text
    int no_colour;             // colours left out (NO_COLOR): lit backgrounds shown as reverse video
    int paint_erased;          // erased cells are also written as blanks (see paint_erased)
    int encoding;              // the terminal's encoding (CONSOLE_UTF8, ...)
    int view_top;              // the screen's first row shown in the repaint
    int view_rows;             // the rows the repaint shows (0: all of them)
    int terminal_rows;         // the terminal's size (0: not known, taken as 80 x 25)
    int terminal_columns;
    CellScreen screen;
};

// Renders the machine's console bytes for a UTF-8 host terminal into out,
// keeping the cells up to date.
void console_render(ConsoleRender *state, const unsigned char *in, long n, OutBuffer *out);
// Ends a rendered stream: a held lead byte becomes '?', a held sequence is
// shown as text.
void console_render_end(ConsoleRender *state, OutBuffer *out);
// The whole screen painted again from the cells: cleared, every row, the
// attribute, the cursor's place, shape and visibility.
void console_repaint(ConsoleRender *state, OutBuffer *out);
// The whole screen as 25 lines of text (trailing blanks left out), for a
// terminal that takes no escape sequences.
void console_render_page(ConsoleRender *state, OutBuffer *out);
// The cursor shown (visible = 1) or hidden, in a shape (-1: as it is).
void console_render_cursor(ConsoleRender *state, int visible, int shape, OutBuffer *out);

// The console's encoding for a locale's codeset name (nl_langinfo(CODESET)):
// CONSOLE_SJIS, CONSOLE_EUCJP, else CONSOLE_UTF8.
int console_encoding_for(const char *codeset);
// The encoding and whether colours are left out (NO_COLOR), for the
// consoles started from now on.
void console_configure(int encoding, int no_colour);
// Whether the consoles started from now on turn the mouse's reports on
// (SGR mode; off unless asked for).
void console_use_mouse(int mouse);
// Whether the consoles started from now on set the terminal's cursor colour
// to the machine's white (off unless asked for; never without colours).
void console_use_cursor_colour(int set);
// Starts the host console on fd; render = 1 when fd is a terminal, and
// sequences = 1 when that terminal takes the layer's own escape sequences.
void console_start(int fd, int render, int sequences);
// The program's console bytes (INT 21h 02h, 06h output, 09h).
void console_write(const unsigned char *bytes, long n);
// The terminal's encoding (CONSOLE_UTF8, ...) configured for the console.
int console_encoding();
// The cursor shown or hidden in a shape (-1: as it is; 0 the terminal's own,
// 2 block, 4 underline); written only to a terminal that takes escape
// sequences.
void console_cursor(int visible, int shape);
// Writes out everything buffered; on a terminal smaller than the screen the
// notice stands instead of the screen.
void console_flush();
// The terminal's size looked at again and the whole screen painted again
// from the cells (or the notice shown), then written out: after a resize
// and for Ctrl-L.
void console_redraw();
// Rings the terminal's bell, on a terminal only: a typed character that
// cannot be delivered is not dropped without a sign.
void console_bell();
// The place on the machine's screen (column and row from 1, as ESC [r;cH
// counts) of the terminal's cell at column, row (from 1): false when the
// screen is not shown there (the notice of a small terminal, outside the 80
// x 25 cells, the row of a view of 24 that is left out).
bool console_screen_place(int column, int row, int *screen_column, int *screen_row);
// Flushes, and on a terminal that takes escape sequences resets the
// attributes and shows the cursor.
void console_finish();

// ---------------------------------------------------------------------------
// sjis.cpp (the conversions themselves are in platform.h)

// The columns a UTF-8 terminal gives the character of the pair (lead, trail),
// known at build time; below 1 for a character it cannot show, and 0 for a
// pair that code page 932 does not define.
int sjis_pair_columns(unsigned char lead, unsigned char trail);
// The UTF-8 form of the pair into out (4 bytes at most) when a UTF-8
// terminal can show it (defined, not private-use, at least one column);
// its length, else 0. *narrow = 1 when it may be one column wide.
int sjis_pair_for_utf8_terminal(unsigned char lead, unsigned char trail, char *out, int *narrow);
// 1 when code page 932 defines the pair (lead, trail) (any bytes at all).
int sjis_pair_defined(unsigned char lead, unsigned char trail);
// The byte count of the UTF-8 character at text (length bytes left, at least
// 1): 0 when the bytes there are no character's start and continuation, -1
// when they start one that the end of the bytes cuts short.
int utf8_char_size(const unsigned char *text, long length);
// The Shift-JIS form of one complete UTF-8 character of length bytes into
// out (2 bytes at most); returns its length, 0 when code page 932 has none
// (or the bytes are no character: see decode_utf8).
int utf8_char_to_sjis(const unsigned char *c, int length, char *out);
// The EUC-JP form of a pair into out (2 bytes); 0 when EUC-JP has none.
int sjis_pair_to_eucjp(unsigned char lead, unsigned char trail, char *out);
// The pair of a two-byte EUC-JP character into out; 0 when it is none.
int eucjp_pair_to_sjis(unsigned char first, unsigned char second, unsigned char *out);
// The same for a character code (decoded already).
int unicode_to_sjis(long code, char *out);

// ---------------------------------------------------------------------------
// key_decoder.cpp

// The host's keys, as the terminal sends them, before they become the
// selected machine's bytes. HOST_DROP is a complete sequence that no machine
// key stands for: it is consumed and nothing is delivered.
enum HostKey {
    HOST_NONE = 0,
    HOST_UP,
    HOST_DOWN,
    HOST_LEFT,
    HOST_RIGHT,
    HOST_INSERT,
    HOST_DELETE,
    HOST_HOME,
    HOST_END,
    HOST_PAGE_UP,
    HOST_PAGE_DOWN,
    HOST_BACKSPACE,
    HOST_ENTER,           // the keypad's Enter, and LF (tmux sends it for keypad Enter): CR
    HOST_KEYPAD_EQUALS,   // the keypad's = in application mode
    HOST_KEYPAD_FIRST,    // the keypad's * + , - . / 0 to 9 in application mode (ESC O j to y)
    HOST_KEYPAD_LAST = HOST_KEYPAD_FIRST + 15,
    HOST_REDRAW,   // Ctrl-L: the screen painted again, nothing delivered
    HOST_PASTE_START,   // ESC [200~: the text up to ESC [201~ is pasted, nothing delivered
    HOST_PASTE_END,     // ESC [201~: the pasted text has ended
    HOST_DROP,
    HOST_KEY_COUNT,
};

// What the matcher found at the start of the terminal's bytes.
enum MatchOutcome {
    MATCH_NONE = 0,   // no host key starts here: the first byte is typed text
    MATCH_PARTIAL,    // a key or sequence may start here: more bytes are needed
    MATCH_KEY,        // *key was found in the first *used bytes
};

// Matches bytes[0..n) against the host key table; wait_expired = 1 when no
// further byte came within the wait, so that a lone ESC is ESC.
int match_host_key(const unsigned char *bytes, long n, int wait_expired, int *key, long *used);
// The bytes that machine (one of MACHINE_...) delivers for a host key into
// out (6 bytes at most); returns their count. A PC-9801 key sends its
// definition in pc98_keys (the INT DCh table by key number, nullptr: none).
int machine_key_bytes(int machine, const unsigned char (*pc98_keys)[6], int key, unsigned char *out);

enum { DECODER_RAW_SIZE = 1024, DECODER_KEY_SIZE = 1024, DECODER_MOUSE_EVENTS = 8 };

// A mouse event as the terminal reported it: MOUSE_CLICK, MOUSE_WHEEL_UP or
// MOUSE_WHEEL_DOWN at the terminal's column and row (from 1).
struct HostMouseEvent {
    int kind;
    int column;
    int row;
};

// Terminal bytes waiting to be decoded, and the machine bytes decoded from
// them waiting to be read.
struct KeyDecoder {
    bool translate;            // terminal keys are translated, else bytes stand as they are
    int encoding;              // the terminal's encoding of typed text (CONSOLE_UTF8, ...)
    int machine;               // whose bytes the keys become (MACHINE_...)
    const unsigned char (*pc98_keys)[6];   // PC-9801: the key definitions in force
    bool skipping;             // the tail of an overlong escape sequence is being dropped
    bool redraw;               // Ctrl-L was typed: the screen is to be painted again
    bool refused;              // a typed character had no Shift-JIS form: the bell rings
    bool pasting;              // between ESC [200~ and ESC [201~: text only, no keys
    bool mouse_on;             // the mouse's reports are on: they become mouse keys
    // The mouse events whose keys (0x00 0xFF) are queued, oldest first.
    int mouse_head;
    int mouse_count;
    HostMouseEvent mouse[DECODER_MOUSE_EVENTS];
    long raw_fill;
    unsigned char raw[DECODER_RAW_SIZE];
    long key_head;
    long key_fill;
    unsigned char keys[DECODER_KEY_SIZE];
};

// Empties the decoder and sets whether it translates, and for which machine;
// a PC-9801's keys send their definitions as pc98_keys holds them when each
// key is decoded (the machine's INT DCh table, which the run may change).
void decoder_reset(KeyDecoder *d, bool translate, int machine, const unsigned char (*pc98_keys)[6]);
// Sets the encoding in which the terminal sends typed text (after the reset).
void decoder_set_encoding(KeyDecoder *d, int encoding);
// Whether mouse reports become mouse keys (after the reset); off, they are
// dropped as every other report.
void decoder_set_mouse(KeyDecoder *d, bool mouse);
// Room for more terminal bytes.
long decoder_room(const KeyDecoder *d);
// Appends terminal bytes (no more than decoder_room).
void decoder_feed(KeyDecoder *d, const unsigned char *bytes, long n);
// Decodes what it can; returns MATCH_PARTIAL when bytes are held back waiting
// for more, else MATCH_NONE.
int decoder_run(KeyDecoder *d, int wait_expired);
// The next machine byte, or -1 when none is decoded.
int decoder_take(KeyDecoder *d);
// The oldest mouse event whose key has been decoded, taken off the queue;
// false when there is none.
bool decoder_take_mouse(KeyDecoder *d, HostMouseEvent *event);
// Forgets every byte held, raw and decoded.
void decoder_discard(KeyDecoder *d);

// ---------------------------------------------------------------------------
// host_keyboard.cpp

// Starts the keyboard on fd; terminal = 1 for raw-mode translation into the
// keys of machine. wake_fd becomes readable when a termination signal has
// come (-1: none).
void keyboard_start(int fd, int terminal, int wake_fd, int machine, const unsigned char (*pc98_keys)[6]);
// The encoding in which the terminal sends typed text (CONSOLE_...).
void keyboard_set_encoding(int encoding);
// Whether the terminal's mouse reports become mouse keys.
void keyboard_set_mouse(int mouse);
// INT 21h 07h: the next machine byte, waiting; ESC at the end of input.
int keyboard_wait_byte();
// INT 21h 06h DL = FFh: a machine byte already there, else -1.
int keyboard_poll_byte();
// INT 21h 0Ch: discards the keys typed ahead (on a terminal only).
void keyboard_discard();
// The event of the oldest mouse key handed out; false when there is none.
bool keyboard_mouse_event(HostMouseEvent *event);

// ---------------------------------------------------------------------------
// host_terminal.cpp

// Set by the first termination signal; the keyboard then acts as at the end
// of its input.
extern volatile sig_atomic_t TerminationRequested;
// Set by SIGWINCH: the terminal's size may have changed.
extern volatile sig_atomic_t ResizeRequested;
// Set while the terminal shows the alternate screen (the console's first
// bytes have been written): a signal handler then brings the terminal's own
// screen back.
extern volatile sig_atomic_t AlternateScreenShown;
// Set while the terminal's cursor shape is one the program set: a signal
// handler then puts the terminal's own shape back, and leaves it alone
// otherwise.
extern volatile sig_atomic_t CursorShapeChanged;
// Set while the terminal's cursor colour is the one the console set.
extern volatile sig_atomic_t CursorColourSet;

// The sequences that put a terminal that takes escape sequences back at the
// end of a run, in the order written: attributes off, the terminal's default
// cursor shape, the cursor shown. The console's finish and a signal handler
// leave the shape out when the run never changed it.
inline constexpr char RestoreAttributes[] = "\x1b[0m";
inline constexpr char RestoreShape[] = "\x1b[0 q";
inline constexpr char RestoreCursor[] = "\x1b[?25h";
// Bracketed paste and the mouse's reports off again (the console turns them
// on at its start); written after the three above.
inline constexpr char RestorePaste[] = "\x1b[?2004l";
// The cursor colour set at the start (the machine's white, so that the
// cursor shows on its black whatever the theme's cursor colour), and the
// terminal's own colour back; the latter is written only when the former was.
inline constexpr char SetCursorColour[] = "\x1b]12;#ffffff\x07";
inline constexpr char RestoreCursorColour[] = "\x1b]112\x07";
inline constexpr char RestoreMouse[] = "\x1b[?1000l\x1b[?1006l";
// Leaves the alternate screen, back to the terminal's own screen; written
// after the others when the run showed the alternate screen.
inline constexpr char LeaveAlternateScreen[] = "\x1b[?1049l";

// Raw mode on a terminal stdin, the signal handlers and backstop, a routine
// run at process exit; stdout_sequences = 1 when stdout is a terminal that
// takes escape sequences. Returns the descriptor through which a termination
// signal wakes the keyboard.
int terminal_start(int stdin_tty, int stdout_sequences, void (*backstop)());
// hold = 1: SIGXFSZ ignored while a file is written, so that a write past
// the file-size limit fails (EFBIG) and is reported; 0: its handler back.
void file_size_signal_hold(int hold);
// host_files.cpp, from a signal handler that ends the process: removes the
// new files being written in place of old ones (async-signal-safe).
void host_files_abandon();
// Puts the terminal modes back as they were at start (harmless when repeated).
void terminal_restore();
