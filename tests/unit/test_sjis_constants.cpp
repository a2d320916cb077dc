// Every Shift-JIS constant of the program against the code page 932 form of
// its readable text: the error messages, the figure texts, the prompts and
// the line editor's mode texts, stored $ included where there is one.
#include "input/input.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include "support/test_support.h"


#include <cstring>
#include <string>

namespace {


struct ConstantCase {
    const char *name;
    const char *stored;
    const char *text;      // the readable UTF-8 text, $ included where stored
    size_t length;         // stored length in bytes, 0 where no fixed length is given
};

TEST(SjisConstants, EqualTheirReadableText)
{
    const ConstantCase cases[] = {
        {"error 1", ErrorMessages[1], "ｴﾗｰ01:ﾒﾆｭｰのﾃﾞｰﾀ･ﾌｧｲﾙが読めません｡$", 0},
        {"error 2", ErrorMessages[2], "ｴﾗｰ02:ﾒﾆｭｰ･ﾀｲﾄﾙがありません｡$", 0},
        {"error 3", ErrorMessages[3], "ｴﾗｰ03:ﾒﾆｭｰ･ﾀｲﾄﾙの数が多過ぎます｡ ﾀｲﾄﾙ数=$", 0},
        {"error 4", ErrorMessages[4], "ｴﾗｰ04:ﾒﾆｭｰ･ﾀｲﾄﾙが長過ぎます｡ 桁数(含.改行)=$", 0},
        {"error 5", ErrorMessages[5], "ｴﾗｰ05:ｺﾏﾝﾄﾞ行が多過ぎます｡ 行数=$", 0},
        {"error 6", ErrorMessages[6], "ｴﾗｰ06:ｺﾏﾝﾄﾞ行が長過ぎます｡ 桁数(含.改行)=$", 0},
        {"error 7", ErrorMessages[7], "ｴﾗｰ07:ﾒﾆｭｰ･ﾊﾞｯﾁﾌｧｨﾙをｵｰﾌﾟﾝできません｡$", 0},
        {"error 8", ErrorMessages[8], "ｴﾗｰ08:作業領域の確保に失敗しました。$", 0},
        {"error 9", ErrorMessages[9], "ｴﾗｰ09:編集後の文字列が最大値より長過ぎる。$", 0},
        {"error 10", ErrorMessages[10], "ｴﾗｰ10:ANSI.SYSがｲﾝｽﾄｰﾙされていません。$", 0},
        {"error 11", ErrorMessages[11], "ｴﾗｰ11:ﾒｲﾝ･ﾀｲﾄﾙ文字数が38(含.改行)を越えています。$", 0},
        {"figure maximum", FigureMaximum, ", 最大値=", 0},
        {"figure entry", FigureEntry, ", ﾒﾆｭｰ･ﾀｲﾄﾙ=", 0},
        {"figure ordinal", FigureOrdinal, "番目", 0},
        {"prompt 1", PromptTexts[1], "カーソル／番号で選択して下さい(終了:ESC/99)$", 44},
        {"prompt 2", PromptTexts[2], "番号で選択(カーソル選択に戻る:ESC, 終了:99)$", 44},
        {"prompt 3", PromptTexts[3], "パラメータの入力(取消:ESC)$", 27},
        {"mode label", ModeLabel, " 上書 ", 6},
        {"mode word overwrite", ModeWordOverwrite, "上書", 4},
        {"mode word insert", ModeWordInsert, "挿入", 4},
    };
    for (const ConstantCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.stored, nullptr);
        EXPECT_EQ(std::string(c.stored), cp932(c.text));
        if (c.length != 0) {
            EXPECT_EQ(std::strlen(c.stored), c.length);
        }
    }
}

// A message handed to the string service must hold no $ before its last
// byte, or the service would stop early; the figure texts hold none at all.
TEST(SjisConstants, DollarOnlyAtTheEndOfServiceTexts)
{
    for (int code = 1; code <= 11; code++) {
        SCOPED_TRACE(code);
        std::string m = ErrorMessages[code];
        EXPECT_EQ(m.find('$'), m.size() - 1);
    }
    for (int index = 1; index <= 3; index++) {
        SCOPED_TRACE(index);
        std::string p = PromptTexts[index];
        EXPECT_EQ(p.find('$'), p.size() - 1);
    }
    for (const char *figure : {FigureMaximum, FigureEntry, FigureOrdinal})
        EXPECT_EQ(std::strchr(figure, '$'), nullptr);
}

}  // namespace
