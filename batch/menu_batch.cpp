// The menu batch file: MENU.BAT written anew for each outcome of a run. Its
// first line starts KOBRI again with the same switch, then come "echo off",
// "cls", the chosen entry's command lines (parameter lines expanded and
// edited by the user) and last "MENU.BAT", which brings the menu back.
// Handed over to the host's command interpreter, the file has no "cls": its
// one job is to take the menu off the screen, which the host's terminal has
// done by itself when the program ends, and the user's own screen (what it
// showed before the cycle, the commands' output) is to stay.
// A file that could not be written whole is reported with error 7, as a file
// that cannot be opened is: the command interpreter would otherwise resume in
// a half-written file.
#include "batch/batch.h"

#include "driver/driver.h"
#include "input/input.h"
#include "menudef/menudef.h"
#include "platform/platform.h"
#include "screen/screen.h"

#include <cstring>

enum { BATCH_BUFFER_SIZE = 256, EXPANSION_LIMIT = 255 };

enum { EDIT_MAXIMUM = 60, EDIT_LEFT = 7, EDIT_BOTTOM = 24 };

static const char BatchName[] = "MENU.BAT";

// The file being written, and the two work areas of a parameter line: the
// text after the '&' for expansion (up to 255 characters and the NUL), and
// the text that the user edits.
static TextFile BatchFile;
static char WorkBuffer[BATCH_BUFFER_SIZE];
static char EditBuffer[BATCH_BUFFER_SIZE];

// The text written after "KOBRI" for machine_type, always in capitals; the
// FM TOWNS switch for a code that names no machine.
const char *switch_text(int16_t machine_type)
{
    for (const MachineSwitchRow &row : MachineSwitches) {
        if (row.machine == machine_type)
            return row.text;
    }
    return " /FMT";
}

// Copies text into a 256-byte buffer, cut at 255 bytes so the buffer always
// ends in a NUL.
static void copy_into(char *buffer, const char *text)
{
    size_t length = strnlen(text, BATCH_BUFFER_SIZE - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Writes text and the line end as one line of the file.
static void write_line(const char *text)
{
    text_write(&BatchFile, text);
    text_write(&BatchFile, "\n");
}

// Writes an edited parameter line as one line. The text is cut at its first
// CR, LF or Ctrl-Z: any of them would end the line (or the whole batch file)
// early, and whatever came after it would run as a command of its own. The
// editor refuses a text holding such a byte before the user types, so this
// cut only guards the file and never drops typed text.
static void write_edited_line(char *text)
{
    text[std::strcspn(text, "\r\n\x1a")] = '\0';
    write_line(text);
}

// A parameter line: the text after the '&', expanded when it holds a '%',
// edited by the user and written. Returns 0 when the user cancelled (ESC, or
// Enter on a field of blanks), else 1.
static int write_parameter_line(const char *line)
{
    copy_into(WorkBuffer, line + 1);
    if (std::strchr(WorkBuffer, '%') != nullptr)
        expand_env_vars(WorkBuffer, EXPANSION_LIMIT);
    copy_into(EditBuffer, WorkBuffer);
    print_at(1, PromptRow, Blanks80);
    if (edit_line(EditBuffer, EDIT_MAXIMUM, EDIT_LEFT, PromptRow, EDIT_BOTTOM) == 0)
        return 0;
    write_edited_line(EditBuffer);
    return 1;
}

// The command lines of the chosen entry in stored order, stopping after a
// cancelled parameter line. Returns 1 when one was cancelled, else 0.
static int write_command_lines(int16_t entry)
{
    for (int16_t k = 0; k < LineCount[entry] && k < MAX_COMMAND_LINES; k++) {
        const char *line = CommandLines[k][entry];
        if (line[0] != '&')
            write_line(line);
        else if (write_parameter_line(line) == 0)
            return 1;
    }
    return 0;
}

// Error 7 on row 23: MENU.BAT cannot be opened or was not written whole.
static void report_batch_failure()
{
    move_cursor(0, 23);
    show_error(ERROR_MENU_BATCH, 0, 0, 0);
}

// Writes MENU.BAT for the outcome in ErrorCode and ExitCode; returns 1 when
// the user cancelled a parameter line, else 0 (also when the file cannot be
// opened).
int write_menu_batch()
{
    if (text_open(&BatchFile, BatchName, FILE_WRITE) != 0) {
        report_batch_failure();
        return 0;
    }

    text_write(&BatchFile, "KOBRI");
    if (SwitchGiven == 1)
        text_write(&BatchFile, switch_text(MachineType));
    text_write(&BatchFile, "\n");

    int cancelled = 0;
    if (ErrorCode == ERROR_NONE) {
        write_line("echo off");
        if (!batch_handed_over())
            write_line("cls");
    }
    // Any ExitCode but 99 names the chosen entry; one outside the table
    // (never made by the menu loop) writes no command lines.
    if (ExitCode != EXIT_QUIT && ExitCode >= 1 && ExitCode <= EntryCount) {
        cancelled = write_command_lines(static_cast<int16_t>(ExitCode - 1));
        write_line(BatchName);
    }

    // A write or close that failed (a full disk) leaves the file incomplete;
    // it must not pass for written. A cancel still leads back to the menu,
    // whose next outcome writes the file again from its start.
    if (text_close(&BatchFile) != 0)
        report_batch_failure();
    return cancelled;
}
