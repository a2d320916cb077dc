// The host console's cells and the repaint from them: what the renderer
// leaves in the cells (wrap, scroll, pairs overwritten by halves, erase,
// attributes, the cursor), and the whole screen painted again from them.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Esc = "\x1b";

// A renderer state with its own output, fed with the machine's bytes.
struct Console {
    ConsoleRender state = {};
    OutBuffer out = {};

    std::string feed(const std::string &bytes)
    {
        out.fd = -1;
        out.fill = 0;
        console_render(&state, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<long>(bytes.size()), &out);
        return taken();
    }
    std::string repaint()
    {
        out.fill = 0;
        console_repaint(&state, &out);
        return taken();
    }
    std::string taken() { return std::string(reinterpret_cast<const char *>(out.bytes), out.fill); }
    // The text of a row (0-based) as the cells hold it, blanks as ' '.
    std::string row(int r) const
    {
        std::string text;
        for (const Cell &c : state.screen.cells[r]) {
            if (c.kind == CELL_RIGHT)
                text += '>';
            else if (c.kind == CELL_PAIR)
                text += '<';
            else
                text += c.bytes[0] == 0 ? ' ' : static_cast<char>(c.bytes[0]);
        }
        size_t end = text.find_last_not_of(' ');
        return end == std::string::npos ? "" : text.substr(0, end + 1);
    }
};

// Console and its 64 KB buffer are too big for the stack in every build.
Console &fresh()
{
    static Console *c = new Console;
    *c = Console{};
    return *c;
}

TEST(CellScreen, RepaintDrawsTheWholeScreenFromTheCells)
{
    Console &c = fresh();
    c.feed(Esc + "[2J" + Esc + "[1;1H" + Esc + "[0;36mAB" + Esc + "[3;79H\x82\xa0" + Esc + "[0;7;41mZ" + Esc + "[>5h" +
           Esc + "[5;10H");
    EXPECT_EQ(c.repaint(),
              Esc + "[0;37;40m" + Esc + "[2J" +                       // from a cleared screen
                  Esc + "[1;1H" + Esc + "[0;36;40mAB" +               // row 1 in its colour
                  Esc + "[3;1H" + Esc + "[0;37;40m" + std::string(78, ' ') + Esc + "[0;36;40mあ" +
                  Esc + "[4;1H" + Esc + "[0;7;37;41mZ" +              // the pair wrapped nothing: Z on row 4
                  Esc + "[0;7;37;41m" + Esc + "[5;10H" + Esc + "[?25l"); // attribute, cursor, hidden
}

