// Code page 932 (Shift-JIS) to and from UTF-8, for the host console, the
// environment lookup and kobri-shell. ASCII and half-width katakana are
// converted here directly; double-byte characters and the other characters
// through the tables that make_cp932_table wrote at build time from the
// build host's iconv, so that nothing is opened or loaded at run time.
#include "platform/host.h"
#include "platform/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cp932_table.inc"

// Each byte's row as a lead byte and cell as a trail byte in the pair tables,
// -1 where it is no such byte: two loads per pair instead of four
// comparisons and two more for the place.
struct PairPlaces {
    int16_t row[256];
    int16_t cell[256];
};

static constexpr PairPlaces make_pair_places()
{
    PairPlaces p{};
    for (int b = 0; b < 256; b++) {
        p.row[b] = static_cast<int16_t>(b >= 0x81 && b <= 0x9F ? b - 0x81 : b >= 0xE0 && b <= 0xFC ? b - 0xE0 + 31 : -1);
        p.cell[b] = static_cast<int16_t>(b >= 0x40 && b <= 0x7E ? b - 0x40 : b >= 0x80 && b <= 0xFC ? b - 0x80 + 63 : -1);
    }
    return p;
}

static constexpr PairPlaces Places = make_pair_places();

// The index of the pair (lead, trail) in the pair tables, -1 when the bytes
// are no lead and trail. Inline: every pair shown or checked asks it.
[[gnu::always_inline]] static inline int pair_index(unsigned char lead, unsigned char trail)
{
    int row = Places.row[lead];
    int cell = Places.cell[trail];
    if ((row | cell) < 0)
        return -1;
    return row * CP932_TRAIL_COUNT + cell;
}


// 1 when code page 932 defines the pair (lead, trail).
int sjis_pair_defined(unsigned char lead, unsigned char trail)
{
    int at = pair_index(lead, trail);
    return at >= 0 && Cp932PairCodes[at] != 0;
}

// Appends the UTF-8 form of the pair (lead, trail) to out; 0 when undefined.
int sjis_pair_to_utf8(unsigned char lead, unsigned char trail, char *out)
{
    int at = pair_index(lead, trail);
    if (at < 0 || Cp932PairCodes[at] == 0)
        return 0;
    return encode_utf8(Cp932PairCodes[at], out);
}

// The columns a UTF-8 terminal gives the pair's character (the C.UTF-8
// widths of the build host; below 1 for one it cannot show), 0 when the pair
// is undefined.
int sjis_pair_columns(unsigned char lead, unsigned char trail)
{
    int at = pair_index(lead, trail);
    if (at < 0 || Cp932PairCodes[at] == 0)
        return 0;
    return Cp932PairColumns[at];
}

// The UTF-8 form of the pair into out (4 bytes at most) when a UTF-8
// terminal can show it: defined, no private-use character (no host font has
// them), at least one column wide; returns its length, else 0. *narrow = 1
// for a character that terminals may show one column wide. One look-up for
// all three: the console asks it of every double-byte character it shows.
int sjis_pair_for_utf8_terminal(unsigned char lead, unsigned char trail, char *out, int *narrow)
{
    int at = pair_index(lead, trail);
    unsigned code = at >= 0 ? Cp932PairCodes[at] : 0;
    if (code == 0 || (code >= 0xE000 && code <= 0xF8FF) || Cp932PairColumns[at] < 1)
        return 0;
    *narrow = Cp932PairColumns[at] == 1;
    return encode_utf8(code, out);
}

