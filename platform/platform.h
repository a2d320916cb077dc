// The machine as the rest of KOBRI sees it: one service entry that takes a
// block of registers (DOS and BIOS services by interrupt number), zero-filled
// heap blocks, DOS text-mode files, environment lookup and process exit.
// Two machines stand behind it: the host machine (a POSIX terminal; its
// inside is host.h) and the recording test machine of tests/support/. Nothing
// above this folder can tell which one it has, and this folder includes
// nothing above it. Which machine runs is chosen by the program's entry
// through platform/host_entry.h, the one header of the host it includes.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// The register block of one service call.

struct Registers {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    void *ds_dx;   // the DS:DX pointer (a text for 09h, a 6-byte buffer for INT DCh)
};

// Interrupt numbers of the services used.
enum {
    INT_VIDEO = 0x10,      // BIOS video: 01h set cursor shape, 03h read cursor shape
    INT_DOS = 0x21,        // DOS: 02h, 06h, 07h, 09h, 0Ch
    INT_MULTIPLEX = 0x2F,  // AX = 1A00h: is ANSI.SYS installed
    INT_MOUSE = 0x33,      // AX = 0003h: the mouse event of the latest mouse key
    INT_PC98_KEYS = 0xDC,  // CL = 0Ch read, 0Dh install a key definition
};

// The emulated machine's kind, by its profile code: it decides which bytes
// the machine's keyboard delivers for a key.
enum {
    MACHINE_FM11 = 11,
    MACHINE_FM16 = 16,
    MACHINE_FMR = 17,
    MACHINE_FMT = 18,
    MACHINE_PC98 = 98,
    MACHINE_DOSV = 6,
};

// The host's mouse, beyond the machine: each press of the left button and
// each step of the wheel over the screen comes as the key 0x00 0xFF, and
// INT 33h AX = 0003h then tells what it was: BX = MOUSE_CLICK, MOUSE_WHEEL_UP
// or MOUSE_WHEEL_DOWN (MOUSE_NONE: no event), CX the column and DX the row,
// counted as ESC [row;columnH counts them (from 1).
enum { MOUSE_KEY_SCAN = 0xFF };
enum { MOUSE_NONE = 0, MOUSE_CLICK = 1, MOUSE_WHEEL_UP = 2, MOUSE_WHEEL_DOWN = 3 };

// File modes for file_open.
enum { FILE_READ = 0, FILE_WRITE = 1 };

// ---------------------------------------------------------------------------
// One machine: the table of what it does. The host machine and the test
// machine each fill one.

struct Machine {
    // Carries out one service call; returns the registers after it.
    Registers (*service)(int interrupt, Registers in);
    // A zero-filled block of the size, or nullptr when none can be had.
    void *(*heap_alloc)(size_t size);
    void (*heap_free)(void *block);
    // Raw file access by DOS name (case-insensitive on the host). Returns a
    // handle >= 0, or -1 when the file cannot be opened (a directory counts
    // as not openable). FILE_WRITE starts a new content for the file: it
    // replaces the old one only when file_close reports the file complete, so
    // a failed or interrupted write leaves the old file as it was.
    int (*file_open)(const char *name, int mode);
    // Reads up to size bytes; returns the count, 0 at the end, -1 on error.
    long (*file_read)(int handle, unsigned char *buffer, long size);
    // Goes back to the start of a file opened for reading; 0 on success.
    int (*file_rewind)(int handle);
    // Writes size bytes; returns the count written, or -1 on error.
    long (*file_write)(int handle, const unsigned char *buffer, long size);
    // Closes; 0 when everything written reached the file, -1 otherwise.
    int (*file_close)(int handle);
    // The Shift-JIS value of an environment variable (name compared exactly,
    // letter case counting), or nullptr when it is not defined. The text
    // stays valid until the next lookup. A value that has no exact Shift-JIS
    // form comes back as the one control byte DEL (0x7F), never changed.
    const char *(*env_lookup)(const char *name);
    // Writes out buffered output and puts the terminal back as it was.
    void (*finish)();
};

