// The number entry field: the value that each way of typing and correcting
// gives on the machines' own keys, the exact bytes of one session, and the
// keys that the field ignores.
#include "driver/driver.h"
#include "input/input.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <cstdio>
#include <string>

namespace {

const std::string ESC = "\x1b";

// The bytes of the editing keys as each machine's keyboard delivers them.
struct MachineKeys {
    const char *name;
    const char *option;
    std::string left, right, backspace, del, up, down;
};

const MachineKeys FmTowns = {"FM TOWNS", "/FMT", "\x1d", "\x1c", "\x08", ESC + "V", "\x1e", "\x1f"};
const MachineKeys Fm11 = {"FM-11", "/FM11", "\x13", "\x04", "\x08", "\x7f", "\x05", "\x18"};
const MachineKeys DosV = {"DOS/V", "/DOSV", std::string("\x00K", 2), std::string("\x00M", 2), "\x08",
                          std::string("\x00S", 2), std::string("\x00H", 2), std::string("\x00P", 2)};
const MachineKeys Pc98 = {"PC-9801", "/PC98", "\x80K", "\x80M", "\x08", "\x80S", "\x80H", "\x80P"};

// Sets up the machine's profile on a fresh test machine.
TestMachine &machine_with(const MachineKeys &keys)
{
    return machine_with_profile(keys.option);
}

// A script in which < > B D ^ v J E stand for left, right, backspace,
// delete, up, down, the double-byte character あ and a lone ESC (last only).
std::string script(const MachineKeys &keys, const std::string &s)
{
    std::string bytes;
    for (char c : s) {
        switch (c) {
        case '<': bytes += keys.left; break;
        case '>': bytes += keys.right; break;
        case 'B': bytes += keys.backspace; break;
        case 'D': bytes += keys.del; break;
        case '^': bytes += keys.up; break;
        case 'v': bytes += keys.down; break;
        case 'J': bytes += "\x82\xa0"; break;
        case 'E': bytes += ESC; break;
        default: bytes += c; break;
        }
    }
    return bytes;
}

struct NumberCase {
    const char *name;
    char first;          // the digit that opened the field
    const char *keys;    // what follows, in the notation of script()
    int16_t value;
};

TEST(InputNumber, ValueOfEachWayOfTyping)
{
    const NumberCase cases[] = {
        {"one digit", '1', "\r", 1},
        {"two digits", '1', "2\r", 12},
        {"a third digit replaces the second", '1', "23\r", 13},
        {"99", '9', "9\r", 99},
        {"0", '0', "\r", 0},
        {"leading zero", '0', "7\r", 7},
        {"backspace empties the field", '5', "B\r", 0},
        {"backspace on the first cell does nothing", '5', "BB\r", 0},
        {"left, then a digit overwrites the first cell", '5', "<3\r", 3},
        {"right toggles like left", '5', ">3\r", 3},
        {"left twice comes back to the second cell", '5', "<<3\r", 53},
        {"delete on the first cell", '5', "7<D\r", 7},
        {"delete on the second cell", '5', "7D\r", 5},
        {"backspace, right, digit: a leading blank", '5', "B>7\r", 7},
        {"backspace after two digits moves the second", '5', "7B\r", 7},
        {"ESC after a digit", '5', "7E", 0},
        {"ESC at once", '4', "E", 0},
        {"end of input counts as ESC", '4', "2", 0},
        {"letters, up, down and double-byte ignored", '5', "a^vJZ\r", 5},
    };
    const MachineKeys *machines[] = {&FmTowns, &Fm11, &DosV, &Pc98};
    for (const MachineKeys *keys : machines) {
        for (const NumberCase &c : cases) {
            SCOPED_TRACE(std::string(keys->name) + ": " + c.name);
            TestMachine &m = machine_with(*keys);
            m.type(script(*keys, c.keys));
            EXPECT_EQ(input_number(c.first, 63, 23), c.value);
            EXPECT_TRUE(m.keys.empty());
        }
    }
}

TEST(InputNumber, ExactBytesOfOneSession)
{
    TestMachine &m = machine_with(FmTowns);
    m.type(script(FmTowns, "7<D\r"));
    EXPECT_EQ(input_number('5', 63, 23), 7);
    const std::string at63 = ESC + "[023;063H";
    const std::string at64 = ESC + "[023;064H";
    EXPECT_EQ(m.output, ESC + "[0m" + at63 + "5 " + at64   // opened: 5 and the cursor on cell 2
                            + at63 + "57" + at64            // 7 into the second cell
                            + at63                          // left
                            + at63 + "7 " + at63            // delete on the first cell
                            + at63 + "  ");                 // Enter: the field erased
}

TEST(InputNumber, IgnoredKeysWriteNothing)
{
    TestMachine &plain = machine_with(DosV);
    plain.type("\r");
    input_number('5', 63, 23);
    std::string expected = plain.output;

    TestMachine &m = machine_with(DosV);
    m.type(script(DosV, "a^vJ") + "\t\x7f\r");
    EXPECT_EQ(input_number('5', 63, 23), 5);
    EXPECT_EQ(m.output, expected);
    EXPECT_TRUE(m.calls_of(INT_VIDEO).empty()) << "the field leaves the cursor alone";
}

TEST(InputNumber, EscErasesTheFieldWhateverItHolds)
{
    TestMachine &m = machine_with(FmTowns);
    m.type("7");
    EXPECT_EQ(input_number('5', 40, 12), 0);
    const std::string tail = ESC + "[012;040H  ";
    ASSERT_GE(m.output.size(), tail.size());
    EXPECT_EQ(m.output.substr(m.output.size() - tail.size()), tail);
    EXPECT_EQ(m.reads_past_script, 1);
}

}  // namespace
