// kobri --check [FILE]: reads a menu file as a run reads it and reports each
// limit that would stop the run and each line that loads but is probably a
// mistake, one line each (FILE:LINE: error: ...), then a summary line. It
// writes only through DOS's write to a handle: nothing is drawn, no key is
// read and no batch file is opened. On the host only the files-only machine
// (use_host_files) answers that write, so the program's entry makes it
// current first; the host's account of a refused file comes with it.
#include "driver/driver.h"

#include "input/input.h"
#include "menudef/menudef.h"
#include "platform/host_entry.h"
#include "platform/platform.h"
#include "screen/screen.h"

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
};

static const char CheckSwitch[] = "--check";

static const char *CheckedName = MenuFileName;   // the file as the user named it
static long ErrorsFound = 0;
static long WarningsFound = 0;

// Writes n bytes to a DOS handle, in pieces a write-to-handle call can take.
static void write_handle(int handle, const char *bytes, size_t n)
{
    while (n > 0) {
        size_t piece = n < static_cast<size_t>(WRITE_PIECE) ? n : static_cast<size_t>(WRITE_PIECE);
        Registers in{};
        in.ax = 0x4000;
        in.bx = static_cast<uint16_t>(handle);
        in.cx = static_cast<uint16_t>(piece);
        in.ds_dx = const_cast<char *>(bytes);
        call_service(INT_DOS, in);
        bytes += piece;
        n -= piece;
    }
}

static void write_text(int handle, const char *text)
{
    write_handle(handle, text, std::strlen(text));
}

// The file name as given, each byte that would act on a terminal as '?'.
static void write_name()
{
    char piece[WRITE_PIECE + 1];
    const char *rest = CheckedName;
    while (*rest != '\0') {
        size_t n = std::strlen(rest);
        if (n > static_cast<size_t>(WRITE_PIECE)) {
            n = static_cast<size_t>(WRITE_PIECE);
            // A pair that could be a C1 control goes whole into the next piece.
            if (static_cast<unsigned char>(rest[n - 1]) == 0xC2)
                n--;
        }
        std::memcpy(piece, rest, n);
        piece[n] = '\0';
        mark_visibly(piece);
        write_handle(HANDLE_OUTPUT, piece, n);
        rest += n;
    }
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

// One report line: NAME:LINE: KIND: message (NAME: KIND: when line is 0),
// counted as an error or a warning.
__attribute__((format(printf, 3, 4)))
static void report(long line, int is_error, const char *format, ...)
{
    char message[MESSAGE_SIZE];
    va_list list;
    va_start(list, format);
    std::vsnprintf(message, sizeof message, format, list);
    va_end(list);
    char place[32];
    if (line > 0)
        std::snprintf(place, sizeof place, ":%ld: ", line);
    else
        std::snprintf(place, sizeof place, ": ");
    write_name();
    write_text(HANDLE_OUTPUT, place);
    write_text(HANDLE_OUTPUT, is_error ? "error: " : "warning: ");
    write_text(HANDLE_OUTPUT, message);
    write_text(HANDLE_OUTPUT, "\n");
    if (is_error)
        ErrorsFound++;
    else
        WarningsFound++;
}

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

// Each piece of the file as the first pass reads it.
static void check_line(long line, LineKind kind, const char *text, long entry)
{
    switch (kind) {
    case LINE_ENTRY:
        check_entry_fields(line, text + TITLE_KEYWORD_LENGTH, entry);
        break;
    case LINE_COMMAND:
        check_keyword_case(line, text, entry);
        if (text[0] == '&')
            check_parameter_names(line, text + 1, entry);
        break;
    case LINE_IGNORED:
        if (entry > 0 && std::strncmp(text, MainTitleKeyword, MAIN_TITLE_KEYWORD_LENGTH) == 0)
            report(line, 0,
                   "MAINTITLE: after the first entry is ignored: put it before the first TITLE: "
                   "line");
        break;
    case LINE_MAIN_TITLE:
        break;
    }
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

// NAME: N errors, N warnings.
static void report_summary()
{
    char summary[96];
    std::snprintf(summary, sizeof summary, ": %ld error%s, %ld warning%s\n", ErrorsFound,
                  ErrorsFound == 1 ? "" : "s", WarningsFound, WarningsFound == 1 ? "" : "s");
    write_name();
    write_text(HANDLE_OUTPUT, summary);
}

// 1 when the first argument asks for the check of a menu file.
int is_check_request(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], CheckSwitch) == 0;
}

// Checks the menu file that argv names (KOBRI.DAT when none) and reports on
// the output handle; returns the exit status: 0 when nothing was found, 1
// for warnings only, 2 for errors (a file that cannot be read is one, and so
// is a command line that names more than one file).
int run_menu_check(int argc, char **argv)
{
    ErrorsFound = 0;
    WarningsFound = 0;
    CheckedName = argc >= 3 ? argv[2] : MenuFileName;
    int status = 2;
    if (argc > 3) {
        write_text(HANDLE_ERRORS, "kobri: --check takes one menu file at most\n");
    } else {
        MenuSurvey survey;
        survey_menu_file(CheckedName, &survey, check_line);
        // Why the host refused the file, when it did: the run stops on
        // the same refusal with error 01.
        const FileRefusal *refusal = host_file_refusal();
        if (refusal != nullptr && refusal->line > 0)
            report(refusal->line, 1, "%s", refusal->reason);
        else if (refusal != nullptr)
            report(0, 1, "%s, so the menu refuses it [error 01]", refusal->reason);
        else if (!survey.opened)
            report(0, 1, "cannot be opened for reading [error 01]");
        else if (survey.read_failed)
            report(0, 1, "a read failed before the end of the file, so the menu refuses it "
                         "[error 01]");
        // The run stops on a failed read before it measures a limit, and the
        // limits of the lines read before the failure are not the file's.
        int limits_known = !survey.read_failed;
        for (int i = 0; limits_known && i < survey.broken_count; i++)
            report_broken_limit(&survey.broken[i]);
        report_summary();
        status = ErrorsFound > 0 ? 2 : WarningsFound > 0 ? 1 : 0;
    }
    return status;
}
