// The host console without a terminal: the renderer fed whole and in pieces
// (Shift-JIS characters, undefined bytes, the machines' cursor sequences,
// sequences that pass through), valid UTF-8 whatever comes in, the output
// buffer that writes out when full, and the DOS/V cursor shape services.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string Esc = "\x1b";
const std::string Show = Esc + "[?25h";
const std::string Hide = Esc + "[?25l";
// What the console sends a terminal before the program's first byte.
const std::string Start = Esc + "[?1049h" + Esc + "[?1000l" + Esc + "[?1002l" + Esc + "[?1003l" + Esc + "[?1005l" +
                          Esc + "[?1006l" + Esc + "[?1015l" + Esc + "[?1l" + Esc + ">" + Esc + "[r" + Esc + "[?6l" +
                          Esc + "[4l" + Esc + "[?2004h" + Esc + "[0;37;40m";
// What it sends after the program's last byte, the attributes and the
// cursor: bracketed paste off, the terminal's own screen back.
const std::string End = Esc + "[?2004l" + Esc + "[?1049l";

// A buffer that nothing fills past its size in these tests.
OutBuffer &fresh_buffer()
{
    static OutBuffer out;
    out.fd = -1;
    out.fill = 0;
    return out;
}

// The renderer's output for the pieces, each handed over in its own call.
std::string render(const std::vector<std::string> &pieces, ConsoleRender *state = nullptr)
{
    ConsoleRender own = {};
    ConsoleRender *s = state != nullptr ? state : &own;
    OutBuffer &out = fresh_buffer();
    for (const std::string &p : pieces)
        console_render(s, reinterpret_cast<const unsigned char *>(p.data()), static_cast<long>(p.size()), &out);
    return std::string(reinterpret_cast<const char *>(out.bytes), out.fill);
}

// The same text handed over one byte per call.
std::string render_bytewise(const std::string &text)
{
    std::vector<std::string> pieces;
    for (char c : text)
        pieces.push_back(std::string(1, c));
    return render(pieces);
}

