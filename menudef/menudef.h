// The menu definition: the tables that hold the menu for the run, and the
// two-pass loader of KOBRI.DAT that checks every limit and then fills them.
// The tables are global and read by every room of the program; the command
// lines stored here are written to MENU.BAT by batch/.
#pragma once

#include <cstddef>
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

// The menu file's name, and the keywords that begin its main-title and entry
// lines (written in capitals; a line with another case is a command line).
inline constexpr char MenuFileName[] = "KOBRI.DAT";
inline constexpr char MainTitleKeyword[] = "MAINTITLE:";
inline constexpr char TitleKeyword[] = "TITLE:";
enum {
    MAIN_TITLE_KEYWORD_LENGTH = sizeof MainTitleKeyword - 1,
    TITLE_KEYWORD_LENGTH = sizeof TitleKeyword - 1,
};

struct MenuTitleRecord {
    char colour[FIELD_SIZE];  // the entry's ColourCode text
    char text[FIELD_SIZE];    // display text followed by one $
    char extra[FIELD_SIZE];   // the optional third field
};

// ---------------------------------------------------------------------------
// menu_tables.cpp

extern MenuTitleRecord MenuTitle[MAX_ENTRIES];
// Line k of entry e is CommandLines[k][e]: the first lines of every entry lie
// together, so a menu of a few lines an entry touches one or two pages of the
// table, not all twelve.
extern char CommandLines[MAX_COMMAND_LINES][MAX_ENTRIES][MAX_COMMAND_LENGTH + 1];
extern int16_t LineCount[MAX_ENTRIES];
extern int16_t EntryCount;
extern int16_t HasMainTitle;

// Empties every table (as at program start).
void clear_menu_tables();

// ---------------------------------------------------------------------------
// line_prep.cpp

// The number of blanks and tabs at the start of text.
int skip_blanks(const char *text);
// Removes the line end (LF and the CRs directly before it) and trailing tab
// and blank characters in place; returns the length left.
size_t trim_right(char *text);
// Replaces every tab by a blank, in place.
void tabs_to_spaces(char *text);
// The number of characters after the first colon of text (line end, trailing
// tabs and blanks not counted), 0 when text has no colon.
int title_length(const char *text);

// ---------------------------------------------------------------------------
// menu_loader.cpp

// Opens KOBRI.DAT and runs the first pass; returns 0 (file left open), 1 when
// it cannot be opened, else the number of the last failing check.
int16_t check_menu_file();
// Second pass over the open file: fills the tables, draws main titles, closes.
void load_menu_file();
// Stores the fields of an entry line (the text after "TITLE:") in entry, as
// the second pass does.
void store_entry(MenuTitleRecord *entry, const char *fields);

// What a prepared line is, by its beginning and where it stands.
enum LineKind { LINE_IGNORED, LINE_MAIN_TITLE, LINE_ENTRY, LINE_COMMAND };

// One limit that a menu file breaks, as the first pass finds it: the figures
// its message shows and the line of the file where it is first broken.
struct BrokenLimit {
    int16_t error;      // the error number that stops the run
    int16_t value;      // the figures of the message, as show_error gets them
    int16_t maximum;
    int16_t entry;
    long line;          // the line (counted by LF, from 1) first breaking it; 0: the file
    long line_entry;    // the entry of that line (0: none)
    long line_figure;   // what that line measures: its length, or the entry count
};

enum { MAX_BROKEN_LIMITS = 6 };

// The first pass over a named file, for a check that shows nothing.
struct MenuSurvey {
    int opened;         // 0: the file could not be opened
    int read_failed;    // a read failed before the end of the file
    int broken_count;
    BrokenLimit broken[MAX_BROKEN_LIMITS];   // in the order the run shows them
};

// Called for each piece of the file as the first pass reads it: its line,
// its kind, its prepared text and the number of entries so far.
typedef void (*LineObserver)(long line, LineKind kind, const char *text, long entry);

// The first pass over the file name, drawing nothing: fills survey with
// every broken limit and calls observer (when not nullptr) for each piece
// read; the file is closed again. Returns what check_menu_file would.
int16_t survey_menu_file(const char *name, MenuSurvey *survey, LineObserver observer);
