// kobri --check [--] [FILE]...: reads each menu file as a run reads it and
// reports, in line order as compilers do, each limit that would stop the
// run, each character the host cannot read exactly, and each line that loads
// but is probably a mistake, one line each (FILE:LINE: error: ...), then a
// summary line; the MENU.BAT beside the file is looked at too. It writes
// only through DOS's write to a handle: nothing is drawn, no key is read and
// no batch file is written.
// On the host only the files-only machine (use_host_files) answers that
// write, so the program's entry makes it current first; the host's account
// of a refused file comes with it.
#include "driver/driver.h"

#include "input/input.h"
#include "menudef/menudef.h"
#include "platform/host_entry.h"
#include "platform/platform.h"
#include "screen/screen.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

enum {
    HANDLE_OUTPUT = 1,
    HANDLE_ERRORS = 2,
    WRITE_PIECE = 4096,       // bytes handed to one write-to-handle call at most
    MESSAGE_SIZE = 1024,      // one message, without the file name
    QUOTE_SIZE = 3 * LINE_READ_SIZE + 1,   // a piece of the file in UTF-8
    COLUMN_WIDTH = 40,        // the columns of an entry in a two-column menu
    NAME_SIZE = 4096,         // a file name as the report shows it
};

static const char CheckSwitch[] = "--check";
static const char BatchFileName[] = "MENU.BAT";

static char CheckedName[NAME_SIZE];     // the file as the report names it
static long ErrorsFound = 0;
static long WarningsFound = 0;
static int OutputFailed = 0;            // a write of the report did not go through

// The errors of the file found before its lines are read (its broken
// limits), each reported as the line pass reaches its line.
static BrokenLimit Pending[MAX_BROKEN_LIMITS];
static int PendingCount = 0;
static int PendingNext = 0;
static int PendingReadFailed = 0;       // a read failed: that one error, at the file
static long EntriesInFile = 0;          // counted by the first pass

// Writes n bytes to a DOS handle, in pieces a write-to-handle call can take;
// a piece that is not written whole is noted.
static void write_handle(int handle, const char *bytes, size_t n)
{
    while (n > 0) {
        size_t piece = n < static_cast<size_t>(WRITE_PIECE) ? n : static_cast<size_t>(WRITE_PIECE);
        Registers in{};
        in.ax = 0x4000;
        in.bx = static_cast<uint16_t>(handle);
        in.cx = static_cast<uint16_t>(piece);
        in.ds_dx = const_cast<char *>(bytes);
        Registers out = call_service(INT_DOS, in);
        if (out.ax != piece && handle == HANDLE_OUTPUT)
            OutputFailed = 1;
        bytes += piece;
        n -= piece;
    }
}

static void write_text(int handle, const char *text)
{
    write_handle(handle, text, std::strlen(text));
}

// The name the report gives the file: the host's path of it, found without
// regard to letter case (the name given when the host found none), each byte
// that would act on a terminal as '?'.
static void name_checked_file(const char *given)
{
    const char *found = host_read_path();
    std::snprintf(CheckedName, sizeof CheckedName, "%s", found != nullptr ? found : given);
    mark_visibly(CheckedName);
}

static void write_name()
{
    write_text(HANDLE_OUTPUT, CheckedName);
}

// A text of the menu file (Shift-JIS) in the report's UTF-8 form, in out
// (QUOTE_SIZE bytes); undefined pairs and bytes that would act on a
// terminal show as '?'.
static const char *quoted(const char *sjis, char *out)
{
    sjis_to_utf8(sjis, out, QUOTE_SIZE);
    mark_visibly(out);
    return out;
}

// Counts a report line in the summary: errors, warnings, or neither (notes).
enum ReportKind { REPORT_WARNING = 0, REPORT_ERROR = 1, REPORT_NOTE = 2 };

// One report line: NAME:LINE: KIND: message (NAME: KIND: when line is 0).
static void report_line(long line, int kind, const char *message)
{
    static const char *const KindWords[] = {"warning: ", "error: ", "note: "};
    char place[32];
    if (line > 0)
        std::snprintf(place, sizeof place, ":%ld: ", line);
    else
        std::snprintf(place, sizeof place, ": ");
    write_name();
    write_text(HANDLE_OUTPUT, place);
    write_text(HANDLE_OUTPUT, KindWords[kind]);
    write_text(HANDLE_OUTPUT, message);
    write_text(HANDLE_OUTPUT, "\n");
    if (kind == REPORT_ERROR)
        ErrorsFound++;
    else if (kind == REPORT_WARNING)
        WarningsFound++;
}

