// Text that is not the program's own (a name typed on the command line, a
// path, a line of a file), shown so that no byte of it acts on a terminal:
// the control bytes and the C1 controls in UTF-8 (U+0080 to U+009F, which a
// terminal may obey as ESC and a letter: U+009B is CSI) are written in a
// visible form instead.
#include "platform/platform.h"

#include <cstring>

// The bytes at text[0..length) that would act on a terminal: 0 when text[0]
// shows as itself, 1 for a control byte or DEL (a tab only when keep_tab is
// false), 2 for a C1 control in UTF-8.
static int foreign_bytes(const char *text, long length, bool keep_tab)
{
    unsigned char b = static_cast<unsigned char>(text[0]);
    if (b == 0xC2 && length >= 2) {
        unsigned char next = static_cast<unsigned char>(text[1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    if (b == '\t')
        return keep_tab ? 0 : 1;
    return b < 0x20 || b == 0x7F ? 1 : 0;
}

// The visible form of the foreign bytes at text (count 1 or 2) in shown
// (at least 9 bytes); returns its length.
static long shown_form(const char *text, int count, int form, char *shown)
{
    static const char Hex[] = "0123456789abcdef";
    long n = 0;
    if (form == VISIBLE_CARET) {
        unsigned char b = static_cast<unsigned char>(text[count - 1]);
        if (count == 2) {
            shown[n++] = 'M';
            shown[n++] = '-';
            b = static_cast<unsigned char>(b - 0x80);
        }
        shown[n++] = '^';
        shown[n++] = static_cast<char>(b == 0x7F ? '?' : b + 0x40);
        return n;
    }
    for (int i = 0; i < count; i++) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (form == VISIBLE_HEX) {
            shown[n++] = '\\';
            shown[n++] = 'x';
            shown[n++] = Hex[b >> 4];
            shown[n++] = Hex[b & 15];
        } else {
            shown[n++] = '?';
        }
    }
    return n;
}

void write_visibly(void (*write)(void *context, const char *bytes, long length), void *context,
                   const char *text, long length, int form)
{
    long start = 0;
    for (long i = 0; i < length;) {
        int count = foreign_bytes(text + i, length - i, form == VISIBLE_CARET);
        if (count == 0) {
            i++;
            continue;
        }
        if (i > start)
            write(context, text + start, i - start);
        char shown[9];
        write(context, shown, shown_form(text + i, count, form, shown));
        i += count;
        start = i;
    }
    if (length > start)
        write(context, text + start, length - start);
}

void mark_visibly(char *text)
{
    long length = static_cast<long>(std::strlen(text));
    for (long i = 0; i < length;) {
        int count = foreign_bytes(text + i, length - i, false);
        if (count == 0) {
            i++;
            continue;
        }
        std::memset(text + i, '?', static_cast<size_t>(count));
        i += count;
    }
}
