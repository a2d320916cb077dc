// show_error: the message line of each error code with and without figures,
// exact bytes, and what it writes when the heap has nothing to give.
#include "support/test_machine.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include "support/test_support.h"


#include <string>

namespace {


struct ErrorCase {
    const char *name;
    int16_t code, value, maximum, entry;
    const char *line;   // the line in UTF-8, without its CR LF
};

TEST(ShowError, MessageFiguresAndLineEnd)
{
    const ErrorCase cases[] = {
        {"code 1 alone", 1, 0, 0, 0, "ｴﾗｰ01:ﾒﾆｭｰのﾃﾞｰﾀ･ﾌｧｲﾙが読めません｡"},
        {"code 2 alone", 2, 0, 0, 0, "ｴﾗｰ02:ﾒﾆｭｰ･ﾀｲﾄﾙがありません｡"},
        {"code 3 with value and maximum", 3, 41, 40, 0,
         "ｴﾗｰ03:ﾒﾆｭｰ･ﾀｲﾄﾙの数が多過ぎます｡ ﾀｲﾄﾙ数=41, 最大値=40"},
        {"code 4 with every figure", 4, 53, 51, 3,
         "ｴﾗｰ04:ﾒﾆｭｰ･ﾀｲﾄﾙが長過ぎます｡ 桁数(含.改行)=53, 最大値=51, ﾒﾆｭｰ･ﾀｲﾄﾙ=3番目"},
        {"code 5 with every figure", 5, 31, 30, 12,
         "ｴﾗｰ05:ｺﾏﾝﾄﾞ行が多過ぎます｡ 行数=31, 最大値=30, ﾒﾆｭｰ･ﾀｲﾄﾙ=12番目"},
        {"code 6 with every figure", 6, 42, 41, 40,
         "ｴﾗｰ06:ｺﾏﾝﾄﾞ行が長過ぎます｡ 桁数(含.改行)=42, 最大値=41, ﾒﾆｭｰ･ﾀｲﾄﾙ=40番目"},
        {"code 6 with the entry only", 6, 0, 41, 7, "ｴﾗｰ06:ｺﾏﾝﾄﾞ行が長過ぎます｡ 桁数(含.改行)=, ﾒﾆｭｰ･ﾀｲﾄﾙ=7番目"},
        {"code 7 alone", 7, 0, 0, 0, "ｴﾗｰ07:ﾒﾆｭｰ･ﾊﾞｯﾁﾌｧｨﾙをｵｰﾌﾟﾝできません｡"},
        {"code 8 alone", 8, 0, 0, 0, "ｴﾗｰ08:作業領域の確保に失敗しました。"},
        {"code 9 alone", 9, 0, 0, 0, "ｴﾗｰ09:編集後の文字列が最大値より長過ぎる。"},
        {"code 10 alone", 10, 0, 0, 0, "ｴﾗｰ10:ANSI.SYSがｲﾝｽﾄｰﾙされていません。"},
        {"code 11 with value and maximum", 11, 41, 38, 0,
         "ｴﾗｰ11:ﾒｲﾝ･ﾀｲﾄﾙ文字数が38(含.改行)を越えています。41, 最大値=38"},
        {"a maximum of 0 is shown after a value", 3, 1, 0, 0,
         "ｴﾗｰ03:ﾒﾆｭｰ･ﾀｲﾄﾙの数が多過ぎます｡ ﾀｲﾄﾙ数=1, 最大値=0"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        show_error(c.code, c.value, c.maximum, c.entry);
        EXPECT_EQ(m.output, cp932(c.line) + "\r\n");
        // Written at the cursor in the attribute in force: no sequence at all.
        EXPECT_EQ(m.output.find('\x1b'), std::string::npos);
        EXPECT_EQ(m.live_blocks, 0);
    }
}

// The message goes in one string output call; a message line is built of
// separate calls for the message, each number and each figure text.
TEST(ShowError, CallsOfOneLine)
{
    TestMachine &m = use_test_machine();
    show_error(4, 53, 51, 3);
    ASSERT_EQ(m.calls.size(), 8u);
    for (const ServiceCall &c : m.calls)
        EXPECT_EQ(c.in.ax >> 8, 0x09);
    EXPECT_EQ(m.calls[0].bytes, cp932("ｴﾗｰ04:ﾒﾆｭｰ･ﾀｲﾄﾙが長過ぎます｡ 桁数(含.改行)="));
    EXPECT_EQ(m.calls[1].bytes, "53");
    EXPECT_EQ(m.calls[3].bytes, "51");
    EXPECT_EQ(m.calls[5].bytes, "3");
    EXPECT_EQ(m.calls[7].bytes, "\r\n");
}

// Without heap memory the figure texts and the line end are lost, but the
// message and the numbers, which take none, are still written.
TEST(ShowError, NoHeapKeepsMessageAndNumbers)
{
    TestMachine &m = use_test_machine();
    m.fail_from = 1;
    show_error(4, 53, 51, 3);
    EXPECT_EQ(m.output, cp932("ｴﾗｰ04:ﾒﾆｭｰ･ﾀｲﾄﾙが長過ぎます｡ 桁数(含.改行)=") + "53" + "51" + "3");
}

// Several messages follow one another, one line each.
TEST(ShowError, SuccessiveMessagesEachOnTheirLine)
{
    TestMachine &m = use_test_machine();
    show_error(2, 0, 0, 0);
    show_error(11, 41, 38, 0);
    EXPECT_EQ(m.output, cp932("ｴﾗｰ02:ﾒﾆｭｰ･ﾀｲﾄﾙがありません｡\r\n"
                             "ｴﾗｰ11:ﾒｲﾝ･ﾀｲﾄﾙ文字数が38(含.改行)を越えています。41, 最大値=38\r\n"));
}

}  // namespace