__attribute__((format(printf, 3, 4)))
static void report(long line, int kind, const char *format, ...)
{
    char message[MESSAGE_SIZE];
    va_list list;
    va_start(list, format);
    std::vsnprintf(message, sizeof message, format, list);
    va_end(list);
    report_line(line, kind, message);
}

static void report_pending_through(long line);
static void check_euc_reading(long line);

// An entry line's colour and text as the run stores them: a colour field
// that is no colour code leaves the colour before it in force, and an entry
// without text is shown blank.
static void check_entry_fields(long line, const char *fields, long entry)
{
    MenuTitleRecord record{};
    store_entry(&record, fields);
    if (colour_sequence(record.colour, MACHINE_FMT) != nullptr)
        return;
    char colour[QUOTE_SIZE];
    quoted(record.colour, colour);
    if (record.colour[0] == '\0')
        report(line, 0, "entry %ld has no colour code and no text, so it is shown blank", entry);
    else if (std::strcmp(record.text, "$") == 0)
        report(line, 0,
               "entry %ld has no colour code: \"%s\" stands in the colour field, so the entry is "
               "shown blank (write TITLE:WT:%s, say)",
               entry, colour, colour);
    else
        report(line, 0,
               "entry %ld: \"%s\" is not a colour code, so the entry is drawn in the colour before "
               "it (the codes are BK RD GR YL BL MG CN WT, KS RS GS YS BS MS CS WS and BN, in "
               "capitals)",
               entry, colour);
}

// A command line that begins with a keyword in other letters than capitals:
// it is no keyword, and the run hands it to the command interpreter.
static void check_keyword_case(long line, const char *text, long entry)
{
    size_t length = 0;
    if (strncasecmp(text, TitleKeyword, TITLE_KEYWORD_LENGTH) == 0)
        length = TITLE_KEYWORD_LENGTH;
    else if (strncasecmp(text, MainTitleKeyword, MAIN_TITLE_KEYWORD_LENGTH) == 0)
        length = MAIN_TITLE_KEYWORD_LENGTH;
    if (length > 0)
        report(line, 0,
               "\"%.*s\" is no keyword, as keywords are written in capitals: the line runs as a "
               "command line of entry %ld",
               static_cast<int>(length), text, entry);
}

// The %NAME% references of a parameter line, taken as its expansion takes
// them (names in capitals, from left to right): the first name that is not
// set now stays as written, and nothing after it is expanded.
static void check_parameter_names(long line, const char *rest, long entry)
{
    for (;;) {
        char name[LINE_READ_SIZE];
        EnvReference r = next_env_reference(rest, name, LINE_READ_SIZE - 1);
        if (r.after == nullptr)
            return;
        if (env_lookup(name) == nullptr) {
            char shown[QUOTE_SIZE];
            if (name[0] == '\0')
                report(line, 0,
                       "entry %ld: %%%% names no variable: it stays as written, and nothing "
                       "after it on the line is expanded",
                       entry);
            else
                report(line, 0,
                       "entry %ld: %%%s%% is not set in the environment now: it stays as "
                       "written, and nothing after it on the line is expanded",
                       entry, quoted(name, shown));
            return;
        }
        rest = r.after;
    }
}

// An entry that cds away and never comes back. The entry's commands end with
// the MENU.BAT line that brings the menu back, which the command interpreter
// looks for in the directory the entry's last cd left it in: where there is
// none, choosing the entry ends the cycle. The cds of the entry are followed
// as the interpreter takes them (a cd on a line of its own; one joined to a
// command with && or ; runs in a shell of its own and moves nothing), by
// their paths alone: a word with a variable, a quote or a pattern, and any
// cd of a parameter line, cannot be followed, and the entry is then let be.
// The first pass finds the line of each entry's cd that leaves for good;
// the second reports it there, in line order.
enum { FOLLOWED_ENTRIES = 128, FOLLOW_SIZE = 2 * NAME_SIZE };

static struct {
    long entry;                 // the entry followed
    char dir[FOLLOW_SIZE];      // where its lines run: "" for the menu's directory,
                                // a path relative to it, or an absolute one
    char before[FOLLOW_SIZE];   // the directory before the last cd, for cd -
    int lost;                   // a cd that cannot be followed was met
    long line;                  // the line of the cd that led to dir
} Follow;
static long AwayLine[FOLLOWED_ENTRIES + 1];   // per entry: that line, when it is for good
static char MenuDirectory[NAME_SIZE];         // the menu file's directory part, with its slash

