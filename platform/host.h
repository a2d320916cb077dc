// The inside of the host machine: the machine's service table, its files,
// the output buffer and the console renderer, the key decoder with its
// matcher and per-machine translation, the keyboard device, and the terminal
// modes and signals. A key travels: the terminal -> host_keyboard.cpp (read
// in raw mode) -> key_decoder.cpp (matched, translated into the machine's
// bytes) -> host_machine.cpp (INT 21h 07h and 06h) -> input/read_key.cpp.
// Only platform/ and the host machine's own tests include this header.
#pragma once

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

// ---------------------------------------------------------------------------
// host_refusal.cpp (the account itself is in platform.h)

// Forgets the refusal noted, at the open of a file for reading.
void host_forget_refusal();
// Notes a refusal of path (line 0: the whole file); control bytes of path
// and reason are kept as '?'.
void host_note_refusal(const char *path, long line, const char *reason);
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
// host_console.cpp

enum { OUT_BUFFER_SIZE = 65536, RENDER_SEQUENCE_MAX = 32 };

// Bytes on their way to a file descriptor; written when full or flushed.
struct OutBuffer {
    int fd;                    // where the bytes go
    long fill;                 // bytes held
    unsigned char bytes[OUT_BUFFER_SIZE];
};

// Appends n bytes, writing the buffer out whenever it fills.
void out_append(OutBuffer *out, const void *bytes, long n);
// Writes out everything held (errors ignored: see host_console.cpp).
void out_flush(OutBuffer *out);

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
    int attr_mended;           // the terminal's colours are mended (attr_needs_mending)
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
// The screen's text row by row (no attributes, no sequences), written even
// when nothing else may reach the terminal: what stays of the screen on a
// terminal too small for it.
void console_render_text(ConsoleRender *state, OutBuffer *out);
// The cursor shown (visible = 1) or hidden, in a shape (-1: as it is).
void console_render_cursor(ConsoleRender *state, int visible, int shape, OutBuffer *out);

// Starts the host console on fd; render = 1 when fd is a terminal, and
// sequences = 1 when that terminal takes the layer's own escape sequences.
void console_start(int fd, int render, int sequences);
// The program's console bytes (INT 21h 02h, 06h output, 09h).
void console_write(const unsigned char *bytes, long n);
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
// Flushes, and on a terminal that takes escape sequences resets the
// attributes and shows the cursor.
void console_finish();

// ---------------------------------------------------------------------------
// sjis.cpp (the conversions themselves are in platform.h)

// The columns a UTF-8 terminal gives the character of the pair (lead, trail),
// known at build time; below 1 for a character it cannot show, and 0 for a
// pair that code page 932 does not define.
int sjis_pair_columns(unsigned char lead, unsigned char trail);
// The byte count of the UTF-8 character at text (length bytes left, at least
// 1): 0 when the bytes there are no character's start and continuation, -1
// when they start one that the end of the bytes cuts short.
int utf8_char_size(const unsigned char *text, long length);
// The Shift-JIS form of one complete UTF-8 character of length bytes into
// out (2 bytes at most); returns its length, 0 when code page 932 has none
// (or the bytes are no character: see decode_utf8).
int utf8_char_to_sjis(const unsigned char *c, int length, char *out);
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
    HOST_BACKSPACE,
    HOST_REDRAW,   // Ctrl-L: the screen painted again, nothing delivered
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
// out (6 bytes at most); returns their count.
int machine_key_bytes(int machine, int key, unsigned char *out);

enum { DECODER_RAW_SIZE = 1024, DECODER_KEY_SIZE = 1024 };

// Terminal bytes waiting to be decoded, and the machine bytes decoded from
// them waiting to be read.
struct KeyDecoder {
    bool translate;            // terminal keys are translated, else bytes stand as they are
    int machine;               // whose bytes the keys become (MACHINE_...)
    bool skipping;             // the tail of an overlong escape sequence is being dropped
    bool redraw;               // Ctrl-L was typed: the screen is to be painted again
    long raw_fill;
    unsigned char raw[DECODER_RAW_SIZE];
    long key_head;
    long key_fill;
    unsigned char keys[DECODER_KEY_SIZE];
};

// Empties the decoder and sets whether it translates, and for which machine.
void decoder_reset(KeyDecoder *d, bool translate, int machine);
// Room for more terminal bytes.
long decoder_room(const KeyDecoder *d);
// Appends terminal bytes (no more than decoder_room).
void decoder_feed(KeyDecoder *d, const unsigned char *bytes, long n);
// Decodes what it can; returns MATCH_PARTIAL when bytes are held back waiting
// for more, else MATCH_NONE.
int decoder_run(KeyDecoder *d, int wait_expired);
// The next machine byte, or -1 when none is decoded.
int decoder_take(KeyDecoder *d);
// Forgets every byte held, raw and decoded.
void decoder_discard(KeyDecoder *d);

// ---------------------------------------------------------------------------
// host_keyboard.cpp

// Starts the keyboard on fd; terminal = 1 for raw-mode translation into the
// keys of machine. wake_fd becomes readable when a termination signal has
// come (-1: none).
void keyboard_start(int fd, int terminal, int wake_fd, int machine);
// INT 21h 07h: the next machine byte, waiting; ESC at the end of input.
int keyboard_wait_byte();
// INT 21h 06h DL = FFh: a machine byte already there, else -1.
int keyboard_poll_byte();
// INT 21h 0Ch: discards the keys typed ahead (on a terminal only).
void keyboard_discard();

// ---------------------------------------------------------------------------
// host_terminal.cpp

// Set by the first termination signal; the keyboard then acts as at the end
// of its input.
extern volatile sig_atomic_t TerminationRequested;
// Set by SIGWINCH: the terminal's size may have changed.
extern volatile sig_atomic_t ResizeRequested;

// Raw mode on a terminal stdin, the signal handlers and backstop, a routine
// run at process exit; stdout_sequences = 1 when stdout is a terminal that
// takes escape sequences. Returns the descriptor through which a termination
// signal wakes the keyboard.
int terminal_start(int stdin_tty, int stdout_sequences, void (*backstop)());
// Puts the terminal modes back as they were at start (harmless when repeated).
void terminal_restore();
