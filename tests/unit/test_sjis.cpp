// Code page 932 conversion: double-byte pairs and single bytes to UTF-8,
// whole texts both ways, the '?' for bytes without a form, characters with
// no Shift-JIS form dropped, and results cut at a character boundary.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// A byte string written as hex pairs, for readable failures.
std::string hex(const std::string &bytes)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += Digits[b >> 4];
        out += Digits[b & 15];
    }
    return out;
}

struct PairCase {
    const char *name;
    unsigned char lead;
    unsigned char trail;
    std::string utf8;   // "" when the pair has no form
};

TEST(SjisPair, ConvertsDefinedPairsOnly)
{
    const PairCase cases[] = {
        {"hiragana a", 0x82, 0xA0, "あ"},
        {"kanji", 0x8A, 0xBF, "漢"},
        {"box drawing", 0x84, 0x9F, "─"},
        {"full-width space", 0x81, 0x40, "　"},
        {"NEC special: circled one", 0x87, 0x40, "①"},
        {"IBM extension", 0xFA, 0x40, "ⅰ"},
        {"trail 0x7E", 0x81, 0x7E, "×"},
        {"undefined row", 0x85, 0x40, ""},
        {"undefined cell", 0x81, 0xAD, ""},
        {"trail below range", 0x82, 0x3F, ""},
        {"trail 0x7F", 0x82, 0x7F, ""},
        {"trail above range", 0x82, 0xFD, ""},
        {"not a lead byte", 0xA0, 0xA0, ""},
    };
    for (const PairCase &c : cases) {
        SCOPED_TRACE(c.name);
        char out[8] = {};
        int n = sjis_pair_to_utf8(c.lead, c.trail, out);
        EXPECT_EQ(hex(std::string(out, n)), hex(c.utf8));
    }
}

TEST(SjisSingle, AsciiAndHalfWidthKatakana)
{
    struct Case {
        unsigned char b;
        std::string utf8;
    };
    const Case cases[] = {
        {'A', "A"}, {0x1B, "\x1b"}, {0x7F, "\x7f"},
        {0xA1, "｡"}, {0xB1, "ｱ"}, {0xDF, "ﾟ"},
        {0x80, ""}, {0xA0, ""}, {0xFD, ""}, {0xFE, ""}, {0xFF, ""},
        {0x82, ""},   // a lead byte is no character alone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(std::string(1, static_cast<char>(c.b))));
        char out[8] = {};
        int n = sjis_single_to_utf8(c.b, out);
        EXPECT_EQ(hex(std::string(out, n)), hex(c.utf8));
    }
}