// A terminal one row short shows 24 rows: the view follows the cursor, and
// a sign in the last column tells that the row left out holds text.
TEST(CellScreen, ViewOfTwentyFourRowsKeepsTheCursorsRow)
{
    Console &c = fresh();
    c.feed(Esc + "[2J" + Esc + "[1;1HHEAD" + Esc + "[23;1HPROMPT" + Esc + "[25;1HFOOT" + Esc + "[23;8H");
    c.state.view_rows = 24;
    std::string top = c.repaint();
    EXPECT_NE(top.find(Esc + "[1;1HHEAD"), std::string::npos) << top;
    EXPECT_EQ(top.find("FOOT"), std::string::npos) << top;
    EXPECT_NE(top.find(Esc + "[24;80H" + Esc + "[0;7;37;40mv"), std::string::npos) << top;
    const std::string end = Esc + "[0;37;40m" + Esc + "[23;8H" + Esc + "[?25h";
    EXPECT_TRUE(top.size() > end.size() && top.compare(top.size() - end.size(), end.size(), end) == 0) << top;

    // The cursor on row 25: the view moves down one row, the header is left out.
    c.feed(Esc + "[25;5H");
    c.state.view_top = 1;
    std::string bottom = c.repaint();
    EXPECT_NE(bottom.find(Esc + "[24;1HFOOT"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find(Esc + "[22;1HPROMPT"), std::string::npos) << bottom;
    EXPECT_EQ(bottom.find("HEAD"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find(Esc + "[1;80H" + Esc + "[0;7;37;40m^"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find(Esc + "[24;5H"), std::string::npos) << bottom;
}

// The terminal's encoding: Shift-JIS gets the machine's bytes, EUC-JP its
// own form, and a character that has none is one '?' per byte.
TEST(CellScreen, TextInTheTerminalsEncoding)
{
    struct Case {
        const char *name;
        int encoding;
        std::string in, out;
    };
    const Case cases[] = {
        {"Shift-JIS as it is", CONSOLE_SJIS, "a\x82\xa0\x83\x5c\xb1", "a\x82\xa0\x83\x5c\xb1"},
        {"Shift-JIS: box drawing needs no placing", CONSOLE_SJIS, "\x84\x9f", "\x84\x9f"},
        {"Shift-JIS undefined pair", CONSOLE_SJIS, "\x85\x40", "??"},
        {"EUC-JP hiragana, kanji, box drawing", CONSOLE_EUCJP, "\x82\xa0\xe4\x9f\x84\x9f", "\xa4\xa2\xe8\xa1\xa8\xa1"},
        {"EUC-JP half-width katakana after SS2", CONSOLE_EUCJP, "\xb1", "\x8e\xb1"},
        {"EUC-JP has no NEC signs", CONSOLE_EUCJP, "\x87\x40", "??"},
        {"EUC-JP has no IBM kanji", CONSOLE_EUCJP, "\xfa\x40", "??"},
        {"byte that is no character", CONSOLE_EUCJP, "\x80", "?"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Console &c = fresh();
        c.state.encoding = k.encoding;
        EXPECT_EQ(c.feed(k.in), k.out);
    }
}

// A terminal without escape sequences: the text streams until the first
// clear, then each page is the whole screen as 25 lines.
TEST(CellScreen, PlainTerminalGetsPagesOfTextAfterTheFirstClear)
{
    Console &c = fresh();
    c.state.plain = 1;
    EXPECT_EQ(c.feed("before " + Esc + "[0;36m"), "before ");
    EXPECT_EQ(c.feed(Esc + "[2J" + Esc + "[3;5HMenu" + Esc + "[1;1HTitle"), "");
    EXPECT_EQ(c.state.paged, 1);
    c.out.fill = 0;
    console_render_page(&c.state, &c.out);
    std::string page = c.taken();
    std::string expected = "Title\r\n\r\n    Menu\r\n";
    for (int k = 3; k < 25; k++)
        expected += "\r\n";
    EXPECT_EQ(page, expected);
}

// Plain text has no reverse video: the highlighted run (below the header
// row) gets '>' before it and the cursor's row names it; a reversed header
// alone marks nothing.
TEST(CellScreen, PlainPageMarksTheHighlightAndThePromptNamesIt)
{
    struct Row {
        const char *what;
        std::string bytes;       // fed after the first clear
        std::string line2, line4;  // page lines 2 and 4 (1-based rows 2 and 4)
    };
    const Row rows[] = {
        {"second entry highlighted",
         Esc + "[2;10HFirst" + Esc + "[3;10H" + Esc + "[7mSecond" + Esc + "[0m" + Esc + "[4;3HChoose:" +
             Esc + "[4;12H",
         "         First", "  Choose:  > Second"},
        {"first entry, blanks of the highlight trimmed",
         Esc + "[2;10H" + Esc + "[7m First  " + Esc + "[0m" + Esc + "[3;10HSecond" + Esc + "[4;3HChoose:",
         "         >First", "  Choose:  > First"},
        {"only the header reversed",
         Esc + "[1;1H" + Esc + "[7mHEADER" + Esc + "[0m" + Esc + "[2;10HFirst" + Esc + "[4;3HChoose:",
         "         First", "  Choose:"},
    };
    for (const Row &row : rows) {
        Console &c = fresh();
        c.state.plain = 1;
        c.feed(Esc + "[2J" + row.bytes);
        c.out.fill = 0;
        console_render_page(&c.state, &c.out);
        std::string page = c.taken();
        std::vector<std::string> lines;
        for (size_t at = 0; at <= page.size();) {
            size_t end = page.find("\r\n", at);
            if (end == std::string::npos)
                break;
            lines.push_back(page.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_EQ(lines.size(), 25u) << row.what;
        EXPECT_EQ(lines[1], row.line2) << row.what;
        EXPECT_EQ(lines[3], row.line4) << row.what;
        if (std::string(row.what) == "second entry highlighted") {
            EXPECT_EQ(lines[2], "        >Second") << row.what;
        }
    }
}

TEST(CellScreen, LongTextWrapsAtColumn80AsTheMachineDoes)
{
    Console &c = fresh();
    std::string out = c.feed(std::string(80, 'x') + "y");
    // The terminal gets CR LF before the character that no longer fits, so
    // that a terminal wider than 80 columns wraps at the same place.
    EXPECT_EQ(out, std::string(80, 'x') + "\r\ny");
    EXPECT_EQ(c.row(1), "y");
    // A pair that starts on the last column goes to the next line whole.
    c.feed(Esc + "[3;80H\x82\xa0");
    EXPECT_EQ(c.row(2), "");
    EXPECT_EQ(c.row(3), "<>");
}

TEST(CellScreen, LineFeedOnTheLastRowScrolls)
{
    Console &c = fresh();
    for (int line = 0; line < 25; line++)
        c.feed(std::string(1, static_cast<char>('a' + line)) + "\r\n");
    c.feed("z");
    EXPECT_EQ(c.row(0), "b");
    EXPECT_EQ(c.row(23), "y");
    EXPECT_EQ(c.row(24), "z");
    EXPECT_EQ(c.state.screen.row, 24);
    EXPECT_EQ(c.state.screen.scrolled, 1);
}

// Bytes fed to a blank screen and the first row the cells then hold.
struct RowCase {
    const char *name;
    std::string bytes;
    std::string row;
};

TEST(CellScreen, OverwritingHalfAPairBlanksItsOtherHalf)
{
    const RowCase cases[] = {
        {"left half", "\x82\xa0\x82\xa0" + Esc + "[1;1Hx", "x <>"},
        {"right half", "\x82\xa0\x82\xa0" + Esc + "[1;2Hx", " x<>"},
        {"erase from the right half", "\x82\xa0\x82\xa0" + Esc + "[1;4H" + Esc + "[K", "<>"},
        {"erase to the left half", "\x82\xa0\x82\xa0" + Esc + "[1;3H" + Esc + "[1K", ""},
        {"backspace then a character", "ab\x08" "c", "ac"},
        {"tab to column 8", "a\tb", "a       b"},
    };
    for (const RowCase &k : cases) {
        SCOPED_TRACE(k.name);
        Console &c = fresh();
        c.feed(k.bytes);
        EXPECT_EQ(c.row(0), k.row);
    }
}

TEST(CellScreen, EraseKeepsTheBackgroundTheTerminalShows)
{
    Console &c = fresh();
    c.feed(Esc + "[0;44m" + Esc + "[2J");
    EXPECT_EQ(c.state.screen.cells[10][10].attr, (1 + 4) << ATTR_BG_SHIFT);
    // Reverse on white goes to the terminal as white on black reversed: its
    // erase fills with black.
    c.feed(Esc + "[0;7;47m" + Esc + "[2J");
    EXPECT_EQ(c.state.screen.cells[10][10].attr, 1 << ATTR_BG_SHIFT);
    EXPECT_EQ(c.state.screen.row, 0);
    EXPECT_EQ(c.state.screen.column, 0);
}

TEST(CellScreen, SilentStateChangesTheCellsOnly)
{
    Console &c = fresh();
    c.state.silent = 1;
    EXPECT_EQ(c.feed(Esc + "[2;3Hab" + Esc + "]0;t\x07" + Esc + ".\x6c\x0f"), "");
    EXPECT_EQ(c.row(1), "  ab^[]0;t");
    EXPECT_EQ(c.state.screen.shape, 2);
    c.state.silent = 0;
    std::string painted = c.repaint();
    EXPECT_NE(painted.find(Esc + "[2;1H  ab^[]0;t" + Esc + "[0;37;40m" + Esc + "[2;11H"), std::string::npos) << painted;
    EXPECT_NE(painted.find(Esc + "[2 q" + Esc + "[?25h"), std::string::npos) << painted;
}

TEST(CellScreen, TextOfTheScreenAsAPage)
{
    Console &c = fresh();
    c.feed(Esc + "[2;3H\x82\xa0z  \x84\x9f" + Esc + "[4;1Hend");
    c.out.fill = 0;
    console_render_page(&c.state, &c.out);
    // Trailing blanks left out; a character of ambiguous width keeps its
    // two columns with a blank, as nothing can be placed on such a terminal.
    std::string expected = "\r\n  あz  ─ \r\n\r\nend\r\n";
    for (int row = 4; row < 25; row++)
        expected += "\r\n";
    EXPECT_EQ(c.taken(), expected);
}

}  // namespace
