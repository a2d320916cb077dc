// The menu screen: the header bar with the program name, version, main title
// and notice; the entries in one or two columns and where each stands; the
// highlight attribute; the three prompts and the row they stand on.
// Sequences written here:
//   ESC [rrr;cccH  cursor to row rrr, column ccc (before entries and prompts)
//   ESC [0;47m     highlight attribute on FM-11 and PC-9801
//   ESC [0;5;47m   highlight attribute on DOS/V
//   ESC [0;1;7;37m highlight attribute on FM-16beta, FMR and FM TOWNS
// The colour sequences come from colour.cpp, ESC [0m and ESC [7m from print.cpp.
#include "screen/screen.h"

#include "driver/profile.h"
#include "menudef/menudef.h"

#include <cstring>

// Prompt 1: "カーソル／番号で選択して下さい(終了:ESC/99)$"
static const char Prompt1[] =
    "\x83\x4a\x81\x5b\x83\x5c\x83\x8b\x81\x5e\x94\xd4\x8d\x86\x82\xc5\x91\x49\x91\xf0"
    "\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\x28\x8f\x49\x97\xb9\x3a\x45\x53\x43\x2f"
    "\x39\x39\x29\x24";
// Prompt 2: "番号で選択(カーソル選択に戻る:ESC, 終了:99)$"
static const char Prompt2[] =
    "\x94\xd4\x8d\x86\x82\xc5\x91\x49\x91\xf0\x28\x83\x4a\x81\x5b\x83\x5c\x83\x8b\x91"
    "\x49\x91\xf0\x82\xc9\x96\xdf\x82\xe9\x3a\x45\x53\x43\x2c\x20\x8f\x49\x97\xb9\x3a"
    "\x39\x39\x29\x24";
// Prompt 3: "パラメータの入力(取消:ESC)$"
static const char Prompt3[] =
    "\x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x82\xcc\x93\xfc\x97\xcd\x28\x8e\xe6\x8f"
    "\xc1\x3a\x45\x53\x43\x29\x24";

// Index 0 is no prompt; it is the empty text so that nothing can read a null.
const char *const PromptTexts[4] = {"$", Prompt1, Prompt2, Prompt3};

const char ProgramName[] = "KOBRI";
const char VersionText[] = "Ver0.96";
// The notice at the right end of the header bar: 26 single-byte characters.
const char NoticeText[] = "Select by cursor or number";

int16_t ColumnMode = 1;
int16_t PromptRow = 0;
int16_t Prompt1Column = 0;
int16_t Prompt2Column = 0;

enum {
    SCREEN_WIDTH = 80,
    MAIN_TITLE_COLUMN = 16,   // first column of the main-title area
    MAIN_TITLE_WIDTH = 37,    // columns of the main-title area
    MAIN_TITLE_BUFFER = 41,   // the title and its NUL; longer titles are cut to 40 bytes
    ONE_COLUMN_ENTRIES = 20,  // up to this many entries stand in one column
    LAST_PROMPT_ROW = 23,
};

// The first n blanks of the 80-blank fill, as a NUL-ended text in out.
static void blanks(char *out, int n)
{
    std::memcpy(out, Blanks80, n);
    out[n] = '\0';
}

// The column mode that entry_count entries need: 1 up to 20 entries, else 2.
static int16_t columns_for(int16_t entry_count)
{
    return entry_count <= ONE_COLUMN_ENTRIES ? 1 : 2;
}

// Column and row of entry index when the menu has column_mode columns: one
// column at 20, or 20 entries on the left (column 0) and the rest on the
// right (column 41), from row 3 down.
static void place_entry(int16_t index, int16_t column_mode, int16_t *column, int16_t *row)
{
    if (column_mode == 1) {
        *column = 20;
        *row = static_cast<int16_t>(index + 3);
    } else if (index < ONE_COLUMN_ENTRIES) {
        *column = 0;
        *row = static_cast<int16_t>(index + 3);
    } else {
        *column = 41;
        *row = static_cast<int16_t>(index - 17);
    }
}

// Column and row of entry index in the run's ColumnMode.
void entry_position(int16_t index, int16_t *column, int16_t *row)
{
    place_entry(index, ColumnMode, column, row);
}

