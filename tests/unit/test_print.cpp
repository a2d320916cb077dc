// The console output primitives: the exact bytes of text at a position, text
// at the cursor, numbers and the fixed sequences, the service calls that carry
// them, and what still works when the heap has nothing to give.
#include "support/test_machine.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string ESC = "\x1b";

enum { STRING_OUTPUT = 0x09, CHAR_OUTPUT = 0x02 };

// The DOS functions (AH) of the calls recorded so far.
std::string functions(const TestMachine &m)
{
    std::string f;
    for (const ServiceCall &c : m.calls)
        f += c.interrupt == INT_DOS && (c.in.ax >> 8) == STRING_OUTPUT ? 'S'
             : c.interrupt == INT_DOS && (c.in.ax >> 8) == CHAR_OUTPUT ? 'C'
                                                                       : '?';
    return f;
}

struct PrintAtCase {
    const char *name;
    int16_t column;
    int16_t row;
    std::string text;
    std::string bytes;   // every console byte
    std::string calls;   // S: one string output call, C: one character output call
};

TEST(PrintAt, WritesPositionThenText)
{
    const PrintAtCase cases[] = {
        {"plain text", 20, 3, "Games", ESC + "[003;020HGames", "SS"},
        {"column and row 0", 0, 0, "x", ESC + "[000;000Hx", "SS"},
        {"error line", 0, 23, "E", ESC + "[023;000HE", "SS"},
        {"column 80", 80, 1, "y", ESC + "[001;080Hy", "SS"},
        {"three-digit coordinates", 120, 120, "z", ESC + "[120;120Hz", "SS"},
        {"empty text", 5, 7, "", ESC + "[007;005H", "SS"},
        {"Shift-JIS text", 1, 2, "\x83\x51\x81\x5b\x83\x80", ESC + "[002;001H\x83\x51\x81\x5b\x83\x80", "SS"},
        {"dollar in the text", 4, 9, "a$b", ESC + "[009;004Ha$b", "SCCC"},
        {"dollar alone", 4, 9, "$", ESC + "[009;004H$", "SC"},
        {"dollar at the end", 4, 9, "ab$", ESC + "[009;004Hab$", "SCCC"},
    };
    for (const PrintAtCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        print_at(c.column, c.row, c.text.c_str());
        EXPECT_EQ(m.output, c.bytes);
        EXPECT_EQ(functions(m), c.calls);
        EXPECT_EQ(m.live_blocks, 0);
    }
}

TEST(PrintText, WritesTextAtCursorByTheTextRule)
{
    struct Case {
        const char *name;
        std::string text;
        std::string calls;
    };
    const Case cases[] = {
        {"plain text", "Hello, world", "S"},
        {"empty text: one call on a buffer of only the $", "", "S"},
        {"dollar in the middle goes byte by byte", "%PATH$%", "CCCCCCC"},
        {"Shift-JIS with a dollar", "\x95\x5c$", "CCC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        print_text(c.text.c_str());
        EXPECT_EQ(m.output, c.text);
        EXPECT_EQ(functions(m), c.calls);
        EXPECT_EQ(m.live_blocks, 0);
    }
}

// The copy handed to the service ends in the $ the routine added, and the
// byte-by-byte path writes each byte in the DL register.
TEST(PrintText, ServiceRegistersCarryTheBytes)
{
    TestMachine &m = use_test_machine();
    print_text("ab");
    ASSERT_EQ(m.calls.size(), 1u);
    EXPECT_EQ(m.calls[0].bytes, "ab");

    m.clear_record();
    print_text("1$");
    ASSERT_EQ(m.calls.size(), 2u);
    EXPECT_EQ(m.calls[0].in.dx & 0xFF, '1');
    EXPECT_EQ(m.calls[1].in.dx & 0xFF, '$');
}

TEST(PrintNumber, WritesPlainDecimalInOneCall)
{
    struct Case {
        int16_t value;
        const char *text;
    };
    const Case cases[] = {
        {0, "0"},         {5, "5"},         {-5, "-5"},         {40, "40"},
        {100, "100"},     {1000, "1000"},   {1005, "1005"},     {10005, "10005"},
        {32767, "32767"}, {-32767, "-32767"}, {-100, "-100"},   {99, "99"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        TestMachine &m = use_test_machine();
        print_number(c.value);
        EXPECT_EQ(m.output, c.text);
        EXPECT_EQ(functions(m), "S");
        EXPECT_EQ(m.allocations, 0);
    }
}

TEST(FixedSequences, BytesAndService)
{
    struct Case {
        const char *name;
        void (*routine)();
        std::string bytes;
        std::string calls;
    };
    const Case cases[] = {
        {"clear_screen", clear_screen, ESC + "[2J", "S"},
        {"attr_normal", attr_normal, ESC + "[0m", "S"},
        {"attr_reverse", attr_reverse, ESC + "[7m", "S"},
        {"beep", beep, "\x07", "C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        c.routine();
        EXPECT_EQ(m.output, c.bytes);
        EXPECT_EQ(functions(m), c.calls);
    }
}

TEST(MoveCursor, PositionSequenceOnly)
{
    TestMachine &m = use_test_machine();
    move_cursor(63, 23);
    EXPECT_EQ(m.output, ESC + "[023;063H");
    EXPECT_EQ(functions(m), "S");

    char sequence[12];
    format_cursor_position(41, 22, sequence);
    EXPECT_EQ(std::string(sequence), ESC + "[022;041H$");
}

// With the heap exhausted print_at writes nothing at all, not even the
// cursor position, and the routines that take no heap memory still work.
TEST(PrintAt, NoHeapSuppressesTheWholeWrite)
{
    TestMachine &m = use_test_machine();
    m.fail_from = 1;
    print_at(20, 3, "Games");
    print_at(0, 23, "");
    print_text("lost");
    print_text("lo$t");
    EXPECT_EQ(m.output, "");
    EXPECT_TRUE(m.calls.empty());

    move_cursor(1, 2);
    print_number(-12);
    attr_reverse();
    attr_normal();
    clear_screen();
    beep();
    EXPECT_EQ(m.output, ESC + "[002;001H-12" + ESC + "[7m" + ESC + "[0m" + ESC + "[2J\x07");
    EXPECT_EQ(m.live_blocks, 0);
}

// Only the failing allocation's write is lost; the next one goes through.
TEST(PrintAt, OneFailedAllocationLosesOneWrite)
{
    TestMachine &m = use_test_machine();
    m.failing = {2};
    print_at(1, 1, "one");
    print_at(1, 2, "two");
    print_at(1, 3, "three");
    EXPECT_EQ(m.output, ESC + "[001;001Hone" + ESC + "[003;001Hthree");
    EXPECT_EQ(m.live_blocks, 0);
}

// A text longer than a screen line still goes in one call on one heap copy.
TEST(PrintText, LongTextInOneCall)
{
    TestMachine &m = use_test_machine();
    std::string long_text(300, 'x');
    print_text(long_text.c_str());
    EXPECT_EQ(m.output, long_text);
    EXPECT_EQ(functions(m), "S");
    EXPECT_EQ(m.allocations, 1);
    EXPECT_EQ(m.live_blocks, 0);
}

}  // namespace
