// Environment expansion: references replaced from left to right up to the
// first undefined name or lone percent sign, the limit on the result (at the
// limit, one byte over, beyond twice the limit, a 100 KB value), values that
// would break the line, and work areas that cannot be had.
#include "input/input.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Spelled as bytes so that comparing it with the machine's output does not depend on the encoding
// of this source file.
const std::string Error8 =   // "ｴﾗｰ08:作業領域の確保に失敗しました。"
    "\xb4\xd7\xb0\x30\x38\x3a\x8d\xec\x8b\xc6\x97\xcc\x88\xe6\x82\xcc\x8a\x6d\x95\xdb\x82\xc9\x8e\xb8\x94\x73"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
const std::string Error9 =   // "ｴﾗｰ09:編集後の文字列が最大値より長過ぎる。"
    "\xb4\xd7\xb0\x30\x39\x3a\x95\xd2\x8f\x57\x8c\xe3\x82\xcc\x95\xb6\x8e\x9a\x97\xf1\x82\xaa\x8d\xc5\x91\xe5"
    "\x92\x6c\x82\xe6\x82\xe8\x92\xb7\x89\xdf\x82\xac\x82\xe9\x81\x42";
// ANSI cursor move to row 23, expected once in front of either message. A refused expansion
// therefore outputs this, the message and CR LF, and nothing else.
const std::string ErrorLine = "\x1b[023;000H";

// The text after expand_env_vars(text, limit), on a heap buffer of exactly
// limit + 1 bytes so that a write past it is caught.
std::string expand(TestMachine &m, const std::string &text, int16_t limit = 255)
{
    auto buffer = std::make_unique<char[]>(limit + 1);
    // The zeros supply the terminator, since the copy below brings only text.size() bytes. The
    // text itself must not be longer than limit, or that copy would already overrun the buffer.
    std::memset(buffer.get(), 0, limit + 1);
    std::memcpy(buffer.get(), text.data(), text.size());
    expand_env_vars(buffer.get(), limit);
    // Checked after every call, so the refusals and failed allocations below also prove that
    // nothing stays allocated.
    EXPECT_EQ(m.live_blocks, 0) << "both areas released";
    return buffer.get();
}

// The test machine with the environment of the examples.
TestMachine &example_environment()
{
    TestMachine &m = use_test_machine();
    m.env["TEMP"] = "D:\\TMP";
    m.env["SRC"] = "B:\\DATA";
    m.env["A"] = "1";
    m.env["B"] = "2";
    // A value that looks like a reference shows that inserted text is not scanned again: "x %PCT%
    // y" ends as "x %A% y", not "x 1 y".
    m.env["PCT"] = "%A%";
    m.env["KANA"] = "\x82\xa0\xb1";   // あｱ
    m.env["EMPTY"] = "";
    m.env["temp"] = "lower";          // never found: names are upper-cased first
    return m;
}