// 1 when bytes are valid UTF-8 (shortest forms, no surrogates).
bool valid_utf8(const std::string &bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = bytes[i];
        int n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > bytes.size())
            return false;
        unsigned code = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; k++) {
            unsigned char c = bytes[i + k];
            if ((c & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3F);
        }
        if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

struct RenderCase {
    const char *name;
    std::vector<std::string> pieces;   // one console_render call each
    std::string expected;
};

TEST(ConsoleRender, TextAndSequences)
{
    const RenderCase cases[] = {
        {"ASCII passes", {"Menu 1"}, "Menu 1"},
        {"double-byte character", {"\x82\xa0"}, "あ"},
        {"lead and trail in two calls", {"\x8a", "\xbf"}, "漢"},
        {"half-width katakana", {"\xb6\xc5"}, "ｶﾅ"},
        {"undefined pair: one ? per byte", {"a\x85\x40z"}, "a??z"},
        {"undefined pair split", {"\x85", "\x40"}, "??"},
        {"private-use pair has no host glyph", {"\xf0\x40"}, "??"},
        {"bytes that are no character", {"\x80\xa0\xfd\xfe\xff"}, "?????"},
        {"lead before CR LF", {"\x82\r\n"}, "?\r\n"},
        {"lead before an escape sequence", {"\x82", Esc + "[2J"}, "?" + Esc + "[2J" + Esc + "[H"},
        {"character of ambiguous width: blanked, placed, the cursor put after it",
         {"\x84\x9f\x84\xa0"}, "  " + Esc + "[1;1H─" + Esc + "[1;3H  " + Esc + "[1;3H│" + Esc + "[1;5H"},
        {"ambiguous at the row's end: nothing written past the 80th column",
         {Esc + "[1;79H\x81\x9b"}, Esc + "[1;79H  " + Esc + "[1;79H○" + Esc + "[1;80H"},
        {"clear homes the cursor", {Esc + "[2J"}, Esc + "[2J" + Esc + "[H"},
        {"clear split over three calls", {Esc, "[2", "J"}, Esc + "[2J" + Esc + "[H"},
        {"PC-9801 cursor on", {Esc + "[>5l"}, Show},
        {"PC-9801 cursor off", {Esc + "[>5h"}, Hide},
        {"PC-9801 sequence split", {Esc + "[", ">", "5", "l"}, Show},
        {"FM cursor off", {Esc + ". \x0f"}, Hide},
        {"FM underline cursor", {Esc + ".\x60\x0f"}, Esc + "[4 q" + Show},
        {"FM block cursor", {Esc + ".\x6c\x0f"}, Esc + "[2 q" + Show},
        {"FM sequence split", {Esc, ".", "\x6c", "\x0f"}, Esc + "[2 q" + Show},
        {"FM parameter not known: shown", {Esc + ".\x61\x0f"}, Show},
        {"ESC . without SI is shown", {Esc + ".`A"}, "^[.`A"},
        {"SGR with a foreign parameter made again", {Esc + "[1;38;5;200m"}, Esc + "[0;1;5;37;40m"},
        {"cursor position passes", {Esc + "[003;020H"}, Esc + "[003;020H"},
        {"cursor position split", {Esc + "[00", "3;0", "20H"}, Esc + "[003;020H"},
        {"cursor position off the screen kept on it", {Esc + "[30;99H"}, Esc + "[25;80H"},
        {"cursor moves become a position", {Esc + "[5;5H" + Esc + "[2A" + Esc + "[3C" + Esc + "[9D" + Esc + "[B"},
         Esc + "[5;5H" + Esc + "[3;5H" + Esc + "[3;8H" + Esc + "[3;1H" + Esc + "[4;1H"},
        {"saved cursor put back", {Esc + "[2;3H" + Esc + "[s" + Esc + "[9;9H" + Esc + "[u"},
         Esc + "[2;3H" + Esc + "[9;9H" + Esc + "[2;3H"},
        {"erase below and in the line pass", {Esc + "[J" + Esc + "[1K" + Esc + "[2K"}, Esc + "[J" + Esc + "[1K" + Esc + "[2K"},
        {"erase of scrollback is shown", {Esc + "[3J"}, "^[[3J"},
        {"ESC and a letter shown", {Esc + "7x"}, "^[7x"},
        {"control byte inside a sequence", {Esc + "[1\r"}, "^[[1\r"},
        {"overlong sequence shown as text", {Esc + "[" + std::string(29, '1'), std::string(40, ';') + "m\x82\xa0"},
         "^[[" + std::string(29, '1') + std::string(40, ';') + "mあ"},
        {"longest sequence held whole", {Esc + "[" + std::string(29, '1') + "m"}, Esc + "[0;37;40m"},
        {"OSC title shown, its BEL rings", {Esc + "]0;evil\x07"}, "^[]0;evil\x07"},
        {"OSC 52 clipboard shown", {Esc + "]52;c;ZXZpbA==" + Esc + "\\"}, "^[]52;c;ZXZpbA==^[\\"},
        {"DCS shown", {Esc + "P$q m" + Esc + "\\"}, "^[P$q m^[\\"},
        {"alternate screen and mouse shown", {Esc + "[?1049h" + Esc + "[?1000h"}, "^[[?1049h^[[?1000h"},
        {"queries shown", {Esc + "[6n" + Esc + "[>q" + Esc + "[c"}, "^[[6n^[[>q^[[c"},
        {"other PC-9801 mode shown", {Esc + "[>1h"}, "^[[>1h"},
        {"text around sequences", {"\x82\xa0" + Esc + "[7m\x82", "\xa2" + Esc + "[0m"},
         "あ" + Esc + "[0;7;37;40mい" + Esc + "[0;37;40m"},
    };
    for (const RenderCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.pieces), c.expected);
    }
}