static void start_following(long entry)
{
    Follow.entry = entry;
    Follow.dir[0] = '\0';
    Follow.before[0] = '\0';
    Follow.lost = 0;
    Follow.line = 0;
}

// The path in dir with one more component or path (word) put after it,
// . and .. taken as cd takes them (a .. takes off the component before it),
// into out (FOLLOW_SIZE bytes). Returns 0, or -1 when it does not fit.
static int follow_path(const char *dir, const char *word, char *out)
{
    char joined[2 * FOLLOW_SIZE];
    if (word[0] == '/')
        std::snprintf(joined, sizeof joined, "%s", word);
    else
        std::snprintf(joined, sizeof joined, "%s%s%s", dir, dir[0] != '\0' ? "/" : "", word);
    int absolute = joined[0] == '/';
    size_t length = 0;
    out[0] = '\0';
    for (char *p = std::strtok(joined, "/"); p != nullptr; p = std::strtok(nullptr, "/")) {
        if (std::strcmp(p, ".") == 0)
            continue;
        // .. takes off the component before it, unless that is a .. itself.
        char *last = std::strrchr(out, '/');
        const char *last_part = last != nullptr ? last + 1 : out;
        if (std::strcmp(p, "..") == 0 && length > 0 && std::strcmp(last_part, "..") != 0) {
            length = last != nullptr ? static_cast<size_t>(last - out) : 0;
            out[length] = '\0';
            continue;
        }
        if (std::strcmp(p, "..") == 0 && absolute && length == 0)
            continue;   // /.. is /
        size_t n = std::strlen(p);
        if (length + n + 2 > FOLLOW_SIZE)
            return -1;
        if (length > 0 || absolute)
            out[length++] = '/';
        std::memcpy(out + length, p, n + 1);
        length += n;
    }
    if (absolute && length == 0)
        std::snprintf(out, FOLLOW_SIZE, "/");
    return 0;
}

// 1 when text is a cd or chdir command (any letter case), its words in rest.
static int cd_command(const char *text, const char **rest)
{
    while (*text == ' ')
        text++;
    size_t length = strncasecmp(text, "chdir", 5) == 0 ? 5 : strncasecmp(text, "cd", 2) == 0 ? 2 : 0;
    if (length == 0)
        return 0;
    if (text[length] == '.' && text[length + 1] == '.') {
        *rest = text + length;   // cd.. as DOS has it
        return 1;
    }
    if (text[length] != '\0' && text[length] != ' ')
        return 0;
    *rest = text + length;
    return 1;
}

// Follows one command line of the entry.
static void follow_line(long line, const char *text)
{
    const char *rest = nullptr;
    int parameter = text[0] == '&';
    if (!cd_command(parameter ? text + 1 : text, &rest))
        return;
    if (parameter || std::strpbrk(rest, "$`'\"\\*?[#(){}") != nullptr) {
        Follow.lost = 1;
        return;
    }
    if (std::strpbrk(rest, ";&|<>") != nullptr)
        return;   // joined to a command: it runs in a shell of its own
    char words[LINE_READ_SIZE];
    std::snprintf(words, sizeof words, "%s", rest);
    const char *operand = nullptr;
    int operands = 0;
    for (char *w = std::strtok(words, " "); w != nullptr; w = std::strtok(nullptr, " ")) {
        if (operands == 0 && operand == nullptr && (std::strcmp(w, "-P") == 0 || std::strcmp(w, "-L") == 0 ||
                                                    std::strcmp(w, "--") == 0))
            continue;
        operand = w;
        operands++;
    }
    if (operands > 1)
        return;   // refused by the interpreter: the entry ends there, the menu comes back
    char target[FOLLOW_SIZE];
    const char *home = env_lookup("HOME");
    if (operand == nullptr || operand[0] == '~') {
        if (home == nullptr || home[0] != '/' || (operand != nullptr && operand[1] != '\0' && operand[1] != '/')) {
            Follow.lost = 1;
            return;
        }
        std::snprintf(target, sizeof target, "%s%s", home, operand != nullptr ? operand + 1 : "");
    } else if (std::strcmp(operand, "-") == 0) {
        // Back to the directory before, which is where it was, not a path from here.
        std::snprintf(target, sizeof target, "%s", Follow.before);
    } else {
        std::snprintf(target, sizeof target, "%s", operand);
    }
    char next[FOLLOW_SIZE];
    int back = operand != nullptr && std::strcmp(operand, "-") == 0;
    if (back && Follow.before[0] != '/') {
        // Relative to the menu's directory: followed from there.
        if (follow_path("", Follow.before, next) != 0) {
            Follow.lost = 1;
            return;
        }
    } else if (follow_path(Follow.dir, target, next) != 0) {
        Follow.lost = 1;
        return;
    }
    std::memcpy(Follow.before, Follow.dir, std::strlen(Follow.dir) + 1);
    std::memcpy(Follow.dir, next, std::strlen(next) + 1);
    Follow.line = line;
}

