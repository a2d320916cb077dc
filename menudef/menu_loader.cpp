// The two passes over KOBRI.DAT. check_menu_file measures the file against
// every limit and shows each one it breaks; load_menu_file reads the same open
// file again from its start, fills the menu tables and draws the main titles.
#include "menudef/menudef.h"

#include "platform/platform.h"
#include "screen/screen.h"

#include <cstdint>
#include <cstring>

// The menu file, open from a good first pass until the second pass closes it.
static TextFile MenuFile;
static bool MenuFileOpen = false;

// What the first pass measures. The counts are long: a file of many megabytes
// can hold more entries or lines than a 16-bit count would, and a count that
// wrapped round would let such a file pass the limits.
struct FileFigures {
    long entries;
    long lines_in_entry;
    long longest_title;
    long longest_title_entry;
    long most_lines;
    long most_lines_entry;
    long longest_command;
    long longest_command_entry;
    long main_title_figure;
    // Where each limit is first broken: the line, its entry and its figure.
    long extra_entry_line;       // the first entry beyond the 40th
    long long_title_line, long_title_entry, long_title_length;
    long many_lines_line, many_lines_entry;   // the first command line beyond the 30th
    long long_command_line, long_command_entry, long_command_length;
    long main_title_line, main_title_length;  // the main title line that counts
};

// One check of the first pass: whether it failed, its error and its figures,
// and where the file first breaks it.
struct LimitCheck {
    int failed;
    int16_t error;
    long value;
    int16_t maximum;
    long entry;
    long line;
    long line_entry;
    long line_figure;
};

// 1 when text begins with keyword, compared exactly, letter case counting.
// Compared here byte by byte: most lines differ at their first byte, and
// the end of a short text differs from every byte of the keyword.
static int starts_with(const char *text, const char *keyword, size_t length)
{
    for (size_t k = 0; k < length; k++) {
        if (text[k] != keyword[k])
            return 0;
    }
    return 1;
}

// Reads the next line into line (LINE_READ_SIZE bytes: a read takes at most
// 254 characters, the rest of a longer line comes as the next line) and
// prepares it; returns its text without leading blanks and line end, or
// nullptr at the end of the file or on a read error. A NUL byte read from the
// file ends the line's text there. When ends_line is given, it is set to
// whether the piece read ends its line of the file; *length is set to the
// length of the text returned.
static char *next_prepared_line(char *line, size_t *length, int *ends_line = nullptr)
{
    int count = text_read_line(&MenuFile, line, LINE_READ_SIZE);
    if (count == 0)
        return nullptr;
    // The piece ends its line of the file when it stopped short of a full
    // read (at an LF, a Ctrl-Z or the end of the file) or with an LF; the
    // count tells, whatever NUL bytes of the file the piece holds.
    if (ends_line != nullptr)
        *ends_line = count < LINE_READ_SIZE - 1 || line[count - 1] == '\n';
    char *text = line + skip_blanks(line);
    *length = trim_right(text);
    return text;
}

// The kind of a prepared line, given whether a "TITLE:" line came before it.
static LineKind classify_line(const char *text, int title_seen)
{
    if (starts_with(text, MainTitleKeyword, MAIN_TITLE_KEYWORD_LENGTH))
        return title_seen ? LINE_IGNORED : LINE_MAIN_TITLE;
    if (starts_with(text, TitleKeyword, TITLE_KEYWORD_LENGTH))
        return LINE_ENTRY;
    return title_seen ? LINE_COMMAND : LINE_IGNORED;
}

// The length of a main title's text: the text after "MAINTITLE:" (length
// bytes) without its colour part (two characters and a colon), when it has one.
static long main_title_length(const char *rest, size_t length)
{
    if (length >= 3 && rest[2] == ':')
        return static_cast<long>(length - 3);
    return static_cast<long>(length);
}

