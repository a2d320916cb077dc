// The lines the host writes after a run outside the menu cycle: after a
// chosen entry, in the words the program's entry gives, that MENU.BAT now
// holds the entry's commands, which only a command interpreter reading that
// file runs; and after any run that changed MENU.BAT's first line (kobri
// started by hand without its switch, or with a mistyped one), the old and
// the new line, since the next cycle then starts kobri otherwise.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FIRST_LINE_SIZE = 64 };

static char FirstLineBefore[FIRST_LINE_SIZE];   // "" when there was no file
static char FirstLineAfter[FIRST_LINE_SIZE];
static bool FirstLineReplaced = false;          // the file was replaced whole
static bool FirstLineShown = false;             // the line on the change was written

static const char *HintAsked = nullptr;   // the line asked for, nullptr for none
static int LastWriteComplete = 0;

// Asks for the hint after the terminal is put back.
void host_ask_cycle_hint(const char *hint)
{
    HintAsked = hint;
}

// Notes whether the latest file written by the program is complete.
void host_note_file_written(int complete)
{
    LastWriteComplete = complete;
}

// The first line of the regular file at path (never followed through a
// link, never waited on), without its line end and cut at
// FIRST_LINE_SIZE - 1 bytes, into line; "" when there is no such file.
static void read_first_line(const char *path, char *line)
{
    line[0] = '\0';
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    ssize_t n = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        n = read(fd, line, FIRST_LINE_SIZE - 1);
    close(fd);
    if (n < 0)
        n = 0;
    line[n] = '\0';
    line[std::strcspn(line, "\r\n\x1a")] = '\0';
}

void host_note_batch_before(const char *path)
{
    read_first_line(path, FirstLineBefore);
    FirstLineReplaced = false;
}

void host_note_batch_after(const char *path)
{
    read_first_line(path, FirstLineAfter);
    FirstLineReplaced = true;
}

// Writes bytes to stdout, control bytes shown visibly.
static void write_out(void *, const char *bytes, long length)
{
    write_all(STDOUT_FILENO, bytes, length);
}

void host_write_first_line_change(int stdin_terminal, int stdout_terminal)
{
    if (!FirstLineReplaced || FirstLineBefore[0] == '\0' || std::strcmp(FirstLineBefore, FirstLineAfter) == 0 ||
        !stdin_terminal || !stdout_terminal || std::getenv("KOBRI_SHELL") != nullptr)
        return;
    // On a line of its own below the screen, as the hint: the hint then
    // follows on the next line without a blank line of its own.
    write_out(nullptr, "\nkobri: MENU.BAT's first line is now \"", 38);
    FirstLineShown = true;
    write_visibly(write_out, nullptr, FirstLineAfter, static_cast<long>(std::strlen(FirstLineAfter)), VISIBLE_HEX);
    write_out(nullptr, "\" (it was \"", 11);
    write_visibly(write_out, nullptr, FirstLineBefore, static_cast<long>(std::strlen(FirstLineBefore)), VISIBLE_HEX);
    write_out(nullptr, "\")\n", 3);
}

// Writes the hint when it was asked for, the commands reached their file,
// the program ran from an interactive shell (stdin and stdout terminals) and
// not under kobri-shell, which exports KOBRI_SHELL to what it starts.
void host_write_cycle_hint(int stdin_terminal, int stdout_terminal)
{
    if (HintAsked == nullptr || !LastWriteComplete || !stdin_terminal || !stdout_terminal)
        return;
    if (std::getenv("KOBRI_SHELL") != nullptr)
        return;
    // A terminal that has gone away takes nothing more: nothing to do then.
    const char *hint = HintAsked;
    if (FirstLineShown && hint[0] == '\n')
        hint++;
    write_all(STDOUT_FILENO, hint, std::strlen(hint));
}
