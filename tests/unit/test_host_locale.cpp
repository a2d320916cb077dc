// The locale's encoding, decided once for both programs from LC_ALL,
// LC_CTYPE and LANG, and the host's text (an environment value) read back
// into Shift-JIS in that encoding: exactly, or not at all.
#include "platform/host_shared.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Each row is a whole environment. The first variable that is set and not empty decides alone: "C"
// in LC_ALL gives UTF-8 even though LANG names SJIS. An encoding that is neither Shift-JIS nor
// EUC-JP, such as ISO-8859-1, also gives UTF-8.
TEST(HostLocale, TheFirstVariableSetNamesTheEncoding)
{
    struct {
        const char *lc_all, *lc_ctype, *lang;
        int encoding;
    } cases[] = {
        {"ja_JP.SJIS", "C.UTF-8", "C.UTF-8", HOST_TEXT_SJIS},
        {"", "ja_JP.eucJP", "ja_JP.SJIS", HOST_TEXT_EUCJP},   // an empty LC_ALL counts as unset
        {nullptr, nullptr, "ja_JP.Shift_JIS", HOST_TEXT_SJIS},
        {nullptr, nullptr, "ja_JP.UTF-8", HOST_TEXT_UTF8},
        {"C", nullptr, "ja_JP.SJIS", HOST_TEXT_UTF8},
        {nullptr, nullptr, nullptr, HOST_TEXT_UTF8},
        {nullptr, "en_US.ISO-8859-1", nullptr, HOST_TEXT_UTF8},
    };
    const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const auto &c : cases) {
        const char *values[] = {c.lc_all, c.lc_ctype, c.lang};
        for (int i = 0; i < 3; i++) {
            // A null pointer removes the variable, while "" sets it to an empty value. Every row
            // does one or the other for all three names, so nothing carries over from the row
            // before.
            if (values[i] == nullptr)
                unsetenv(names[i]);
            else
                setenv(names[i], values[i], 1);
        }
        EXPECT_EQ(host_locale_encoding(), c.encoding)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    // The environment belongs to the whole process, and the last row leaves LC_CTYPE set; tests
    // run later in it find plain UTF-8 again.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C.UTF-8", 1);
}

TEST(HostLocale, HostTextComesBackAsShiftJisOnlyWhenExact)
{
    struct {
        const char *what;
        int encoding;
        std::string text;
        std::string sjis;   // "" with refused
        bool refused;
    } cases[] = {
        {"UTF-8", HOST_TEXT_UTF8, "\xe6\x97\xa5\xef\xbd\xb6/a", "\x93\xfa\xb6/a", false},
        {"UTF-8: bytes that are none", HOST_TEXT_UTF8, "a\xff", "", true},
        {"Shift-JIS as it is", HOST_TEXT_SJIS, "\x93\xfa\xb6\x95\x5c", "\x93\xfa\xb6\x95\x5c", false},
        {"Shift-JIS: a pair code page 932 lacks", HOST_TEXT_SJIS, "\x85\xa0", "", true},
        {"Shift-JIS: a lead byte at the end", HOST_TEXT_SJIS, "a\x93", "", true},
        {"EUC-JP", HOST_TEXT_EUCJP, "\xc6\xfc\x8e\xb6\xa1\xc1" "a", "\x93\xfa\xb6\x81\x60" "a", false},
        {"EUC-JP: JIS X 0212 after SS3", HOST_TEXT_EUCJP, "\x8f\xb0\xa1", "", true},
        {"EUC-JP: SS2 before no katakana", HOST_TEXT_EUCJP, "\x8e\x41", "", true},
        {"EUC-JP: a row JIS X 0208 leaves empty", HOST_TEXT_EUCJP, "\xf5\xa1", "", true},
        {"EUC-JP: a first byte at the end", HOST_TEXT_EUCJP, "\xc6", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The old text shows up a missing NUL: a five-byte result without one would read back with
        // "ched" behind it.
        char out[32] = "untouched";
        long n = host_text_to_sjis(c.text.data(), static_cast<long>(c.text.size()), c.encoding, out, sizeof out);
        // For refused text only the -1 is checked; what out then holds is left open.
        if (c.refused) {
            EXPECT_EQ(n, -1);
        } else {
            EXPECT_EQ(n, static_cast<long>(c.sjis.size()));
            EXPECT_EQ(std::string(out), c.sjis);
        }
    }
    // No room for the whole form and its NUL: refused, nothing past out.
    char small[4] = {'#', '#', '#', '#'};
    // Two kanji need four bytes and a NUL, but the call is told of three. One kanji and its NUL
    // would fit, so a shortened result must not pass for success. The fourth byte of small lies
    // beyond the stated size and shows any overrun.
    EXPECT_EQ(host_text_to_sjis("\xc6\xfc\xc6\xfc", 4, HOST_TEXT_EUCJP, small, 3), -1);
    EXPECT_EQ(small[3], '#');
}

}   // namespace
