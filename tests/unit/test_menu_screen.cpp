// The menu screen: the exact bytes of the first screen on a machine of each
// colour group, the layout of the header bar, the entries and the prompt row,
// the centring of the main title, the highlight attribute, and display texts
// that hold a $ of their own.
#include "driver/driver.h"
#include "menudef/menudef.h"
#include "support/test_machine.h"
#include "screen/screen.h"
#include "support/screen_grid.h"

#include <gtest/gtest.h>

#include "support/test_support.h"


#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string ESC = "\x1b";


// The cursor-position sequence, written out independently of the program.
std::string at(int column, int row)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "\x1b[%03d;%03dH", row, column);
    return buffer;
}

std::string sgr(const std::string &parameters)
{
    return ESC + "[" + parameters + "m";
}

// The attribute of a cell as the console shows it: the grid keeps every SGR
// parameter since the last reset, so repeated or overridden ones are folded
// into the flags in force (1, 5, 7) and the last foreground and background.
std::string shown(const ScreenGrid &grid, int row, int column)
{
    std::string all = grid.attr_at(row, column) + ";";
    bool bold = false, blink = false, reverse = false;
    std::string foreground, background;
    size_t start = 0;
    for (size_t end = all.find(';'); end != std::string::npos; start = end + 1, end = all.find(';', start)) {
        std::string p = all.substr(start, end - start);
        if (p == "1")
            bold = true;
        else if (p == "5")
            blink = true;
        else if (p == "7")
            reverse = true;
        else if (p.size() == 2 && p[0] == '3')
            foreground = p;
        else if (p.size() == 2 && p[0] == '4')
            background = p;
    }
    std::string out;
    for (const std::string &part : {std::string(bold ? "1" : ""), std::string(blink ? "5" : ""),
                                    std::string(reverse ? "7" : ""), foreground, background}) {
        if (!part.empty())
            out += (out.empty() ? "" : ";") + part;
    }
    return out;
}

const std::string Prompt1 = cp932("カーソル／番号で選択して下さい(終了:ESC/99)");
const std::string Blanks(80, ' ');

// A fresh run state with the profile of the switch (nullptr: no argument),
// and the record of the set-up forgotten.
TestMachine &start(const char *machine_switch)
{
    TestMachine &m = use_test_machine();
    reset_run_state();
    std::vector<char *> argv;
    static char program[] = "KOBRI";
    static std::string switch_text;
    argv.push_back(program);
    if (machine_switch != nullptr) {
        switch_text = machine_switch;
        argv.push_back(switch_text.data());
    }
    argv.push_back(nullptr);
    EXPECT_EQ(setup_profile(static_cast<int>(argv.size() - 1), argv.data()), 1);
    m.clear_record();
    return m;
}

// Stores entry index as the loader would: colour field and text with its $.
void set_entry(int index, const std::string &colour, const std::string &text)
{
    std::snprintf(MenuTitle[index].colour, FIELD_SIZE, "%s", colour.c_str());
    std::snprintf(MenuTitle[index].text, FIELD_SIZE, "%s$", text.c_str());
}

// Entries "Entry 01" and up, entry n in CN when n is odd, in GR when even.
void fill_entries(int count)
{
    for (int i = 0; i < count; i++) {
        char text[32];
        std::snprintf(text, sizeof text, "Entry %02d", i + 1);
        set_entry(i, i % 2 == 0 ? "CN" : "GR", text);
    }
    EntryCount = static_cast<int16_t>(count);
}

struct GroupCase {
    const char *name;
    const char *machine_switch;
    std::string header;      // the "WS" sequence
    std::string cyan;        // the "CN" sequence
    std::string green;       // the "GR" sequence
    std::string white;       // the "WT" sequence
    std::string select;      // set_select_attr
    std::string cursor;      // cursor_show bytes (none on DOS/V)
};

const GroupCase Groups[] = {
    {"PC-9801 (group A)", "/PC98", sgr("7;47"), sgr("0;36"), sgr("0;32"), sgr("0;37"), sgr("0;47"),
     ESC + "[>5l"},
    {"DOS/V", "/DOSV", sgr("7;47"), sgr("0;36"), sgr("0;32"), sgr("0;37"), sgr("0;5;47"), ""},
    {"FM TOWNS (group B)", "/FMT", sgr("7;37"), sgr("0;36"), sgr("0;32"), sgr("0;37"),
     sgr("0;1;7;37"), ESC + ".\x60\x0f"},
};

