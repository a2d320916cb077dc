// The faults of a menu file that no reading of it as Shift-JIS or UTF-8
// would show as its author wrote it: a UTF-16 file (its every other byte a
// NUL, so the program would find no line it knows), and a Shift-JIS file
// with bytes that form no character (the console shows each as '?'). Such a
// file is refused, naming the line and the bytes, with a hint at the
// encoding the bytes do read as. The file is read by position (pread), so
// the reading that follows starts where it would have.
#include "platform/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

enum { FORM_PIECE = 4096, UTF16_SAMPLE = 512, CTRL_Z = 0x1A, LF = 0x0A };

// Reads up to size bytes at offset; the count, 0 at the end, -1 on error.
static long read_at(int fd, unsigned char *buffer, long size, long offset)
{
    for (;;) {
        ssize_t n = pread(fd, buffer, static_cast<size_t>(size), offset);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -1;
    }
}

bool text_form_not_utf16(int fd, const char *path)
{
    unsigned char head[UTF16_SAMPLE];
    long n = read_at(fd, head, sizeof head, 0);
    if (n < 2)
        return true;
    const char *reason = nullptr;
    if ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)) {
        reason = "UTF-16; convert it with iconv -f UTF-16 -t UTF-8";
    } else if (n >= 4 && (head[0] == 0 || head[1] == 0)) {
        // Text without a mark: the NULs of its ASCII characters stand all on
        // one side of each pair of bytes.
        long pairs = n / 2, even_nuls = 0, odd_nuls = 0;
        for (long i = 0; i + 1 < n; i += 2) {
            even_nuls += head[i] == 0;
            odd_nuls += head[i + 1] == 0;
        }
        if (odd_nuls * 4 >= pairs * 3 && even_nuls == 0)
            reason = "UTF-16LE; convert it with iconv -f UTF-16LE -t UTF-8";
        else if (even_nuls * 4 >= pairs * 3 && odd_nuls == 0)
            reason = "UTF-16BE; convert it with iconv -f UTF-16BE -t UTF-8";
    }
    if (reason == nullptr)
        return true;
    host_note_refusal(path, 0, reason);
    return false;
}

// What the bytes above 0x7F of a file read as, besides Shift-JIS.
struct OtherForms {
    bool euc_jp;               // every such byte in an EUC-JP character
    bool latin1;               // each such byte alone, 0xA0 or above: accented letters
    int euc_pending;           // bytes still due of the EUC-JP character begun
    bool high_before;          // the byte before was above 0x7F
};

// Follows one byte of the file in the other readings.
static void follow_other_forms(OtherForms *o, unsigned char b)
{
    bool high = b >= 0x80;
    if (high && (o->high_before || b < 0xA0))
        o->latin1 = false;
    o->high_before = high;
    if (o->euc_pending > 0) {
        if (b < 0xA1 || b == 0xFF)
            o->euc_jp = false;
        o->euc_pending--;
    } else if (b == 0x8E) {
        o->euc_pending = 1;            // half-width katakana
    } else if (b == 0x8F) {
        o->euc_pending = 2;            // JIS X 0212
    } else if (b >= 0xA1 && b <= 0xFE) {
        o->euc_pending = 1;
    } else if (high) {
        o->euc_jp = false;
    }
}

// Lists one fault: the bytes at line and column that form no character.
static void list_fault(long line, long column, const unsigned char *bytes, int n, long *first_line,
                       char *first, size_t first_size)
{
    char reason[160];
    if (n == 2)
        std::snprintf(reason, sizeof reason,
                      "bytes 0x%02X 0x%02X at column %ld form no Shift-JIS character (the menu "
                      "shows ?" "?)",
                      bytes[0], bytes[1], column);
    else
        std::snprintf(reason, sizeof reason,
                      "byte 0x%02X at column %ld forms no Shift-JIS character (the menu shows ?)",
                      bytes[0], column);
    host_note_fault(line, reason);
    if (*first_line == 0) {
        *first_line = line;
        std::snprintf(first, first_size, "%s", reason);
    }
}

