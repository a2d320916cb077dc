// The two passes over KOBRI.DAT: every limit at its edge, several broken
// limits in one file, the fields and command lines as stored, the line ends,
// unsafe input, a file rewritten between the passes, the main titles drawn
// while loading, and the example menu of the source tree.
#include "driver/driver.h"
#include "menudef/menudef.h"
#include "support/test_machine.h"
#include "screen/screen.h"
#include "support/screen_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// "メ" (katakana me) in Shift-JIS: a double-byte character for cutting tests.
static const std::string Me = "\x83\x81";

// Two line lists one after the other.
static Lines operator+(Lines first, const Lines &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// An entry line "TITLE:" + rest and count copies of the command line.
static Lines entry(const std::string &rest, int count = 0, const std::string &command = "ls")
{
    Lines lines{"TITLE:" + rest};
    for (int i = 0; i < count; i++)
        lines.push_back(command);
    return lines;
}

// count entries "Entry n", each with one command line.
static Lines entries(int count)
{
    Lines lines;
    for (int i = 1; i <= count; i++)
        lines = lines + entry("WT:Entry " + std::to_string(i), 1);
    return lines;
}

// The bytes of a file of these lines, each followed by end.
static std::string file_of(const Lines &lines, const std::string &end = "\r\n")
{
    std::string bytes;
    for (const std::string &line : lines)
        bytes += line + end;
    return bytes;
}

// count copies of the letter that stands index places (modulo 26) after first.
static std::string letter_run(int count, char first, int index)
{
    return std::string(count, static_cast<char>(first + index % 26));
}

// A fresh test machine and run state with bytes as KOBRI.DAT.
static TestMachine &machine_with(const std::string &bytes)
{
    TestMachine &m = use_test_machine();
    reset_run_state();
    m.files["KOBRI.DAT"] = bytes;
    return m;
}

// The first pass and, when it passes, the second; returns the first's result.
static int16_t check_and_load()
{
    int16_t result = check_menu_file();
    if (result == 0)
        load_menu_file();
    return result;
}

// The message of code as show_error writes it, without its $.
static std::string message(int code)
{
    const char *text = ErrorMessages[code];
    return std::string(text, std::strchr(text, '$') - text);
}

// One message line with its figures, as the loader's callers expect it.
static std::string error_line(int code, int value = 0, int maximum = 0, int entry_number = 0)
{
    std::string line = message(code);
    if (value != 0)
        line += std::to_string(value) + FigureMaximum + std::to_string(maximum);
    if (entry_number != 0)
        line += FigureEntry + std::to_string(entry_number) + FigureOrdinal;
    return line + "\r\n";
}

// The loaded tables in one readable text: for each entry its display text
// and its command lines, separated by '|', entries separated by ';'.
static std::string summary()
{
    std::string s;
    for (int i = 0; i < EntryCount; i++) {
        if (i > 0)
            s += ";";
        s += MenuTitle[i].text;
        for (int k = 0; k < LineCount[i]; k++)
            s += std::string("|") + CommandLines[k][i];
    }
    return s;
}

// Every table within its bounds: counts in range, every field and command
// line NUL-ended inside its slot, every display text ending in its $.
static void expect_tables_sound()
{
    ASSERT_GE(EntryCount, 0);
    ASSERT_LE(EntryCount, MAX_ENTRIES);
    for (int i = 0; i < EntryCount; i++) {
        SCOPED_TRACE("entry index " + std::to_string(i));
        EXPECT_LT(strnlen(MenuTitle[i].colour, FIELD_SIZE), static_cast<size_t>(FIELD_SIZE));
        EXPECT_LT(strnlen(MenuTitle[i].extra, FIELD_SIZE), static_cast<size_t>(FIELD_SIZE));
        size_t text = strnlen(MenuTitle[i].text, FIELD_SIZE);
        ASSERT_GE(text, 1u);
        EXPECT_LE(text, static_cast<size_t>(MAX_TITLE_LENGTH + 1));
        EXPECT_EQ(MenuTitle[i].text[text - 1], '$');
        EXPECT_GE(LineCount[i], 0);
        EXPECT_LE(LineCount[i], MAX_COMMAND_LINES);
        for (int k = 0; k < MAX_COMMAND_LINES; k++)
            EXPECT_LE(strnlen(CommandLines[k][i], MAX_COMMAND_LENGTH + 1),
                      static_cast<size_t>(MAX_COMMAND_LENGTH));
    }
}

struct LimitCase {
    const char *name;
    Lines lines;
    int16_t result;
    std::string output;
};

TEST(MenuLoader, EachLimitAtItsEdge)
{
    const std::string line40(40, 'c');
    const std::string line41(41, 'c');
    const std::string title51 = "WT:" + std::string(51, 't');
    const std::string title52 = "WT:" + std::string(52, 't');
    const LimitCase cases[] = {
        {"empty file", {}, 2, error_line(2)},
        {"comments only", {"free text", "", "title:WT:not a keyword"}, 2, error_line(2)},
        {"main title only", {"MAINTITLE:Office"}, 2, error_line(2)},
        {"40 entries", entries(40), 0, ""},
        {"41 entries", entries(41), 3, error_line(3, 41, 40)},
        {"30 command lines", entry("WT:A", 1) + entry("WT:B", 30), 0, ""},
        {"31 command lines in entry 2", entry("WT:A", 1) + entry("WT:B", 31), 5,
         error_line(5, 31, 30, 2)},
        {"40-character command line", entries(2) + entry("WT:C", 1, line40), 0, ""},
        {"41-character command line in entry 3", entries(2) + entry("WT:C", 1, line41), 6,
         error_line(6, 42, 41, 3)},
        {"title length 51", entries(1) + entry(title51), 0, ""},
        {"title length 52 in entry 2", entries(1) + entry(title52), 4, error_line(4, 53, 51, 2)},
        // The third field and its colon count toward the title length.
        {"title length 51 with a third field",
         entry("WT:" + std::string(40, 't') + ":" + std::string(10, 'x')), 0, ""},
        {"title length 52 with a third field",
         entry("WT:" + std::string(40, 't') + ":" + std::string(11, 'x')), 4,
         error_line(4, 53, 51, 1)},
        {"main title 37", Lines{"MAINTITLE:" + std::string(37, 'm')} + entries(1), 0, ""},
        {"main title 38", Lines{"MAINTITLE:" + std::string(38, 'm')} + entries(1), 11,
         error_line(11, 39, 38)},
        // The colour part (two characters and a colon) is not counted.
        {"main title 37 after a colour part",
         Lines{"MAINTITLE:RD:" + std::string(37, 'm')} + entries(1), 0, ""},
        {"main title 38 after a colour part",
         Lines{"MAINTITLE:RD:" + std::string(38, 'm')} + entries(1), 11, error_line(11, 39, 38)},
        // Only the last main title line before the first entry counts.
        {"long main title replaced by a short one",
         Lines{"MAINTITLE:" + std::string(38, 'm'), "MAINTITLE:Short"} + entries(1), 0, ""},
        {"short main title replaced by a long one",
         Lines{"MAINTITLE:Short", "MAINTITLE:" + std::string(40, 'm')} + entries(1), 11,
         error_line(11, 41, 38)},
        // Ties keep the earlier entry; a longer one later takes its place.
        {"equal long titles keep the earlier entry",
         entries(1) + entry(title52) + entry(title52), 4, error_line(4, 53, 51, 2)},
        {"longer command line in a later entry",
         entry("WT:A", 1, line41) + entry("WT:B", 1, std::string(45, 'c')), 6,
         error_line(6, 46, 41, 2)},
        {"equal line counts keep the earlier entry",
         entry("WT:A", 31) + entry("WT:B", 31), 5, error_line(5, 31, 30, 1)},
    };
    // The figures are the same whatever the line end: the CRs before the LF
    // of a file converted twice count in none of them.
    for (const char *end : {"\r\n", "\n", "\r\r\n", "\r\r\r\n"}) {
        for (const LimitCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", line end of " + std::to_string(std::strlen(end)));
            TestMachine &m = machine_with(file_of(c.lines, end));
            EXPECT_EQ(check_menu_file(), c.result);
            EXPECT_EQ(m.output, c.output);
        }
    }
}

