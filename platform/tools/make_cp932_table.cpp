// Writes the code page 932 tables that platform/sjis.cpp is built with: the
// Unicode character and the terminal width of every double-byte pair, and the
// code page 932 bytes of every Unicode character that has them, sorted for a
// binary search. Run at build time, so the program needs neither iconv nor a
// locale when it runs:
//
//   make_cp932_table OUTPUT
//
// The conversions come from the build host's iconv ("CP932"), one character
// per call exactly as the program once converted them; the widths from
// wcwidth in the C.UTF-8 locale (ambiguous characters narrow, as most
// terminals show them), or 2 for every character when the host has no such
// locale. Fails, writing nothing, when the host's iconv has no CP932.
#include "platform/utf8.h"
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iconv.h>

enum {
    LEAD_COUNT = 60,                          // 0x81..0x9F and 0xE0..0xFC
    TRAIL_COUNT = 188,                        // 0x40..0x7E and 0x80..0xFC
    PAIR_COUNT = LEAD_COUNT * TRAIL_COUNT,
    REVERSE_MAX = 0x10000,                    // one entry per character at most
    PAIR_ROOM = 4,                            // UTF-8 bytes a pair could give
    REVERSE_ROOM = 2,                         // code page 932 bytes a character could give
};

static uint16_t PairCodes[PAIR_COUNT];
static signed char PairColumns[PAIR_COUNT];
static uint16_t ReverseCodes[REVERSE_MAX];
static uint16_t ReverseBytes[REVERSE_MAX];
static long ReverseCount = 0;

// The lead byte of lead index i.
static int lead_of(int i)
{
    return i < 31 ? 0x81 + i : 0xE0 + (i - 31);
}

// The trail byte of trail index i.
static int trail_of(int i)
{
    return i < 63 ? 0x40 + i : 0x80 + (i - 63);
}

// Converts one complete character with cd into out (at most room bytes);
// returns the bytes written, 0 when it has no form there. The same call and
// the same rules as the program's conversion before these tables.
static int convert_one(iconv_t cd, const char *from, size_t length, char *out, size_t room)
{
    char *in = const_cast<char *>(from);
    size_t in_left = length;
    char *to = out;
    size_t to_left = room;
    size_t done = iconv(cd, &in, &in_left, &to, &to_left);
    if (done == static_cast<size_t>(-1) || in_left != 0) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);   // back to the initial state
        return 0;
    }
    return static_cast<int>(room - to_left);
}


// The one character of the n UTF-8 bytes at u, or -1 when they are not
// exactly one character of the Basic Multilingual Plane.
static long single_bmp_character(const char *u, int n)
{
    const unsigned char *c = reinterpret_cast<const unsigned char *>(u);
    if (n < 1 || n > 3 || utf8_length(c[0]) != n)
        return -1;
    long decoded = n == 1 ? c[0] : decode_utf8(c, n);
    if (decoded < 0)
        return -1;
    unsigned code = static_cast<unsigned>(decoded);
    char again[4];
    if (code == 0 || encode_utf8(code, again) != n || std::memcmp(again, u, n) != 0)
        return -1;
    return code;
}

// Fills the pair tables: each pair's character, and the columns a UTF-8
// terminal gives it. Returns 0, or -1 when a pair gives what the tables cannot
// hold (more than one character, or one beyond U+FFFF).
static int fill_pairs(iconv_t cd, locale_t widths)
{
    for (int li = 0; li < LEAD_COUNT; li++) {
        for (int ti = 0; ti < TRAIL_COUNT; ti++) {
            const char pair[2] = {static_cast<char>(lead_of(li)), static_cast<char>(trail_of(ti))};
            char utf8[PAIR_ROOM];
            int n = convert_one(cd, pair, 2, utf8, sizeof utf8);
            int at = li * TRAIL_COUNT + ti;
            if (n == 0)
                continue;
            long code = single_bmp_character(utf8, n);
            if (code < 0) {
                std::fprintf(stderr, "make_cp932_table: pair %02X %02X gives no single BMP character\n",
                             lead_of(li), trail_of(ti));
                return -1;
            }
            PairCodes[at] = static_cast<uint16_t>(code);
            int columns = 2;
            if (widths != static_cast<locale_t>(0)) {
                locale_t before = uselocale(widths);
                columns = wcwidth(static_cast<wchar_t>(code));
                uselocale(before);
            }
            PairColumns[at] = static_cast<signed char>(columns < -1 ? -1 : columns);
        }
    }
    return 0;
}