// The header bar without a main title, as draw_menu writes it.
std::string header_bytes(const GroupCase &g)
{
    return g.header + at(1, 1) + Blanks + at(2, 1) + "KOBRI" + at(8, 1) + "Ver0.96" + at(54, 1) +
           NoticeText;
}

TEST(FirstScreen, OneEntryExactBytes)
{
    for (const GroupCase &g : Groups) {
        SCOPED_TRACE(g.name);
        TestMachine &m = start(g.machine_switch);
        fill_entries(1);
        show_first_screen();
        std::string expected = header_bytes(g) + g.cyan + at(20, 3) + "Entry 01" + g.white +
                               g.select + sgr("7") + at(20, 3) + "Entry 01" + sgr("0") + at(18, 5) +
                               Prompt1 + g.cursor;
        EXPECT_EQ(m.output, expected);
        EXPECT_EQ(ColumnMode, 1);
        EXPECT_EQ(PromptRow, 5);
        EXPECT_EQ(Highlight, 0);

        // The type-ahead is discarded first, the cursor shown last.
        ASSERT_FALSE(m.calls.empty());
        EXPECT_EQ(m.calls.front().interrupt, INT_DOS);
        EXPECT_EQ(m.calls.front().in.ax >> 8, 0x0C);
        if (MachineType == MACHINE_DOSV) {
            EXPECT_EQ(m.calls.back().interrupt, INT_VIDEO);
            EXPECT_EQ(m.calls.back().in.ax >> 8, 0x01);
            EXPECT_EQ(m.calls.back().in.cx, 0x0707);
        }
    }
}

TEST(FirstScreen, TwentyOneEntriesExactBytes)
{
    for (const GroupCase &g : Groups) {
        SCOPED_TRACE(g.name);
        TestMachine &m = start(g.machine_switch);
        fill_entries(21);
        std::string expected = header_bytes(g);
        for (int i = 0; i < 20; i++) {
            char text[32];
            std::snprintf(text, sizeof text, "Entry %02d", i + 1);
            expected += (i % 2 == 0 ? g.cyan : g.green) + at(0, i + 3) + text;
        }
        expected += g.cyan + at(41, 3) + "Entry 21";
        expected += g.white + g.select + sgr("7") + at(0, 3) + "Entry 01" + sgr("0") + at(18, 23) +
                    Prompt1 + g.cursor;
        show_first_screen();
        EXPECT_EQ(m.output, expected);
        EXPECT_EQ(ColumnMode, 2);
        EXPECT_EQ(PromptRow, 23);
    }
}

// The first screen leaves the heap as it found it.
TEST(FirstScreen, ReleasesEveryBlock)
{
    TestMachine &m = start("/PC98");
    fill_entries(40);
    show_first_screen();
    EXPECT_EQ(m.live_blocks, 0);
}

TEST(Layout, ColumnModeAndPromptRow)
{
    struct Case {
        int16_t count, column_mode, prompt_row;
    };
    const Case cases[] = {
        {1, 1, 5}, {2, 1, 6}, {18, 1, 22}, {19, 1, 23}, {20, 1, 23}, {21, 2, 23}, {40, 2, 23},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        use_test_machine();
        reset_run_state();
        compute_layout(c.count);
        EXPECT_EQ(ColumnMode, c.column_mode);
        EXPECT_EQ(PromptRow, c.prompt_row);
        EXPECT_EQ(Prompt1Column, 18);
        EXPECT_EQ(Prompt2Column, 18);
    }
}

