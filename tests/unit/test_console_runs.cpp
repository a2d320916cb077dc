// The console renderer on whole runs of the machine's stream: ASCII runs,
// double-byte characters and ESC [ sequences rendered at once at the edges
// of what is taken at once (the longest sequence held, the first one too long
// and shown as text, a run that stops at a byte of another kind), each also
// fed byte by byte and in three-byte pieces, which must give the same bytes.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Esc = "\x1b";

// The renderer's output for text handed over in pieces of step bytes (0: in
// one call), with the end of the stream settled; *shape_changed is what the
// state notes about the cursor shape afterwards.
std::string render(const std::string &text, size_t step, int *shape_changed)
{
    static OutBuffer out;
    out.fd = -1;
    out.fill = 0;
    ConsoleRender state = {};
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t at = 0;
    while (at < text.size()) {
        size_t n = step == 0 ? text.size() - at : std::min(step, text.size() - at);
        console_render(&state, p + at, static_cast<long>(n), &out);
        at += n;
    }
    console_render_end(&state, &out);
    *shape_changed = state.shape_changed;
    return std::string(reinterpret_cast<const char *>(out.bytes), out.fill);
}

struct RunCase {
    const char *name;
    std::string stream;
    std::string expected;
    int shape_changed;   // the stream sets a cursor shape (nothing else may touch the note)
};

TEST(ConsoleRuns, WholeRunsRenderAsByteByByte)
{
    const std::string p29(29, '1');
    const std::string p30(30, '1');
    const RunCase cases[] = {
        {"CR, LF, BS and BEL pass in a run", "ab\r\n\x07\x08" "c", "ab\r\n\x07\x08" "c", 0},
        {"tab to the next multiple of 8", "a\tb", "a       b", 0},
        {"other controls and DEL shown", "a\x01\x0e\x0f\x7f" "b", "a^A^N^O^?b", 0},
        {"run stopped by a byte that is no character", "ab\x80" "cd", "ab?cd", 0},
        {"run stopped by half-width katakana", "ab\xb1" "cd", "abｱcd", 0},
        {"pairs back to back", "\x82\xa0\x82\xa2\x8a\xbf", "あい漢", 0},
        {"narrow pair inside a run", "a\x84\x9f" "b", "a  " + Esc + "[1;2H─" + Esc + "[1;4Hb", 0},
        {"lead followed by a byte that is no trail", "\x82\x7f" "a", "?^?a", 0},
        {"lead followed by ESC", "\x82" + Esc + "[0m", "?" + Esc + "[0;37;40m", 0},
        {"lead at the very end", "a\x82", "a?", 0},
        {"sequence with no parameters", Esc + "[m", Esc + "[0;37;40m", 0},
        {"sequences back to back", Esc + "[2J" + Esc + "[>5h" + Esc + "[1;1H", Esc + "[2J" + Esc + "[H" + Esc + "[?25l" + Esc + "[1;1H", 0},
        {"longest sequence held, then text", Esc + "[" + p29 + "H\x82\xa0", Esc + "[25;1Hあ", 0},
        {"one parameter too many is shown", Esc + "[" + p30 + "m\x82\xa0", "^[[" + p30 + "mあ", 0},
        {"machine sequence at the edge of a run", "x" + Esc + "[>5l" "y", "x" + Esc + "[?25h" "y", 0},
        {"sequence cut short by ESC", Esc + "[1" + Esc + "[2J", "^[[1" + Esc + "[2J" + Esc + "[H", 0},
        {"sequence cut short by a pair", Esc + "[1\x82\xa0", "^[[1あ", 0},
        {"sequence cut short at the end", "a" + Esc + "[12", "a^[[12", 0},
        {"ESC with no bracket", Esc + "7" + Esc + "[0m", "^[7" + Esc + "[0;37;40m", 0},
        {"FM cursor beside a run", "a" + Esc + ".\x6c\x0f" "b", "a" + Esc + "[2 q" + Esc + "[?25hb", 1},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t step : {0, 1, 3}) {
            SCOPED_TRACE(step);
            int shape_changed = -1;
            EXPECT_EQ(render(c.stream, step, &shape_changed), c.expected);
            EXPECT_EQ(shape_changed, c.shape_changed);
        }
    }
}

}  // namespace
