// A batch line's text on its way to the host: converted from Shift-JIS to
// UTF-8 only when every byte has a character (a '?' in its place would be a
// glob to /bin/sh), and shown with its control bytes visible, so that what
// a batch file holds never acts on the terminal through the shell's output.
#include "shell/shell.h"

#include "platform/platform.h"

#include <cstring>

// The UTF-8 form of the character at p into piece, its Shift-JIS bytes in
// *taken; returns the UTF-8 length, 0 when the byte or pair is none.
static int one_character(const unsigned char *p, char *piece, int *taken)
{
    bool pair = is_sjis_lead_byte(p[0]) && p[1] != 0 && is_sjis_trail_byte(p[1]);
    *taken = pair ? 2 : 1;
    return pair ? sjis_pair_to_utf8(p[0], p[1], piece) : sjis_single_to_utf8(p[0], piece);
}

// Converts the whole text or nothing: the first byte or pair without a
// character stops it. With at (at_size entries), notes for each byte (and
// the end) where its character begins in out.
static long convert(const char *sjis, char *out, long size, int *at, long at_size, long *bad, int *bad_length)
{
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
        int n = one_character(p, piece, &taken);
        if (n == 0) {
            *bad = from;
            *bad_length = taken;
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
    return convert(sjis, out, size, nullptr, 0, bad, bad_length);
}

// A line's text is at most SHELL_LINE_SIZE - 1 bytes, so host_at has room for
// each and its end, and host for three bytes each.
long shell_convert_line(ShellFileLine *line, long *bad, int *bad_length)
{
    return convert(line->text, line->host, sizeof line->host, line->host_at, SHELL_LINE_SIZE, bad, bad_length);
}

// Writes the text in runs, each control byte (but the tab) as ^ and the
// byte's letter, and each C1 control in UTF-8 as M-^ and the letter, as
// cat -v shows the byte.
void shell_write_visible(void (*write)(void *context, const char *, long), void *context, const char *text,
                         long length)
{
    write_visibly(write, context, text, length, VISIBLE_CARET);
}