TEST(MenuLoader, AFileAtEveryLimitLoadsWhole)
{
    Lines lines{"MAINTITLE:CN:" + std::string(37, 'm')};
    for (int i = 0; i < MAX_ENTRIES; i++)
        lines = lines +
                entry("WT:" + letter_run(51, 'A', i), MAX_COMMAND_LINES, letter_run(40, 'a', i));
    machine_with(file_of(lines));
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(EntryCount, 40);
    EXPECT_EQ(HasMainTitle, 1);
    for (int i = 0; i < MAX_ENTRIES; i++) {
        SCOPED_TRACE("entry index " + std::to_string(i));
        EXPECT_EQ(std::string(MenuTitle[i].colour), "WT");
        EXPECT_EQ(std::string(MenuTitle[i].text), letter_run(51, 'A', i) + "$");
        EXPECT_EQ(LineCount[i], 30);
        EXPECT_EQ(std::string(CommandLines[29][i]), letter_run(40, 'a', i));
    }
}

TEST(MenuLoader, SeveralBrokenLimitsAreAllShownInOrder)
{
    Lines lines{"MAINTITLE:" + std::string(40, 'm')};
    lines = lines + entries(4) + entry("WT:" + std::string(60, 't'), 1) + entries(1) +
            entry("WT:Many lines", 35) + entries(1) +
            entry("WT:Long line", 1, std::string(50, 'c')) + entries(32);
    TestMachine &m = machine_with(file_of(lines));
    EXPECT_EQ(check_menu_file(), 11);
    EXPECT_EQ(m.output, error_line(3, 41, 40) + error_line(4, 61, 51, 5) +
                            error_line(5, 35, 30, 7) + error_line(6, 51, 41, 9) +
                            error_line(11, 41, 38));

    // No entry and a long main title: both messages, the last one's number.
    TestMachine &n = machine_with(file_of({"MAINTITLE:" + std::string(38, 'm')}));
    EXPECT_EQ(check_menu_file(), 11);
    EXPECT_EQ(n.output, error_line(2) + error_line(11, 39, 38));
}