// Every SGR goes out whole with the machine's colours given, so that a light
// theme shows what a dark one does; without colours only the flags, and a
// lit background as reverse video.
TEST(ConsoleRender, AttributesCarryTheMachinesColours)
{
    struct Case {
        const char *name;
        std::string sgr;
        std::string coloured;
        std::string no_colour;
    };
    const Case cases[] = {
        {"reset: white on black, not the theme's own", Esc + "[0m", Esc + "[0;37;40m", Esc + "[0m"},
        {"no parameters: a reset", Esc + "[m", Esc + "[0;37;40m", Esc + "[0m"},
        {"entry colour keeps the black background", Esc + "[0;36m", Esc + "[0;36;40m", Esc + "[0m"},
        {"background of its own keeps the white text", Esc + "[44m", Esc + "[0;37;44m", Esc + "[0;7m"},
        {"reverse: black on white from white on black", Esc + "[7m", Esc + "[0;7;37;40m", Esc + "[0;7m"},
        {"reverse on white: white on black reversed", Esc + "[7;47m", Esc + "[0;7;37;40m", Esc + "[0;7m"},
        {"highlight of white background", Esc + "[0;5;47m", Esc + "[0;5;37;47m", Esc + "[0;5;7m"},
        {"reverse on another colour", Esc + "[7;41m", Esc + "[0;7;37;41m", Esc + "[0;7m"},
        {"reverse with its own foreground", Esc + "[0;1;7;37m", Esc + "[0;1;7;37;40m", Esc + "[0;1;7m"},
        {"black reversed shows a black background", Esc + "[7;30m", Esc + "[0;7;30;40m", Esc + "[0m"},
        {"flags kept", Esc + "[1;4;8;33m", Esc + "[0;1;4;8;33;40m", Esc + "[0;1;4;8m"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRender coloured = {};
        EXPECT_EQ(render({c.sgr}, &coloured), c.coloured);
        ConsoleRender plain = {};
        plain.no_colour = 1;
        EXPECT_EQ(render({c.sgr}, &plain), c.no_colour);
    }
}

// For terminals that erase in their own background: every erase is followed
// by the erased cells written as blanks in the attribute the erase left, and
// the cursor put back; without colours the erase alone does.
TEST(ConsoleRender, ErasesAreAlsoPaintedInTheMachinesColours)
{
    const std::string b80(80, ' ');
    std::string cleared = Esc + "[2J";
    for (int row = 1; row <= 25; row++)
        cleared += Esc + "[" + std::to_string(row) + ";1H" + b80;
    cleared += Esc + "[H";
    struct Case {
        const char *name;
        std::string in, coloured, no_colour;
    };
    const Case cases[] = {
        {"clear", Esc + "[2J", cleared, Esc + "[2J" + Esc + "[H"},
        {"to the line's end", Esc + "[2;5H" + Esc + "[K",
         Esc + "[2;5H" + Esc + "[K" + Esc + "[2;5H" + std::string(76, ' ') + Esc + "[2;5H", Esc + "[2;5H" + Esc + "[K"},
        {"to the line's start", Esc + "[2;5H" + Esc + "[1K",
         Esc + "[2;5H" + Esc + "[1K" + Esc + "[2;1H" + std::string(5, ' ') + Esc + "[2;5H", Esc + "[2;5H" + Esc + "[1K"},
        {"below", Esc + "[24;3H" + Esc + "[J",
         Esc + "[24;3H" + Esc + "[J" + Esc + "[24;3H" + std::string(78, ' ') + Esc + "[25;1H" + b80 + Esc + "[24;3H",
         Esc + "[24;3H" + Esc + "[J"},
        {"above", Esc + "[2;80H" + Esc + "[1J",
         Esc + "[2;80H" + Esc + "[1J" + Esc + "[1;1H" + b80 + Esc + "[2;1H" + b80 + Esc + "[2;80H",
         Esc + "[2;80H" + Esc + "[1J"},
        {"reversed: the blanks in the background alone", Esc + "[7;44m" + Esc + "[1;75H" + Esc + "[K",
         Esc + "[0;7;37;44m" + Esc + "[1;75H" + Esc + "[K" + Esc + "[0;37;44m" + Esc + "[1;75H" + std::string(6, ' ') +
             Esc + "[0;7;37;44m" + Esc + "[1;75H",
         Esc + "[0;7m" + Esc + "[1;75H" + Esc + "[K"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRender coloured = {};
        coloured.paint_erased = 1;
        EXPECT_EQ(render({c.in}, &coloured), c.coloured);
        ConsoleRender plain = {};
        plain.paint_erased = 1;
        plain.no_colour = 1;
        EXPECT_EQ(render({c.in}, &plain), c.no_colour);
    }
}

TEST(ConsoleRender, PiecesGiveTheSameAsOneCall)
{
    // A whole screen's worth of the machine's stream, fed in one call and
    // byte by byte, renders the same.
    const std::string stream = Esc + "[2J" + Esc + "[001;001H" + Esc + "[7m KOBRI \x83\x81\x83\x6a\x83\x85\x81\x5b" +
                               Esc + "[0m\x85\x40\xb1\xfd" + Esc + ".\x6c\x0f" + Esc + "[>5h" + Esc + "[1;2;3;4;5;6;7;8;9;10;11;12;13;14m" +
                               "\x84\x9f\x82";
    std::string whole = render({stream});
    EXPECT_EQ(render_bytewise(stream), whole);
    EXPECT_TRUE(valid_utf8(whole));
    EXPECT_NE(whole.find("メニュー"), std::string::npos);
}

TEST(ConsoleRender, EveryByteAndPairGivesValidUtf8)
{
    // Each single byte, and each lead with each possible next byte, split
    // over two calls: the output is always valid UTF-8.
    for (int b = 0; b < 256; b++) {
        std::string one(1, static_cast<char>(b));
        ASSERT_TRUE(valid_utf8(render({one, "."}))) << "byte " << b;
        for (int t = 0; t < 256; t++) {
            std::string out = render({one, std::string(1, static_cast<char>(t)), "x"});
            ASSERT_TRUE(valid_utf8(out)) << "bytes " << b << " " << t;
        }
    }
}

TEST(ConsoleRender, EndOfStreamSettlesWhatIsHeld)
{
    ConsoleRender s = {};
    EXPECT_EQ(render({"a\x82"}, &s), "a");
    OutBuffer &out = fresh_buffer();
    console_render_end(&s, &out);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.bytes), out.fill), "?");
    // After the end the renderer starts afresh: no lead is held any more.
    EXPECT_EQ(render({"\xa0"}, &s), "?");
}