// Fills the reverse table with the code page 932 bytes of every Unicode
// character that has them, in the order of the characters. Returns 0, or -1
// when a character beyond U+FFFF has a form (the table holds 16 bits).
static int fill_reverse(iconv_t cd)
{
    for (unsigned code = 0x80; code <= 0x10FFFF; code++) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;   // no character: not valid in UTF-8
        char utf8[4];
        int n = encode_utf8(code, utf8);
        char sjis[REVERSE_ROOM];
        int m = convert_one(cd, utf8, static_cast<size_t>(n), sjis, sizeof sjis);
        if (m == 0)
            continue;
        if (code > 0xFFFF) {
            std::fprintf(stderr, "make_cp932_table: U+%X has a form beyond the table's 16 bits\n", code);
            return -1;
        }
        unsigned bytes = m == 1 ? static_cast<unsigned char>(sjis[0])
                                : (static_cast<unsigned char>(sjis[0]) << 8) | static_cast<unsigned char>(sjis[1]);
        if (m == 2 && bytes < 0x100) {
            std::fprintf(stderr, "make_cp932_table: U+%X gives a pair with lead byte 0\n", code);
            return -1;
        }
        ReverseCodes[ReverseCount] = static_cast<uint16_t>(code);
        ReverseBytes[ReverseCount] = static_cast<uint16_t>(bytes);
        ReverseCount++;
    }
    return 0;
}

// Writes count values of a table, sixteen to a line, in the given format.
static void write_values(FILE *f, const char *format, long count, long (*value)(long))
{
    for (long i = 0; i < count; i++) {
        if (i % 16 == 0)
            std::fputs("   ", f);
        std::fprintf(f, format, value(i));
        std::fputs(i % 16 == 15 || i == count - 1 ? ",\n" : ",", f);
    }
}

static long pair_code(long i) { return PairCodes[i]; }
static long pair_columns(long i) { return PairColumns[i]; }
static long reverse_code(long i) { return ReverseCodes[i]; }
static long reverse_bytes(long i) { return ReverseBytes[i]; }

// The first index of the reverse tables whose character is at or above
// row * 256, for the rows 0 to 256: the characters of a row lie between
// its start and the next one's, so a look-up searches one row only.
static long reverse_row(long row)
{
    long i = 0;
    while (i < ReverseCount && ReverseCodes[i] < row * 256)
        i++;
    return i;
}

// Writes the tables as C++ source to path; returns 0, -1 when it cannot.
static int write_tables(const char *path)
{
    FILE *f = std::fopen(path, "w");
    if (f == nullptr) {
        std::fprintf(stderr, "make_cp932_table: %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    std::fprintf(f,
                 "// Code page 932 tables, written at build time by platform/tools/make_cp932_table.cpp\n"
                 "// from the build host's iconv and C.UTF-8 widths. Not to be edited.\n\n"
                 "enum { CP932_LEAD_COUNT = %d, CP932_TRAIL_COUNT = %d, CP932_REVERSE_COUNT = %ld };\n\n",
                 LEAD_COUNT, TRAIL_COUNT, ReverseCount);
    std::fprintf(f, "// The Unicode character of each pair, 0 where code page 932 defines none;\n"
                    "// index lead index * CP932_TRAIL_COUNT + trail index.\n"
                    "static const uint16_t Cp932PairCodes[%d] = {\n", PAIR_COUNT);
    write_values(f, " 0x%04lX", PAIR_COUNT, pair_code);
    std::fprintf(f, "};\n\n// The columns a UTF-8 terminal gives each pair's character (wcwidth;\n"
                    "// -1 for one it cannot show), same index.\n"
                    "static const signed char Cp932PairColumns[%d] = {\n", PAIR_COUNT);
    write_values(f, " %2ld", PAIR_COUNT, pair_columns);
    std::fprintf(f, "};\n\n// Every Unicode character that has a code page 932 form, in order.\n"
                    "static const uint16_t Cp932ReverseCodes[%ld] = {\n", ReverseCount);
    write_values(f, " 0x%04lX", ReverseCount, reverse_code);
    std::fprintf(f, "};\n\n// Its form: a single byte below 0x100, else lead * 256 + trail.\n"
                    "static const uint16_t Cp932ReverseBytes[%ld] = {\n", ReverseCount);
    write_values(f, " 0x%04lX", ReverseCount, reverse_bytes);
    std::fprintf(f, "};\n\n// Where the characters of each row of 256 begin in the two tables above;\n"
                    "// row 256 is the end.\n"
                    "static const uint16_t Cp932ReverseRows[257] = {\n");
    write_values(f, " %4ld", 257, reverse_row);
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "make_cp932_table: %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_cp932_table OUTPUT\n");
        return 2;
    }
    iconv_t to_utf8 = iconv_open("UTF-8", "CP932");
    iconv_t to_sjis = iconv_open("CP932", "UTF-8");
    if (to_utf8 == reinterpret_cast<iconv_t>(-1) || to_sjis == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "make_cp932_table: this host's iconv has no CP932 conversion\n");
        return 1;
    }
    locale_t widths = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (widths == static_cast<locale_t>(0))
        std::fprintf(stderr, "make_cp932_table: no C.UTF-8 locale: every character taken as 2 columns\n");
    int failed = fill_pairs(to_utf8, widths) != 0 || fill_reverse(to_sjis) != 0;
    if (widths != static_cast<locale_t>(0))
        freelocale(widths);
    iconv_close(to_utf8);
    iconv_close(to_sjis);
    if (failed)
        return 1;
    return write_tables(argv[1]) == 0 ? 0 : 1;
}