// A count as a figure of show_error. Counts beyond 32767 (a file of many
// megabytes) are shown as 32767, which breaks every limit all the same.
static int16_t figure(long count)
{
    return count > INT16_MAX ? INT16_MAX : static_cast<int16_t>(count);
}

// Reads the whole open file once and measures it, storing nothing; observer
// (when not nullptr) sees each piece with its line number. Lines are counted
// by their LF, so every piece of a line longer than one read has its number.
static void measure_file(FileFigures *f, LineObserver observer)
{
    char line[LINE_READ_SIZE];
    int title_seen = 0;
    long line_number = 1;
    int ends_line = 1;
    size_t text_length = 0;
    char *text;
    while ((text = next_prepared_line(line, &text_length, &ends_line)) != nullptr) {
        LineKind kind = classify_line(text, title_seen);
        switch (kind) {
        case LINE_MAIN_TITLE: {
            // Only the last main title line before the first entry counts.
            long length = main_title_length(text + MAIN_TITLE_KEYWORD_LENGTH,
                                            text_length - MAIN_TITLE_KEYWORD_LENGTH);
            f->main_title_figure = length > MAX_MAIN_TITLE_LENGTH ? length + 1 : 0;
            f->main_title_line = f->main_title_figure > 0 ? line_number : 0;
            f->main_title_length = length;
            break;
        }
        case LINE_ENTRY: {
            title_seen = 1;
            long length = title_length(text + TITLE_KEYWORD_LENGTH);
            if (length > f->longest_title) {
                f->longest_title = length;
                f->longest_title_entry = f->entries + 1;
            }
            f->entries++;
            f->lines_in_entry = 0;
            if (f->entries == MAX_ENTRIES + 1)
                f->extra_entry_line = line_number;
            if (length > MAX_TITLE_LENGTH && f->long_title_line == 0) {
                f->long_title_line = line_number;
                f->long_title_entry = f->entries;
                f->long_title_length = length;
            }
            break;
        }
        case LINE_COMMAND: {
            f->lines_in_entry++;
            if (f->lines_in_entry > f->most_lines) {
                f->most_lines = f->lines_in_entry;
                f->most_lines_entry = f->entries;
            }
            long length = static_cast<long>(text_length);
            if (length > f->longest_command) {
                f->longest_command = length;
                f->longest_command_entry = f->entries;
            }
            if (f->lines_in_entry > MAX_COMMAND_LINES && f->many_lines_line == 0) {
                f->many_lines_line = line_number;
                f->many_lines_entry = f->entries;
            }
            if (length > MAX_COMMAND_LENGTH && f->long_command_line == 0) {
                f->long_command_line = line_number;
                f->long_command_entry = f->entries;
                f->long_command_length = length;
            }
            break;
        }
        case LINE_IGNORED:
            break;
        }
        if (observer != nullptr)
            observer(line_number, kind, text, f->entries);
        if (ends_line)
            line_number++;
    }
}

// Runs the checks in their fixed order and puts every one that fails into
// broken (MAX_BROKEN_LIMITS places), with its figures as the message shows
// them; returns how many failed.
static int find_broken_limits(const FileFigures *f, BrokenLimit *broken)
{
    const LimitCheck checks[] = {
        {f->entries == 0, ERROR_NO_ENTRY, 0, 0, 0, 0, 0, 0},
        {f->entries > MAX_ENTRIES, ERROR_TOO_MANY_ENTRIES, f->entries, MAX_ENTRIES, 0, f->extra_entry_line,
         MAX_ENTRIES + 1, f->entries},
        {f->longest_title > MAX_TITLE_LENGTH, ERROR_TITLE_TOO_LONG, f->longest_title + 1, MAX_TITLE_LENGTH,
         f->longest_title_entry, f->long_title_line, f->long_title_entry, f->long_title_length},
        {f->most_lines > MAX_COMMAND_LINES, ERROR_TOO_MANY_LINES, f->most_lines, MAX_COMMAND_LINES,
         f->most_lines_entry, f->many_lines_line, f->many_lines_entry, MAX_COMMAND_LINES + 1},
        {f->longest_command > MAX_COMMAND_LENGTH, ERROR_LINE_TOO_LONG, f->longest_command + 1,
         MAX_COMMAND_LENGTH + 1, f->longest_command_entry, f->long_command_line,
         f->long_command_entry, f->long_command_length},
        {f->main_title_figure > 0, ERROR_MAIN_TITLE_TOO_LONG, f->main_title_figure, MAX_MAIN_TITLE_LENGTH + 1, 0,
         f->main_title_line, 0, f->main_title_length},
    };
    int count = 0;
    for (const LimitCheck &check : checks) {
        if (!check.failed)
            continue;
        broken[count++] = BrokenLimit{check.error,     figure(check.value), check.maximum,
                                      figure(check.entry), check.line,     check.line_entry,
                                      check.line_figure};
    }
    return count;
}

