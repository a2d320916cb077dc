// The built-in code page 932 tables against the host's own conversion:
// every byte pair converts as iconv converts it, every Unicode character (and
// every malformed sequence of the lengths the reader takes) comes back as
// iconv gives it or is dropped where iconv refuses it, and the width of each
// pair's character is the C.UTF-8 width.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <iconv.h>
#include <string>

namespace {

// One conversion of a whole character by iconv into at most room bytes; ""
// when iconv has no form for it (or it would need more room).
std::string by_iconv(iconv_t cd, const std::string &in, size_t room)
{
    char out[8];
    char *from = const_cast<char *>(in.data());
    size_t from_left = in.size();
    char *to = out;
    size_t to_left = room;
    size_t done = iconv(cd, &from, &from_left, &to, &to_left);
    if (done == static_cast<size_t>(-1) || from_left != 0) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return "";
    }
    return std::string(out, room - to_left);
}

// The UTF-8 bytes of code, any value up to 21 bits, overlong forms not made.
std::string utf8_of(unsigned code)
{
    std::string s;
    if (code < 0x80) {
        s += static_cast<char>(code);
    } else if (code < 0x800) {
        s += static_cast<char>(0xC0 | (code >> 6));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        s += static_cast<char>(0xE0 | (code >> 12));
        s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (code >> 18));
        s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    }
    return s;
}

// The code point of a UTF-8 character known to be well formed.
unsigned code_of(const std::string &u)
{
    const unsigned char *c = reinterpret_cast<const unsigned char *>(u.data());
    if (u.size() == 2)
        return ((c[0] & 0x1Fu) << 6) | (c[1] & 0x3Fu);
    if (u.size() == 3)
        return ((c[0] & 0x0Fu) << 12) | ((c[1] & 0x3Fu) << 6) | (c[2] & 0x3Fu);
    return c[0];
}

// What utf8_to_sjis makes of bytes.
std::string to_sjis(const std::string &bytes)
{
    char out[16];
    long n = utf8_to_sjis(bytes.data(), static_cast<long>(bytes.size()), out, sizeof out);
    return std::string(out, n);
}

class Cp932Table : public ::testing::Test {
protected:
    void SetUp() override
    {
        to_utf8 = iconv_open("UTF-8", "CP932");
        to_cp932 = iconv_open("CP932", "UTF-8");
        if (to_utf8 == reinterpret_cast<iconv_t>(-1) || to_cp932 == reinterpret_cast<iconv_t>(-1))
            GTEST_SKIP() << "this host's iconv has no CP932";
    }
    void TearDown() override
    {
        if (to_utf8 != reinterpret_cast<iconv_t>(-1))
            iconv_close(to_utf8);
        if (to_cp932 != reinterpret_cast<iconv_t>(-1))
            iconv_close(to_cp932);
    }
    iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
    iconv_t to_cp932 = reinterpret_cast<iconv_t>(-1);
};

TEST_F(Cp932Table, EveryPairConvertsAsIconvDoes)
{
    long defined = 0;
    for (int lead = 0; lead < 256; lead++) {
        for (int trail = 0; trail < 256; trail++) {
            char out[8] = {};
            int n = sjis_pair_to_utf8(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail), out);
            // Only a lead and a trail byte are a pair at all.
            std::string expected;
            int is_pair = is_sjis_lead_byte(static_cast<unsigned char>(lead)) &&
                          ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC));
            if (is_pair)
                expected = by_iconv(to_utf8, {static_cast<char>(lead), static_cast<char>(trail)}, 4);
            ASSERT_EQ(std::string(out, n), expected) << "pair " << lead << " " << trail;
            if (n == 0) {
                ASSERT_EQ(sjis_pair_columns(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)), 0)
                    << "pair " << lead << " " << trail;
            }
            defined += n > 0;
        }
    }
    EXPECT_GT(defined, 7000);
}

TEST_F(Cp932Table, EveryCharacterComesBackAsIconvGivesIt)
{
    long with_form = 0;
    for (unsigned code = 0; code <= 0x10FFFF; code++) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        std::string u = utf8_of(code);
        std::string expected = by_iconv(to_cp932, u, 2);
        ASSERT_EQ(to_sjis(u), expected) << "U+" << std::hex << code;
        with_form += !expected.empty();
    }
    EXPECT_GT(with_form, 7000);
}

