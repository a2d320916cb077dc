// The movement of the highlight: where each entry stands in one and two
// columns, where each movement key leads (wrapping and column changes) on the
// key codes of several machines, and the bytes of one redrawn move.
#include "driver/driver.h"
#include "menudef/menudef.h"
#include "screen/screen.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The profile of a run started with one switch (or none).
void start_profile(const char *option)
{
    static char name[] = "KOBRI";
    static char switch_word[16];
    char *argv[3] = {name, nullptr, nullptr};
    int argc = 1;
    if (option != nullptr) {
        std::snprintf(switch_word, sizeof switch_word, "%s", option);
        argv[1] = switch_word;
        argc = 2;
    }
    setup_profile(argc, argv);
}

struct PositionCase {
    int16_t column_mode;
    int16_t index;
    int16_t column;
    int16_t row;
};

TEST(EntryPosition, OneColumnAtTwentyOrTwentyOnTheLeftAndTheRestAtFortyOne)
{
    const PositionCase cases[] = {
        {1, 0, 20, 3},  {1, 1, 20, 4},  {1, 19, 20, 22},
        {2, 0, 0, 3},   {2, 19, 0, 22}, {2, 20, 41, 3},
        {2, 24, 41, 7}, {2, 39, 41, 22},
    };
    for (const PositionCase &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.column_mode) + ", index " + std::to_string(c.index));
        ColumnMode = c.column_mode;
        int16_t column = -1, row = -1;
        entry_position(c.index, &column, &row);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
}

enum Move { UP, DOWN, LEFT, RIGHT, PAGE_UP, PAGE_DOWN };

struct MoveCase {
    int16_t count;
    int16_t from;
    Move move;
    int16_t to;
};

const char *move_name(Move move)
{
    static const char *const names[] = {"up", "down", "left", "right", "Page Up", "Page Down"};
    return names[move];
}

int16_t key_of(Move move)
{
    switch (move) {
    case UP:
        return KeyMap.key_up;
    case DOWN:
        return KeyMap.key_down;
    case LEFT:
        return KeyMap.key_left;
    case PAGE_UP:
        return KeyMap.key_page_up;
    case PAGE_DOWN:
        return KeyMap.key_page_down;
    default:
        return KeyMap.key_right;
    }
}

// Each row is checked on three machines, whose movement keys are single
// control bytes (FM-11, FM TOWNS) or prefixed two-byte codes (PC-9801).
TEST(NextPosition, WrapsAndSwitchesColumnsWithTheMachinesOwnKeys)
{
    const MoveCase cases[] = {
        // one entry: up and down stay on it
        {1, 0, UP, 0}, {1, 0, DOWN, 0},
        // one column
        {20, 0, UP, 19}, {20, 19, DOWN, 0}, {20, 5, UP, 4}, {20, 5, DOWN, 6},
        // 21 entries: every left entry leads across to the lone right entry
        {21, 0, UP, 20}, {21, 20, DOWN, 0}, {21, 19, DOWN, 20}, {21, 20, UP, 19},
        {21, 0, RIGHT, 20}, {21, 0, LEFT, 20}, {21, 7, RIGHT, 20}, {21, 19, LEFT, 20},
        {21, 20, LEFT, 0}, {21, 20, RIGHT, 0},
        // 25 entries: rows below the short right column lead to its foot
        {25, 3, RIGHT, 23}, {25, 7, RIGHT, 24}, {25, 19, LEFT, 24}, {25, 23, LEFT, 3},
        {25, 24, RIGHT, 4}, {25, 0, UP, 24}, {25, 24, DOWN, 0},
        // 40 entries: straight across on every row
        {40, 0, RIGHT, 20}, {40, 0, LEFT, 20}, {40, 19, RIGHT, 39}, {40, 39, LEFT, 19},
        {40, 20, RIGHT, 0}, {40, 39, DOWN, 0}, {40, 0, UP, 39},
        // Page Up and Page Down: the top and the foot of the entry's column,
        // never across to the other one
        {1, 0, PAGE_UP, 0}, {1, 0, PAGE_DOWN, 0},
        {12, 5, PAGE_UP, 0}, {12, 5, PAGE_DOWN, 11}, {12, 11, PAGE_DOWN, 11}, {20, 0, PAGE_DOWN, 19},
        {21, 7, PAGE_DOWN, 19}, {21, 20, PAGE_UP, 20}, {21, 20, PAGE_DOWN, 20},
        {25, 22, PAGE_UP, 20}, {25, 21, PAGE_DOWN, 24}, {25, 3, PAGE_DOWN, 19}, {25, 19, PAGE_UP, 0},
        {40, 39, PAGE_UP, 20}, {40, 20, PAGE_DOWN, 39}, {40, 0, PAGE_DOWN, 19},
    };
    for (const char *option : {"/FM11", "/FMT", "/PC98"}) {
        use_test_machine();
        reset_run_state();
        start_profile(option);
        for (const MoveCase &c : cases) {
            SCOPED_TRACE(std::string(option) + ": " + std::to_string(c.count) + " entries, " +
                         move_name(c.move) + " from " + std::to_string(c.from));
            int16_t mode = c.count <= 20 ? 1 : 2;
            EXPECT_EQ(next_position(c.from, c.count, key_of(c.move), mode), c.to);
        }
    }
}

