// A batch line's text on its way to the host: converted from Shift-JIS into
// the locale's encoding (UTF-8, the bytes as they are in a Shift-JIS locale,
// EUC-JP) only when every character has its exact form there (a '?' in its
// place would be a glob to /bin/sh), and shown with its control bytes
// visible, so that what a batch file holds never acts on the terminal
// through the shell's output.
#include "shell/shell.h"

#include "platform/host_shared.h"
#include "platform/platform.h"

#include <cstring>

// The host's encoding for the lines from now on (HOST_TEXT_...).
static int HostEncoding = HOST_TEXT_UTF8;

void shell_use_host_encoding(int encoding)
{
    HostEncoding = encoding;
}

int shell_host_encoding()
{
    return HostEncoding;
}

// Converts the whole text or nothing: the first byte or pair without a
// character stops it. With at (at_size entries), notes for each byte (and
// the end) where its character begins in out.
static long convert(const char *sjis, char *out, long size, int *at, long at_size, long *bad, int *bad_length,
                    bool *no_form)
{
    *no_form = false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(sjis);
    long length = 0;
    long result = -1;
    *bad = -1;
    *bad_length = 0;
    if (size > 0)
        out[0] = '\0';
    for (;;) {
        long from = static_cast<long>(p - reinterpret_cast<const unsigned char *>(sjis));
        if (at != nullptr && from >= at_size)
            break;   // no room: refused whole
        if (*p == 0) {
            if (at != nullptr)
                at[from] = static_cast<int>(length);
            result = length;
            break;
        }
        char piece[8];
        int taken = 1;
        int n = host_text_character(p, HostEncoding, piece, &taken);
        if (n <= 0) {
            *bad = from;
            *bad_length = taken;
            *no_form = n < 0;
            break;
        }
        if (length + n > size - 1 || (at != nullptr && from + taken >= at_size))
            break;   // no room: refused whole, never cut
        if (at != nullptr)
            for (int i = 0; i < taken; i++)
                at[from + i] = static_cast<int>(length);
        std::memcpy(out + length, piece, static_cast<size_t>(n));
        length += n;
        out[length] = '\0';
        p += taken;
    }
    return result;
}

long shell_convert_exactly(const char *sjis, char *out, long size, long *bad, int *bad_length)
{
    bool no_form = false;
    return convert(sjis, out, size, nullptr, 0, bad, bad_length, &no_form);
}

// The bytes that /bin/sh, which reads a line byte by byte, takes for its
// own wherever they stand: an escape, a command's start, a pipe, a pattern.
static bool sh_reads_as_its_own(unsigned char b)
{
    return b == '\\' || b == '`' || b == '|' || b == '[' || b == ']';
}

long shell_sh_misread_at(const char *sjis)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(sjis);
    for (long i = 0; p[i] != 0; i++) {
        if (is_sjis_lead_byte(p[i]) && p[i + 1] != 0 && is_sjis_trail_byte(p[i + 1])) {
            if (sh_reads_as_its_own(p[i + 1]))
                return i;
            i++;
        }
    }
    return -1;
}

// A line's text is at most SHELL_LINE_SIZE - 1 bytes, so host_at has room for
// each and its end, and host for three bytes each.
long shell_convert_line(ShellFileLine *line, long *bad, int *bad_length)
{
    return convert(line->text, line->host, sizeof line->host, line->host_at, SHELL_LINE_SIZE, bad, bad_length,
                   &line->no_host_form);
}

// Writes the text in runs, each control byte (but the tab) as ^ and the
// byte's letter, and each C1 control in UTF-8 as M-^ and the letter, as
// cat -v shows the byte.
void shell_write_visible(void (*write)(void *context, const char *, long), void *context, const char *text,
                         long length)
{
    if (HostEncoding == HOST_TEXT_UTF8) {
        write_visibly(write, context, text, length, VISIBLE_CARET);
        return;
    }
    // Shift-JIS and EUC-JP have no C1 controls of UTF-8's form (0xC2 and a
    // byte below 0xA0 is a half-width katakana and a lead byte in Shift-JIS),
    // and no byte of a character of theirs is a control byte: only those
    // are shown in caret form.
    long start = 0;
    for (long i = 0; i < length; i++) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if ((b >= 0x20 && b != 0x7F) || b == '\t')
            continue;
        if (i > start)
            write(context, text + start, i - start);
        char shown[2] = {'^', static_cast<char>(b == 0x7F ? '?' : b + 0x40)};
        write(context, shown, 2);
        start = i + 1;
    }
    if (length > start)
        write(context, text + start, length - start);
}