TEST(MenuLoader, ErrorLineBytesAsTheUserSeesThem)
{
    TestMachine &m = machine_with(file_of(entries(2) + entry("WT:" + std::string(52, 't'))));
    EXPECT_EQ(check_menu_file(), 4);
    // "ｴﾗｰ04:ﾒﾆｭｰ･ﾀｲﾄﾙが長過ぎます｡ 桁数(含.改行)=53, 最大値=51, ﾒﾆｭｰ･ﾀｲﾄﾙ=3番目" CR LF
    EXPECT_EQ(m.output,
              "\xb4\xd7\xb0"
              "04:"
              "\xd2\xc6\xad\xb0\xa5\xc0\xb2\xc4\xd9\x82\xaa"
              "\x92\xb7\x89\xdf\x82\xac\x82\xdc\x82\xb7\xa1"
              " "
              "\x8c\x85\x90\x94"
              "(\x8a\xdc.\x89\xfc\x8d\x73)=53, "
              "\x8d\xc5\x91\xe5\x92\x6c"
              "=51, "
              "\xd2\xc6\xad\xb0\xa5\xc0\xb2\xc4\xd9"
              "=3\x94\xd4\x96\xda\r\n");
}

TEST(MenuLoader, AFileThatCannotBeOpenedIsError1AndTouchesNoTable)
{
    struct Case {
        const char *name;
        bool present;
        bool unopenable;
        long read_fails_at;
    };
    const Case cases[] = {
        {"missing", false, false, -1},
        {"present but cannot be opened (a directory, no permission)", true, true, -1},
        // A menu of the lines before the failure would not be the file's.
        {"a read that fails within the file", true, false, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        reset_run_state();
        if (c.present)
            m.files["KOBRI.DAT"] = file_of(entries(2));
        if (c.unopenable)
            m.unopenable.insert("KOBRI.DAT");
        m.read_fails_at = c.read_fails_at;
        EntryCount = 7;
        std::strcpy(MenuTitle[0].text, "Kept$");
        EXPECT_EQ(check_menu_file(), 1);
        EXPECT_EQ(m.output, error_line(1));
        // A second pass after a failed first one has no file and does nothing.
        load_menu_file();
        EXPECT_EQ(EntryCount, 7);
        EXPECT_EQ(std::string(MenuTitle[0].text), "Kept$");
    }
}

TEST(MenuLoader, EntryFieldsAsStored)
{
    struct Case {
        const char *rest;   // the entry line after "TITLE:"
        const char *colour;
        const char *text;
        const char *extra;
    };
    const Case cases[] = {
        {":WT:Games", "WT", "Games$", ""},
        {"WT", "WT", "$", ""},
        {"Games", "Games", "$", ""},
        {"", "", "$", ""},
        {"WT:", "WT", "$", ""},
        {"WT:Games:note", "WT", "Games$", "note"},
        {"WT:::Games::note", "WT", "Games$", "note"},
        {"WT:Games:note:fourth:fifth", "WT", "Games$", "note"},
        // Blanks around the colons belong to the fields; tabs become blanks.
        {" WT : Games : note", " WT ", " Games $", " note"},
        {"WT:A\tB:c\td", "WT", "A B$", "c d"},
        {"WT:Price $5", "WT", "Price $5$", ""},
        // "メニュー" (menu) as the display text.
        {"RD:\x83\x81\x83\x6a\x83\x85\x81\x5b", "RD", "\x83\x81\x83\x6a\x83\x85\x81\x5b$", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("TITLE:") + c.rest);
        machine_with(file_of(entry(c.rest) + entry("CN:Next", 1)));
        ASSERT_EQ(check_and_load(), 0);
        ASSERT_EQ(EntryCount, 2);
        EXPECT_EQ(std::string(MenuTitle[0].colour), c.colour);
        EXPECT_EQ(std::string(MenuTitle[0].text), c.text);
        EXPECT_EQ(std::string(MenuTitle[0].extra), c.extra);
        EXPECT_EQ(LineCount[0], 0);
        EXPECT_EQ(std::string(MenuTitle[1].colour), "CN");
        EXPECT_EQ(std::string(MenuTitle[1].text), "Next$");
    }
}

TEST(MenuLoader, KeywordsAreCapitalsAtTheStartOfTheText)
{
    TestMachine &m = machine_with(file_of({
        "title:WT:Before the first entry",
        "maintitle:RD:Not a main title",
        "  \tTITLE:WT:Indented entry",
        "title:WT:After it",
        "Title:x",
        " TITLE:GR:Second",
    }));
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(HasMainTitle, 0);
    EXPECT_EQ(m.output, "");
    EXPECT_EQ(summary(), "Indented entry$|title:WT:After it|Title:x;Second$");
}

TEST(MenuLoader, BlankAndIndentedLinesAreCommandLines)
{
    machine_with(
        file_of(entry("WT:A") + Lines{"", "   \tls -l \t", "\t", "echo\tok", "  &ls %HOME%"}));
    ASSERT_EQ(check_and_load(), 0);
    ASSERT_EQ(LineCount[0], 5);
    EXPECT_EQ(summary(), "A$||ls -l||echo ok|&ls %HOME%");

    // Empty lines count toward the 30.
    TestMachine &m = machine_with(file_of(entry("WT:A", 29) + Lines{"", ""}));
    EXPECT_EQ(check_menu_file(), 5);
    EXPECT_EQ(m.output, error_line(5, 31, 30, 1));
}

TEST(MenuLoader, MainTitleAfterTheFirstEntryIsIgnoredInBothPasses)
{
    // Neither a main title (its 60 characters would break that limit) nor a
    // command line (it would break the 40).
    TestMachine &m =
        machine_with(file_of(entry("WT:A") + Lines{"MAINTITLE:" + std::string(60, 'm'), "ls"}));
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(HasMainTitle, 0);
    EXPECT_EQ(m.output, "");
    EXPECT_EQ(summary(), "A$|ls");
}

TEST(MenuLoader, AnEntryWithoutCommandLinesHasLineCount0)
{
    TestMachine &m =
        machine_with(file_of(entry("WT:A", 3) + entry("WT:B") + entry("WT:C", 1) + entry("WT:D")));
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(EntryCount, 4);
    EXPECT_EQ(LineCount[0], 3);
    EXPECT_EQ(LineCount[1], 0);
    EXPECT_EQ(LineCount[2], 1);
    EXPECT_EQ(LineCount[3], 0);

    // Also when a load before filled that entry's lines (and had a main
    // title): a second load starts from empty tables.
    m.files["KOBRI.DAT"] = file_of(Lines{"MAINTITLE:Office"} + entry("WT:A", 1) + entry("WT:B", 5));
    ASSERT_EQ(check_and_load(), 0);
    ASSERT_EQ(HasMainTitle, 1);
    m.files["KOBRI.DAT"] = file_of(entry("WT:A", 1) + entry("WT:B"));
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(EntryCount, 2);
    EXPECT_EQ(LineCount[1], 0);
    EXPECT_EQ(HasMainTitle, 0);
}

TEST(MenuLoader, LineEndsAndTheEndOfTheFile)
{
    const Lines menu = entry("WT:A", 1, "ls -l") + Lines{"date"} + entry("CN:B", 1, "cal");
    const std::string loaded = "A$|ls -l|date;B$|cal";
    struct Case {
        const char *name;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"CR LF", file_of(menu), loaded},
        {"LF", file_of(menu, "\n"), loaded},
        {"CR CR LF", file_of(menu, "\r\r\n"), loaded},
        {"CR run LF", file_of(menu, "\r\r\r\r\n"), loaded},
        {"mixed", "TITLE:WT:A\r\nls -l\ndate\r\nTITLE:CN:B\ncal\r\n", loaded},
        {"no line end at the end", "TITLE:WT:A\r\nls -l\r\ndate\r\nTITLE:CN:B\r\ncal", loaded},
        // Nothing after a Ctrl-Z is read, not even lines that break limits.
        {"Ctrl-Z", file_of(menu) + "\x1a" + file_of(entries(41) + Lines{std::string(60, 'c')}),
         loaded},
        {"Ctrl-Z inside the last line", file_of(menu) + "df\x1a -h\r\nTITLE:WT:C\r\n",
         loaded + "|df"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = machine_with(c.bytes);
        ASSERT_EQ(check_and_load(), 0);
        EXPECT_EQ(m.output, "");
        EXPECT_EQ(summary(), c.expected);
    }
}

// A pseudo-random byte source with a fixed seed, so a failing case repeats.
struct ByteSource {
    uint32_t state;
    unsigned char next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<unsigned char>(state >> 24);
    }
};