// Appends the UTF-8 form of the single byte b (ASCII or half-width katakana).
int sjis_single_to_utf8(unsigned char b, char *out)
{
    if (b < 0x80) {
        out[0] = static_cast<char>(b);
        return 1;
    }
    if (b >= 0xA1 && b <= 0xDF) {
        // Half-width katakana 0xA1..0xDF are U+FF61..U+FF9F.
        unsigned code = 0xFF61 + (b - 0xA1);
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    return 0;
}

// Converts a NUL-ended Shift-JIS text to UTF-8; bytes without a form are '?'.
long sjis_to_utf8(const char *text, char *out, long size)
{
    if (size <= 0)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    long length = 0;
    while (*p != 0) {
        char piece[8];
        int n = 0;
        int taken = 1;
        if (is_sjis_lead_byte(p[0]) && p[1] != 0 && is_sjis_trail_byte(p[1])) {
            taken = 2;
            n = sjis_pair_to_utf8(p[0], p[1], piece);
            if (n == 0) {
                // An undefined pair keeps its two columns: one '?' per byte.
                piece[0] = piece[1] = '?';
                n = 2;
            }
        } else {
            n = sjis_single_to_utf8(p[0], piece);
            if (n == 0) {
                piece[0] = '?';
                n = 1;
            }
        }
        if (length + n > size - 1)
            break;   // cut before a character that would not fit
        std::memcpy(out + length, piece, n);
        length += n;
        p += taken;
    }
    out[length] = '\0';
    return length;
}

// The Shift-JIS form of the character code into out (2 bytes at most);
// returns its length, 0 when code page 932 has no form for it.
int unicode_to_sjis(long code, char *out)
{
    if (code >= 0 && code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code >= 0xFF61 && code <= 0xFF9F) {
        out[0] = static_cast<char>(0xA1 + (code - 0xFF61));
        return 1;
    }
    if (code < 0 || code > 0xFFFF)
        return 0;
    // Binary search of the characters of its row that have a form.
    long low = Cp932ReverseRows[code >> 8];
    long end = Cp932ReverseRows[(code >> 8) + 1];
    long high = end;
    while (low < high) {
        long middle = (low + high) / 2;
        if (Cp932ReverseCodes[middle] < code)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == end || Cp932ReverseCodes[low] != code)
        return 0;
    unsigned bytes = Cp932ReverseBytes[low];
    if (bytes < 0x100) {
        out[0] = static_cast<char>(bytes);
        return 1;
    }
    out[0] = static_cast<char>(bytes >> 8);
    out[1] = static_cast<char>(bytes & 0xFF);
    return 2;
}

long sjis_reads_back_as(long code)
{
    char form[2];
    return sjis_form_reads_back_as(form, unicode_to_sjis(code, form));
}

long sjis_form_reads_back_as(const char *form, int n)
{
    if (n == 0)
        return -1;
    unsigned char b = static_cast<unsigned char>(form[0]);
    if (n == 1) {
        if (b < 0x80)
            return b;
        if (b >= 0xA1 && b <= 0xDF)
            return 0xFF61 + (b - 0xA1);
        return -1;
    }
    int at = pair_index(b, static_cast<unsigned char>(form[1]));
    return at >= 0 && Cp932PairCodes[at] != 0 ? static_cast<long>(Cp932PairCodes[at]) : -1;
}

int sjis_round_trip_reason(long code, char *out, long size)
{
    long other = sjis_reads_back_as(code);
    if (other < 0 || other == code || size <= 0)
        return 0;
    char mine[5] = {}, theirs[5] = {};
    encode_utf8(static_cast<unsigned>(code), mine);
    // A control byte would be obeyed by the terminal; none reads back so.
    if (other < 0x20 || other == 0x7F)
        theirs[0] = '?';
    else
        encode_utf8(static_cast<unsigned>(other), theirs);
    int n = std::snprintf(out, static_cast<size_t>(size), "%s U+%04lX reads back as %s U+%04lX: write %s", mine,
                          static_cast<unsigned long>(code), theirs, static_cast<unsigned long>(other), theirs);
    return n < size ? n : static_cast<int>(size) - 1;
}

// The Shift-JIS form of one complete UTF-8 character into out (2 bytes at
// most); returns its length, 0 when code page 932 has no form for it.
int utf8_char_to_sjis(const unsigned char *c, int length, char *out)
{
    if (length == 1) {
        out[0] = static_cast<char>(c[0]);
        return 1;
    }
    return unicode_to_sjis(decode_utf8(c, length), out);
}

// Length of the UTF-8 character at text (length bytes left), 0 when the bytes
// there are no valid character, -1 when they begin one that the end of the
// text cuts short.
int utf8_char_size(const unsigned char *text, long length)
{
    int n = utf8_length(text[0]);
    if (n == 0)
        return 0;
    for (int i = 1; i < n; i++) {
        if (i >= length)
            return -1;
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

// The conversion of utf8_to_sjis and utf8_to_sjis_exact. Lossy: characters
// without a form and bytes that are no UTF-8 are dropped. Exact: the first
// of them stops it, with its place in *stop (-1 when there is none).
static long convert_utf8(const char *text, long length, char *out, long size, bool exact, Utf8Stop *stop)
{
    if (stop != nullptr)
        *stop = Utf8Stop{-1, -1, false};
    if (size <= 0)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    long at = 0;
    long written = 0;
    while (at < length) {
        // A run of ASCII is its own form: copied at once.
        long run = 0;
        long room = size - 1 - written;
        for (;;) {   // eight bytes at a time while none has its top bit
            uint64_t word;
            if (at + run + 8 > length || run + 8 > room)
                break;
            std::memcpy(&word, p + at + run, 8);
            if ((word & 0x8080808080808080ull) != 0)
                break;
            run += 8;
        }
        while (at + run < length && run < room && p[at + run] < 0x80)
            run++;
        if (run > 0) {
            std::memcpy(out + written, p + at, static_cast<size_t>(run));
            written += run;
            at += run;
            continue;
        }
        int n = utf8_char_size(p + at, length - at);
        char piece[2];
        int m = n > 0 ? utf8_char_to_sjis(p + at, n, piece) : 0;
        if (m == 0 && exact) {
            long code = n > 0 ? decode_utf8(p + at, n) : -1;
            *stop = Utf8Stop{at, code, n < 0};
            break;
        }
        if (m == 0) {
            at += n > 0 ? n : 1;
            continue;
        }
        if (written + m > size - 1)
            break;   // cut before a character that would not fit
        std::memcpy(out + written, piece, m);
        written += m;
        at += n;
    }
    out[written] = '\0';
    return written;
}

// Converts UTF-8 to Shift-JIS; characters without a form are dropped, and so
// is every byte that does not belong to a valid UTF-8 character.
long utf8_to_sjis(const char *text, long length, char *out, long size)
{
    return convert_utf8(text, length, out, size, false, nullptr);
}

// Converts UTF-8 to Shift-JIS up to the first character without a form or
// bytes that are no UTF-8 (a character cut short by the end counts as such).
long utf8_to_sjis_exact(const char *text, long length, char *out, long size, Utf8Stop *stop)
{
    return convert_utf8(text, length, out, size, true, stop);
}

// The EUC-JP form of the pair (lead, trail) into out (2 bytes): the JIS X
// 0208 rows 1 to 84 that code page 932 defines; 0 for the rest (row 13's NEC
// signs, the IBM rows, the user-defined area), which EUC-JP has no place for.
int sjis_pair_to_eucjp(unsigned char lead, unsigned char trail, char *out)
{
    bool jis_rows = (lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA);
    if (!jis_rows || !is_sjis_trail_byte(trail) || sjis_pair_columns(lead, trail) == 0)
        return 0;
    int l = lead >= 0xE0 ? lead - 0x40 : lead;
    int row = (l - 0x81) * 2 + 0x21;
    int cell;
    if (trail >= 0x9F) {
        row++;
        cell = trail - 0x9F + 0x21;
    } else {
        cell = trail - 0x40 + 0x21 - (trail >= 0x80 ? 1 : 0);
    }
    out[0] = static_cast<char>(row | 0x80);
    out[1] = static_cast<char>(cell | 0x80);
    return 2;
}

// The Shift-JIS pair of the EUC-JP character (first, second) of JIS X 0208
// into out (2 bytes); 0 when the bytes are no such character.
int eucjp_pair_to_sjis(unsigned char first, unsigned char second, unsigned char *out)
{
    if (first < 0xA1 || first > 0xFE || second < 0xA1 || second > 0xFE)
        return 0;
    int row = first & 0x7F;
    int cell = second & 0x7F;
    out[0] = static_cast<unsigned char>(((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0));
    if (row & 1)
        out[1] = static_cast<unsigned char>(cell + (cell >= 0x60 ? 0x20 : 0x1F));
    else
        out[1] = static_cast<unsigned char>(cell + 0x7E);
    return 2;
}
