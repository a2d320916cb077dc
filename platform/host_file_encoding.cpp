// The encoding of a text file that the host reads, decided per file as
// Japanese editors decide it: a UTF-8 byte-order mark, or bytes that are all
// valid UTF-8 with at least one character beyond ASCII, make it UTF-8; any
// other file is Shift-JIS and read as it stands. A UTF-8 file is read as its
// Shift-JIS form, and a character that has no such form is refused, never
// dropped or replaced: the file then cannot be read.
#include "platform/host.h"
#include "platform/utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

enum { CTRL_Z = 0x1A, LF = 0x0A };

static const unsigned char ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// The Shift-JIS form of the last UTF-8 file decided, when it fits: its two
// passes then read it from here instead of converting it twice more, and
// read exactly the text that was decided. A larger file is converted as it
// is read.
enum { CONVERTED_SIZE = 65536 };
static unsigned char Converted[CONVERTED_SIZE];
static long ConvertedFill = 0;
static const FileEncoding *ConvertedOwner = nullptr;

// What next_char found.
enum CharOutcome {
    CHAR_END = 0,          // the end of the file, or the Ctrl-Z that ends it was passed
    CHAR_READ_FAILED = -1, // a read failed, or a termination signal came
    CHAR_NO_UTF8 = -2,     // bytes that are no UTF-8 (one byte is taken)
    CHAR_NO_FORM = -3,     // a character without a Shift-JIS form (taken whole)
};

// Back to the start of the file's text, past a byte-order mark.
static void restart(FileEncoding *e)
{
    e->line = 1;
    e->base = 0;
    e->pos = 0;
    e->fill = 0;
    e->at_eof = false;
    e->ended = false;
    e->skip_mark = e->mark;
}

// One read into the room left in raw (again after a signal); false when it
// failed or a termination signal came (a file that never ends, such as a
// huge sparse one, still lets the run end).
static bool read_into_raw(FileEncoding *e, int fd)
{
    for (;;) {
        if (TerminationRequested)
            return false;
        ssize_t n = read(fd, e->raw + e->fill, sizeof e->raw - static_cast<size_t>(e->fill));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            e->at_eof = true;
        e->fill += n;
        return true;
    }
}

// Reads on so that at least 4 bytes are held after pos, or all that is left
// of the file; false when a read failed or a termination signal came (a
// file that never ends, such as a huge sparse one, still lets the run end).
static bool top_up(FileEncoding *e, int fd)
{
    if (e->at_eof || e->fill - e->pos >= 4)
        return true;
    // The bytes held move to the start only when the rest of raw cannot
    // take a read: a small file stays whole in raw, from its first byte.
    if (sizeof e->raw - static_cast<size_t>(e->fill) < 4) {
        long kept = e->fill - e->pos;
        std::memmove(e->raw, e->raw + e->pos, static_cast<size_t>(kept));
        e->base += e->pos;
        e->pos = 0;
        e->fill = kept;
    }
    while (e->fill - e->pos < 4 && !e->at_eof) {
        if (!read_into_raw(e, fd))
            return false;
    }
    return true;
}

// The Shift-JIS form of a character code into out; 0 when it has none. A
// character whose form reads back as another one (the wave dash as the
// full-width tilde, the yen sign as the backslash that the host reads) would
// change a file name or a pattern in a command line, so it counts as a
// character without a form here; on_title_line lets it stand in a title.
static int form_of(long code, char *out)
{
    int n = unicode_to_sjis(code, out);
    if (n > 0 && code >= 0x80 && sjis_form_reads_back_as(out, n) != code)
        return 0;
    return n;
}

