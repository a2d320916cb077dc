// Key decoding: every byte form of a key press and the KeyCode it gives, the
// bytes left waiting for the next call, the services used to read them, and
// the discarding of type-ahead.
#include "input/input.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Scripts console bytes into a test machine, calls read_key on them and compares the results.
// Decoding cases turn actual and expected codes into text through the same key_name, so a mismatch
// prints as a key rather than a number. Other tests look at the machine's record of DOS calls to
// tell a waiting read from a poll. A new machine is taken before the bytes are typed, because
// leftover keys or recorded calls would spoil the counts.
enum { DOS_WAIT_INPUT = 0x07, DOS_DIRECT_IO = 0x06, DOS_FLUSH = 0x0C };

// A KeyCode written as the value a reader knows it by.
std::string key_name(int16_t key)
{
    struct Name {
        uint16_t code;
        const char *name;
    };
    static const Name Names[] = {
        {0x001B, "ESC"},          {0x000D, "Enter"},       {0x0008, "BS"},
        {0x0003, "Ctrl-C"},       {0x007F, "DEL"},         {0x8048, "Up"},
        {0x8050, "Down"},         {0x804B, "Left"},        {0x804D, "Right"},
        {0x8052, "INS"},          {0x8053, "Delete"},      {0xFF50, "FM INS (ESC+P)"},
        {0xFF56, "FM DEL (ESC+V)"}, {0xFF5B, "ESC+["},     {0x82A0, "a (hiragana)"},
        {0x00B1, "half-width a"},
    };
    // Two-byte codes are negative as int16_t; the unsigned form lets 0x8048 match the table and
    // print as four digits.
    uint16_t code = static_cast<uint16_t>(key);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", code);
    // The table goes first, so a listed code gets its label; 'a' falls through to 'a' 0x0061, and
    // 0xFF1B to bare hex.
    for (const Name &n : Names) {
        if (n.code == code)
            return std::string(n.name) + " " + hex;
    }
    if (code >= 0x20 && code <= 0x7E)
        return std::string("'") + static_cast<char>(code) + "' " + hex;
    return hex;
}

// The KeyCodes of count calls, by name.
std::vector<std::string> read_names(size_t count)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < count; i++)
        names.push_back(key_name(read_key()));
    return names;
}

std::vector<std::string> names_of(const std::vector<uint16_t> &codes)
{
    std::vector<std::string> names;
    for (uint16_t c : codes)
        names.push_back(key_name(static_cast<int16_t>(c)));
    return names;
}

// The length of codes sets how many times read_key is called, so one entry can also check what the
// following calls return.
struct KeyCase {
    const char *name;
    std::string bytes;              // the bytes the console delivers
    std::vector<uint16_t> codes;    // the KeyCodes of successive calls, as 16-bit patterns
};

TEST(ReadKey, DecodesEveryForm)
{
    // Entries holding a 0x00 byte pass an explicit length, since a plain literal would end at the
    // NUL. "\x1b" "A" is split because A is a hex digit and would join the escape.
    const KeyCase cases[] = {
        {"plain letter", "a", {'a'}},
        {"Enter", "\r", {13}},
        {"backspace", "\x08", {8}},
        {"Ctrl-C is a plain key", "\x03", {3}},
        {"DEL byte", "\x7f", {0x7F}},
        {"FM cursor byte", "\x1e", {0x1E}},
        {"ESC alone", "\x1b", {27}},
        {"FM TOWNS INS", "\x1bP", {0xFF50}},
        {"FM TOWNS DEL", "\x1bV", {0xFF56}},
        {"ESC and a waiting ESC", std::string("\x1b\x1b"), {0xFF1B}},
        {"ESC and a waiting 0x00: the 0 is consumed", std::string("\x1b\x00H", 3), {27, 'H'}},
        {"ESC [ A: one key for ESC [, then A", "\x1b[A", {0xFF5B, 'A'}},
        {"DOS/V up (prefix 0x00)", std::string("\x00H", 2), {0x8048}},
        {"PC-9801 up (prefix 0x80)", "\x80H", {0x8048}},
        {"PC-9801 DEL", "\x80S", {0x8053}},
        {"prefix and ESC", std::string("\x00\x1b", 2), {0x801B}},
        {"prefix and a high byte", std::string("\x00\xff", 2), {0x80FF}},
        {"double-byte character", "\x82\xa0", {0x82A0}},
        {"first lead byte", "\x81\x40", {0x8140}},
        {"last lead byte of the first range", "\x9f\xfc", {0x9FFC}},
        {"first lead byte of the second range", "\xe0\x40", {0xE040}},
        {"last lead byte", "\xfc\x4b", {0xFC4B}},
        {"lead byte joined with CR", "\x88\r", {0x880D}},
        {"lead byte joined with ESC", "\x88\x1b" "A", {0x881B, 'A'}},
        {"lead byte joins one byte only", "\x82\xa0\xa0", {0x82A0, 0xA0}},
        {"half-width katakana", "\xb1", {0xB1}},
        {"0xA0 is a single key", "\xa0", {0xA0}},
        {"0xDF is a single key", "\xdf", {0xDF}},
        {"0xFD to 0xFF are single keys", "\xfd\xfe\xff", {0xFD, 0xFE, 0xFF}},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        m.type(c.bytes);
        EXPECT_EQ(read_names(c.codes.size()), names_of(c.codes));
        // Too few calls for the bytes show up here as leftovers; a waiting read too many shows up
        // in the next check. The poll after a lone ESC does not count as a read past the script.
        EXPECT_TRUE(m.keys.empty()) << "bytes left unread";
        EXPECT_EQ(m.reads_past_script, 0);
    }
}

