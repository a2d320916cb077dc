// The machine's error messages in English: the messages are the machine's
// own, in half-width katakana, and they speak of the machine (ANSI.SYS). A
// run that stopped on an error ends, once the terminal is put back, with one
// English line per message shown (its figures included) and, for a fault of
// the menu file, the way to the lines that caused it. This table is the one
// place of those English texts.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

enum { MAX_NOTED = 16, FIRST_CODE = 1, LAST_CODE = 11 };

// What each message says, and whether it is a fault of the menu file, which
// kobri --check names by its lines.
struct EnglishMessage {
    const char *text;
    int of_menu_file;
};

static const EnglishMessage English[LAST_CODE + 1] = {
    {"", 0},
    {"the menu file %s cannot be read", 1},
    {"the menu has no title: %s holds no TITLE: line", 1},
    {"too many menu titles", 1},
    {"a menu title is too long (columns with the line end)", 1},
    {"an entry has too many command lines", 1},
    {"a command line is too long (columns with the line end)", 1},
    {"the menu batch file MENU.BAT cannot be opened", 0},
    {"no memory for a work area", 0},
    {"the edited text is longer than its maximum", 0},
    {"", 0},   // the terminal: written by host_no_sequences_line
    {"the main title is too long (characters with the line end)", 1},
};

struct NotedMessage {
    int code, value, maximum, entry;
};

static NotedMessage Noted[MAX_NOTED];
static int NotedCount = 0;
static int LinesAsked = 0;

void note_error_shown(int code, int value, int maximum, int entry)
{
    if (code < FIRST_CODE || code > LAST_CODE || NotedCount >= MAX_NOTED)
        return;
    Noted[NotedCount++] = NotedMessage{code, value, maximum, entry};
}

void host_ask_error_lines()
{
    LinesAsked = 1;
}

// The menu file's name for the lines: the one the host found, when it is
// plain enough to stand in a command line as it is, else KOBRI.DAT.
static const char *menu_file_name()
{
    const char *found = host_read_path();
    if (found == nullptr || found[0] == '\0' || std::strlen(found) > 64)
        return "KOBRI.DAT";
    for (const char *p = found; *p != '\0'; p++) {
        char c = *p;
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        if (!plain || found[0] == '-')
            return "KOBRI.DAT";
    }
    return found;
}

// kobri: error NN: TEXT[: VALUE, max MAXIMUM][, entry ENTRY]
static int format_line(const NotedMessage *m, const char *name, char *out, size_t size)
{
    // Error 10 names the terminal's TERM, which is what it means on the host.
    if (m->code == 10) {
        host_forget_no_sequences();
        return host_no_sequences_line(std::getenv("TERM"), out, static_cast<int>(size));
    }
    char text[256];
    std::snprintf(text, sizeof text, English[m->code].text, name);
    int used = std::snprintf(out, size, "kobri: error %02d: %s", m->code, text);
    if (m->code == 1) {   // the menu file: why it could not be opened
        const FileRefusal *r = host_file_refusal();
        if (r != nullptr && !r->refused && r->open_error != 0)
            used += std::snprintf(out + used, size - used, ": %s", std::strerror(r->open_error));
    }
    if (m->value != 0)
        used += std::snprintf(out + used, size - used, ": %d, max %d", m->value, m->maximum);
    if (m->entry != 0)
        used += std::snprintf(out + used, size - used, ", entry %d", m->entry);
    used += std::snprintf(out + used, size - used, "\n");
    return used < static_cast<int>(size) ? used : static_cast<int>(size) - 1;
}

int host_write_error_lines(int stdout_terminal)
{
    if (!LinesAsked || NotedCount == 0 || !stdout_terminal || !isatty(STDERR_FILENO))
        return 0;
    const char *name = menu_file_name();
    int of_menu_file = 0;
    char line[512];
    // A stderr that has gone away takes nothing more: nothing to do then.
    for (int i = 0; i < NotedCount; i++) {
        write_all(STDERR_FILENO, line, format_line(&Noted[i], name, line, sizeof line));
        of_menu_file = of_menu_file || English[Noted[i].code].of_menu_file;
    }
    return of_menu_file;
}

void host_write_check_pointer()
{
    char line[128];
    int n = std::snprintf(line, sizeof line, "kobri: run 'kobri --check %s' for the lines\n",
                          menu_file_name());
    write_all(STDERR_FILENO, line, n);
}
