// The preparation of a KOBRI.DAT line: leading blanks counted, trailing line
// end and blanks removed, tabs made blanks, and the title length of an entry.
#include "menudef/menudef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

struct CountCase {
    const char *name;
    const char *text;
    int expected;
};

TEST(LinePrep, SkipBlanksCountsBlanksAndTabsOnly)
{
    const CountCase cases[] = {
        {"none", "ls -l", 0},
        {"blanks and tabs", " \t \tls", 4},
        {"all blank", " \t ", 3},
        {"empty", "", 0},
        // A line end or other control byte is text, not a blank.
        {"line end first", "\n  ls", 0},
        {"blank before line end", "  \n", 2},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(skip_blanks(c.text), c.expected);
    }
}

TEST(LinePrep, TrimRightRemovesLineEndTabsAndBlanksFromTheEndOnly)
{
    struct Case {
        const char *name;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"line end", "ls -l\n", "ls -l"},
        {"mixed tail", "ls -l \t \n\t ", "ls -l"},
        {"inner blanks kept", "a \t b\n", "a \t b"},
        {"leading blanks kept", "  ls\n", "  ls"},
        {"all blank becomes empty", " \t\n \n", ""},
        {"empty stays empty", "", ""},
        // Only LF, tab and blank go: a CR of a lone-CR line end stays text.
        {"carriage return kept", "ls\r", "ls\r"},
        // The CRs directly before the LF are line end; a CR before a blank
        // is not directly before the LF and stays.
        {"CR before the LF", "ls\r\n", "ls"},
        {"CR run before the LF", "ls\r\r\r\n", "ls"},
        {"blanks before the CR run", "ls \t\r\r\n", "ls"},
        {"CR before a blank kept", "ls\r \n", "ls\r"},
        {"inner CR kept", "a\rb\r\r\n", "a\rb"},
        // The bytes blank and LF never stand inside a double-byte character,
        // so a trailing Shift-JIS character is kept whole ("メニュー", menu).
        {"double-byte tail kept", "\x83\x81\x83\x6a\x83\x85\x81\x5b \n",
         "\x83\x81\x83\x6a\x83\x85\x81\x5b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.text);
        // The length returned is what the loader measures the line by.
        EXPECT_EQ(trim_right(buffer), std::strlen(c.expected));
        EXPECT_EQ(std::string(buffer), c.expected);
    }
}

TEST(LinePrep, TabsToSpacesReplacesEveryTabOneForOne)
{
    char buffer[] = "\tls\t-l\t\t";
    tabs_to_spaces(buffer);
    EXPECT_EQ(std::string(buffer), " ls -l  ");

    char none[] = "echo off";
    tabs_to_spaces(none);
    EXPECT_EQ(std::string(none), "echo off");
}

TEST(LinePrep, TitleLengthCountsEverythingAfterTheFirstColon)
{
    const CountCase cases[] = {
        {"colour and text", "WT:Games", 5},
        {"no colon", "WT", 0},
        {"empty", "", 0},
        {"colon only", ":", 0},
        // Everything after the first colon counts: the third field and its
        // colon, and for a leading colon the colour field as well.
        {"third field", "WT:Games:note", 10},
        {"leading colon", ":WT:Games", 8},
        {"run of colons", "WT:::Games", 7},
        {"trailing blanks and line end not counted", "WT:Games \t\n", 5},
        {"CR run before the LF not counted", "WT:Games\r\r\n", 5},
        {"CR before a blank counted", "WT:Games\r \n", 6},
        {"inner blanks counted", "WT: Games  x", 9},
        // Lengths are in bytes: a double-byte character counts two ("メニュー").
        {"double-byte text", "RD:\x83\x81\x83\x6a\x83\x85\x81\x5b", 8},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(title_length(c.text), c.expected);
    }
}