// Reads the other forms of the file's bytes, up to its Ctrl-Z, when it has
// a fault: the note that says what the text reads as, or nullptr.
static const char *other_form_note(int fd)
{
    unsigned char piece[FORM_PIECE];
    OtherForms other{true, true, 0, false};
    bool any_high = false;
    long offset = 0, n;
    while ((n = read_at(fd, piece, sizeof piece, offset)) > 0) {
        offset += n;
        for (long i = 0; i < n; i++) {
            if (piece[i] == CTRL_Z)
                goto done;
            any_high = any_high || piece[i] >= 0x80;
            follow_other_forms(&other, piece[i]);
        }
    }
done:
    if (any_high && other.euc_jp && other.euc_pending == 0)
        return "the text reads as EUC-JP: convert it with iconv -f EUC-JP -t UTF-8";
    if (any_high && other.latin1)
        return "the text reads as Latin-1 (ISO 8859-1), whose accented letters have no "
               "Shift-JIS form: write them without accents";
    return nullptr;
}

// Every byte of the file is looked at once, so ASCII (most of a menu) takes
// two comparisons, and the column of a fault is worked out from where its
// line began.
bool text_form_sjis_exact(int fd, const char *path)
{
    unsigned char piece[FORM_PIECE];
    long offset = 0, line = 1, line_start = 0;
    long first_line = 0;
    char first[160] = "";
    int lead = -1;                 // a lead byte waiting for its trail
    long lead_at = 0;              // its offset in the file
    bool ended = false;
    while (!ended) {
        if (TerminationRequested)
            return false;
        long n = read_at(fd, piece, sizeof piece, offset);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        long i = 0;
        if (lead >= 0) {
            // A pair cut by the end of the piece before.
            unsigned char pair[2] = {static_cast<unsigned char>(lead), piece[0]};
            lead = -1;
            if (sjis_pair_defined(pair[0], pair[1]))
                i = 1;
            else if (is_sjis_trail_byte(pair[1])) {
                list_fault(line, lead_at - line_start + 1, pair, 2, &first_line, first, sizeof first);
                i = 1;
            } else {
                list_fault(line, lead_at - line_start + 1, pair, 1, &first_line, first, sizeof first);
            }
        }
        while (i < n) {
            unsigned char b = piece[i];
            if (b < 0x80) {
                if (b < 0x1B) {
                    // The two control bytes of note lie below ESC.
                    if (b == LF) {
                        line++;
                        line_start = offset + i + 1;
                    } else if (b == CTRL_Z) {
                        ended = true;
                        break;
                    }
                }
                i++;
                continue;
            }
            if (!is_sjis_lead_byte(b)) {
                // Half-width katakana stand alone; 0x80, 0xA0 and 0xFD to 0xFF
                // are no character.
                if (b < 0xA1 || b > 0xDF)
                    list_fault(line, offset + i - line_start + 1, &b, 1, &first_line, first, sizeof first);
                i++;
                continue;
            }
            if (i + 1 == n) {
                lead = b;
                lead_at = offset + i;
                i++;
                continue;
            }
            unsigned char pair[2] = {b, piece[i + 1]};
            if (sjis_pair_defined(b, pair[1])) {
                i += 2;
            } else if (is_sjis_trail_byte(pair[1])) {
                list_fault(line, offset + i - line_start + 1, pair, 2, &first_line, first, sizeof first);
                i += 2;
            } else {
                // The lead byte stands alone; the byte after it is one of its own.
                list_fault(line, offset + i - line_start + 1, pair, 1, &first_line, first, sizeof first);
                i++;
            }
        }
        offset += n;
    }
    if (lead >= 0) {
        unsigned char alone = static_cast<unsigned char>(lead);
        list_fault(line, lead_at - line_start + 1, &alone, 1, &first_line, first, sizeof first);
    }
    if (first_line == 0)
        return true;
    const char *note = other_form_note(fd);
    char reason[sizeof first + 160];
    if (note != nullptr) {
        host_note_text_form(note);
        std::snprintf(reason, sizeof reason, "%s; %s", first, note);
    } else {
        std::snprintf(reason, sizeof reason, "%s", first);
    }
    host_note_refusal(path, first_line, reason);
    return false;
}
