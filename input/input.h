// Keyboard input and editing: key decoding, the number entry field, the
// parameter line editor and the expansion of environment references.
// read_key takes the machine's key bytes from the DOS console input services
// (INT 21h 07h, 06h), which the host machine fills from its key decoder.
#pragma once

#include <cstdint>

enum { KEY_ENTER = 13, KEY_ESC = 27 };

// The host's mouse key (0x00 0xFF): its event is in LastMouse.
inline constexpr int16_t KEY_MOUSE = static_cast<int16_t>(0x8000 | 0xFF);

// ---------------------------------------------------------------------------
// read_key.cpp

// The event of the latest KEY_MOUSE: kind (MOUSE_CLICK, ...; MOUSE_NONE
// when there was none) and its place, counted as ESC [row;columnH counts.
struct MouseEvent {
    int16_t kind;
    int16_t column;
    int16_t row;
};
extern MouseEvent LastMouse;

// Waits for one key and returns its KeyCode; for KEY_MOUSE, LastMouse holds
// its event.
int16_t read_key();
// Discards every byte waiting in the type-ahead buffer.
void flush_keyboard();

// ---------------------------------------------------------------------------
// number_field.cpp

// What a step routine of the number field or the line editor says after one
// key: editing goes on, was accepted (Enter) or was cancelled (ESC).
enum EditStatus { EDIT_GOING_ON = 0, EDIT_ACCEPTED = 1, EDIT_CANCELLED = 2 };

// The two-cell number field at column, row, opened with first_key (a digit);
// returns its value on Enter, 0 on ESC.
int16_t input_number(int16_t first_key, int16_t column, int16_t row);

// ---------------------------------------------------------------------------
// edit_line.cpp

extern const char ModeLabel[];       // " 上書 "
extern const char ModeWordOverwrite[];  // "上書"
extern const char ModeWordInsert[];     // "挿入"

// Edits text (a buffer of at least maximum + 1 bytes) in a framed field of
// maximum cells; returns 0 on ESC, else the length without trailing blanks.
// A text longer than maximum, or one that holds a control byte, is refused
// with error 9 and returns 0.
int16_t edit_line(char *text, int16_t maximum, int16_t left, int16_t top, int16_t bottom);

// ---------------------------------------------------------------------------
// env_expansion.cpp

// One %NAME% reference of a text, as the expansion takes them from left to
// right: percent is the first percent sign (nullptr when there is none),
// after is just past the one that closes the name (nullptr when percent is a
// lone percent sign, after which nothing is expanded).
struct EnvReference {
    const char *percent;
    const char *after;
};
// The first reference in text; when it has a name, the name upper-cased is
// copied into name (limit + 1 bytes; a longer name is cut to limit bytes).
EnvReference next_env_reference(const char *text, char *name, int16_t limit);
// Replaces the %NAME% references of text (a buffer of limit + 1 bytes) by
// environment values, or shows error 8 or 9 and leaves it unchanged.
void expand_env_vars(char *text, int16_t limit);
// 1 when text holds a control byte (0x00-0x1F or DEL).
int holds_control_byte(const char *text);
