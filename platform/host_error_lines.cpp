// The machine's error messages in English: the messages are the machine's
// own, in half-width katakana, and they speak of the machine (ANSI.SYS). A
// run that showed a message ends, once the terminal is put back (and with
// it the screen that showed the message), with each message again: the
// machine's line as it was shown, in the terminal's encoding, then its
// English line (its figures and the host's reason included) and, for a
// fault of the menu file, the way to the lines that caused it. This table
// is the one place of those English texts.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cerrno>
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
    {"the menu batch file MENU.BAT cannot be opened", 0},   // or "was not written whole"
    {"no memory for a work area", 0},
    {"the edited text is longer than its maximum", 0},
    {"", 0},   // the terminal: written by host_no_sequences_line
    {"the main title is too long (characters with the line end)", 1},
};

enum { SHOWN_SIZE = 160 };

// A message shown: its figures, the machine's bytes of its line up to the
// line end (as the console took them), and for MENU.BAT the host's reason.
struct NotedMessage {
    int code, value, maximum, entry;
    int reason;          // errno of the failed MENU.BAT step, or 0
    int written;         // MENU.BAT was opened and not written whole
    int shown_length;
    char shown[SHOWN_SIZE];
    char detail[200];    // error 09: the value refused and why, or ""
};

static NotedMessage Noted[MAX_NOTED];
static int NotedCount = 0;
static int LinesAsked = 0;
static int Capturing = 0;          // the line of the latest note is being shown
static int BatchReason = 0;        // the latest MENU.BAT failure: its errno
static int BatchWritten = 0;       // ... and whether the file was open by then
static char ValueReason[200];      // why the latest value was refused, or ""

void note_error_shown(int code, int value, int maximum, int entry)
{
    Capturing = 0;
    if (code < FIRST_CODE || code > LAST_CODE || NotedCount >= MAX_NOTED)
        return;
    NotedMessage *m = &Noted[NotedCount++];
    *m = NotedMessage{code, value, maximum, entry, 0, 0, 0, {}, {}};
    if (code == 7) {
        m->reason = BatchReason;
        m->written = BatchWritten;
    }
    if (code == 9 && ValueReason[0] != '\0') {
        std::snprintf(m->detail, sizeof m->detail, "%s", ValueReason);
        ValueReason[0] = '\0';
    }
    Capturing = 1;
}

void host_note_value_reason(const char *name, long code)
{
    char reason[96];
    sjis_round_trip_reason(code, reason, sizeof reason);
    // The name as it stands when it is plain, else not named.
    bool plain = std::strlen(name) <= 64;
    for (const char *p = name; plain && *p != '\0'; p++)
        plain = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_';
    std::snprintf(ValueReason, sizeof ValueReason, "%s%s%s", plain ? "%" : "", plain ? name : "",
                  plain ? "%: " : "");
    std::strncat(ValueReason, reason, sizeof ValueReason - std::strlen(ValueReason) - 1);
}

void host_note_batch_failure(int error, int written)
{
    BatchReason = error;
    BatchWritten = written;
}

// The console's bytes after a note, up to the line's CR or LF: the machine's
// line as it is shown. A line longer than the room is cut.
void host_note_console_bytes(const unsigned char *bytes, long n)
{
    if (!Capturing || NotedCount == 0)
        return;
    NotedMessage *m = &Noted[NotedCount - 1];
    for (long i = 0; i < n; i++) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            Capturing = 0;
            return;
        }
        if (m->shown_length < SHOWN_SIZE - 1)
            m->shown[m->shown_length++] = static_cast<char>(bytes[i]);
    }
}

// The machine's Shift-JIS line in the terminal's encoding, into out (size
// bytes, NUL-ended): a byte pair code page 932 lacks, a control byte and a
// lone lead byte are shown as '?' each, so nothing is obeyed; its length.
static int line_in_encoding(const char *text, int length, int encoding, char *out, int size)
{
    int used = 0;
    for (int i = 0; i < length && used + 8 < size;) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char piece[8];
        int n = 0;
        int taken = 1;
        if (b < 0x20 || b == 0x7F) {
            piece[n++] = '?';
        } else if (b < 0x80) {
            piece[n++] = static_cast<char>(b);
        } else if (is_sjis_lead_byte(b) && i + 1 < length) {
            unsigned char trail = static_cast<unsigned char>(text[i + 1]);
            taken = 2;
            if (!sjis_pair_defined(b, trail)) {
                piece[n++] = '?';
                piece[n++] = '?';
            } else if (encoding == CONSOLE_SJIS) {
                piece[n++] = static_cast<char>(b);
                piece[n++] = static_cast<char>(trail);
            } else if (encoding == CONSOLE_EUCJP) {
                n = sjis_pair_to_eucjp(b, trail, piece);
                if (n == 0) {
                    piece[n++] = '?';
                    piece[n++] = '?';
                }
            } else {
                n = sjis_pair_to_utf8(b, trail, piece);
            }
        } else if (b >= 0xA1 && b <= 0xDF && encoding != CONSOLE_UTF8) {
            if (encoding == CONSOLE_EUCJP)
                piece[n++] = static_cast<char>(0x8E);
            piece[n++] = static_cast<char>(b);
        } else {
            n = sjis_single_to_utf8(b, piece);
            if (n == 0)
                piece[n++] = '?';
        }
        std::memcpy(out + used, piece, n);
        used += n;
        i += taken;
    }
    out[used] = '\0';
    return used;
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
    if (m->code == 7 && m->written)
        used = std::snprintf(out, size, "kobri: error 07: the menu batch file MENU.BAT was not written whole");
    if (m->code == 7 && m->reason == BATCH_NOT_REGULAR)
        used += std::snprintf(out + used, size - used, ": a link, FIFO or device stands at the name");
    else if (m->code == 7 && m->reason != 0)
        used += std::snprintf(out + used, size - used, ": %s", std::strerror(m->reason));
    if (m->code == 1) {   // the menu file: why it could not be opened
        const FileRefusal *r = host_file_refusal();
        if (r != nullptr && !r->refused && r->open_error != 0)
            used += std::snprintf(out + used, size - used, ": %s", std::strerror(r->open_error));
    }
    if (m->code == 9 && m->detail[0] != '\0')
        used += std::snprintf(out + used, size - used, ": %s", m->detail);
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
        // The machine's line as it was shown, then the English one. Error
        // 10's line is the terminal's own: its TERM takes no sequences, and
        // the machine's line was shown on it as it stands.
        if (Noted[i].shown_length > 0 && Noted[i].code != 10) {
            int n = line_in_encoding(Noted[i].shown, Noted[i].shown_length, console_encoding(), line,
                                     static_cast<int>(sizeof line) - 1);
            line[n++] = '\n';
            write_all(STDERR_FILENO, line, n);
        }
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