// count bytes of binary data, leaving out the bytes in skipped.
static std::string binary_bytes(ByteSource &source, size_t count, const std::string &skipped = "")
{
    std::string bytes;
    while (bytes.size() < count) {
        char b = static_cast<char>(source.next());
        if (skipped.find(b) == std::string::npos)
            bytes += b;
    }
    return bytes;
}

// A file of many megabytes: count entries, each with one command line of 200
// binary bytes that hold no NUL, tab, line end, blank or Ctrl-Z (so that each
// is read as one line of exactly 200 characters).
static std::string binary_menu(int count)
{
    using namespace std::string_literals;
    ByteSource source{12345};
    std::string bytes;
    for (int i = 0; i < count; i++)
        bytes += "TITLE:WT:x\r\n" + binary_bytes(source, 200, "\0\t\n\r \x1a"s) + "\r\n";
    return bytes;
}

// count copies of text, one after the other.
static std::string repeated(const std::string &text, int count)
{
    std::string bytes;
    for (int i = 0; i < count; i++)
        bytes += text;
    return bytes;
}

TEST(MenuLoader, UnsafeInputIsReadSafely)
{
    using namespace std::string_literals;
    struct Case {
        const char *name;
        std::string bytes;
        int16_t result;
        std::string output;
        std::string loaded;   // summary() after the passes
    };
    const Case cases[] = {
        // A NUL byte ends the line's text; the rest of that line is dropped.
        {"NUL bytes", "TITLE:WT:Ga\0mes\r\nls\0 -l\r\n\0\r\n"s, 0, "", "Ga$|ls|"},
        {"lead byte at the end of a line", "TITLE:WT:A\x82\r\nls\x82\r\n", 0, "", "A\x82$|ls\x82"},
        {"lead byte at the end of the file", "TITLE:WT:A\r\nls\x82", 0, "", "A$|ls\x82"},
        // A read takes at most 254 characters; the rest comes as the next line.
        {"rest of a long line is a line of its own",
         std::string(254, 'x') + "TITLE:WT:B\r\nls\r\n", 0, "", "B$|ls"},
        {"long command line read in pieces", "TITLE:WT:A\r\n" + std::string(600, 'y') + "\r\n",
         6, error_line(6, 255, 41, 1), ""},
        {"megabytes without a line end", std::string(6 << 20, 'z'), 2, error_line(2), ""},
        {"megabytes of free text before the entries",
         std::string(6 << 20, 'z') + "\r\nTITLE:WT:A\r\nls", 0, "", "A$|ls"},
        // Without LF the whole file is one line; the CRs stay in its text.
        {"only CR line ends", "TITLE:WT:A\rls\rdate\r", 0, "", "A\rls\rdate\r$"},
        // Counts beyond 16 bits must not wrap round to a count that passes.
        {"65541 entries", repeated("TITLE:\r\n", 65541), 3, error_line(3, 32767, 40), ""},
        {"65537 command lines", "TITLE:WT:A\r\n" + repeated("ls\r\n", 65537), 5,
         error_line(5, 32767, 30, 1), ""},
        {"megabytes of binary data", binary_menu(20000), 6,
         error_line(3, 20000, 40) + error_line(6, 201, 41, 1), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = machine_with(c.bytes);
        EXPECT_EQ(check_and_load(), c.result);
        EXPECT_EQ(m.output, c.output);
        EXPECT_EQ(summary(), c.loaded);
        expect_tables_sound();
    }
}

TEST(MenuLoader, AFileRewrittenBetweenThePassesStaysInsideTheTables)
{
    // 60 entries, each with a 200-character colour field and 50 command lines
    // of 300 characters (read as 254 and 46).
    Lines rewritten;
    for (int i = 0; i < 60; i++) {
        rewritten.push_back("TITLE:" + letter_run(200, 'A', i) + ":Entry " + std::to_string(i + 1));
        for (int k = 0; k < 50; k++)
            rewritten.push_back(letter_run(300, 'a', k));
    }
    TestMachine &m = machine_with(file_of(entries(2)));
    m.on_rewind = [&m, &rewritten] { m.files["KOBRI.DAT"] = file_of(rewritten); };
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(EntryCount, 40);
    expect_tables_sound();
    for (int i = 0; i < MAX_ENTRIES; i++) {
        SCOPED_TRACE("entry index " + std::to_string(i));
        EXPECT_EQ(std::string(MenuTitle[i].colour), letter_run(52, 'A', i));
        EXPECT_EQ(std::string(MenuTitle[i].text), "Entry " + std::to_string(i + 1) + "$");
        EXPECT_EQ(std::string(MenuTitle[i].extra), "");
        EXPECT_EQ(LineCount[i], 30);
        EXPECT_EQ(std::string(CommandLines[0][i]), std::string(40, 'a'));
        EXPECT_EQ(std::string(CommandLines[1][i]), std::string(40, 'a'));
        EXPECT_EQ(std::string(CommandLines[2][i]), std::string(40, 'b'));
    }
}

TEST(MenuLoader, FieldsAndLinesOfARewrittenFileAreCutToTheirSlots)
{
    auto me = [](int count) { return repeated(Me, count); };
    struct Case {
        const char *name;
        std::string rest;      // the entry line after "TITLE:"
        std::string command;
        std::string colour, text, extra, stored;
    };
    const Case cases[] = {
        {"long text and third field", "WT:" + std::string(100, 't') + ":" + std::string(100, 'x'),
         "ls", "WT", std::string(51, 't') + "$", std::string(52, 'x'), "ls"},
        {"long command line", "WT:A", std::string(100, 'c'), "WT", "A$", "", std::string(40, 'c')},
        // A double-byte character is never split by a cut.
        {"double-byte text one byte too long", "WT:" + me(26), "ls", "WT", me(25) + "$", "", "ls"},
        {"double-byte text that fits exactly", "WT:X" + me(25), "ls", "WT", "X" + me(25) + "$", "",
         "ls"},
        {"double-byte colour and third field", me(27) + ":T:" + me(27), "ls", me(26), "T$", me(26),
         "ls"},
        {"double-byte command line", "WT:A", "A" + me(20), "WT", "A$", "", "A" + me(19)},
        {"double-byte command line that fits exactly", "WT:A", me(20), "WT", "A$", "", me(20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rewritten = file_of(entry(c.rest, 1, c.command) + entry("CN:Next", 1));
        TestMachine &m = machine_with(file_of(entries(1)));
        m.on_rewind = [&m, &rewritten] { m.files["KOBRI.DAT"] = rewritten; };
        ASSERT_EQ(check_and_load(), 0);
        ASSERT_EQ(EntryCount, 2);
        EXPECT_EQ(std::string(MenuTitle[0].colour), c.colour);
        EXPECT_EQ(std::string(MenuTitle[0].text), c.text);
        EXPECT_EQ(std::string(MenuTitle[0].extra), c.extra);
        ASSERT_EQ(LineCount[0], 1);
        EXPECT_EQ(std::string(CommandLines[0][0]), c.stored);
        EXPECT_EQ(summary().substr(summary().find(';')), ";Next$|ls");
    }
}

TEST(MenuLoader, BinaryDataInTheSecondPassStaysInsideTheTables)
{
    // Binary bytes of every value but Ctrl-Z (which would end the file early),
    // with an entry line now and then so that entries and command lines occur.
    ByteSource source{987};
    std::string rewritten;
    for (int i = 0; i < 900; i++)
        rewritten += "\nTITLE:" + binary_bytes(source, 300, "\x1a");
    TestMachine &m = machine_with(file_of(entries(3)));
    m.on_rewind = [&m, &rewritten] { m.files["KOBRI.DAT"] = rewritten; };
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(EntryCount, 40);
    expect_tables_sound();

    // A file emptied between the passes leaves no entry.
    TestMachine &n = machine_with(file_of(Lines{"MAINTITLE:Office"} + entries(3)));
    n.on_rewind = [&n] { n.files["KOBRI.DAT"] = ""; };
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(EntryCount, 0);
    EXPECT_EQ(HasMainTitle, 0);
}

// The attribute in which the grid shows text written after set_colour(code).
static std::string attribute_of(const char *code)
{
    std::string sequence = colour_sequence(code, MachineType);
    sequence.pop_back();   // the $
    return render_screen(sequence + "x").attr_at(1, 1);
}

TEST(MenuLoader, EachMainTitleLineIsDrawnAndTheLastOneRemains)
{
    TestMachine &m = machine_with(
        file_of(Lines{"MAINTITLE:First title", "comment", "MAINTITLE:RD:Second"} + entry("WT:A") +
                Lines{"MAINTITLE:Ignored"}));
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(HasMainTitle, 1);
    EXPECT_NE(m.output.find("First title"), std::string::npos);
    EXPECT_EQ(m.output.find("Ignored"), std::string::npos);
    ScreenGrid grid = render_screen(m.output);
    // "Second" centred in the 37 columns from column 16: 16 + 31 / 2 = 31.
    EXPECT_EQ(grid.text(1, 16, 37), std::string(15, ' ') + "Second" + std::string(16, ' '));
    EXPECT_EQ(grid.attr_at(1, 31), attribute_of("RD"));
    EXPECT_EQ(grid.attr_at(1, 16), attribute_of("RD"));
    EXPECT_EQ(summary(), "A$");

    // Tabs in the main title become blanks before it is drawn.
    TestMachine &n = machine_with(file_of(Lines{"MAINTITLE:A\tB"} + entry("WT:A")));
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(render_screen(n.output).text(1, 16, 37),
              std::string(17, ' ') + "A B" + std::string(17, ' '));
}

TEST(MenuLoader, CrRunsBeforeTheLineFeedStayOutOfEveryText)
{
    TestMachine &m = machine_with("MAINTITLE:RD:Office\r\r\n"
                                  "TITLE:WT:List:note\r\r\n"
                                  "&ls\r\r\n"
                                  "  df -h \t\r\r\r\n"
                                  "echo a\rb\r\n");
    ASSERT_EQ(check_and_load(), 0);
    EXPECT_EQ(m.output.find('\r'), std::string::npos) << "a CR drawn with the main title";
    EXPECT_EQ(render_screen(m.output).text(1, 16, 37),
              std::string(15, ' ') + "Office" + std::string(16, ' '));
    EXPECT_STREQ(MenuTitle[0].extra, "note");
    // A CR inside a line is text.
    EXPECT_EQ(summary(), "List$|&ls|df -h|echo a\rb");
}

TEST(MenuLoader, TheExampleMenuLoads)
{
    std::string path = std::string(KOBRI_EXAMPLES_DIR) + "/KOBRI.DAT";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string example = bytes.str();

    // Written for DOS: every line ends in CR LF.
    ASSERT_FALSE(example.empty());
    for (size_t at = example.find('\n'); at != std::string::npos; at = example.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && example[at - 1] == '\r') << "bare LF at byte " << at;

    TestMachine &m = machine_with(example);
    ASSERT_EQ(check_menu_file(), 0);
    EXPECT_EQ(m.output, "");
    load_menu_file();
    EXPECT_EQ(EntryCount, 12);
    EXPECT_EQ(HasMainTitle, 1);
    expect_tables_sound();
    int parameter_lines = 0;
    for (int i = 0; i < EntryCount; i++) {
        SCOPED_TRACE(MenuTitle[i].text);
        EXPECT_NE(colour_sequence(MenuTitle[i].colour, MachineType), nullptr);
        EXPECT_GT(LineCount[i], 0);
        for (int k = 0; k < LineCount[i]; k++) {
            if (CommandLines[k][i][0] == '&' && std::strchr(CommandLines[k][i], '%') != nullptr)
                parameter_lines++;
        }
    }
    EXPECT_GE(parameter_lines, 1);
}