// Shows every broken limit of the measured file, one line each, in the
// checks' order, and returns the error of the last one, or 0.
static int16_t report_broken_limits(const FileFigures *f)
{
    BrokenLimit broken[MAX_BROKEN_LIMITS];
    int count = find_broken_limits(f, broken);
    for (int i = 0; i < count; i++)
        show_error(broken[i].error, broken[i].value, broken[i].maximum, broken[i].entry);
    return count > 0 ? broken[count - 1].error : 0;
}

// Opens name as the menu file (closing one left open) and measures it;
// returns 0 with the file open, or -1 when it cannot be opened.
static int open_and_measure(const char *name, FileFigures *figures, LineObserver observer)
{
    if (MenuFileOpen) {
        text_close(&MenuFile);
        MenuFileOpen = false;
    }
    if (text_open(&MenuFile, name, FILE_READ) != 0)
        return -1;
    MenuFileOpen = true;
    measure_file(figures, observer);
    return 0;
}

// Opens KOBRI.DAT and runs the first pass; returns 0 with the file left open
// for load_menu_file, 1 when it cannot be opened or a read fails before its
// end (a menu of the lines before the failure would not be the file's), or
// the error of the last failing check after all failing checks were shown
// (the file is then closed).
int16_t check_menu_file()
{
    FileFigures figures{};
    int opened = open_and_measure(MenuFileName, &figures, nullptr) == 0;
    if (!opened || MenuFile.failed) {
        if (opened) {
            text_close(&MenuFile);
            MenuFileOpen = false;
        }
        show_error(ERROR_MENU_FILE, 0, 0, 0);
        return ERROR_MENU_FILE;
    }
    int16_t result = report_broken_limits(&figures);
    if (result != 0) {
        text_close(&MenuFile);
        MenuFileOpen = false;
    }
    return result;
}

// The first pass over name for a check: every broken limit into survey,
// each piece to observer, nothing shown; the file is closed again.
int16_t survey_menu_file(const char *name, MenuSurvey *survey, LineObserver observer)
{
    *survey = MenuSurvey{};
    FileFigures figures{};
    if (open_and_measure(name, &figures, observer) != 0)
        return ERROR_MENU_FILE;
    survey->opened = 1;
    survey->read_failed = MenuFile.failed;
    survey->broken_count = find_broken_limits(&figures, survey->broken);
    text_close(&MenuFile);
    MenuFileOpen = false;
    return survey->broken_count > 0 ? survey->broken[survey->broken_count - 1].error : 0;
}

// Copies length bytes of src into dst, which holds room characters and a NUL,
// and returns the number copied. What does not fit is cut off before the first
// character that would pass room; a double-byte character is never split, so
// no lead byte is left without its trail byte.
static size_t copy_cut(char *dst, const char *src, size_t length, size_t room)
{
    size_t taken = 0;
    if (length <= room)
        taken = length;   // all of it fits: nothing to cut
    while (taken < length) {
        int pair = is_sjis_lead_byte(static_cast<unsigned char>(src[taken])) && taken + 1 < length;
        size_t width = pair ? 2 : 1;
        if (taken + width > room)
            break;
        taken += width;
    }
    std::memcpy(dst, src, taken);
    dst[taken] = '\0';
    return taken;
}