// The machine in use; set by use_host_machine or by a test.
extern const Machine *CurrentMachine;

// ---------------------------------------------------------------------------
// machine_state.cpp: the state every machine keeps the same way.

// The BIOS cursor shape a machine reports at start: the usual text-mode shape.
enum { START_CURSOR_SHAPE = 0x0607 };

// Each machine sets it up at start (a plain record, so that the host's one
// is zeroed storage rather than data of the program file).
struct MachineState {
    uint16_t cursor_shape;           // INT 10h 03h reports it, 01h sets it
    uint8_t ansi_answer;             // AL of INT 2Fh AX = 1A00h (FFh: installed)
    unsigned char pc98_keys[256][6]; // INT DCh: key definitions by key number
};

// Carries out a call of INT 10h, INT 2Fh or INT DCh on state into *out
// (INT 10h 03h also clears DX; INT DCh with no buffer or a key number above
// 255 does nothing). Returns 1 when interrupt is one of those, else 0.
int machine_state_service(MachineState *state, int interrupt, Registers in, Registers *out);

// ---------------------------------------------------------------------------
// services.cpp: the entries the program calls.

// The one service entry: interrupt number and registers in, registers out.
Registers call_service(int interrupt, Registers in);
// Zero-filled heap block of size bytes, nullptr when none can be had.
void *heap_alloc(size_t size);
void heap_free(void *block);
// Environment value in Shift-JIS, or nullptr.
const char *env_lookup(const char *name);
// Flushes output, restores the terminal and ends the process with status.
[[noreturn]] void platform_exit(int status);

// ---------------------------------------------------------------------------
// dos_files.cpp: DOS text-mode files over the machine's raw file access.
// Reading turns CR LF into LF and ends the file at Ctrl-Z; writing turns
// every LF into CR LF.

enum { TEXT_BUFFER_SIZE = 4096 };

struct TextFile {
    int handle;            // -1 when not open
    int mode;              // FILE_READ or FILE_WRITE
    int at_end;            // reading: end of file, Ctrl-Z or read error met
    int failed;            // writing: a write failed; reading: a read error
    long fill;             // bytes held in buffer
    long pos;              // reading: next byte of buffer to hand out
    unsigned char buffer[TEXT_BUFFER_SIZE];
};

// Opens name in mode; returns 0 on success, -1 when it cannot be opened.
int text_open(TextFile *file, const char *name, int mode);
// Reads one line as fgets does: at most size - 1 bytes, stopping after LF,
// NUL-ended. Returns the number of bytes stored, 0 when nothing was read.
int text_read_line(TextFile *file, char *line, int size);
// Goes back to the start of the file; 0 on success.
int text_rewind(TextFile *file);
// Writes a NUL-ended text, each LF as CR LF.
void text_write(TextFile *file, const char *text);
// Closes; 0 when the file is complete (every write and the close succeeded).
int text_close(TextFile *file);

// ---------------------------------------------------------------------------
// batch_channel.cpp: whether MENU.BAT goes to the host's command interpreter.

// 1 when the batch file the program writes is handed over to the host's
// command interpreter (run under kobri-shell), whose terminal takes the menu
// off the screen by itself when the program ends; 0 when it is written as a
// file of the directory (run alone, and on the machine).
int batch_handed_over();

// ---------------------------------------------------------------------------
// visible_text.cpp: text that is not the program's own shown harmlessly.