// Every character whose Shift-JIS form iconv reads back as another one is
// found, with that other one, and every other character reads back as
// itself: the list is the host's, not one written down here.
TEST_F(Cp932Table, EveryCharacterThatReadsBackAsAnotherIsFound)
{
    std::string found;
    long pairs = 0;
    for (unsigned code = 0; code <= 0xFFFF; code++) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        std::string form = by_iconv(to_cp932, utf8_of(code), 2);
        long expected = -1;
        if (!form.empty()) {
            std::string back = by_iconv(to_utf8, form, 4);
            expected = back.empty() ? -1 : static_cast<long>(code_of(back));
        }
        ASSERT_EQ(sjis_reads_back_as(static_cast<long>(code)), expected) << "U+" << std::hex << code;
        char reason[96];
        int n = sjis_round_trip_reason(static_cast<long>(code), reason, sizeof reason);
        if (expected >= 0 && expected != static_cast<long>(code)) {
            pairs++;
            found += utf8_of(code);
            // The message names both characters and the one to write.
            std::string text(reason, n);
            ASSERT_NE(text.find(utf8_of(code) + " U+"), std::string::npos) << text;
            ASSERT_NE(text.find("write " + utf8_of(static_cast<unsigned>(expected))), std::string::npos) << text;
        } else {
            ASSERT_EQ(n, 0) << "U+" << std::hex << code;
        }
    }
    // The everyday ones among them.
    for (const char *c : {"〜", "−", "‖", "¢", "£", "¬", "—", "¥", "‾"})
        EXPECT_NE(found.find(c), std::string::npos) << c;
    EXPECT_GE(pairs, 9);
    char reason[96];
    sjis_round_trip_reason(0x301C, reason, sizeof reason);
    EXPECT_STREQ(reason, "〜 U+301C reads back as ～ U+FF5E: write ～");
    sjis_round_trip_reason(0xA5, reason, sizeof reason);
    EXPECT_STREQ(reason, "¥ U+00A5 reads back as \\ U+005C: write \\");
}

TEST_F(Cp932Table, MalformedSequencesAreDroppedAsIconvRefusesThem)
{
    // Surrogates, overlong forms and values past U+10FFFF have the shape of
    // a character, so the reader takes them whole; none has a form.
    for (unsigned b1 = 0x80; b1 <= 0xBF; b1++) {
        for (unsigned b2 = 0x80; b2 <= 0xBF; b2++) {
            for (unsigned lead : {0xE0u, 0xEDu}) {
                std::string u = {static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2)};
                ASSERT_EQ(to_sjis(u), by_iconv(to_cp932, u, 2)) << lead << " " << b1 << " " << b2;
            }
            for (unsigned b3 = 0x80; b3 <= 0xBF; b3 += 7) {
                for (unsigned lead : {0xF0u, 0xF4u}) {
                    std::string u = {static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2),
                                     static_cast<char>(b3)};
                    ASSERT_EQ(to_sjis(u), by_iconv(to_cp932, u, 2)) << lead << " " << b1 << " " << b2 << " " << b3;
                }
            }
        }
    }
    EXPECT_EQ(to_sjis("\xed\xa0\x80" "a"), "a");
    EXPECT_EQ(to_sjis("\xe0\x81\x81" "a"), "a");
    EXPECT_EQ(to_sjis("\xf4\x90\x80\x80" "a"), "a");
}

TEST_F(Cp932Table, WidthsAreTheCUtf8Widths)
{
    locale_t widths = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    long narrow = 0;
    for (int lead = 0x81; lead <= 0xFC; lead++) {
        for (int trail = 0x40; trail <= 0xFC; trail++) {
            char out[8];
            int n = sjis_pair_to_utf8(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail), out);
            if (n == 0)
                continue;
            // Without the locale the tables were made with 2 for every one.
            int expected = 2;
            if (widths != static_cast<locale_t>(0)) {
                locale_t before = uselocale(widths);
                expected = wcwidth(static_cast<wchar_t>(code_of(std::string(out, n))));
                uselocale(before);
            }
            ASSERT_EQ(sjis_pair_columns(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)), expected)
                << "pair " << lead << " " << trail;
            narrow += expected == 1;
        }
    }
    if (widths != static_cast<locale_t>(0)) {
        freelocale(widths);
        // Box drawing and Greek are among them.
        EXPECT_GT(narrow, 100);
    }
}

}  // namespace
