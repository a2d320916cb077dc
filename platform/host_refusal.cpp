// The host's account of a file it refused to read: noted when the file is
// opened or read, written on stderr once the terminal is put back (below
// the program's own message), and read by the check of a menu file, which
// also lists every fault and names the reason of an open that failed.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

static FileRefusal Refusal;
static char ReadPath[PATH_MAX];   // the latest file opened for reading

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

void host_begin_read(const char *path)
{
    Refusal.refused = 0;
    Refusal.line = 0;
    Refusal.open_error = 0;
    Refusal.fault_count = 0;
    Refusal.faults_unlisted = 0;
    Refusal.note[0] = '\0';
    copy_shown(Refusal.path, sizeof Refusal.path, path);
    size_t n = std::strlen(path);
    n = n < sizeof ReadPath - 1 ? n : sizeof ReadPath - 1;
    std::memcpy(ReadPath, path, n);
    ReadPath[n] = '\0';
}

void host_note_refusal(const char *path, long line, const char *reason)
{
    Refusal.refused = 1;
    Refusal.line = line;
    copy_shown(Refusal.path, sizeof Refusal.path, path);
    copy_shown(Refusal.reason, sizeof Refusal.reason, reason);
}

void host_note_open_error(int error)
{
    Refusal.open_error = error;
}

void host_note_fault(long line, const char *reason)
{
    if (Refusal.fault_count >= MAX_FILE_FAULTS) {
        Refusal.faults_unlisted++;
        return;
    }
    FileFault *f = &Refusal.faults[Refusal.fault_count++];
    f->line = line;
    copy_shown(f->reason, sizeof f->reason, reason);
}

void host_forget_faults()
{
    Refusal.fault_count = 0;
    Refusal.faults_unlisted = 0;
}

void host_note_text_form(const char *note)
{
    copy_shown(Refusal.note, sizeof Refusal.note, note);
}

const FileRefusal *host_file_refusal()
{
    return Refusal.refused || Refusal.open_error != 0 ? &Refusal : nullptr;
}

const char *host_read_path()
{
    return ReadPath[0] != '\0' ? ReadPath : nullptr;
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