// 1 when the directory the entry ends in has a MENU.BAT for its last line.
static int menu_bat_in(const char *dir)
{
    char path[2 * FOLLOW_SIZE];
    std::snprintf(path, sizeof path, "%s%s/%s", dir[0] == '/' ? "" : MenuDirectory, dir, BatchFileName);
    TextFile file;
    if (text_open(&file, path, FILE_READ) != 0)
        return 0;
    text_close(&file);
    return 1;
}

// The end of the followed entry: the line of its last cd, when the entry
// ends away from the menu's directory (whether a MENU.BAT is there is
// asked in the second pass, once the menu file's own opening was judged).
static void finish_following()
{
    if (Follow.entry < 1 || Follow.entry > FOLLOWED_ENTRIES)
        return;
    AwayLine[Follow.entry] = !Follow.lost && Follow.dir[0] != '\0' ? Follow.line : 0;
}

// The second pass at a cd line that leaves for good.
static void check_cd_away(long line, const char *text, long entry)
{
    if (entry != Follow.entry)
        start_following(entry);
    follow_line(line, text);
    if (entry < 1 || entry > FOLLOWED_ENTRIES || AwayLine[entry] != line || menu_bat_in(Follow.dir))
        return;
    char shown[QUOTE_SIZE];
    report(line, REPORT_WARNING,
           "entry %ld: this cd leaves the menu's directory for %s, and no later line of the entry "
           "comes back: the MENU.BAT line that brings the menu back finds no MENU.BAT there, so "
           "choosing the entry ends the cycle (end the entry with a cd back to the menu's directory)",
           entry, quoted(Follow.dir, shown));
}

// A title cut by a colon: the display text ends at the first colon after
// the colour field, and what follows is the entry's note, never shown. Told
// apart from a note written on purpose when the line has more fields than
// the entry keeps, or the rest looks like the end of an address or a time
// (Open http://host:8080, Backup at 10:30).
static void check_title_colon(long line, const char *fields, long entry)
{
    const char *p = fields;
    const char *field_start[4] = {};
    int count = 0;
    while (*p != '\0' && count < 4) {
        while (*p == ':')
            p++;
        if (*p == '\0')
            break;
        field_start[count++] = p;
        while (*p != '\0' && *p != ':')
            p++;
    }
    if (count < 3)
        return;
    const char *third = field_start[2];
    unsigned char before = static_cast<unsigned char>(third[-2]);
    int address = third[0] == '/' || third[0] == '\\';
    int time = before >= '0' && before <= '9' && third[0] >= '0' && third[0] <= '9';
    if (count < 4 && !address && !time)
        return;
    MenuTitleRecord record{};
    store_entry(&record, fields);
    record.text[std::strlen(record.text) - 1] = '\0';   // the $ after the text
    char shown[QUOTE_SIZE], rest[QUOTE_SIZE];
    report(line, REPORT_WARNING,
           "entry %ld: a colon cuts the title: the menu shows \"%s\" and not \"%s\" after it "
           "(the text after the next colon is the entry's note; a full-width \xef\xbc\x9a "
           "shows as a colon)",
           entry, quoted(record.text, shown), quoted(third, rest));
}

// A title wider than its column in a menu of more than 20 entries: a left
// one runs into the right column, a right one past the screen's edge.
static void check_column_width(long line, const char *fields, long entry)
{
    if (EntriesInFile <= 20)
        return;
    MenuTitleRecord record{};
    store_entry(&record, fields);
    long width = static_cast<long>(std::strlen(record.text)) - 1;   // a byte is a column
    if (width <= COLUMN_WIDTH)
        return;
    report(line, REPORT_WARNING,
           "entry %ld's title is %ld columns wide, %ld more than a column of a two-column menu "
           "(%d): %s",
           entry, width, width - COLUMN_WIDTH, COLUMN_WIDTH,
           entry <= 20 ? "it runs into the right column" : "it runs past the screen's edge and wraps");
}