// The sign tells the forms apart: a two-byte code has 0x80 or more in its high byte, which sets
// bit 15 of the int16_t.
TEST(ReadKey, TwoByteFormsAreNegativeAndSingleBytesPositive)
{
    const char *two_byte[] = {"\x1bP", "\x80H", "\x82\xa0", "\xfc\xfc"};
    for (const char *bytes : two_byte) {
        TestMachine &m = use_test_machine();
        m.type(bytes);
        EXPECT_LT(read_key(), 0) << bytes;
    }
    // The 0x00 prefix is tried apart from the list, whose C strings would end at it.
    TestMachine &m = use_test_machine();
    m.type(std::string("\x00H", 2));
    EXPECT_LT(read_key(), 0);
    for (int b = 1; b <= 0xFF; b++) {
        // These bytes start longer forms and would make read_key ask for another byte.
        if (b == 0x1B || b == 0x80 || is_sjis_lead_byte(static_cast<unsigned char>(b)))
            continue;
        TestMachine &single = use_test_machine();
        single.type(std::string(1, static_cast<char>(b)));
        // Bytes from 0x80 up must not be sign-extended: 0xB1 gives 177, not -79.
        EXPECT_EQ(read_key(), b);
    }
}

TEST(ReadKey, LeadBytesAreTheCodePage932Ranges)
{
    // Both edges of each range are tested with their outside neighbours, such as 0x9F and 0xA0.
    const struct {
        unsigned char byte;
        int lead;
    } cases[] = {
        {0x80, 0}, {0x81, 1}, {0x9F, 1}, {0xA0, 0}, {0xDF, 0},
        {0xE0, 1}, {0xFC, 1}, {0xFD, 0}, {0x41, 0}, {0x00, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_sjis_lead_byte(c.byte), c.lead) << static_cast<int>(c.byte);
}

TEST(ReadKey, EscAsksOnceWithoutWaiting)
{
    TestMachine &m = use_test_machine();
    m.type("\x1b[A");
    read_key();
    ASSERT_EQ(m.calls_of(INT_DOS, DOS_WAIT_INPUT).size(), 1u);
    std::vector<ServiceCall> direct = m.calls_of(INT_DOS, DOS_DIRECT_IO);
    ASSERT_EQ(direct.size(), 1u);
    // DL = 0xFF makes DOS function 06h poll for input; another value would be written out as a
    // character.
    EXPECT_EQ(direct[0].in.dx & 0xFF, 0xFF);
    EXPECT_EQ(m.keys.size(), 1u);   // the A waits for the next call
}

TEST(ReadKey, SecondByteOfALeadOrPrefixIsAWaitingRead)
{
    const char *cases[] = {"\x82", "\x80"};
    for (const char *first : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(first[0])));
        TestMachine &m = use_test_machine();
        m.type(first);
        m.type("\x1b");   // an ESC behind it is taken as the second byte
        int16_t key = read_key();
        EXPECT_EQ(static_cast<uint16_t>(key) & 0xFF, 0x1B);
        // One waiting read for the first byte and one for the second, so 0x82 then ESC gives
        // 0x821B.
        EXPECT_EQ(m.calls_of(INT_DOS, DOS_WAIT_INPUT).size(), 2u);
        EXPECT_TRUE(m.calls_of(INT_DOS, DOS_DIRECT_IO).empty());
    }
}

TEST(ReadKey, PrefixAloneWaitsForTheNextByte)
{
    TestMachine &m = use_test_machine();
    m.type(std::string("\x00", 1));
    // The script ends after the prefix: the waiting read gets the ESC that
    // the machine delivers at the end of input.
    EXPECT_EQ(key_name(read_key()), key_name(static_cast<int16_t>(0x801B)));
    // The prefix came from the script, so only the second read ran past it.
    EXPECT_EQ(m.reads_past_script, 1);
}

TEST(FlushKeyboard, DiscardsTypeAheadButNotLaterKeys)
{
    TestMachine &m = use_test_machine();
    // These keys were pressed before the flush; the x typed into the script stands for a later
    // press.
    m.typeahead = "12\x1b";
    m.type("x");
    flush_keyboard();
    std::vector<ServiceCall> flush = m.calls_of(INT_DOS, DOS_FLUSH);
    ASSERT_EQ(flush.size(), 1u);
    // AH = 0x0C empties the buffer, and AL = 0 names no input function to run afterwards, so the
    // call does not wait for a key.
    EXPECT_EQ(flush[0].in.ax, 0x0C00);
    EXPECT_EQ(m.calls.size(), 1u) << "flush_keyboard reads nothing";
    EXPECT_EQ(key_name(read_key()), key_name('x'));
}

}  // namespace
