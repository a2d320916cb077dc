// Text that is not the program's own shown harmlessly: every control byte,
// DEL, C1 control in UTF-8 (U+009B acts as CSI on some terminals) and byte
// of no UTF-8 character in the form its caller shows, everything else as it
// stands.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void collect(void *context, const char *bytes, long length)
{
    static_cast<std::vector<std::string> *>(context)->emplace_back(bytes, static_cast<size_t>(length));
}

TEST(VisibleText, ForeignBytesInEachForm)
{
    struct {
        const char *name;
        std::string text;
        std::string caret, hex, mark;
    } cases[] = {
        {"plain text and UTF-8 stand", "ab\xe3\x81\x82 z", "ab\xe3\x81\x82 z", "ab\xe3\x81\x82 z",
         "ab\xe3\x81\x82 z"},
        {"ESC, BEL and DEL", "\x1b[2J\x07\x7f", "^[[2J^G^?", "\\x1b[2J\\x07\\x7f", "?[2J??"},
        {"a tab stays only in the caret form", "a\tb", "a\tb", "a\\x09b", "a?b"},
        {"U+009B, CSI", "a\xc2\x9b" "2J", "aM-^[2J", "a\\xc2\\x9b2J", "a??2J"},
        {"U+00A0 is no control", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
        // Bytes that are part of no UTF-8 character: a terminal in an 8-bit
        // mode takes a raw 0x9B for CSI.
        {"a lone C2 at the end", "x\xc2", "x\\xc2", "x\\xc2", "x?"},
        {"a raw 0x9B, CSI in 8 bits", "a\x9b" "2J", "a\\x9b2J", "a\\x9b2J", "a?2J"},
        {"raw C1 bytes and a Shift-JIS pair", "\x84\x8d\x82\xa0", "\\x84\\x8d\\x82\\xa0",
         "\\x84\\x8d\\x82\\xa0", "????"},
        {"an overlong form and a surrogate", "\xc0\x9b\xed\xa0\x80", "\\xc0\\x9b\\xed\\xa0\\x80",
         "\\xc0\\x9b\\xed\\xa0\\x80", "?????"},
        {"a character cut short", "\xe3\x81", "\\xe3\\x81", "\\xe3\\x81", "??"},
        {"four-byte characters stand", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80",
         "\xf0\x9f\x98\x80"},
        {"NUL within the length", std::string("a\0b", 3), "a^@b", "a\\x00b", "a?b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string *expected[] = {&c.caret, &c.hex, &c.mark};
        for (int form : {VISIBLE_CARET, VISIBLE_HEX, VISIBLE_MARK}) {
            std::vector<std::string> writes;
            write_visibly(collect, &writes, c.text.data(), static_cast<long>(c.text.size()), form);
            std::string joined;
            for (const std::string &w : writes)
                joined += w;
            EXPECT_EQ(joined, *expected[form]) << "form " << form;
        }
        if (c.text.find('\0') == std::string::npos) {
            std::string marked = c.text;
            mark_visibly(marked.data());
            EXPECT_EQ(marked, c.mark);
        }
    }
}

}  // namespace
