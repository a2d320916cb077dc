// UTF-8 one character at a time: its form for a code point, the length a
// first byte announces, and the code point of a complete character. Shared
// by the code page 932 conversion, the key decoder and the build-time tool
// that writes the conversion's tables.
#pragma once

// The UTF-8 form of code into out (4 bytes at most); returns its length.
static inline int encode_utf8(unsigned code, char *out)
{
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// The byte count of the UTF-8 character that starts with b, 0 when b cannot
// start one (a continuation byte, 0xC0, 0xC1, or 0xF5 and above).
static inline int utf8_length(unsigned char b)
{
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

// The code point of one complete UTF-8 character of length bytes (1 to 4,
// as utf8_length announced), or -1 when the bytes are no character: an
// overlong form, a surrogate, or beyond U+10FFFF (what iconv refuses as
// input). The continuation bytes are not checked here.
static inline long decode_utf8(const unsigned char *c, int length)
{
    unsigned code;
    unsigned least;
    if (length == 1)
        return c[0] < 0x80 ? c[0] : -1;
    if (length == 2) {
        code = ((c[0] & 0x1Fu) << 6) | (c[1] & 0x3Fu);
        least = 0x80;
    } else if (length == 3) {
        code = ((c[0] & 0x0Fu) << 12) | ((c[1] & 0x3Fu) << 6) | (c[2] & 0x3Fu);
        least = 0x800;
    } else {
        code = ((c[0] & 0x07u) << 18) | ((c[1] & 0x3Fu) << 12) | ((c[2] & 0x3Fu) << 6) | (c[3] & 0x3Fu);
        least = 0x10000;
    }
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return -1;
    return code;
}