// The visible forms of a byte that would act on a terminal (a control byte,
// DEL, a C1 control in UTF-8 such as U+009B, CSI).
enum {
    VISIBLE_CARET = 0,   // ^[ for ESC, ^? for DEL, M-^[ for U+009B; a tab stays (as cat -v)
    VISIBLE_HEX = 1,     // \x1b for ESC, \xc2\x9b for U+009B; a tab too
    VISIBLE_MARK = 2,    // one ? for each of its bytes; a tab too
};
// In every form but the marks a byte that is part of no UTF-8 character (a
// raw 0x9B) is shown as \x9b.
// Writes length bytes of text through write (with context) in runs, each
// byte that would act on a terminal in form instead.
void write_visibly(void (*write)(void *context, const char *bytes, long length), void *context,
                   const char *text, long length, int form);
// The same in the form VISIBLE_MARK, in place in a NUL-ended text.
void mark_visibly(char *text);

// ---------------------------------------------------------------------------
// host_error_lines.cpp: the notes of the machine's messages, for their English
// lines after the run.

// Notes a message that the program showed (its number 1 to 11 and figures,
// as show_error has them), for the English line after the run. Every
// machine keeps the notes; only the host writes them.
void note_error_shown(int code, int value, int maximum, int entry);

// ---------------------------------------------------------------------------
// sjis.cpp: code page 932 conversion shared by the host console, the
// environment lookup and kobri-shell.

// 1 when b is a Shift-JIS lead byte (0x81 to 0x9F, 0xE0 to 0xFC). Inline:
// the loader, the console and read_key ask it of every byte.
inline int is_sjis_lead_byte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// 1 when b can follow a lead byte as the second byte of a pair (0x40 to
// 0x7E, 0x80 to 0xFC).
inline int is_sjis_trail_byte(unsigned char b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
// Appends the UTF-8 form of the Shift-JIS pair (lead, trail) to out and
// returns the number of bytes written (at most 4), or 0 when code page 932
// does not define the pair.
int sjis_pair_to_utf8(unsigned char lead, unsigned char trail, char *out);
// Appends the UTF-8 form of the single byte b (ASCII or half-width katakana)
// to out and returns the count, or 0 when b is no character by itself.
int sjis_single_to_utf8(unsigned char b, char *out);
// Converts a NUL-ended Shift-JIS text to UTF-8 into out (size bytes with its
// NUL); bytes with no form become '?'. Returns the length written; a result
// that would not fit is cut at a character boundary.
long sjis_to_utf8(const char *text, char *out, long size);
// The character that the Shift-JIS form of code reads back as: code itself
// for most, another one where code page 932 gives two characters one form
// (U+301C WAVE DASH reads back as U+FF5E, U+00A5 YEN SIGN as U+005C), -1
// when code has no form. A text holding such a character would reach the
// host changed.
long sjis_reads_back_as(long code);
// The same for a form already made (n bytes of form, 0: none): one lookup.
long sjis_form_reads_back_as(const char *form, int n);
// For such a character, the reason in English into out (size bytes,
// NUL-ended): "〜 U+301C reads back as ～ U+FF5E: write ～"; its length, 0
// when code reads back as itself or has no form.
int sjis_round_trip_reason(long code, char *out, long size);
// Converts UTF-8 to Shift-JIS into out (size bytes with NUL); characters with
// no code page 932 form are dropped. Returns the length written, cut at a
// character boundary when out is too small.
long utf8_to_sjis(const char *text, long length, char *out, long size);
// Where an exact conversion stopped: the offset of the first character that
// has no Shift-JIS form, or of bytes that are no UTF-8 (at = -1: none); its
// code point (-1 for bytes that are no character); cut = true when they are
// the start of a character that the end of the text cuts short.
struct Utf8Stop {
    long at;
    long code;
    bool cut;
};
// Converts UTF-8 to Shift-JIS into out as far as it can be done exactly: up
// to the first character that has no code page 932 form or bytes that are no
// UTF-8, which *stop describes. out holds length + 1 bytes (a Shift-JIS form
// is never longer than the UTF-8 one). Returns the length written.
long utf8_to_sjis_exact(const char *text, long length, char *out, long size, Utf8Stop *stop);
