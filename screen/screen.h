// Screen output: the console output primitives, the colour codes, the menu
// screen and the error messages. Every byte goes to the DOS console through
// the string output (09h, up to a $) and character output (02h) services.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// print.cpp

// 80 blanks and the NUL: a whole screen row; Blanks80 + 80 - n is n blanks.
extern const char Blanks80[81];
// Writes a text that ends in $ with one DOS string output call.
void dos_write_string(const char *text_with_dollar);
// Writes one byte with the DOS character output service.
void dos_write_char(unsigned char byte);
// Builds the ten-byte cursor-position sequence ESC [rrr;cccH plus $ into out
// (at least 11 bytes); coordinates are sent as three digits each.
void format_cursor_position(int16_t column, int16_t row, char *out);
// Cursor-position sequence, then the text by the text rule.
void print_at(int16_t column, int16_t row, const char *text);
// The text at the cursor, by the text rule.
void print_text(const char *text);
// The cursor-position sequence only.
void move_cursor(int16_t column, int16_t row);
// The value in decimal at the cursor.
void print_number(int16_t value);
// ESC [2J.
void clear_screen();
// ESC [0m.
void attr_normal();
// ESC [7m.
void attr_reverse();
// BEL.
void beep();

// ---------------------------------------------------------------------------
// colour.cpp

// Writes the attribute sequence of a ColourCode for the current MachineType
// and returns its number (30-37, 40-47, 5), or writes nothing and returns 0.
int16_t set_colour(const char *code);
// The sequence (ending in $) that set_colour would write for code on
// machine_type, or nullptr when code is no ColourCode.
const char *colour_sequence(const char *code, int16_t machine_type);

// ---------------------------------------------------------------------------
// menu_screen.cpp

extern const char *const PromptTexts[4];   // prompts 1 to 3, each ending in $; [0] unused
extern const char ProgramName[];           // "KOBRI"
extern const char VersionText[];           // "Ver0.96"
extern const char NoticeText[];            // the 26-character notice of the header bar

extern int16_t ColumnMode;    // 1 or 2 columns of entries; set by compute_layout
extern int16_t PromptRow;     // row of the prompts, the number field, the editor
extern int16_t Prompt1Column; // column of prompt 1 (18)
extern int16_t Prompt2Column; // column of prompt 2 (18)

// Screen position of entry index in the current ColumnMode.
void entry_position(int16_t index, int16_t *column, int16_t *row);
// Header bar and every entry in its own colour.
void draw_menu(int16_t entry_count, int16_t has_main_title);
// The entry's display text at the position, in the attribute in force.
void draw_title(int16_t column, int16_t row, int16_t index);
// The main-title area of the header bar, from the text after MAINTITLE:.
void draw_main_title(const char *text);
// The selection attribute of the current MachineType.
void set_select_attr();
// The stored prompt of the index at the position.
void show_prompt(int16_t column, int16_t row, int16_t index);
// Works out ColumnMode, PromptRow and the prompt columns for entry_count.
void compute_layout(int16_t entry_count);

// ---------------------------------------------------------------------------
// error_messages.cpp

// The error codes: the number each message shows, and ErrorCode's values.
enum {
    ERROR_NONE = 0,
    ERROR_MENU_FILE = 1,          // KOBRI.DAT cannot be read
    ERROR_NO_ENTRY = 2,           // no TITLE: line
    ERROR_TOO_MANY_ENTRIES = 3,
    ERROR_TITLE_TOO_LONG = 4,
    ERROR_TOO_MANY_LINES = 5,     // command lines of one entry
    ERROR_LINE_TOO_LONG = 6,      // one command line
    ERROR_MENU_BATCH = 7,         // MENU.BAT cannot be opened or written whole
    ERROR_NO_WORK_AREA = 8,       // no heap block for a work area
    ERROR_EDIT_TOO_LONG = 9,      // a parameter line too long once expanded or edited
    ERROR_NO_ANSI = 10,           // DOS/V without ANSI.SYS
    ERROR_MAIN_TITLE_TOO_LONG = 11,
};

extern const char *const ErrorMessages[12];  // messages 1 to 11, each ending in $; [0] unused
extern const char FigureMaximum[];   // ", 最大値="
extern const char FigureEntry[];     // ", ﾒﾆｭｰ･ﾀｲﾄﾙ="
extern const char FigureOrdinal[];   // "番目"

// The message of code, then the figures that are not 0, then CR LF.
void show_error(int16_t code, int16_t value, int16_t maximum, int16_t entry);