TEST(MovementKeys, LeftAndRightCountOnlyWithTwoColumns)
{
    use_test_machine();
    reset_run_state();
    start_profile("/PC98");

    ColumnMode = 1;
    EXPECT_TRUE(is_movement_key(KeyMap.key_up));
    EXPECT_TRUE(is_movement_key(KeyMap.key_down));
    EXPECT_TRUE(is_movement_key(KeyMap.key_page_up));
    EXPECT_TRUE(is_movement_key(KeyMap.key_page_down));
    EXPECT_FALSE(is_movement_key(KeyMap.key_left));
    EXPECT_FALSE(is_movement_key(KeyMap.key_right));

    ColumnMode = 2;
    EXPECT_TRUE(is_movement_key(KeyMap.key_left));
    EXPECT_TRUE(is_movement_key(KeyMap.key_right));

    // Codes of another machine's keys move nothing here.
    EXPECT_FALSE(is_movement_key(0x001E));
    EXPECT_FALSE(is_movement_key(13));
}

// Entries with colours of their own, as the loader stores them.
void set_entries(int count)
{
    static const char *const colours[] = {"RD", "GR", "YL", "CN"};
    EntryCount = static_cast<int16_t>(count);
    for (int i = 0; i < count; i++) {
        std::strcpy(MenuTitle[i].colour, colours[i % 4]);
        std::snprintf(MenuTitle[i].text, FIELD_SIZE, "E%d$", i + 1);
    }
    ColumnMode = count <= 20 ? 1 : 2;
}

struct RedrawCase {
    const char *name;
    const char *option;
    int count;
    int16_t from;
    Move move;
    int16_t to;
    std::string bytes;
};

TEST(MoveHighlight, RedrawsTheOldEntryInItsColourThenTheNewOneSelected)
{
    const RedrawCase cases[] = {
        {"FM TOWNS, down in one column", "/FMT", 2, 0, DOWN, 1,
         "\x1b[0m" "\x1b[0;31m" "\x1b[003;020H" "E1"
         "\x1b[0;1;7;37m" "\x1b[7m" "\x1b[004;020H" "E2"},
        {"PC-9801, right from the left column", "/PC98", 21, 1, RIGHT, 20,
         "\x1b[0m" "\x1b[0;32m" "\x1b[004;000H" "E2"
         "\x1b[0;47m" "\x1b[7m" "\x1b[003;041H" "E21"},
        {"PC-9801, one entry redrawn in place", "/PC98", 1, 0, UP, 0,
         "\x1b[0m" "\x1b[0;31m" "\x1b[003;020H" "E1"
         "\x1b[0;47m" "\x1b[7m" "\x1b[003;020H" "E1"},
    };
    for (const RedrawCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        reset_run_state();
        start_profile(c.option);
        set_entries(c.count);
        Highlight = c.from;
        m.clear_record();

        move_highlight(key_of(c.move));
        EXPECT_EQ(Highlight, c.to);
        EXPECT_EQ(m.output, c.bytes);
    }
}

}  // namespace