TEST(SjisToUtf8, TextsWithQuestionMarksForWhatHasNoForm)
{
    struct Case {
        const char *name;
        std::string sjis;
        std::string utf8;
    };
    const Case cases[] = {
        {"mixed", "A\x82\xa0\xb1 \x8a\xbf", "Aあｱ 漢"},
        {"undefined pair keeps two columns", "a\x85\x40z", "a??z"},
        {"lone single bytes", "\x80\xa0\xfd", "???"},
        {"lead at the end", "ab\x82", "ab?"},
        {"lead before a byte that is no trail", "\x82\x0d\x0a", "?\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        long n = sjis_to_utf8(c.sjis.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.utf8);
        EXPECT_EQ(out[n], '\0');
    }
}

TEST(SjisToUtf8, CutAtACharacterBoundary)
{
    // "aあい" is 1 + 3 + 3 bytes in UTF-8: with room for 5 bytes and the NUL
    // only "aあ" fits; い is not split.
    char out[6];
    long n = sjis_to_utf8("a\x82\xa0\x82\xa2", out, sizeof out);
    EXPECT_EQ(std::string(out, n), "aあ");
    EXPECT_EQ(out[n], '\0');
    char exact[8];
    EXPECT_EQ(sjis_to_utf8("a\x82\xa0\x82\xa2", exact, sizeof exact), 7);
    EXPECT_EQ(std::string(exact), "aあい");
}

TEST(Utf8ToSjis, TextsDroppingWhatHasNoForm)
{
    struct Case {
        const char *name;
        std::string utf8;
        std::string sjis;
    };
    const Case cases[] = {
        {"mixed", "Aあｱ漢 ", "A\x82\xa0\xb1\x8a\xbf "},
        {"half-width katakana range ends", "｡ﾟ", "\xa1\xdf"},
        {"emoji has no form", "a\xf0\x9f\x98\x80" "b", "ab"},
        {"accented letter has no form", "caf\xc3\xa9", "caf"},
        {"stray continuation byte", "a\x80z", "az"},
        {"invalid lead bytes", "\xc0\xaf\xff" "z", "z"},
        {"character cut short at the end", "a\xe3\x81", "a"},
        {"surrogate code point", "a\xed\xa0\x80z", "az"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        long n = utf8_to_sjis(c.utf8.data(), static_cast<long>(c.utf8.size()), out, sizeof out);
        EXPECT_EQ(hex(std::string(out, n)), hex(c.sjis));
        EXPECT_EQ(out[n], '\0');
    }
}

TEST(Utf8ToSjis, CutAtACharacterBoundary)
{
    // "aあい" in Shift-JIS is 5 bytes: room for 4 and the NUL keeps "aあ".
    const std::string text = "aあい";
    char out[5];
    long n = utf8_to_sjis(text.data(), static_cast<long>(text.size()), out, sizeof out);
    EXPECT_EQ(hex(std::string(out, n)), hex("a\x82\xa0"));
    EXPECT_EQ(out[n], '\0');
}

TEST(Utf8ToSjis, AsciiRunsOfEveryLengthAndEveryCut)
{
    // ASCII goes over several bytes at a time: runs of every length up to
    // past two words, then a character of three bytes, cut at every size,
    // give what one character at a time gives, never a half pair, and the
    // exact conversion stops at the same place for a character without one.
    for (size_t length = 0; length <= 20; length++) {
        std::string ascii(length, 'a');
        for (size_t i = 0; i < length; i++)
            ascii[i] = static_cast<char>('a' + i % 26);
        const std::string text = ascii + "あb";
        const std::string whole = ascii + "\x82\xa0" + "b";
        for (size_t size = 1; size <= whole.size() + 2; size++) {
            SCOPED_TRACE(testing::Message() << length << " bytes of ASCII, room " << size);
            std::string expected = whole.substr(0, std::min(size - 1, whole.size()));
            if (expected.size() == length + 1)
                expected.pop_back();   // the pair does not fit whole
            char out[64];
            long n = utf8_to_sjis(text.data(), static_cast<long>(text.size()), out, static_cast<long>(size));
            EXPECT_EQ(hex(std::string(out, n)), hex(expected));
            EXPECT_EQ(out[n], '\0');
        }
        Utf8Stop stop;
        const std::string bad = ascii + "\xf0\x9f\x98\x80";
        char out[64];
        long n = utf8_to_sjis_exact(bad.data(), static_cast<long>(bad.size()), out, sizeof out, &stop);
        EXPECT_EQ(std::string(out, n), ascii);
        EXPECT_EQ(stop.at, static_cast<long>(length));
        EXPECT_EQ(stop.code, 0x1F600);
    }
}

TEST(Utf8ToSjis, RoundTripOfEveryDefinedPair)
{
    // Every pair code page 932 defines comes back to the same bytes, except
    // the few it defines twice (NEC and IBM forms of one character).
    long checked = 0;
    long other_form = 0;
    for (int lead = 0x81; lead <= 0xFC; lead++) {
        if (!is_sjis_lead_byte(static_cast<unsigned char>(lead)))
            continue;
        for (int trail = 0x40; trail <= 0xFC; trail++) {
            char utf8[8];
            int n = sjis_pair_to_utf8(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail), utf8);
            if (n == 0)
                continue;
            char back[4];
            long m = utf8_to_sjis(utf8, n, back, sizeof back);
            ASSERT_EQ(m, 2) << "pair " << lead << "," << trail;
            checked++;
            if (static_cast<unsigned char>(back[0]) != lead || static_cast<unsigned char>(back[1]) != trail)
                other_form++;
        }
    }
    EXPECT_GT(checked, 7000);
    EXPECT_LT(other_form, 400);
}

}  // namespace