TEST(ConsoleRender, NotesCursorShapeChanges)
{
    ConsoleRender s = {};
    render({Esc + ". \x0f"}, &s);
    EXPECT_EQ(s.shape_changed, 0);
    render({Esc + ".\x60\x0f"}, &s);
    EXPECT_EQ(s.shape_changed, 1);
}

// A temporary file's descriptor and its contents.
struct TempFile {
    FILE *file = std::tmpfile();
    int fd() const { return fileno(file); }
    std::string contents() const
    {
        std::string s;
        char buffer[4096];
        std::rewind(file);
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            s.append(buffer, n);
        return s;
    }
    ~TempFile() { std::fclose(file); }
};

TEST(OutBuffer, WritesOutWhenFullAndLosesNothing)
{
    TempFile f;
    static OutBuffer out;
    out.fd = f.fd();
    out.fill = 0;
    ConsoleRender s = {};
    std::string sjis, utf8;
    for (int i = 0; i < 30000; i++) {
        sjis += "\x82\xa0";
        utf8 += "あ";
        // A full row of 40 characters is ended before the screen would wrap it.
        if (i % 40 == 39) {
            sjis += "\r\n";
            utf8 += "\r\n";
        }
    }
    // 90000 bytes of output through a 65536-byte buffer, the pairs handed
    // over in pieces of odd length.
    for (size_t at = 0; at < sjis.size(); at += 333) {
        std::string piece = sjis.substr(at, 333);
        console_render(&s, reinterpret_cast<const unsigned char *>(piece.data()), static_cast<long>(piece.size()), &out);
    }
    EXPECT_GT(f.contents().size(), 0u);   // written once already, being full
    out_flush(&out);
    EXPECT_EQ(out.fill, 0);
    EXPECT_EQ(f.contents(), utf8);
}