// Copies the next field of an entry line from *cursor into field, room
// characters at most, and returns its stored length. Colons before the field
// are skipped, so a run of colons is one separator and no field is empty but
// a missing one. A field longer than room is cut (copy_cut) and the rest of
// it passed over, so it never runs into the next field; *cursor is left on
// the colon or NUL after the field.
static size_t next_field(const char **cursor, char *field, size_t room)
{
    const char *p = *cursor;
    while (*p == ':')
        p++;
    size_t length = 0;
    while (p[length] != '\0' && p[length] != ':')
        length++;
    size_t stored = copy_cut(field, p, length, room);
    tabs_to_spaces(field);
    *cursor = p + length;
    return stored;
}

// Stores the fields of an entry line (the text after "TITLE:") in entry:
// colour, display text with one $ after it, and the third field; fields
// beyond the third are ignored. The colour field has no limit of its own in
// KOBRI.DAT and is cut to the 52 characters of colour; the display text is
// cut to 51 characters so that its $ fits, and the third field to 52, so a
// file that changed after its check still stays inside the record.
void store_entry(MenuTitleRecord *entry, const char *fields)
{
    const char *cursor = fields;
    next_field(&cursor, entry->colour, FIELD_SIZE - 1);
    size_t length = next_field(&cursor, entry->text, MAX_TITLE_LENGTH);
    entry->text[length] = '$';
    entry->text[length + 1] = '\0';
    next_field(&cursor, entry->extra, FIELD_SIZE - 1);
}

// Second pass over the file left open by check_menu_file: fills MenuTitle,
// CommandLines, LineCount, EntryCount and HasMainTitle, draws each main title
// line, and closes the file.
//
// The file may have changed since the first pass, so nothing here trusts its
// figures: entries after the 40th are ignored with all their command lines,
// command lines after an entry's 30th are ignored, and every text is cut to
// the slot it goes to (a command line to 40 characters). When the file cannot
// be rewound no entry is loaded.
void load_menu_file()
{
    if (!MenuFileOpen)
        return;
    clear_menu_tables();
    int16_t count = 0;
    if (text_rewind(&MenuFile) == 0) {
        char line[LINE_READ_SIZE];
        int title_seen = 0;
        int current = -1;   // index of the entry that takes command lines, -1: none
        size_t text_length = 0;
        char *text;
        while ((text = next_prepared_line(line, &text_length)) != nullptr) {
            switch (classify_line(text, title_seen)) {
            case LINE_MAIN_TITLE: {
                char *rest = text + MAIN_TITLE_KEYWORD_LENGTH;
                tabs_to_spaces(rest);
                draw_main_title(rest);
                HasMainTitle = 1;
                break;
            }
            case LINE_ENTRY:
                title_seen = 1;
                if (count < MAX_ENTRIES) {
                    store_entry(&MenuTitle[count], text + TITLE_KEYWORD_LENGTH);
                    LineCount[count] = 0;
                    current = count;
                    count++;
                } else {
                    current = -1;
                }
                break;
            case LINE_COMMAND:
                if (current >= 0 && LineCount[current] < MAX_COMMAND_LINES) {
                    char *slot = CommandLines[LineCount[current]][current];
                    copy_cut(slot, text, text_length, MAX_COMMAND_LENGTH);
                    tabs_to_spaces(slot);
                    LineCount[current]++;
                }
                break;
            case LINE_IGNORED:
                break;
            }
        }
    }
    EntryCount = count;
    text_close(&MenuFile);
    MenuFileOpen = false;
}
