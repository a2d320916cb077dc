// The host's account of a file it refused to read: noted when the file is
// opened or read, written on stderr once the terminal is put back (below
// the program's own message), and read by the check of a menu file.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cstdio>
#include <unistd.h>

static FileRefusal Refusal;

void host_forget_refusal()
{
    Refusal.refused = 0;
}

// Copies text into out (size bytes with its NUL, cut to fit), each byte
// that would act on a terminal as '?': the account reaches a terminal.
static void copy_shown(char *out, size_t size, const char *text)
{
    size_t n = 0;
    for (; text[n] != '\0' && n + 1 < size; n++)
        out[n] = text[n];
    out[n] = '\0';
    mark_visibly(out);
}

void host_note_refusal(const char *path, long line, const char *reason)
{
    Refusal.refused = 1;
    Refusal.line = line;
    copy_shown(Refusal.path, sizeof Refusal.path, path);
    copy_shown(Refusal.reason, sizeof Refusal.reason, reason);
}

const FileRefusal *host_file_refusal()
{
    return Refusal.refused ? &Refusal : nullptr;
}

// kobri: PATH: REASON, or kobri: PATH line N: REASON. A stderr that has gone
// away takes nothing more: nothing to do then.
void host_write_refusal()
{
    if (!Refusal.refused)
        return;
    char text[sizeof Refusal.path + sizeof Refusal.reason + 64];
    int n = Refusal.line > 0
                ? std::snprintf(text, sizeof text, "kobri: %s line %ld: %s\n", Refusal.path, Refusal.line,
                                Refusal.reason)
                : std::snprintf(text, sizeof text, "kobri: %s: %s\n", Refusal.path, Refusal.reason);
    if (n > 0)
        write_all(STDERR_FILENO, text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}