// Where entries stand for each size of menu, as the console shows them.
// Column 0 is the console's first column, so it reads at grid column 1.
TEST(Layout, EntryPositionsOnScreen)
{
    struct Spot {
        int entry, column, row;
    };
    struct Case {
        int count;
        std::vector<Spot> spots;
        int prompt_row;
        int first_empty_row;   // the first entry row left empty below the last entry (0: none)
    };
    const Case cases[] = {
        {1, {{1, 20, 3}}, 5, 4},
        {19, {{1, 20, 3}, {10, 20, 12}, {19, 20, 21}}, 23, 22},
        {20, {{1, 20, 3}, {20, 20, 22}}, 23, 0},
        {21, {{1, 1, 3}, {20, 1, 22}, {21, 41, 3}}, 23, 0},
        {40, {{1, 1, 3}, {20, 1, 22}, {21, 41, 3}, {30, 41, 12}, {40, 41, 22}}, 23, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        TestMachine &m = start("/PC98");
        fill_entries(c.count);
        show_first_screen();
        ScreenGrid grid = render_screen(m.output);
        for (const Spot &s : c.spots) {
            SCOPED_TRACE(s.entry);
            char text[32];
            std::snprintf(text, sizeof text, "Entry %02d", s.entry);
            EXPECT_EQ(grid.text(s.row, s.column, 8), text);
            // Entry 1 is highlighted, the others in their own colour.
            std::string attr = s.entry == 1 ? "7;47" : (s.entry % 2 == 1 ? "36" : "32");
            EXPECT_EQ(shown(grid, s.row, s.column), attr);
            EXPECT_EQ(shown(grid, s.row, s.column + 7), attr);
        }
        EXPECT_EQ(grid.line(2), "");
        if (c.first_empty_row != 0) {
            EXPECT_EQ(grid.line(c.first_empty_row), "");
        }
        EXPECT_EQ(grid.text(c.prompt_row, 18, static_cast<int>(Prompt1.size())), Prompt1);
        EXPECT_EQ(shown(grid, c.prompt_row, 18), "");
        EXPECT_EQ(PromptRow, c.prompt_row);
    }
}

TEST(Layout, HeaderBarWithoutMainTitle)
{
    TestMachine &m = start("/PC98");
    fill_entries(3);
    draw_menu(EntryCount, 0);
    ScreenGrid grid = render_screen(m.output);
    ASSERT_EQ(std::strlen(NoticeText), 26u);
    for (const char *p = NoticeText; *p != '\0'; p++)
        EXPECT_TRUE(*p >= 0x20 && *p <= 0x7E) << "notice byte " << static_cast<int>(*p);
    EXPECT_EQ(grid.text(1, 1, 80), std::string(" KOBRI Ver0.96 ") + std::string(37, ' ') + " " +
                                       NoticeText + " ");
    for (int column = 1; column <= 80; column++)
        EXPECT_EQ(shown(grid, 1, column), "7;47") << "column " << column;
}

// draw_menu after a main title leaves the title area as it was drawn and
// fills only the columns either side of it.
TEST(Layout, HeaderBarAroundMainTitle)
{
    TestMachine &m = start("/PC98");
    fill_entries(2);
    draw_main_title("RS:Office");
    HasMainTitle = 1;
    std::string title_bytes = m.output;
    m.clear_record();
    draw_menu(EntryCount, HasMainTitle);
    std::string sides = sgr("7;47") + at(1, 1) + std::string(15, ' ') + at(53, 1) + std::string(28, ' ');
    EXPECT_EQ(m.output.substr(0, sides.size()), sides);

    ScreenGrid grid = render_screen(title_bytes + m.output);
    EXPECT_EQ(grid.text(1, 1, 15), " KOBRI Ver0.96 ");
    EXPECT_EQ(grid.text(1, 16, 37), std::string(15, ' ') + "Office" + std::string(16, ' '));
    EXPECT_EQ(grid.text(1, 53, 28), std::string(" ") + NoticeText + " ");
    EXPECT_EQ(shown(grid, 1, 15), "7;47");
    EXPECT_EQ(shown(grid, 1, 16), "7;41");
    EXPECT_EQ(shown(grid, 1, 52), "7;41");
    EXPECT_EQ(shown(grid, 1, 53), "7;47");
}

TEST(MainTitle, CentringAndColour)
{
    struct Case {
        const char *name;
        std::string text;      // the text after MAINTITLE:
        std::string title;     // what appears
        int column;            // where it starts
        std::string attr;      // the area's attribute on a PC-9801, as the grid holds it
    };
    const std::string t35(35, 'a'), t36(36, 'b'), t37(37, 'c');
    const Case cases[] = {
        {"RS and 35 bytes", "RS:" + t35, t35, 17, "7;41"},
        {"36 bytes", t36, t36, 16, "7;47"},
        {"37 bytes", t37, t37, 16, "7;47"},
        {"RS and 37 bytes", "RS:" + t37, t37, 16, "7;41"},
        {"one byte", "X", "X", 34, "7;47"},
        {"two bytes, no colour part", "GR", "GR", 33, "7;47"},
        {"colour part and 6 bytes", "CS:Office", "Office", 31, "7;46"},
        {"double-byte title", "YL:" + cp932("業務メニュー"), cp932("業務メニュー"), 28, "33"},
        {"colon later is part of the title", "Menu:A", "Menu:A", 31, "7;47"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = start("/PC98");
        attr_normal();
        draw_main_title(c.text.c_str());
        ScreenGrid grid = render_screen(m.output);
        EXPECT_EQ(grid.text(1, c.column, static_cast<int>(c.title.size())), c.title);
        EXPECT_EQ(grid.text(1, 16, c.column - 16), std::string(c.column - 16, ' '));
        int after = c.column + static_cast<int>(c.title.size());
        EXPECT_EQ(grid.text(1, after, 53 - after), std::string(53 - after, ' '));
        EXPECT_EQ(shown(grid, 1, 16), c.attr);
        EXPECT_EQ(shown(grid, 1, 52), c.attr);
        EXPECT_EQ(shown(grid, 1, c.column), c.attr);
        EXPECT_EQ(grid.line(1).size(), static_cast<size_t>(after - 1));
    }
}

TEST(MainTitle, ExactBytes)
{
    TestMachine &m = start("/PC98");
    draw_main_title(("RS:" + std::string(35, 't')).c_str());
    EXPECT_EQ(m.output, sgr("7;41") + at(16, 1) + std::string(37, ' ') + sgr("7;41") + at(17, 1) +
                            std::string(35, 't'));
}

// An empty title leaves the area blank in its colour; the title itself is
// an empty write at the centre.
TEST(MainTitle, EmptyTitleLeavesAreaBlank)
{
    for (const char *text : {"", "RS:"}) {
        SCOPED_TRACE(text);
        TestMachine &m = start("/PC98");
        draw_main_title(text);
        std::string colour = std::strlen(text) == 0 ? sgr("7;47") : sgr("7;41");
        EXPECT_EQ(m.output, colour + at(16, 1) + std::string(37, ' ') + colour + at(34, 1));
    }
}

// A third byte ':' after two bytes that name no colour: the prefix is
// dropped and no colour is set, so the previous attribute stays.
TEST(MainTitle, PrefixThatIsNoColourCode)
{
    TestMachine &m = start("/PC98");
    set_colour("GR");
    m.clear_record();
    draw_main_title("XY:Office");
    EXPECT_EQ(m.output, at(16, 1) + std::string(37, ' ') + at(31, 1) + "Office");

    ScreenGrid grid = render_screen(sgr("0;32") + m.output);
    EXPECT_EQ(shown(grid, 1, 16), "32");
    EXPECT_EQ(grid.text(1, 28, 9), "   Office");
}

// A title longer than the 40-byte buffer is cut to 40 bytes and starts at
// the area's first column.
TEST(MainTitle, OverlongTitleIsCut)
{
    TestMachine &m = start("/PC98");
    std::string long_title = std::string(40, 'L') + "overflow";
    draw_main_title(("WT:" + long_title).c_str());
    EXPECT_EQ(m.output, sgr("0;37") + at(16, 1) + std::string(37, ' ') + sgr("0;37") + at(16, 1) +
                            std::string(40, 'L'));
}

TEST(DrawTitle, DisplayTextBytes)
{
    struct Case {
        const char *name;
        std::string stored;    // the text field as stored, its final $ included
        std::string shown;
        std::string calls;     // S: string output, C: character output (after the position)
    };
    const Case cases[] = {
        {"plain text in one call", "Games$", "Games", "S"},
        {"empty display text", "$", "", "S"},
        {"own dollar shown byte by byte", "Cost $5$", "Cost $5", "CCCCCCC"},
        {"own dollar at the start", "$$", "$", "C"},
        {"Shift-JIS with a dollar", "\x97\xbf\x8b\xe0$100$", "\x97\xbf\x8b\xe0$100", "CCCCCCCC"},
        {"51 bytes of text", std::string(51, 'w') + "$", std::string(51, 'w'), "S"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = start("/PC98");
        std::snprintf(MenuTitle[4].text, FIELD_SIZE, "%s", c.stored.c_str());
        draw_title(41, 7, 4);
        EXPECT_EQ(m.output, at(41, 7) + c.shown);
        std::string calls;
        for (size_t i = 1; i < m.calls.size(); i++)
            calls += (m.calls[i].in.ax >> 8) == 0x09 ? 'S' : (m.calls[i].in.ax >> 8) == 0x02 ? 'C' : '?';
        EXPECT_EQ(calls, c.calls);
    }
}

// A text field that somehow lacks the loader's $ is shown whole and is never
// handed to the string service, which would read on past its end.
TEST(DrawTitle, TextWithoutFinalDollar)
{
    TestMachine &m = start("/PC98");
    std::snprintf(MenuTitle[0].text, FIELD_SIZE, "%s", "No end");
    draw_title(20, 3, 0);
    EXPECT_EQ(m.output, at(20, 3) + "No end");
}

// A display text with a $ of its own, drawn by draw_menu and highlighted, is
// on screen whole with its $.
TEST(DrawTitle, OwnDollarOnTheFirstScreen)
{
    TestMachine &m = start("/PC98");
    set_entry(0, "WT", "Price $10");
    EntryCount = 1;
    show_first_screen();
    ScreenGrid grid = render_screen(m.output);
    EXPECT_EQ(grid.text(3, 20, 10), "Price $10 ");
    EXPECT_EQ(shown(grid, 3, 20), "7;47");
}

// An entry whose colour field names no colour is drawn in the attribute left
// by the previous write: for the first entry, the header bar's.
TEST(DrawMenu, EntryWithoutColourKeepsPreviousAttribute)
{
    TestMachine &m = start("/PC98");
    set_entry(0, "Games", "First");
    set_entry(1, "RD", "Second");
    set_entry(2, "rd", "Third");
    EntryCount = 3;
    draw_menu(EntryCount, 0);
    ScreenGrid grid = render_screen(m.output);
    EXPECT_EQ(grid.text(3, 20, 5), "First");
    EXPECT_EQ(shown(grid, 3, 20), "7;47");
    EXPECT_EQ(shown(grid, 4, 20), "31");
    EXPECT_EQ(grid.text(5, 20, 5), "Third");
    EXPECT_EQ(shown(grid, 5, 20), "31");
}

TEST(SelectAttr, SequenceByMachine)
{
    struct Case {
        const char *machine_switch;
        std::string bytes;
    };
    const Case cases[] = {
        {"/FM11", sgr("0;47")},     {"/PC98", sgr("0;47")},     {"/DOSV", sgr("0;5;47")},
        {"/FM16", sgr("0;1;7;37")}, {"/FMR", sgr("0;1;7;37")},  {"/FMT", sgr("0;1;7;37")},
        {nullptr, sgr("0;1;7;37")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine_switch != nullptr ? c.machine_switch : "no switch");
        TestMachine &m = start(c.machine_switch);
        set_select_attr();
        EXPECT_EQ(m.output, c.bytes);
        EXPECT_EQ(m.calls.size(), 1u);
    }
}

TEST(ShowPrompt, EachPromptAtItsPosition)
{
    const std::string prompts[] = {
        "",
        Prompt1,
        cp932("番号で選択(カーソル選択に戻る:ESC, 終了:99)"),
        cp932("パラメータの入力(取消:ESC)"),
    };
    for (int16_t index = 1; index <= 3; index++) {
        SCOPED_TRACE(index);
        TestMachine &m = start("/PC98");
        show_prompt(27, 23, index);
        EXPECT_EQ(m.output, at(27, 23) + prompts[index]);
        EXPECT_EQ(m.calls.size(), 2u);
        EXPECT_EQ(m.allocations, 0);
    }
}

}  // namespace
