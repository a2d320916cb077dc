// The colour codes: every code's sequence and number on each of the six
// machines, and texts that are no code, which write nothing.
#include "driver/driver.h"
#include "support/test_machine.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The three strings hold only what stands between ESC [ and m; the test adds the rest, and the
// closing '$' for the stored form.
struct ColourCase {
    const char *code;
    int16_t number;
    const char *fm11_pc98;   // ESC [ ... m on FM-11 and PC-9801
    const char *dos_v;       // on DOS/V
    const char *fm16_fmr_fmt;  // on FM-16beta, FMR and FM TOWNS
};

// The number does not always follow from the sequence: KS gives 40 on every machine, yet the third
// column writes 7;30. On DOS/V only YL and YS differ from the first column.
const ColourCase Colours[] = {
    {"BK", 30, "0;30", "0;30", "0;30"},   {"RD", 31, "0;31", "0;31", "0;31"},
    {"GR", 32, "0;32", "0;32", "0;32"},   {"YL", 33, "0;33", "0;1;33", "0;33"},
    {"BL", 34, "0;34", "0;34", "0;34"},   {"MG", 35, "0;35", "0;35", "0;35"},
    {"CN", 36, "0;36", "0;36", "0;36"},   {"WT", 37, "0;37", "0;37", "0;37"},
    {"KS", 40, "7;40", "7;40", "7;30"},   {"RS", 41, "7;41", "7;41", "7;31"},
    {"GS", 42, "7;42", "7;42", "7;32"},   {"YS", 43, "7;43", "7;5;43", "7;33"},
    {"BS", 44, "7;44", "7;44", "7;34"},   {"MS", 45, "7;45", "7;45", "7;35"},
    {"CS", 46, "7;46", "7;46", "7;36"},   {"WS", 47, "7;47", "7;47", "7;37"},
    {"BN", 5, "0;5", "0;5", "0;5"},
};

const int16_t Machines[] = {MACHINE_FM11, MACHINE_PC98, MACHINE_DOSV,
                            MACHINE_FM16, MACHINE_FMR,  MACHINE_FMT};

// A machine not named here falls through to the last column, so one added to Machines is checked
// against that column unless it gets its own branch.
const char *expected_parameters(const ColourCase &c, int16_t machine)
{
    if (machine == MACHINE_DOSV)
        return c.dos_v;
    if (machine == MACHINE_FM11 || machine == MACHINE_PC98)
        return c.fm11_pc98;
    return c.fm16_fmr_fmt;
}

TEST(SetColour, EveryCodeOnEveryMachine)
{
    for (int16_t machine : Machines) {
        for (const ColourCase &c : Colours) {
            SCOPED_TRACE(std::string(c.code) + " on machine " + std::to_string(machine));
            TestMachine &m = use_test_machine();
            MachineType = machine;
            std::string expected = std::string("\x1b[") + expected_parameters(c, machine) + "m";
            EXPECT_EQ(set_colour(c.code), c.number);
            EXPECT_EQ(m.output, expected);
            // The whole sequence must go out in one call. ASSERT stops the test here, as calls[0]
            // is read next.
            ASSERT_EQ(m.calls.size(), 1u);
            // AH = 09h is the DOS call that prints up to a '$', which is why the stored text ends
            // in one and the output does not.
            EXPECT_EQ(m.calls[0].in.ax >> 8, 0x09);

            const char *stored = colour_sequence(c.code, machine);
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(std::string(stored), expected + "$");
        }
    }
}

TEST(SetColour, TextsThatAreNoCodeWriteNothing)
{
    // Near misses: wrong case, one letter, swapped letters, and a valid code with a character
    // before or after it, so matching two letters alone is not enough.
    const char *texts[] = {"", "wt", "Wt", "W", "WTS", " WT", "WT ", "XX", "KB", "B", "bn", "WS\n"};
    for (int16_t machine : Machines) {
        for (const char *text : texts) {
            SCOPED_TRACE(std::string("'") + text + "' on machine " + std::to_string(machine));
            TestMachine &m = use_test_machine();
            MachineType = machine;
            // 0 can mean "no code" because no entry in Colours has that number.
            EXPECT_EQ(set_colour(text), 0);
            EXPECT_EQ(m.output, "");
            // Empty output alone would not reveal a call that printed an empty text.
            EXPECT_TRUE(m.calls.empty());
            EXPECT_EQ(colour_sequence(text, machine), nullptr);
        }
    }
}

}  // namespace