// An undefined name ends the scan but stays in its upper-cased form, so "%nosuch% %TEMP%" becomes
// "%NOSUCH% %TEMP%". In "50% and %A%" the text between the first two percent signs is taken as a
// name, which is why " and " comes back as " AND ".
TEST(ExpandEnvVars, ReplacesReferencesLeftToRight)
{
    const struct {
        const char *text;
        const char *result;
    } cases[] = {
        {"copy %SRC% a:", "copy B:\\DATA a:"},
        {"cd %temp%", "cd D:\\TMP"},
        {"%A%%B%", "12"},
        {"dir %nosuch% %TEMP%", "dir %NOSUCH% %TEMP%"},
        {"echo 50% off", "echo 50% off"},
        {"%A% 50% off", "1 50% off"},
        {"50% and %A%", "50% AND %A%"},
        {"echo %%", "echo %%"},
        {"no reference at all", "no reference at all"},
        {"x %PCT% y", "x %A% y"},
        {"%A%", "1"},
        {"%", "%"},
        {"trailing %", "trailing %"},
        {"%Src%\\%a%.txt", "B:\\DATA\\1.txt"},
        {"[%EMPTY%]", "[]"},
        {"%KANA% %A%", "\x82\xa0\xb1 1"},
        {"%A% %undef% %B% %c%", "1 %UNDEF% %B% %c%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TestMachine &m = example_environment();
        EXPECT_EQ(expand(m, c.text), c.result);
        EXPECT_EQ(m.output, "") << "no message";
    }
}

// The limit counts the whole result without its terminator: "x" and 254 bytes make 255 and fit,
// 255 bytes make 256 and do not. In the last case 6 + 1 + 4 = 11 exceeds 10, because the kept
// "%NO%" is counted as well.
TEST(ExpandEnvVars, ResultOfTheLimitFitsOneByteMoreDoesNot)
{
    const std::string v254(254, 'v'), v255(255, 'v');
    const struct {
        const char *name;
        int16_t limit;
        std::string text;
        std::string value;
        bool fits;
        std::string result;   // when it fits
    } cases[] = {
        {"exactly the limit", 255, "x%V%", v254, true, "x" + v254},
        {"one byte more", 255, "x%V%", v255, false, ""},
        {"small limit, exactly", 10, "%V%ab", "12345678", true, "12345678ab"},
        {"small limit, one more", 10, "%V%ab", "123456789", false, ""},
        {"a kept undefined name counts too", 10, "%V% %no%", "123456", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        m.env["V"] = c.value;
        std::string result = expand(m, c.text, c.limit);
        if (c.fits) {
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(m.output, "");
        } else {
            // Even the lower-case "%no%" must survive, so on a refusal the upper-casing may not
            // reach the caller's buffer.
            EXPECT_EQ(result, c.text) << "left unexpanded";
            EXPECT_EQ(m.output, ErrorLine + Error9 + "\r\n");
        }
    }
}

// With the default limit of 255, twice the limit is 510. Three values of 200 pass 255 at the
// second (400) and 510 only at the third (600), so the sum must be checked, not just each value.
// The 102400 bytes of the last case do not fit in 16 bits; a length cut to int16_t would turn
// negative and seem to fit.
TEST(ExpandEnvVars, ResultsBeyondTwiceTheLimitAreRefused)
{
    const struct {
        const char *name;
        std::string text;
        size_t value_size;
    } cases[] = {
        {"one value beyond twice the limit", "%V%", 600},
        {"a value of exactly twice the limit plus a byte", "x%V%", 510},
        {"references that add up beyond it", "%V%%V%%V%", 200},
        {"a 100 KB value", "copy %V% a:", 100 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        m.env["V"] = std::string(c.value_size, 'v');
        EXPECT_EQ(expand(m, c.text), c.text);
        EXPECT_EQ(m.output, ErrorLine + Error9 + "\r\n");
    }
}

// Bytes from 0x80 up must pass, so a test for control codes has to compare unsigned values: as
// signed char they are negative and would fall below 0x20.
TEST(ExpandEnvVars, ValuesThatWouldBreakTheLineAreRefused)
{
    const struct {
        const char *name;
        std::string value;
        bool refused;
    } cases[] = {
        {"CR", "a\rb", true},
        {"LF", "a\nb", true},
        {"CR LF at the end", "path\r\n", true},
        {"Ctrl-Z, the end of a batch file", "a\x1a", true},
        {"tab", "a\tb", true},
        {"ESC", "\x1b[2J", true},
        {"DEL", "a\x7f", true},
        {"Shift-JIS and half-width katakana", "\x82\xa0\xb1\xdf", false},
        {"printable ASCII", "C:\\A B~!", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        m.env["V"] = c.value;
        // Stands before %V% so that a good replacement has been made when the bad value turns up.
        // The refusal must still give back the whole original text, with %OK% unexpanded.
        m.env["OK"] = "fine";
        const std::string text = "%OK% %V% end";
        std::string result = expand(m, text);
        if (c.refused) {
            EXPECT_EQ(result, text);
            EXPECT_EQ(m.output, ErrorLine + Error9 + "\r\n");
        } else {
            EXPECT_EQ(result, "fine " + c.value + " end");
            EXPECT_EQ(m.output, "");
        }
    }
}

// The scan ends at %NONE%, so the CR LF in V raises no error although V is defined.
TEST(ExpandEnvVars, ControlBytesAfterAnUndefinedNameAreNeverLookedAt)
{
    TestMachine &m = use_test_machine();
    m.env["V"] = "a\r\nb";
    EXPECT_EQ(expand(m, "%NONE% %V%"), "%NONE% %V%");
    EXPECT_EQ(m.output, "");
}

TEST(ExpandEnvVars, WorkAreaThatCannotBeHad)
{
    const struct {
        const char *name;
        long failing;   // the allocation that fails: 1 the name buffer, 2 the result area
    } cases[] = {{"name buffer", 1}, {"result area", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = example_environment();
        // Must follow example_environment(), which selects the machine for this case. When
        // allocation 2 fails the name buffer is already held, and the check in expand() shows that
        // it is released.
        m.failing.insert(c.failing);
        EXPECT_EQ(expand(m, "copy %SRC% a:"), "copy %SRC% a:");
        EXPECT_EQ(m.output, ErrorLine + Error8 + "\r\n");
    }
}

}  // namespace
