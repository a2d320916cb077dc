// Text that is not the program's own (a name typed on the command line, a
// path, a line of a file), shown so that no byte of it acts on a terminal:
// the control bytes, the C1 controls in UTF-8 (U+0080 to U+009F, which a
// terminal may obey as ESC and a letter: U+009B is CSI) and every byte that
// is part of no UTF-8 character (a raw 0x9B is CSI to a terminal in an 8-bit
// mode) are written in a visible form instead.
#include "platform/platform.h"

#include <cstring>

// The length of the well-formed UTF-8 character at text[0..length) that
// starts with a byte of 0x80 or more (no overlong form, no surrogate,
// nothing above U+10FFFF), or 0 when there is none: such a byte is no
// character, and a terminal in an 8-bit mode (xterm under LANG=C) may obey
// one of 0x80 to 0x9F as a C1 control (0x9B as CSI).
static int utf8_character(const unsigned char *text, long length)
{
    unsigned char b = text[0];
    int need = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (need == 0 || length < need)
        return 0;
    unsigned char low = 0x80, high = 0xBF;   // the second byte's range
    if (b == 0xE0)
        low = 0xA0;
    else if (b == 0xED)
        high = 0x9F;
    else if (b == 0xF0)
        low = 0x90;
    else if (b == 0xF4)
        high = 0x8F;
    if (text[1] < low || text[1] > high)
        return 0;
    for (int i = 2; i < need; i++) {
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    }
    return need;
}

// The bytes at text[0..length) that would act on a terminal: 0 when text[0]
// shows as itself (a whole UTF-8 character is passed over by the caller one
// byte at a time: its other bytes are 0x80 to 0xBF after a lead byte), 1 for
// a control byte or DEL (a tab only when keep_tab is false), 2 for a C1
// control in UTF-8, -1 for a byte that is part of no character.
static int foreign_bytes(const char *text, long length, bool keep_tab, int *character)
{
    unsigned char b = static_cast<unsigned char>(text[0]);
    *character = 1;
    if (b == 0xC2 && length >= 2) {
        unsigned char next = static_cast<unsigned char>(text[1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    if (b >= 0x80) {
        *character = utf8_character(reinterpret_cast<const unsigned char *>(text), length);
        return *character == 0 ? -1 : 0;
    }
    if (b == '\t')
        return keep_tab ? 0 : 1;
    return b < 0x20 || b == 0x7F ? 1 : 0;
}

// The visible form of the foreign bytes at text (count 1 or 2; -1 for a
// byte that is part of no character, shown as \xNN but for the marks) in
// shown (at least 9 bytes); returns its length.
static long shown_form(const char *text, int count, int form, char *shown)
{
    static const char Hex[] = "0123456789abcdef";
    long n = 0;
    if (count < 0) {
        if (form == VISIBLE_MARK) {
            shown[n++] = '?';
            return n;
        }
        form = VISIBLE_HEX;
        count = 1;
    }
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
        int character = 1;
        int count = foreign_bytes(text + i, length - i, form == VISIBLE_CARET, &character);
        if (count == 0) {
            i += character;
            continue;
        }
        if (i > start)
            write(context, text + start, i - start);
        char shown[9];
        write(context, shown, shown_form(text + i, count, form, shown));
        i += count < 0 ? 1 : count;
        start = i;
    }
    if (length > start)
        write(context, text + start, length - start);
}

void mark_visibly(char *text)
{
    long length = static_cast<long>(std::strlen(text));
    for (long i = 0; i < length;) {
        int character = 1;
        int count = foreign_bytes(text + i, length - i, false, &character);
        if (count == 0) {
            i += character;
            continue;
        }
        if (count < 0)
            count = 1;
        std::memset(text + i, '?', static_cast<size_t>(count));
        i += count;
    }
}