// True when the character at byte offset at of the file stands on a title
// line ("TITLE:" or "MAINTITLE:" after blanks), which is only shown, so that
// a character that reads back as another one may stand there. Read again
// by position (such characters are rare); a line longer than the piece read
// back counts as no title, as the loader reads such a line in pieces.
static bool on_title_line(const FileEncoding *e, int fd, long at)
{
    unsigned char piece[300];
    long from = at > static_cast<long>(sizeof piece) ? at - static_cast<long>(sizeof piece) : 0;
    long n = 0;
    while (n < at - from) {
        ssize_t got = pread(fd, piece + n, static_cast<size_t>(at - from - n), from + n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        n += got;
    }
    long start = n;
    while (start > 0 && piece[start - 1] != LF)
        start--;
    if (start == 0 && from > 0)
        return false;
    if (start == 0 && from == 0 && e->mark)
        start = 3 < n ? 3 : n;
    while (start < n && (piece[start] == ' ' || piece[start] == '\t'))
        start++;
    static const char *const Keywords[] = {"TITLE:", "MAINTITLE:"};
    for (const char *keyword : Keywords) {
        long length = static_cast<long>(std::strlen(keyword));
        if (n - start >= length && std::memcmp(piece + start, keyword, static_cast<size_t>(length)) == 0)
            return true;
    }
    return false;
}

// Takes the next character of the UTF-8 text: its Shift-JIS form into out
// (2 bytes at most) and its length, or one of CharOutcome. *code is its code
// point (-1 for bytes that are no UTF-8). A Ctrl-Z is handed out and ends
// the text; the line count goes up after each LF.
static int next_char(FileEncoding *e, int fd, char *out, long *code)
{
    if (e->ended)
        return CHAR_END;
    if (!top_up(e, fd))
        return CHAR_READ_FAILED;
    if (e->skip_mark) {
        e->skip_mark = false;
        if (e->fill - e->pos >= 3 && std::memcmp(e->raw + e->pos, ByteOrderMark, 3) == 0)
            e->pos += 3;
        if (!top_up(e, fd))
            return CHAR_READ_FAILED;
    }
    if (e->pos >= e->fill)
        return CHAR_END;
    const unsigned char *c = e->raw + e->pos;
    int n = utf8_char_size(c, e->fill - e->pos);
    *code = n > 0 ? decode_utf8(c, n) : -1;
    if (*code < 0) {
        e->pos++;
        return CHAR_NO_UTF8;
    }
    e->pos += n;
    int m = form_of(*code, out);
    if (m == 0 && unicode_to_sjis(*code, out) > 0 && on_title_line(e, fd, e->base + e->pos - n))
        m = unicode_to_sjis(*code, out);
    if (m == 0)
        return CHAR_NO_FORM;
    if (*code == LF)
        e->line++;
    else if (*code == CTRL_Z)
        e->ended = true;
    return m;
}

// The reasons of the two faults of a UTF-8 file.
static void no_form_reason(long code, char *reason, size_t size)
{
    if (sjis_round_trip_reason(code, reason, static_cast<long>(size)) > 0)
        return;
    std::snprintf(reason, size, "U+%04lX has no Shift-JIS form", static_cast<unsigned long>(code));
}

static void no_utf8_reason(unsigned char byte, char *reason, size_t size)
{
    std::snprintf(reason, size, "byte 0x%02X is no UTF-8, in a file marked as UTF-8", byte);
}

// Passes over the ASCII bytes held at pos (limit of them at most), the Ctrl-Z
// that ends the text and a NUL (which next_char gives to be refused) excepted, counting the lines; copies them to out when
// out is not nullptr, and returns how many. An ASCII byte is its own
// Shift-JIS form, so a run of them needs none of next_char's work.
static long pass_ascii(FileEncoding *e, unsigned char *out, long limit)
{
    if (e->ended || e->skip_mark)
        return 0;
    const unsigned char *c = e->raw + e->pos;
    long held = e->fill - e->pos;
    long n = held < limit ? held : limit;
    long k = 0;
    long lines = 0;
    for (; k < n; k++) {
        unsigned char b = c[k];
        if (b >= 0x80 || b == CTRL_Z || b == 0)
            break;
        lines += b == LF;
    }
    if (out != nullptr)
        std::memcpy(out, c, static_cast<size_t>(k));
    e->pos += k;
    e->line += lines;
    return k;
}

// The character of two or three bytes at pos, when raw holds it whole and
// it has a Shift-JIS form: its form appended to Converted (when it fits)
// and true. Anything else is left to next_char. The characters of a
// Japanese text are nearly all of this kind, and take no more than this.
static bool take_held_pair(FileEncoding *e, long *kept)
{
    const unsigned char *c = e->raw + e->pos;
    if (e->skip_mark || e->ended || e->fill - e->pos < 3 || c[0] < 0xC2 || c[0] > 0xEF)
        return false;
    int n = c[0] >= 0xE0 ? 3 : 2;
    if ((c[1] & 0xC0) != 0x80 || (n == 3 && (c[2] & 0xC0) != 0x80))
        return false;
    char form[2];
    long code = decode_utf8(c, n);
    int m = code >= 0 ? form_of(code, form) : 0;
    if (m == 0 || *kept + m > CONVERTED_SIZE)
        return false;
    Converted[(*kept)++] = static_cast<unsigned char>(form[0]);
    if (m == 2)
        Converted[(*kept)++] = static_cast<unsigned char>(form[1]);
    e->pos += n;
    return true;
}

// Notes that the character code of the line has no Shift-JIS form.
static void note_no_form(const char *path, long line, long code)
{
    char reason[96];
    no_form_reason(code, reason, sizeof reason);
    host_note_refusal(path, line, reason);
}

// Notes bytes that are no UTF-8 in a file that is UTF-8.
static void note_no_utf8(const FileEncoding *e, const char *path, unsigned char byte)
{
    char reason[96];
    no_utf8_reason(byte, reason, sizeof reason);
    host_note_refusal(path, e->line, reason);
}

// Notes a NUL byte at byte offset at of the file, on the line that the LFs
// before it give (read again only on this rare path).
static void note_nul(int fd, long at, const char *path)
{
    unsigned char piece[512];
    long line = 1;
    for (long done = 0; done < at;) {
        long want = at - done < static_cast<long>(sizeof piece) ? at - done : static_cast<long>(sizeof piece);
        ssize_t n = pread(fd, piece, static_cast<size_t>(want), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; i++)
            line += piece[i] == LF;
        done += n;
    }
    host_note_refusal(path, line, "a NUL byte");
}

// The offset of the first NUL byte among n bytes of buffer that come before
// a Ctrl-Z ending the text, or -1; *ended tells whether such a Ctrl-Z is there.
static long nul_in_text(const unsigned char *buffer, long n, bool *ended)
{
    const void *stop = std::memchr(buffer, CTRL_Z, static_cast<size_t>(n));
    long text = stop != nullptr ? static_cast<const unsigned char *>(stop) - buffer : n;
    *ended = stop != nullptr;
    const void *nul = std::memchr(buffer, 0, static_cast<size_t>(text));
    return nul != nullptr ? static_cast<const unsigned char *>(nul) - buffer : -1;
}

// A Shift-JIS read of n bytes into buffer: false (noted) when its text,
// up to a Ctrl-Z that ends the file, holds a NUL byte, which would cut a
// command line short of what the file says.
static bool sjis_piece_has_no_nul(FileEncoding *e, int fd, const char *path, const unsigned char *buffer, long n)
{
    if (e->ended)
        return true;
    long nul = nul_in_text(buffer, n, &e->ended);
    if (nul < 0)
        return true;
    off_t end = lseek(fd, 0, SEEK_CUR);
    note_nul(fd, static_cast<long>(end) - n + nul, path);
    return false;
}

// Lists each fault for the check of a menu file, which names them all.
static void list_no_form(long line, long code)
{
    char reason[96];
    no_form_reason(code, reason, sizeof reason);
    host_note_fault(line, reason);
}

static void list_no_utf8(long line, unsigned char byte)
{
    char reason[96];
    no_utf8_reason(byte, reason, sizeof reason);
    host_note_fault(line, reason);
}

// A Shift-JIS file whose bytes raw holds from its first one: read on to its
// end while raw has room, and when it ends there, the two passes read it
// from raw, with no system call, and read the bytes that were decided.
// False when a read failed, or (noted) when the text held, up to a Ctrl-Z
// that ends the file, has a NUL byte, which would cut a command line short.
static bool hold_whole_file(FileEncoding *e, int fd, const char *path)
{
    while (!e->at_eof && e->fill < static_cast<long>(sizeof e->raw)) {
        if (!read_into_raw(e, fd))
            return false;
    }
    if (e->at_eof) {
        e->whole = true;
        e->whole_length = e->fill;
        bool ended = false;
        long nul = nul_in_text(e->raw, e->fill, &ended);
        if (nul >= 0) {
            note_nul(fd, nul, path);
            return false;
        }
    }
    return true;
}

bool encoding_decide(FileEncoding *e, int fd, const char *path)
{
    e->utf8 = false;
    e->mark = false;
    e->converted = false;
    e->whole = false;
    e->base = 0;
    if (ConvertedOwner == e)
        ConvertedOwner = nullptr;
    long kept = 0;   // bytes of the form in Converted; -1: it did not fit
    restart(e);
    if (lseek(fd, 0, SEEK_SET) != 0 || !top_up(e, fd))
        return false;
    e->mark = e->fill >= 3 && std::memcmp(e->raw, ByteOrderMark, 3) == 0;
    e->skip_mark = e->mark;
    bool beyond_ascii = false;
    long bad_line = 0;
    long nul_line = 0;   // the first NUL byte's line
    long bad_code = 0;
    long code = 0;
    char form[2];
    int got;
    for (;;) {
        long before = e->pos;
        long ascii = e->pos < e->fill && e->raw[e->pos] < 0x80 ? pass_ascii(e, nullptr, e->fill) : 0;
        if (ascii > 0 && kept >= 0) {
            if (kept + ascii <= CONVERTED_SIZE) {
                std::memcpy(Converted + kept, e->raw + before, static_cast<size_t>(ascii));
                kept += ascii;
            } else {
                kept = -1;
            }
        }
        if (kept >= 0 && take_held_pair(e, &kept)) {
            beyond_ascii = true;
            continue;
        }
        long line = e->line;
        got = next_char(e, fd, form, &code);
        if (got == CHAR_END || got == CHAR_NO_UTF8)
            break;
        if (got == CHAR_READ_FAILED)
            return false;
        beyond_ascii = beyond_ascii || code >= 0x80;
        if (got == CHAR_NO_FORM)
            list_no_form(line, code);
        if (got > 0 && kept >= 0) {
            if (kept + got <= CONVERTED_SIZE) {
                Converted[kept++] = static_cast<unsigned char>(form[0]);
                if (got == 2)
                    Converted[kept++] = static_cast<unsigned char>(form[1]);
            } else {
                kept = -1;
            }
        }
        if (got > 0 && code == 0 && nul_line == 0)
            nul_line = line;
        if (got == CHAR_NO_FORM && bad_line == 0) {
            bad_line = line;
            bad_code = code;
        }
    }
    if (got == CHAR_NO_UTF8) {
        // Marked as UTF-8, the file must be UTF-8; unmarked, it is Shift-JIS.
        // A character without a form found before the bytes that are no
        // UTF-8 is the first fault, and the one noted.
        if (e->mark)
            list_no_utf8(e->line, e->raw[e->pos - 1]);
        if (e->mark && bad_line > 0) {
            note_no_form(path, bad_line, bad_code);
            return false;
        }
        if (e->mark) {
            note_no_utf8(e, path, e->raw[e->pos - 1]);
            return false;
        }
        host_forget_faults();
        beyond_ascii = false;
        bad_line = 0;
        nul_line = 0;
    }
    e->utf8 = e->mark || beyond_ascii;
    // A NUL byte would cut a command line short of what the file says.
    if (e->utf8 && nul_line > 0 && (bad_line == 0 || nul_line <= bad_line)) {
        host_note_refusal(path, nul_line, "a NUL byte");
        return false;
    }
    if (e->utf8 && bad_line > 0) {
        note_no_form(path, bad_line, bad_code);
        return false;
    }
    if (e->utf8 && kept >= 0) {
        e->converted = true;
        ConvertedOwner = e;
        ConvertedFill = kept;
    }
    if (!e->utf8 && e->base == 0 && !hold_whole_file(e, fd, path))
        return false;
    return encoding_rewind(e, fd);
}

bool encoding_rewind(FileEncoding *e, int fd)
{
    restart(e);
    e->converted_pos = 0;
    if (e->whole || (e->converted && ConvertedOwner == e))
        return true;   // read from memory: the file's place does not matter
    return lseek(fd, 0, SEEK_SET) == 0;
}

long encoding_read(FileEncoding *e, int fd, const char *path, unsigned char *buffer, long size)
{
    if (TerminationRequested)
        return -1;
    if (e->whole) {
        long n = e->whole_length - e->converted_pos;
        if (n > size)
            n = size;
        std::memcpy(buffer, e->raw + e->converted_pos, static_cast<size_t>(n));
        e->converted_pos += n;
        return n;
    }
    if (!e->utf8) {
        for (;;) {
            ssize_t n = read(fd, buffer, static_cast<size_t>(size));
            if (n >= 0)
                return sjis_piece_has_no_nul(e, fd, path, buffer, n) ? n : -1;
            if (errno != EINTR)
                return -1;
        }
    }
    if (e->converted && ConvertedOwner == e) {
        long n = ConvertedFill - e->converted_pos;
        if (n > size)
            n = size;
        std::memcpy(buffer, Converted + e->converted_pos, static_cast<size_t>(n));
        e->converted_pos += n;
        return n;
    }
    long count = 0;
    while (count + 2 <= size) {
        count += pass_ascii(e, buffer + count, size - count);
        if (count + 2 > size)
            break;
        char form[2];
        long code = 0;
        long line = e->line;
        int got = next_char(e, fd, form, &code);
        if (got == CHAR_END)
            break;
        if (got == CHAR_READ_FAILED)
            return -1;
        // The file changed since its encoding was decided: it cannot be read
        // exactly any more.
        if (got == CHAR_NO_UTF8) {
            note_no_utf8(e, path, e->raw[e->pos - 1]);
            return -1;
        }
        if (got == CHAR_NO_FORM) {
            note_no_form(path, line, code);
            return -1;
        }
        if (code == 0) {
            host_note_refusal(path, line, "a NUL byte");
            return -1;
        }
        std::memcpy(buffer + count, form, static_cast<size_t>(got));
        count += got;
    }
    return count;
}