// Draws the header bar in "WS" around the main-title area and every entry in
// its own colour. The positions are worked out from entry_count here, since
// the run's ColumnMode is only set after the menu is drawn.
void draw_menu(int16_t entry_count, int16_t has_main_title)
{
    char fill[SCREEN_WIDTH + 1];
    int16_t name_length = static_cast<int16_t>(std::strlen(ProgramName));
    int16_t notice_length = static_cast<int16_t>(std::strlen(NoticeText));

    set_colour("WS");
    if (has_main_title == 1) {
        // Left of the main-title area: columns 1 to 15; right of it: 53 to 80.
        blanks(fill, MAIN_TITLE_COLUMN - 1);
        print_at(1, 1, fill);
        blanks(fill, SCREEN_WIDTH - (MAIN_TITLE_COLUMN + MAIN_TITLE_WIDTH) + 1);
        print_at(MAIN_TITLE_COLUMN + MAIN_TITLE_WIDTH, 1, fill);
    } else {
        print_at(1, 1, Blanks80);
    }
    print_at(2, 1, ProgramName);
    print_at(static_cast<int16_t>(name_length + 3), 1, VersionText);
    print_at(static_cast<int16_t>(SCREEN_WIDTH - notice_length), 1, NoticeText);

    if (entry_count > MAX_ENTRIES)
        entry_count = MAX_ENTRIES;
    int16_t column_mode = columns_for(entry_count);
    for (int16_t i = 0; i < entry_count; i++) {
        int16_t column, row;
        place_entry(i, column_mode, &column, &row);
        set_colour(MenuTitle[i].colour);
        draw_title(column, row, i);
    }
}

// Writes the display text of entry index at column, row in the attribute in
// force: in one call when its only $ is the final one, else byte by byte
// without that final $, so that a $ of its own is shown.
void draw_title(int16_t column, int16_t row, int16_t index)
{
    move_cursor(column, row);
    if (index < 0 || index >= MAX_ENTRIES)
        return;
    const char *text = MenuTitle[index].text;
    size_t length = strnlen(text, FIELD_SIZE);
    const char *first_dollar = static_cast<const char *>(std::memchr(text, '$', length));
    if (first_dollar != nullptr && static_cast<size_t>(first_dollar - text) == length - 1) {
        dos_write_string(text);
        return;
    }
    // A text that is not ended by the loader's $ (none at all) is shown whole
    // rather than handed to the string service, which would read past it.
    size_t shown = (length > 0 && text[length - 1] == '$') ? length - 1 : length;
    for (size_t i = 0; i < shown; i++)
        dos_write_char(static_cast<unsigned char>(text[i]));
}

// Draws the main-title area of the header bar: 37 blanks and the title
// centred in them, both in the title's colour ("WS" when it names none).
void draw_main_title(const char *text)
{
    char code[3] = {'W', 'S', '\0'};
    const char *title = text;
    if (std::strlen(text) >= 3 && text[2] == ':') {
        code[0] = text[0];
        code[1] = text[1];
        title = text + 3;
    }

    // The loader lets no title longer than 37 bytes through; anything longer
    // is cut to the buffer's 40 bytes here.
    char held[MAIN_TITLE_BUFFER];
    size_t n = strnlen(title, MAIN_TITLE_BUFFER - 1);
    std::memcpy(held, title, n);
    held[n] = '\0';

    int16_t column = MAIN_TITLE_COLUMN;
    if (n < MAIN_TITLE_WIDTH)
        column = static_cast<int16_t>(MAIN_TITLE_COLUMN + (MAIN_TITLE_WIDTH - n) / 2);

    char fill[MAIN_TITLE_WIDTH + 1];
    blanks(fill, MAIN_TITLE_WIDTH);
    set_colour(code);
    print_at(MAIN_TITLE_COLUMN, 1, fill);
    set_colour(code);
    move_cursor(column, 1);
    print_text(held);
}

// Writes the attribute in which the machine shows the highlighted entry.
void set_select_attr()
{
    if (MachineType == MACHINE_FM11 || MachineType == MACHINE_PC98)
        dos_write_string("\x1b[0;47m$");
    else if (MachineType == MACHINE_DOSV)
        dos_write_string("\x1b[0;5;47m$");
    else
        dos_write_string("\x1b[0;1;7;37m$");
}

// Writes the stored prompt of index (1 to 3) at column, row in one call.
void show_prompt(int16_t column, int16_t row, int16_t index)
{
    move_cursor(column, row);
    if (index >= 1 && index <= 3)
        dos_write_string(PromptTexts[index]);
}

// The column that centres a stored prompt, its $ counted; 0 for a prompt of
// 80 bytes or more.
static int16_t prompt_column(int16_t index)
{
    int length = static_cast<int>(std::strlen(PromptTexts[index]));
    if (length >= SCREEN_WIDTH)
        return 0;
    return static_cast<int16_t>((SCREEN_WIDTH - length) / 2);
}

// Sets ColumnMode, PromptRow (below the last entry, at most row 23) and the
// columns of prompts 1 and 2 for entry_count entries.
void compute_layout(int16_t entry_count)
{
    ColumnMode = columns_for(entry_count);
    if (ColumnMode == 1) {
        int16_t row = static_cast<int16_t>(entry_count + 4);
        PromptRow = row > LAST_PROMPT_ROW ? static_cast<int16_t>(LAST_PROMPT_ROW) : row;
    } else {
        PromptRow = LAST_PROMPT_ROW;
    }
    Prompt1Column = prompt_column(1);
    Prompt2Column = prompt_column(2);
}