// An entry line's fields as the run stores and draws them.
static void check_entry(long line, const char *fields, long entry)
{
    check_entry_fields(line, fields, entry);
    check_title_colon(line, fields, entry);
    check_column_width(line, fields, entry);
}

// A %NAME% in a command line that is not a parameter line: only those are
// expanded, and kobri-shell runs the line as it stands. Names of two or more
// letters, digits and underscores count, so that date +%H%M is left alone.
static void check_plain_line_names(long line, const char *text, long entry)
{
    for (const char *p = std::strchr(text, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
        size_t length = 0;
        while (p[1 + length] == '_' || (p[1 + length] >= 'A' && p[1 + length] <= 'Z') ||
               (p[1 + length] >= 'a' && p[1 + length] <= 'z') ||
               (length > 0 && p[1 + length] >= '0' && p[1 + length] <= '9'))
            length++;
        if (length >= 2 && p[1 + length] == '%') {
            report(line, REPORT_WARNING,
                   "entry %ld: %.*s stays as written: only a parameter line (one that begins "
                   "with &) has its %%NAME%% replaced (for the shell, write $%.*s)",
                   entry, static_cast<int>(length + 2), p, static_cast<int>(length), p + 1);
            return;
        }
    }
}

// Each piece of the file as the line pass reads it: first the errors found
// up to its line, then its own warnings.
static void check_line(long line, LineKind kind, const char *text, long entry)
{
    report_pending_through(line);
    check_euc_reading(line);
    switch (kind) {
    case LINE_ENTRY:
        check_entry(line, text + TITLE_KEYWORD_LENGTH, entry);
        break;
    case LINE_COMMAND:
        check_keyword_case(line, text, entry);
        check_cd_away(line, text, entry);
        if (text[0] == '&')
            check_parameter_names(line, text + 1, entry);
        else
            check_plain_line_names(line, text, entry);
        break;
    case LINE_IGNORED:
        if (entry > 0 && std::strncmp(text, MainTitleKeyword, MAIN_TITLE_KEYWORD_LENGTH) == 0)
            report(line, REPORT_WARNING,
                   "MAINTITLE: after the first entry is ignored: put it before the first TITLE: "
                   "line");
        break;
    case LINE_MAIN_TITLE:
        break;
    }
}

// Whether the bytes of a file that loads read as EUC-JP, Japanese in the
// encoding of Unix systems: the menu then shows other characters. Every
// byte above 0x7F stands in an EUC-JP character, none is a lead byte of
// Shift-JIS alone (0x81 to 0x9F, but 0x8E and 0x8F that EUC-JP has too),
// and a hiragana or katakana pair (0xA4 or 0xA5 and a byte of 0xA1 to 0xFE,
// which a Shift-JIS menu seldom holds: a half-width comma or dot and a
// letter) says that it is Japanese text. Found by the first pass.
static int EucReadable = 1;
static long EucEvidenceLine = 0;

static int is_euc_byte(unsigned char b)
{
    return b >= 0xA1 && b <= 0xFE;
}

static void follow_euc(long line, const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (; EucReadable && *p != '\0'; p++) {
        unsigned char b = *p;
        if (b < 0x80)
            continue;
        if (b == 0x8E && p[1] >= 0xA1 && p[1] <= 0xDF) {
            p++;
        } else if (b == 0x8F && is_euc_byte(p[1]) && is_euc_byte(p[2])) {
            p += 2;
        } else if (is_euc_byte(b) && is_euc_byte(p[1])) {
            if ((b == 0xA4 || b == 0xA5) && EucEvidenceLine == 0)
                EucEvidenceLine = line;
            p++;
        } else {
            EucReadable = 0;
        }
    }
}

// The first pass: the number of entries, for the column checks, and the
// reading of the bytes as EUC-JP.
static void count_entries(long line, LineKind kind, const char *text, long entry)
{
    EntriesInFile = entry;
    follow_euc(line, text);
    if (kind == LINE_ENTRY) {
        finish_following();
        start_following(entry);
    } else if (kind == LINE_COMMAND) {
        follow_line(line, text);
    }
}

// The EUC-JP reading, at the line that shows it first.
static void check_euc_reading(long line)
{
    if (!EucReadable || EucEvidenceLine != line || line <= 0)
        return;
    report(line, REPORT_WARNING,
           "the text reads as EUC-JP, which the menu shows as other characters: convert the "
           "file with iconv -f EUC-JP -t UTF-8");
    EucEvidenceLine = -1;   // once, also for a line read in pieces
}

// The run's own message figures of a broken limit, as show_error shows
// them: [error NN: value, max M, entry E].
static void format_run_figures(const BrokenLimit *b, char *out, size_t size)
{
    int used = std::snprintf(out, size, "[error %02d", b->error);
    if (b->value != 0)
        used += std::snprintf(out + used, size - used, ": %d, max %d", b->value, b->maximum);
    if (b->entry != 0)
        used += std::snprintf(out + used, size - used, ", entry %d", b->entry);
    std::snprintf(out + used, size - used, "]");
}

// One broken limit as an error on the line where it is first broken.
static void report_broken_limit(const BrokenLimit *b)
{
    char figures[96];
    format_run_figures(b, figures, sizeof figures);
    switch (b->error) {
    case ERROR_NO_ENTRY:
        report(0, 1, "no entry: the file has no TITLE: line %s", figures);
        break;
    case ERROR_TOO_MANY_ENTRIES:
        report(b->line, 1, "more than %d entries (%ld in all) %s", MAX_ENTRIES, b->line_figure,
               figures);
        break;
    case ERROR_TITLE_TOO_LONG:
        report(b->line, 1, "the title of entry %ld is %ld bytes long after its colour field, "
               "at most %d %s", b->line_entry, b->line_figure, MAX_TITLE_LENGTH, figures);
        break;
    case ERROR_TOO_MANY_LINES:
        report(b->line, 1, "entry %ld has more than %d command lines %s", b->line_entry,
               MAX_COMMAND_LINES, figures);
        break;
    case ERROR_LINE_TOO_LONG:
        report(b->line, 1, "a command line of entry %ld is %ld bytes long, at most %d %s",
               b->line_entry, b->line_figure, MAX_COMMAND_LENGTH, figures);
        break;
    case ERROR_MAIN_TITLE_TOO_LONG:
        report(b->line, 1, "the main title is %ld bytes long, at most %d %s", b->line_figure,
               MAX_MAIN_TITLE_LENGTH, figures);
        break;
    default:
        report(b->line, 1, "a limit is broken %s", figures);
        break;
    }
}

// Reports the errors found before the line pass whose line is at most line
// (0: those of the whole file), in line order.
static void report_pending_through(long line)
{
    if (PendingReadFailed == 1) {
        report(0, REPORT_ERROR, "a read failed before the end of the file, so the menu refuses it "
                                "[error 01]");
        PendingReadFailed = 2;
    }
    while (PendingNext < PendingCount && Pending[PendingNext].line <= line)
        report_broken_limit(&Pending[PendingNext++]);
}

// The broken limits of the survey into Pending, in line order (the limits of
// the whole file first, and the run's order among those of one line).
static void take_pending(const MenuSurvey *survey)
{
    PendingCount = survey->read_failed ? 0 : survey->broken_count;
    PendingNext = 0;
    for (int i = 0; i < PendingCount; i++) {
        BrokenLimit b = survey->broken[i];
        int at = i;
        while (at > 0 && Pending[at - 1].line > b.line) {
            Pending[at] = Pending[at - 1];
            at--;
        }
        Pending[at] = b;
    }
}

// A file the host refused: every fault it found, in file order, or the
// refusal itself; then what the bytes read as, when that is known.
static void report_refusal(const FileRefusal *refusal)
{
    if (refusal->fault_count > 0) {
        for (int i = 0; i < refusal->fault_count; i++)
            report(refusal->faults[i].line, REPORT_ERROR, "%s", refusal->faults[i].reason);
        if (refusal->faults_unlisted > 0)
            report(0, REPORT_ERROR, "%ld more like these, not listed", refusal->faults_unlisted);
        if (refusal->note[0] != '\0')
            report(0, REPORT_NOTE, "%s", refusal->note);
        report(0, REPORT_NOTE, "the menu refuses the file for these [error 01]");
    } else if (refusal->line > 0) {
        report(refusal->line, REPORT_ERROR, "%s [error 01]", refusal->reason);
    } else {
        report(0, REPORT_ERROR, "%s, so the menu refuses it [error 01]", refusal->reason);
    }
}

// What kobri writes as MENU.BAT's first line for the words of a first line
// that starts it, into out: KOBRI, and the switch in capitals when there is
// an argument. *known = 0 when the first argument is none of the switches.
static void written_first_line(char **words, int count, char *out, size_t size, int *known)
{
    *known = 1;
    std::snprintf(out, size, "KOBRI");
    if (count < 2)
        return;
    int16_t machine = parse_machine_option(words);
    *known = 0;
    for (const MachineSwitchRow &s : MachineSwitches) {
        if (strcasecmp(words[1], s.text + 1) == 0)
            *known = 1;
        if (s.machine == machine && (strcasecmp(words[1], s.text + 1) == 0 || machine == MACHINE_FMT)) {
            std::snprintf(out, size, "KOBRI%s", s.text);
            break;
        }
    }
}

// The MENU.BAT beside the menu file: its first line starts the cycle, and
// the command interpreter goes on after as many bytes of the new file as
// that line had. A line kobri writes back with another length sends the
// first cycle to the wrong place; a switch that is none of the six runs the
// menu as /FMT. Letter case is as the machine reads it. The line end is
// taken as CR LF, which is what kobri writes.
static void check_batch_file(const char *menu_name)
{
    char path[NAME_SIZE];
    const char *slash = std::strrchr(menu_name, '/');
    int dir_length = slash != nullptr ? static_cast<int>(slash - menu_name + 1) : 0;
    std::snprintf(path, sizeof path, "%.*s%s", dir_length, menu_name, BatchFileName);
    TextFile file;
    if (text_open(&file, path, FILE_READ) != 0)
        return;
    char line[LINE_READ_SIZE];
    int got = text_read_line(&file, line, sizeof line);
    text_close(&file);
    if (got == 0)
        return;
    name_checked_file(path);
    trim_right(line);
    // The words as kobri-shell splits them.
    char copy[LINE_READ_SIZE];
    std::memcpy(copy, line, sizeof copy);
    char *words[LINE_READ_SIZE / 2 + 1];
    int count = 0;
    for (char *w = std::strtok(copy, " \t"); w != nullptr; w = std::strtok(nullptr, " \t"))
        words[count++] = w;
    words[count] = nullptr;
    char shown[QUOTE_SIZE];
    quoted(line, shown);
    if (count == 0 || strcasecmp(words[0], "KOBRI") != 0) {
        report(1, REPORT_WARNING,
               "the first line \"%s\" does not start kobri: kobri writes the file anew with a "
               "first line of its own, and the command interpreter then goes on at a wrong place",
               shown);
        return;
    }
    char written[32];
    int known;
    written_first_line(words, count, written, sizeof written, &known);
    if (!known) {
        char word[QUOTE_SIZE];
        report(1, REPORT_WARNING,
               "\"%s\" is none of the switches /FM11 /FM16 /FMR /FMT /PC98 /DOSV: the menu runs "
               "with the keys and colours of /FMT and writes its first line as \"%s\"",
               quoted(words[1], word), written);
    }
    // The new file after a choice or a quit, and where the interpreter goes
    // on in it: after as many bytes as the old first line and its CR LF.
    char next[64];
    std::snprintf(next, sizeof next, "%s\r\necho off\r\ncls\r\n", written);
    size_t old_length = std::strlen(line) + 2;
    size_t new_length = std::strlen(written) + 2;
    if (old_length == new_length)
        return;
    char goes_on[64] = "";
    if (old_length < std::strlen(next)) {
        const char *from = next + old_length;
        size_t n = std::strcspn(from, "\r");
        std::snprintf(goes_on, sizeof goes_on, "%.*s", static_cast<int>(n), from);
    }
    // Landing on a line end or at the start of a line changes nothing.
    if (old_length < std::strlen(next) &&
        (goes_on[0] == '\0' || next[old_length - 1] == '\n'))
        return;
    // kobri-shell reads on after the first line of the file kobri hands it,
    // whatever the old line's length; what still differs is a command
    // interpreter that reads on in the rewritten file by the old offset (the
    // machine's DOS, or one reading a MENU.BAT that kobri wrote run alone).
    if (old_length >= std::strlen(next))
        report(1, REPORT_WARNING,
               "the first line \"%s\" is %zu bytes long, and kobri writes it back as \"%s\" (%zu): "
               "kobri-shell reads on after it all the same, but DOS, or an interpreter reading on "
               "in a MENU.BAT that kobri wrote when run alone, goes on past \"echo off\" and "
               "\"cls\", within the entry's commands (write the line as kobri does)",
               shown, old_length - 2, written, new_length - 2);
    else
        report(1, REPORT_WARNING,
               "the first line \"%s\" is %zu bytes long, and kobri writes it back as \"%s\" (%zu): "
               "kobri-shell reads on after it all the same, but DOS, or an interpreter reading on "
               "in a MENU.BAT that kobri wrote when run alone, runs \"%s\" instead of the line "
               "after it (write the line as kobri does)",
               shown, old_length - 2, written, new_length - 2, goes_on);
}

// The summary of the file named: NAME: N errors, N warnings.
static void report_summary()
{
    char summary[96];
    std::snprintf(summary, sizeof summary, ": %ld error%s, %ld warning%s\n", ErrorsFound,
                  ErrorsFound == 1 ? "" : "s", WarningsFound, WarningsFound == 1 ? "" : "s");
    write_name();
    write_text(HANDLE_OUTPUT, summary);
}

// Checks one menu file and reports on it; returns its status (0, 1 or 2).
static int check_one_file(const char *name)
{
    ErrorsFound = 0;
    WarningsFound = 0;
    PendingCount = PendingNext = 0;
    PendingReadFailed = 0;
    EntriesInFile = 0;
    EucReadable = 1;
    EucEvidenceLine = 0;
    const char *slash = std::strrchr(name, '/');
    std::snprintf(MenuDirectory, sizeof MenuDirectory, "%.*s", slash != nullptr ? static_cast<int>(slash - name + 1) : 0,
                  name);
    for (long &away : AwayLine)
        away = 0;
    start_following(0);
    MenuSurvey survey;
    survey_menu_file(name, &survey, count_entries);
    finish_following();
    start_following(0);
    name_checked_file(name);
    char menu_path[NAME_SIZE];
    std::snprintf(menu_path, sizeof menu_path, "%s", CheckedName);
    const FileRefusal *refusal = host_file_refusal();
    if (refusal != nullptr && refusal->refused) {
        report_refusal(refusal);
    } else if (!survey.opened) {
        if (refusal != nullptr && refusal->open_error != 0)
            report(0, REPORT_ERROR, "cannot be opened for reading: %s [error 01]",
                   std::strerror(refusal->open_error));
        else
            report(0, REPORT_ERROR, "cannot be opened for reading [error 01]");
    } else {
        // The limits are known only at the end of a pass, and are reported
        // as the second pass reaches their lines, among its warnings. The
        // run stops on a failed read before it measures a limit, and the
        // limits of the lines read before the failure are not the file's.
        take_pending(&survey);
        PendingReadFailed = survey.read_failed;
        MenuSurvey again;
        survey_menu_file(name, &again, check_line);
        report_pending_through(LONG_MAX);
        check_batch_file(menu_path);
        std::snprintf(CheckedName, sizeof CheckedName, "%s", menu_path);
    }
    report_summary();
    return ErrorsFound > 0 ? 2 : WarningsFound > 0 ? 1 : 0;
}

// 1 when the first argument asks for the check of a menu file.
int is_check_request(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], CheckSwitch) == 0;
}

