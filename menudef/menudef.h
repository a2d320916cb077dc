// The menu definition: the tables that hold the menu for the run, and the
// two-pass loader of KOBRI.DAT that checks every limit and then fills them.
// The tables are global and read by every room of the program; the command
// lines stored here are written to MENU.BAT by batch/.
#pragma once

#include <cstdint>

enum {
    MAX_ENTRIES = 40,
    MAX_COMMAND_LINES = 30,
    MAX_COMMAND_LENGTH = 40,
    MAX_TITLE_LENGTH = 51,
    MAX_MAIN_TITLE_LENGTH = 37,
    FIELD_SIZE = 53,          // a MenuTitle field: 52 characters and its NUL
    LINE_READ_SIZE = 255,     // one read of KOBRI.DAT: 254 characters and the NUL
};

struct MenuTitleRecord {
    char colour[FIELD_SIZE];  // the entry's ColourCode text
    char text[FIELD_SIZE];    // display text followed by one $
    char extra[FIELD_SIZE];   // the optional third field
};

// ---------------------------------------------------------------------------
// menu_tables.cpp

extern MenuTitleRecord MenuTitle[MAX_ENTRIES];
extern char CommandLines[MAX_ENTRIES][MAX_COMMAND_LINES][MAX_COMMAND_LENGTH + 1];
extern int16_t LineCount[MAX_ENTRIES];
extern int16_t EntryCount;
extern int16_t HasMainTitle;

// Empties every table (as at program start).
void clear_menu_tables();

// ---------------------------------------------------------------------------
// line_prep.cpp

// The number of blanks and tabs at the start of text.
int skip_blanks(const char *text);
// Removes trailing LF, tab and blank characters in place.
void trim_right(char *text);
// Replaces every tab by a blank, in place.
void tabs_to_spaces(char *text);
// The number of characters after the first colon of text (trailing LF, tabs
// and blanks not counted), 0 when text has no colon.
int title_length(const char *text);

// ---------------------------------------------------------------------------
// menu_loader.cpp

// Opens KOBRI.DAT and runs the first pass; returns 0 (file left open), 1 when
// it cannot be opened, else the number of the last failing check.
int16_t check_menu_file();
// Second pass over the open file: fills the tables, draws main titles, closes.
void load_menu_file();