TEST(HostConsole, StdoutNotATerminalGetsTheBytesAsWritten)
{
    TempFile f;
    console_start(f.fd(), 0, 0);
    const std::string bytes = Esc + "[2J\x82\xa0\x85\x40" + Esc + "[>5l" + Esc + ".\x6c\x0f\x80";
    Registers r{};
    std::string text = bytes + "$";
    r.ax = 0x0900;
    r.ds_dx = text.data();
    host_service(INT_DOS, r);
    r = Registers{};
    r.ax = 0x0200;
    r.dx = 'Z';
    host_service(INT_DOS, r);
    console_finish();
    EXPECT_EQ(f.contents(), bytes + "Z");
}

TEST(HostConsole, TerminalGetsRenderedTextAndTheFinishingReset)
{
    TempFile f;
    console_start(f.fd(), 1, 1);
    std::string text = Esc + ".\x60\x0f\x82\xa0$";
    Registers r{};
    r.ax = 0x0900;
    r.ds_dx = text.data();
    host_service(INT_DOS, r);
    EXPECT_EQ(CursorShapeChanged, 1);   // a signal handler would put the shape back too
    console_finish();
    // The shape was set, so the default shape is put back at the end.
    EXPECT_EQ(f.contents(), Start + Esc + "[4 q" + Show + "あ" + Esc + "[0m" + Esc + "[0 q" + Show + End);
}

TEST(HostCursorShape, KeepsReportsAndShowsTheShape)
{
    reset_host_state();
    TempFile f;
    console_start(f.fd(), 1, 1);
    auto get = [] {
        Registers r{};
        r.ax = 0x0300;
        return host_service(INT_VIDEO, r).cx;
    };
    auto set = [](uint16_t shape) {
        Registers r{};
        r.ax = 0x0100;
        r.cx = shape;
        host_service(INT_VIDEO, r);
    };
    EXPECT_EQ(get(), 0x0607);
    struct Case {
        uint16_t shape;
        std::string written;
    };
    const Case cases[] = {
        {0x0707, Esc + "[4 q" + Show},   // overwrite: scan line 7 only
        {0x0007, Esc + "[2 q" + Show},   // insert: lines 0 to 7
        {0x0107, Esc + "[2 q" + Show},   // starting at line 1: a block still
        {0x2000, Hide},
        {0x0607, Esc + "[0 q" + Show},   // the shape of the start: the terminal's own
    };
    std::string expected;
    for (const Case &c : cases) {
        set(c.shape);
        EXPECT_EQ(get(), c.shape);
        expected += c.written;
    }
    console_finish();
    // Back at the start shape: the finish needs no shape reset of its own.
    EXPECT_EQ(f.contents(), Start + expected + Esc + "[0m" + Show + End);
}

// A shape the program never changed is left as the user had it: the
// terminal's own shape asked for first (DOS/V's start shape put back after
// error 10) sends no ESC [0 q, which would be the terminal's default and not
// necessarily the user's shape; neither does the finish.
TEST(HostCursorShape, AShapeNeverChangedIsNotTouched)
{
    reset_host_state();
    TempFile f;
    console_start(f.fd(), 1, 1);
    Registers r{};
    r.ax = 0x0100;
    r.cx = 0x0607;
    host_service(INT_VIDEO, r);
    EXPECT_EQ(CursorShapeChanged, 0);
    console_finish();
    EXPECT_EQ(f.contents(), Start + Show + Esc + "[0m" + Show + End);
}