// Checks the menu files that argv names (KOBRI.DAT when none) one after the
// other and reports on the output handle; returns the exit status: 0 when
// nothing was found, 1 for warnings only, 2 for errors (a file that cannot
// be read is one), 64 for an unknown option, 74 when the report could not
// be written. "--" ends the options, so that a name may begin with '-'.
int run_menu_check(int argc, char **argv)
{
    OutputFailed = 0;
    int names = 0;
    int options_ended = 0;
    int status = 0;
    for (int i = 2; i < argc && status != STATUS_USAGE; i++) {
        if (!options_ended && std::strcmp(argv[i], "--") == 0) {
            options_ended = 1;
        } else if (!options_ended && argv[i][0] == '-') {
            char shown[NAME_SIZE];
            std::snprintf(shown, sizeof shown, "%s", argv[i]);
            mark_visibly(shown);
            write_text(HANDLE_ERRORS, "kobri: --check: unknown option '");
            write_text(HANDLE_ERRORS, shown);
            write_text(HANDLE_ERRORS, "' (write -- before a file whose name begins with '-')\n");
            status = STATUS_USAGE;
        } else {
            names++;
        }
    }
    if (status == STATUS_USAGE)
        return status;
    if (names == 0)
        status = check_one_file(MenuFileName);
    options_ended = 0;
    for (int i = 2; i < argc; i++) {
        if (!options_ended && std::strcmp(argv[i], "--") == 0) {
            options_ended = 1;
            continue;
        }
        int one = check_one_file(argv[i]);
        status = one > status ? one : status;
    }
    if (OutputFailed) {
        write_text(HANDLE_ERRORS, "kobri: --check: cannot write the report\n");
        status = STATUS_OUTPUT_FAILED;
    }
    return status;
}