TEST(HostCursorShape, NothingWrittenWhenStdoutIsNoTerminal)
{
    reset_host_state();
    TempFile f;
    console_start(f.fd(), 0, 0);
    Registers r{};
    r.ax = 0x0100;
    r.cx = 0x2000;
    host_service(INT_VIDEO, r);
    r.cx = 0x0007;
    host_service(INT_VIDEO, r);
    console_finish();
    EXPECT_EQ(f.contents(), "");
    r = Registers{};
    r.ax = 0x0300;
    EXPECT_EQ(host_service(INT_VIDEO, r).cx, 0x0007);
}

TEST(HostCursorShape, DumbTerminalGetsTextButNoSequencesOfTheLayer)
{
    reset_host_state();
    TempFile f;
    console_start(f.fd(), 1, 0);
    std::string text = "\x83\x47\x83\x89\x81\x5b\r\n$";   // エラー CR LF
    Registers r{};
    r.ax = 0x0900;
    r.ds_dx = text.data();
    host_service(INT_DOS, r);
    r = Registers{};
    r.ax = 0x0100;
    r.cx = 0x0007;
    host_service(INT_VIDEO, r);
    console_finish();
    EXPECT_EQ(f.contents(), "エラー\r\n");
}

}  // namespace

namespace {

// The locale's codeset names, as nl_langinfo and locale names spell them.
TEST(HostConsole, EncodingFollowsTheLocalesCodeset)
{
    const struct {
        const char *codeset;
        int encoding;
    } cases[] = {
        {"UTF-8", CONSOLE_UTF8},      {"utf8", CONSOLE_UTF8},         {"SHIFT_JIS", CONSOLE_SJIS},
        {"Shift-JIS", CONSOLE_SJIS},  {"SJIS", CONSOLE_SJIS},         {"sjis@euro", CONSOLE_SJIS},
        {"CP932", CONSOLE_SJIS},      {"WINDOWS-31J", CONSOLE_SJIS},  {"EUC-JP", CONSOLE_EUCJP},
        {"eucJP", CONSOLE_EUCJP},     {"ujis", CONSOLE_EUCJP},        {"EUC-KR", CONSOLE_UTF8},
        {"ANSI_X3.4-1968", CONSOLE_UTF8}, {"ISO-8859-1", CONSOLE_UTF8}, {"", CONSOLE_UTF8},
        {"SHIFT_JIS_AND_A_VERY_LONG_TAIL", CONSOLE_UTF8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codeset);
        EXPECT_EQ(console_encoding_for(c.codeset), c.encoding);
    }
    EXPECT_EQ(console_encoding_for(nullptr), CONSOLE_UTF8);
}

// The English line for error 10: TERM named, its control bytes never
// reaching the terminal; an unset TERM said so.
TEST(HostConsole, NoSequencesLineNamesTerm)
{
    char line[320];
    host_no_sequences_line("dumb", line, sizeof line);
    EXPECT_EQ(std::string(line).rfind("kobri: error 10: the terminal (TERM=dumb) takes no escape sequences", 0), 0u) << line;
    EXPECT_EQ(std::string(line).back(), '\n');
    host_no_sequences_line("x\x1b]0;t\x07y", line, sizeof line);
    EXPECT_NE(std::string(line).find("TERM=x?]0;t?y)"), std::string::npos) << line;
    host_no_sequences_line(nullptr, line, sizeof line);
    EXPECT_NE(std::string(line).find("TERM is not set"), std::string::npos) << line;
    char small[16];
    EXPECT_EQ(host_no_sequences_line("dumb", small, sizeof small), 15);
    EXPECT_EQ(std::strlen(small), 15u);
}

}  // namespace
