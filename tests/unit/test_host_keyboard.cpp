// The host keyboard without a terminal: the matcher on whole, partial and
// unknown sequences with the wait expired or not, the translation of the
// host's keys for each of the six machines (the PC-9801 by its current key
// definitions), typed UTF-8 turned into Shift-JIS, and the keyboard on a
// pipe: script bytes as they stand, the end of input, 06h and 0Ch.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const std::string Esc = "\x1b";

// The machine whose keys the decoder and the keyboard deliver in a test.
int16_t TestedMachine = MACHINE_FMT;

// A host key by name, for readable failures.
const char *host_key_name(int key)
{
    static const char *const Names[HOST_KEY_COUNT] = {
        "none", "Up", "Down", "Left", "Right", "Insert", "Delete", "Home", "End", "Page Up", "Page Down", "Backspace", "Enter", "keypad =",
        "keypad *", "keypad +", "keypad ,", "keypad -", "keypad .", "keypad /", "keypad 0", "keypad 1",
        "keypad 2", "keypad 3", "keypad 4", "keypad 5", "keypad 6", "keypad 7", "keypad 8", "keypad 9",
        "redraw", "dropped",
    };
    return key >= 0 && key < HOST_KEY_COUNT ? Names[key] : "?";
}

const char *outcome_name(int outcome)
{
    return outcome == MATCH_NONE ? "MATCH_NONE" : outcome == MATCH_PARTIAL ? "MATCH_PARTIAL" : "MATCH_KEY";
}

// Bytes written readably: ESC, control bytes and high bytes in hex.
std::string shown(const std::string &bytes)
{
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        if (b == 0x1B) {
            out += "ESC";
        } else if (b > 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", b);
            out += hex;
        }
    }
    return out;
}

struct MatchCase {
    const char *name;
    std::string bytes;
    int wait_expired;
    int outcome;
    int key;
    long used;
};

TEST(HostKeyMatcher, WholePartialAndUnknownSequences)
{
    const MatchCase cases[] = {
        {"up, normal mode", Esc + "[A", 0, MATCH_KEY, HOST_UP, 3},
        {"down, application mode", Esc + "OB", 0, MATCH_KEY, HOST_DOWN, 3},
        {"Insert", Esc + "[2~", 0, MATCH_KEY, HOST_INSERT, 4},
        {"Delete", Esc + "[3~", 0, MATCH_KEY, HOST_DELETE, 4},
        {"Backspace as DEL", "\x7f", 0, MATCH_KEY, HOST_BACKSPACE, 1},
        {"Ctrl-L: the host's redraw", "\x0c", 0, MATCH_KEY, HOST_REDRAW, 1},
        {"a key with more bytes after it", Esc + "[Cxyz", 0, MATCH_KEY, HOST_RIGHT, 3},
        {"ESC alone, still waiting", Esc, 0, MATCH_PARTIAL, HOST_NONE, 0},
        {"ESC alone, wait expired", Esc, 1, MATCH_NONE, HOST_NONE, 0},
        {"ESC [ so far", Esc + "[", 0, MATCH_PARTIAL, HOST_NONE, 0},
        {"Insert split after 2", Esc + "[2", 0, MATCH_PARTIAL, HOST_NONE, 0},
        {"ESC O so far", Esc + "O", 0, MATCH_PARTIAL, HOST_NONE, 0},
        {"modified arrow so far", Esc + "[1;5", 0, MATCH_PARTIAL, HOST_NONE, 0},
        {"modified arrow: unknown, dropped whole", Esc + "[1;5Aq", 0, MATCH_KEY, HOST_DROP, 6},
        {"F5: unknown CSI", Esc + "[15~", 0, MATCH_KEY, HOST_DROP, 5},
        {"Home", Esc + "[H", 0, MATCH_KEY, HOST_HOME, 3},
        {"End, application mode", Esc + "OF", 0, MATCH_KEY, HOST_END, 3},
        {"Home, VT220 form", Esc + "[1~", 0, MATCH_KEY, HOST_HOME, 4},
        {"End, rxvt", Esc + "[8~", 0, MATCH_KEY, HOST_END, 4},
        {"Page Up", Esc + "[5~", 0, MATCH_KEY, HOST_PAGE_UP, 4},
        {"Page Down", Esc + "[6~", 0, MATCH_KEY, HOST_PAGE_DOWN, 4},
        {"Page Down with a modifier: unknown, dropped", Esc + "[6;5~", 0, MATCH_KEY, HOST_DROP, 6},
        {"back-tab: unknown CSI", Esc + "[Z", 0, MATCH_KEY, HOST_DROP, 3},
        {"F1: unknown SS3", Esc + "OP", 0, MATCH_KEY, HOST_DROP, 3},
        {"Linux console F1", Esc + "[[A", 0, MATCH_KEY, HOST_DROP, 4},
        {"cut short by the wait: dropped", Esc + "[2", 1, MATCH_KEY, HOST_DROP, 3},
        {"sequence broken by a control byte", Esc + "[1\r", 0, MATCH_KEY, HOST_DROP, 3},
        {"ESC and an ordinary byte", Esc + "x", 0, MATCH_NONE, HOST_NONE, 0},
        {"ESC ESC", Esc + Esc, 0, MATCH_NONE, HOST_NONE, 0},
        {"plain letter", "a", 0, MATCH_NONE, HOST_NONE, 0},
        {"UTF-8 lead byte", "\xe3", 0, MATCH_NONE, HOST_NONE, 0},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + shown(c.bytes));
        int key = -1;
        long used = -1;
        int outcome = match_host_key(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                     static_cast<long>(c.bytes.size()), c.wait_expired, &key, &used);
        EXPECT_STREQ(outcome_name(outcome), outcome_name(c.outcome));
        EXPECT_STREQ(host_key_name(key), host_key_name(c.key));
        EXPECT_EQ(used, c.used);
    }
}

TEST(HostKeyMatcher, OverlongSequenceIsDroppedInParts)
{
    std::string bytes = Esc + "[" + std::string(100, '1');
    int key;
    long used;
    EXPECT_EQ(match_host_key(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<long>(bytes.size()), 0, &key, &used), MATCH_KEY);
    EXPECT_EQ(key, HOST_DROP);
    EXPECT_GT(used, 2);
    EXPECT_LE(used, 32);
}

// Everything the decoder delivers for terminal bytes on the current machine:
// fed in the pieces given, the wait expiring only at the end.
std::string decode(const std::vector<std::string> &pieces, int translate = 1, int encoding = CONSOLE_UTF8)
{
    static KeyDecoder d;
    decoder_reset(&d, translate, TestedMachine, HostState.pc98_keys);
    decoder_set_encoding(&d, encoding);
    std::string out;
    for (size_t i = 0; i < pieces.size(); i++) {
        decoder_feed(&d, reinterpret_cast<const unsigned char *>(pieces[i].data()), static_cast<long>(pieces[i].size()));
        decoder_run(&d, i + 1 == pieces.size());
        for (int b; (b = decoder_take(&d)) >= 0;)
            out += static_cast<char>(b);
    }
    return out;
}

struct ProfileKeys {
    const char *name;
    int16_t machine;
    std::string up, down, left, right, insert, del;
};

TEST(HostKeyTranslation, CursorAndEditingKeysOnEachMachine)
{
    reset_host_state();
    const std::string Nul(1, '\0');
    const ProfileKeys profiles[] = {
        {"FM-11", MACHINE_FM11, "\x05", "\x18", "\x13", "\x04", "\x16", "\x7f"},
        {"FM-16beta", MACHINE_FM16, "\x1e", "\x1f", "\x1d", "\x1c", Esc + "P", Esc + "V"},
        {"FMR", MACHINE_FMR, "\x1e", "\x1f", "\x1d", "\x1c", Esc + "P", Esc + "V"},
        {"FM TOWNS", MACHINE_FMT, "\x1e", "\x1f", "\x1d", "\x1c", Esc + "P", Esc + "V"},
        {"DOS/V", MACHINE_DOSV, Nul + "H", Nul + "P", Nul + "K", Nul + "M", Nul + "R", Nul + "S"},
        // The PC-9801 keys send the definitions in force: the defaults here.
        {"PC-9801", MACHINE_PC98, "\x0b", "\x0a", "\x08", "\x0c", Esc + "P", "\x7f"},
    };
    for (const ProfileKeys &p : profiles) {
        TestedMachine = p.machine;
        struct Row {
            std::string host;
            const std::string *machine;
        };
        const Row rows[] = {
            {Esc + "[A", &p.up},     {Esc + "OA", &p.up},   {Esc + "[B", &p.down},  {Esc + "OB", &p.down},
            {Esc + "[D", &p.left},   {Esc + "OD", &p.left}, {Esc + "[C", &p.right}, {Esc + "OC", &p.right},
            {Esc + "[2~", &p.insert}, {Esc + "[3~", &p.del},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(p.name) + ", host " + shown(r.host));
            EXPECT_EQ(shown(decode({r.host})), shown(*r.machine));
        }
        // Home, End, Page Up and Page Down: the PC's extended keys on every
        // machine.
        const Row extended[] = {
            {Esc + "[H", nullptr}, {Esc + "[F", nullptr}, {Esc + "[5~", nullptr}, {Esc + "[6~", nullptr},
        };
        const char letters[] = {'G', 'O', 'I', 'Q'};
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(std::string(p.name) + ", host " + shown(extended[i].host));
            EXPECT_EQ(shown(decode({extended[i].host})), shown(Nul + letters[i]));
        }
        SCOPED_TRACE(std::string(p.name) + ", Backspace");
        EXPECT_EQ(shown(decode({"\x7f"})), shown("\x08"));
        EXPECT_EQ(shown(decode({"\x08"})), shown("\x08"));
    }
    TestedMachine = MACHINE_FMT;
}

// Installs a PC-9801 key definition through the key-definition service.
void install_pc98(uint16_t key_number, const unsigned char (&definition)[6])
{
    unsigned char buffer[6];
    std::memcpy(buffer, definition, 6);
    Registers r{};
    r.ax = key_number;
    r.cx = 0x0D;
    r.ds_dx = buffer;
    host_service(INT_PC98_KEYS, r);
}

TEST(HostKeyTranslation, Pc98KeysSendTheirCurrentDefinitions)
{
    reset_host_state();
    TestedMachine = MACHINE_PC98;
    // Reading gives the defaults.
    unsigned char read_back[6] = {9, 9, 9, 9, 9, 9};
    Registers r{};
    r.ax = 0x17;
    r.cx = 0x0C;
    r.ds_dx = read_back;
    host_service(INT_PC98_KEYS, r);
    EXPECT_EQ(shown(std::string(reinterpret_cast<char *>(read_back), 6)), shown(Esc + "P" + std::string(4, '\0')));

    // The definitions that the run installs: 0x80 and a letter.
    install_pc98(0x19, {0x80, 'H', 0, 0, 0, 0});
    install_pc98(0x18, {0x80, 'S', 0, 0, 0, 0});
    EXPECT_EQ(shown(decode({Esc + "[A"})), shown("\x80H"));
    EXPECT_EQ(shown(decode({Esc + "[3~"})), shown("\x80S"));
    // Up to the first NUL only; a definition of six bytes is sent whole.
    install_pc98(0x1A, {'a', 0, 'b', 0, 0, 0});
    install_pc98(0x1B, {'1', '2', '3', '4', '5', '6'});
    EXPECT_EQ(decode({Esc + "[D"}), "a");
    EXPECT_EQ(decode({Esc + "[C"}), "123456");
    // A key defined empty sends nothing.
    install_pc98(0x1C, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(decode({Esc + "[B" + "z"}), "z");
    reset_host_state();
    TestedMachine = MACHINE_FMT;
}

// The decoder follows the table it was handed, not the host's, and as the
// table stands when a key comes: the keyboard starts before the run installs
// its definitions.
TEST(HostKeyTranslation, Pc98KeysFollowTheTableHandedInAtReset)
{
    reset_host_state();   // the host's own table: the defaults (INS is ESC P)
    static unsigned char table[256][6];
    std::memset(table, 0, sizeof table);
    const unsigned char up[6] = {'u', 'p', 0, 0, 0, 0};
    std::memcpy(table[0x19], up, 6);
    static KeyDecoder d;
    decoder_reset(&d, 1, MACHINE_PC98, table);
    const unsigned char insert[6] = {0x80, 'R', 0, 0, 0, 0};
    std::memcpy(table[0x17], insert, 6);   // installed after the reset
    std::string out;
    for (const std::string &key : {Esc + "[A", Esc + "[2~", Esc + "[3~"}) {
        decoder_feed(&d, reinterpret_cast<const unsigned char *>(key.data()), static_cast<long>(key.size()));
        decoder_run(&d, 1);
        for (int b; (b = decoder_take(&d)) >= 0;)
            out += static_cast<char>(b);
    }
    // DEL has no definition in the table handed in: it sends nothing.
    EXPECT_EQ(shown(out), shown("up\x80R"));
}

struct TextCase {
    const char *name;
    std::vector<std::string> pieces;
    std::string machine;
};

TEST(HostKeyTranslation, TypedTextAndEscapes)
{
    TestedMachine = MACHINE_FMT;
    const TextCase cases[] = {
        {"UTF-8 hiragana", {"あ"}, "\x82\xa0"},
        {"half-width katakana", {"ｱﾟ"}, "\xb1\xdf"},
        {"UTF-8 split over reads", {"\xe3", "\x81", "\x82"}, "\x82\xa0"},
        {"no code page 932 form: dropped", {"a\xf0\x9f\x98\x80" "b"}, "ab"},
        {"invalid UTF-8 dropped", {"\xff" "a\x80" "b"}, "ab"},
        {"Enter and Ctrl-C stay bytes", {"\r\x03"}, "\r\x03"},
        {"ESC alone once the wait expires", {Esc}, Esc},
        {"ESC then the rest of the arrow", {Esc, "[A"}, "\x1e"},
        {"arrow split over three reads", {Esc, "[", "A"}, "\x1e"},
        {"ESC and a letter", {Esc + "x"}, Esc + "x"},
        {"two lone ESCs", {Esc + Esc}, Esc + Esc},
        {"unknown sequence dropped whole", {Esc + "[1;5A" + "q"}, "q"},
        {"unknown sequence split", {Esc + "[1", ";5", "Aq"}, "q"},
        {"keys and text mixed", {"1" + Esc + "[B\r"}, "1\x1f\r"},
        {"typed NUL dropped, Enter kept", {std::string("\0\r", 2)}, "\r"},
        {"overlong sequence dropped with its tail", {Esc + "[" + std::string(60, '1') + "Aq"}, "q"},
        {"overlong sequence split over reads", {Esc + "[" + std::string(40, ';'), std::string(40, '2') + "~", "q"}, "q"},
        {"the tail ends at a byte of no sequence", {Esc + "[" + std::string(40, '1') + "\rq"}, "\rq"},
        {"Linux console key whole at four bytes", {Esc + "[[2" + "00"}, "00"},
        {"Ctrl-L is no key", {"a\x0c" "b"}, "ab"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(decode(c.pieces)), shown(c.machine));
    }
}

// Keys a terminal sends in the modes an earlier program may have left on:
// the keypad in application mode is what its labels say, LF (tmux's keypad
// Enter) is Enter, and a mouse report of any encoding is never typed text.
TEST(HostKeyTranslation, KeypadAndMouseInEitherMode)
{
    TestedMachine = MACHINE_DOSV;
    const TextCase cases[] = {
        {"keypad digits in application mode", {Esc + "Or" + Esc + "Op" + Esc + "Oy"}, "209"},
        {"keypad Enter in application mode", {"2" + Esc + "OM"}, "2\r"},
        {"keypad operators and =", {Esc + "Oj" + Esc + "Ok" + Esc + "Om" + Esc + "On" + Esc + "Oo" + Esc + "OX"}, "*+-./="},
        {"keypad split over reads", {Esc, "O", "s"}, "3"},
        {"LF is Enter", {"2\n"}, "2\r"},
        {"mouse click of the first encoding: no digits", {Esc + "[M" + "\x20\x32\x32" + "5"}, "5"},
        {"mouse report with bytes past 0x7F", {Esc + "[M\x23\xff\xa0" + "1"}, "1"},
        {"mouse report split over reads", {Esc + "[M", "\x20", "22", "\r"}, "\r"},
        {"SGR mouse press and release (the mouse off): never digits",
         {Esc + "[<0;12;5M" + Esc + "[<0;12;5m" + "7"}, "7"},
        {"urxvt mouse report", {Esc + "[32;12;5M" + "8"}, "8"},
        {"cursor keys still keys beside them", {Esc + "OB" + Esc + "[M !!" + Esc + "[A"}, std::string("\0P\0H", 4)},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(decode(c.pieces)), shown(c.machine));
    }
}

// Typed text in the locale's encoding becomes the machine's Shift-JIS.
TEST(HostKeyTranslation, TypedTextInTheLocalesEncoding)
{
    TestedMachine = MACHINE_FMT;
    struct Case {
        const char *name;
        int encoding;
        std::vector<std::string> pieces;
        std::string machine;
    };
    const Case cases[] = {
        {"Shift-JIS pair as it is", CONSOLE_SJIS, {"a\x82\xa0" "b"}, "a\x82\xa0" "b"},
        {"Shift-JIS pair with an ASCII trail", CONSOLE_SJIS, {"\x83\x5c"}, "\x83\x5c"},
        {"Shift-JIS pair split over reads", CONSOLE_SJIS, {"\x8a", "\xbf"}, "\x8a\xbf"},
        {"Shift-JIS half-width katakana", CONSOLE_SJIS, {"\xb1"}, "\xb1"},
        {"Shift-JIS lead before ESC: dropped", CONSOLE_SJIS, {"\x82" + Esc + "[A"}, "\x1e"},
        {"Shift-JIS undefined pair dropped", CONSOLE_SJIS, {"\x85\x40z"}, "z"},
        {"Shift-JIS lead cut short at the end", CONSOLE_SJIS, {"z\x82"}, "z"},
        {"EUC-JP hiragana", CONSOLE_EUCJP, {"\xa4\xa2"}, "\x82\xa0"},
        {"EUC-JP kanji of the second level", CONSOLE_EUCJP, {"\xe8\xa1"}, "\xe4\x9f"},
        {"EUC-JP half-width katakana after SS2", CONSOLE_EUCJP, {"\x8e\xb1"}, "\xb1"},
        {"EUC-JP supplementary kanji: no form, dropped", CONSOLE_EUCJP, {"\x8f\xb0\xa1" "x"}, "x"},
        {"EUC-JP split over reads", CONSOLE_EUCJP, {"\xa4", "\xa2"}, "\x82\xa0"},
        {"EUC-JP lone first byte dropped", CONSOLE_EUCJP, {"\xa4" "x"}, "x"},
        {"EUC-JP keys still keys", CONSOLE_EUCJP, {Esc + "[A\r"}, "\x1e\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(decode(c.pieces, 1, c.encoding)), shown(c.machine));
    }
}

TEST(HostKeyTranslation, CtrlLAsksForARedrawOnlyWhenTranslating)
{
    static KeyDecoder d;
    for (bool translate : {true, false}) {
        SCOPED_TRACE(translate);
        decoder_reset(&d, translate, MACHINE_PC98, HostState.pc98_keys);
        decoder_feed(&d, reinterpret_cast<const unsigned char *>("\x0c"), 1);
        decoder_run(&d, 1);
        EXPECT_EQ(d.redraw, translate);
        // A script's bytes stand as they are: its 0x0C is delivered.
        EXPECT_EQ(decoder_take(&d), translate ? -1 : 0x0C);
    }
}

// A typed character without a Shift-JIS form, or with one that reads back as
// another character, is not delivered, and the decoder asks for the bell; one
// with a form, or invalid UTF-8, does not.
TEST(HostKeyTranslation, CharacterWithoutAShiftJisFormRingsTheBell)
{
    static KeyDecoder d;
    const struct {
        std::string typed;
        bool bell;
    } cases[] = {{"\xf0\x9f\x98\x80", true}, {"\xc3\xa9", true}, {"\xe3\x81\x82", false}, {"a", false}, {"\xff", false},
                 // A form that reads back as another character: the wave
                 // dash, the yen sign, the overline; the full-width tilde
                 // that the wave dash reads back as is taken.
                 {"\xe3\x80\x9c", true}, {"\xc2\xa5", true}, {"\xe2\x80\xbe", true}, {"\xef\xbd\x9e", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(shown(c.typed));
        decoder_reset(&d, true, MACHINE_FMT, HostState.pc98_keys);
        decoder_feed(&d, reinterpret_cast<const unsigned char *>(c.typed.data()), static_cast<long>(c.typed.size()));
        decoder_run(&d, 1);
        EXPECT_EQ(d.refused, c.bell);
    }
}

// The mouse in SGR form: a press of the left button and a wheel step become
// the one mouse key 0x00 0xFF each, on every machine, with the event queued
// in the same order; releases, motion, other buttons, modifiers and every
// malformed or cut report give nothing at all, and no byte of a report is
// ever typed.
TEST(HostMouse, ReportsBecomeTheMouseKeyWithTheirEvent)
{
    struct Case {
        const char *name;
        std::vector<std::string> pieces;
        std::string keys;            // what the decoder delivers
        std::vector<HostMouseEvent> events;
    };
    const std::string M(std::string("\0\xff", 2));
    const Case cases[] = {
        {"a click on entry 7 (row 9)", {Esc + "[<0;25;9M"}, M, {{MOUSE_CLICK, 25, 9}}},
        {"press and release: one click", {Esc + "[<0;25;9M" + Esc + "[<0;25;9m"}, M, {{MOUSE_CLICK, 25, 9}}},
        {"a second click", {Esc + "[<0;25;9M", Esc + "[<0;25;9m", Esc + "[<0;25;9M"}, M + M,
         {{MOUSE_CLICK, 25, 9}, {MOUSE_CLICK, 25, 9}}},
        {"wheel up and down", {Esc + "[<64;3;4M" + Esc + "[<65;3;4M"}, M + M,
         {{MOUSE_WHEEL_UP, 3, 4}, {MOUSE_WHEEL_DOWN, 3, 4}}},
        {"split over reads", {Esc + "[<", "0;1", "2;", "5M", "x"}, M + "x", {{MOUSE_CLICK, 12, 5}}},
        {"the right button", {Esc + "[<2;25;9M"}, "", {}},
        {"motion with the button held", {Esc + "[<32;25;9M"}, "", {}},
        {"a shift-click", {Esc + "[<4;25;9M"}, "", {}},
        {"two numbers only", {Esc + "[<0;25M" + "1"}, "1", {}},
        {"four numbers", {Esc + "[<0;25;9;1M" + "1"}, "1", {}},
        {"a number of five digits", {Esc + "[<0;25;99999M" + "1"}, "1", {}},
        {"an empty number", {Esc + "[<0;;9M" + "1"}, "1", {}},
        {"row 0", {Esc + "[<0;25;0M" + "1"}, "1", {}},
        {"cut short by the wait", {Esc + "[<0;25;"}, "", {}},
        {"broken by a control byte", {Esc + "[<0;2\r"}, "\r", {}},
        {"a click beside Enter", {Esc + "[<0;25;9M\r"}, M + "\r", {{MOUSE_CLICK, 25, 9}}},
    };
    for (int machine : {MACHINE_FMT, MACHINE_FM11, MACHINE_PC98, MACHINE_DOSV}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on machine " + std::to_string(machine));
            static KeyDecoder d;
            decoder_reset(&d, true, machine, HostState.pc98_keys);
            decoder_set_mouse(&d, true);
            std::string keys;
            for (size_t i = 0; i < c.pieces.size(); i++) {
                decoder_feed(&d, reinterpret_cast<const unsigned char *>(c.pieces[i].data()),
                             static_cast<long>(c.pieces[i].size()));
                decoder_run(&d, i + 1 == c.pieces.size());
                for (int b; (b = decoder_take(&d)) >= 0;)
                    keys += static_cast<char>(b);
            }
            EXPECT_EQ(shown(keys), shown(c.keys));
            std::vector<HostMouseEvent> events;
            for (HostMouseEvent e; decoder_take_mouse(&d, &e);)
                events.push_back(e);
            ASSERT_EQ(events.size(), c.events.size());
            for (size_t i = 0; i < events.size(); i++) {
                EXPECT_EQ(events[i].kind, c.events[i].kind);
                EXPECT_EQ(events[i].column, c.events[i].column);
                EXPECT_EQ(events[i].row, c.events[i].row);
            }
        }
    }
}

// A full queue of events drops the report whole, key and event, and a
// discard of the type-ahead forgets the events with the keys.
TEST(HostMouse, FullQueueAndDiscard)
{
    static KeyDecoder d;
    decoder_reset(&d, true, MACHINE_FMT, HostState.pc98_keys);
    decoder_set_mouse(&d, true);
    std::string reports;
    for (int i = 1; i <= DECODER_MOUSE_EVENTS + 2; i++)
        reports += Esc + "[<0;" + std::to_string(i) + ";3M";
    decoder_feed(&d, reinterpret_cast<const unsigned char *>(reports.data()), static_cast<long>(reports.size()));
    decoder_run(&d, 1);
    int keys = 0;
    while (decoder_take(&d) >= 0)
        keys++;
    EXPECT_EQ(keys, 2 * DECODER_MOUSE_EVENTS);
    HostMouseEvent e;
    for (int i = 1; i <= DECODER_MOUSE_EVENTS; i++) {
        ASSERT_TRUE(decoder_take_mouse(&d, &e));
        EXPECT_EQ(e.column, i);
    }
    EXPECT_FALSE(decoder_take_mouse(&d, &e));

    decoder_feed(&d, reinterpret_cast<const unsigned char *>(reports.data()), 9);
    decoder_run(&d, 1);
    decoder_discard(&d);
    EXPECT_EQ(decoder_take(&d), -1);
    EXPECT_FALSE(decoder_take_mouse(&d, &e));

    // With the mouse off (KOBRI_MOUSE=0), a report that comes all the same
    // is dropped as any other.
    decoder_set_mouse(&d, false);
    decoder_feed(&d, reinterpret_cast<const unsigned char *>(reports.data()), 9);
    decoder_run(&d, 1);
    EXPECT_EQ(decoder_take(&d), -1);
    EXPECT_FALSE(decoder_take_mouse(&d, &e));
}

// A bracketed paste is text: its line ends, tabs, ESC, keys and sequences
// are dropped with the bell, never delivered, so a pasted line never acts
// as Enter; typed keys after the end bracket are keys again.
TEST(HostPaste, PastedTextIsNeverKeys)
{
    const std::string Start = Esc + "[200~";
    const std::string End = Esc + "[201~";
    const struct {
        const char *name;
        std::vector<std::string> pieces;
        std::string machine;
        bool bell;
    } cases[] = {
        {"line ends dropped, nothing runs", {Start + "ls ; rm x\r\nmore" + End}, "ls ; rm xmore", true},
        {"then Enter typed is Enter", {Start + "ls" + End + "\r"}, "ls\r", false},
        {"LF, tab, Ctrl-C, DEL, ESC alone", {Start + "a\nb\tc\x03" "d\x7f" "e" + Esc + "xf" + End}, "abcdexf", true},
        {"an arrow key inside", {Start + "1" + Esc + "[B" + "2" + End}, "12", true},
        {"an overlong sequence inside, dropped to its end", {Start + Esc + "[" + std::string(40, '1') + "xab" + End}, "ab", true},
        {"UTF-8 text as Shift-JIS", {Start + "\xe3\x81\x82" + End}, "\x82\xa0", false},
        {"the end bracket split over reads", {Start + "9", Esc + "[2", "01~", "\r"}, "9\r", false},
        {"a start inside a paste", {Start + "1" + Start + "2" + End + "\r"}, "12\r", false},
        {"an end bracket alone", {End + "3"}, "3", false},
        {"a paste left open drops keys", {Start + "7\r"}, "7", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        static KeyDecoder d;
        decoder_reset(&d, true, MACHINE_DOSV, HostState.pc98_keys);
        std::string out;
        bool bell = false;
        for (size_t i = 0; i < c.pieces.size(); i++) {
            decoder_feed(&d, reinterpret_cast<const unsigned char *>(c.pieces[i].data()),
                         static_cast<long>(c.pieces[i].size()));
            decoder_run(&d, i + 1 == c.pieces.size());
            bell = bell || d.refused;
            d.refused = false;
            for (int b; (b = decoder_take(&d)) >= 0;)
                out += static_cast<char>(b);
        }
        EXPECT_EQ(shown(out), shown(c.machine));
        EXPECT_EQ(bell, c.bell);
    }
    // A discard of the type-ahead ends a paste whose rest went with it.
    static KeyDecoder d;
    decoder_reset(&d, true, MACHINE_DOSV, HostState.pc98_keys);
    decoder_feed(&d, reinterpret_cast<const unsigned char *>(Start.data()), static_cast<long>(Start.size()));
    decoder_run(&d, 1);
    EXPECT_TRUE(d.pasting);
    decoder_discard(&d);
    decoder_feed(&d, reinterpret_cast<const unsigned char *>("\r"), 1);
    decoder_run(&d, 1);
    EXPECT_EQ(decoder_take(&d), '\r');
}

TEST(HostKeyTranslation, PartialInputWaitsUntilTheWaitExpires)
{
    static KeyDecoder d;
    decoder_reset(&d, 1, TestedMachine, HostState.pc98_keys);
    decoder_feed(&d, reinterpret_cast<const unsigned char *>("\x1b"), 1);
    EXPECT_EQ(decoder_run(&d, 0), MATCH_PARTIAL);
    EXPECT_EQ(decoder_take(&d), -1);
    EXPECT_EQ(decoder_run(&d, 1), MATCH_NONE);
    EXPECT_EQ(decoder_take(&d), 0x1B);
    EXPECT_EQ(decoder_take(&d), -1);
}

TEST(HostKeyTranslation, UntranslatedBytesStandAsTheyAre)
{
    TestedMachine = MACHINE_FMT;
    const std::string script = Esc + "[A\x7f" + "\xe3\x81\x82" + std::string(1, '\0') + "H";
    EXPECT_EQ(shown(decode({script}, 0)), shown(script));
}

// The keyboard reading from a pipe, its writing end kept for the test.
struct PipeKeyboard {
    int fds[2] = {-1, -1};
    explicit PipeKeyboard(int terminal)
    {
        EXPECT_EQ(pipe(fds), 0);
        keyboard_start(fds[0], terminal, -1, TestedMachine, HostState.pc98_keys);
    }
    void type(const std::string &bytes) { EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void close_input()
    {
        close(fds[1]);
        fds[1] = -1;
    }
    ~PipeKeyboard()
    {
        close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
    }
};

TEST(HostKeyboard, ScriptBytesThenEscForeverAtTheEnd)
{
    PipeKeyboard k(0);
    k.type(Esc + "[A\x7f");
    k.close_input();
    EXPECT_EQ(keyboard_wait_byte(), 0x1B);
    EXPECT_EQ(keyboard_poll_byte(), '[');
    EXPECT_EQ(keyboard_wait_byte(), 'A');
    keyboard_discard();   // a script keeps what it has not delivered
    EXPECT_EQ(keyboard_wait_byte(), 0x7F);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(keyboard_wait_byte(), 0x1B);
        EXPECT_EQ(keyboard_poll_byte(), -1);
    }
}

TEST(HostKeyboard, PollDoesNotWait)
{
    PipeKeyboard k(1);
    EXPECT_EQ(keyboard_poll_byte(), -1);   // nothing typed, writer still open
    k.type("z");
    EXPECT_EQ(keyboard_poll_byte(), 'z');
    EXPECT_EQ(keyboard_poll_byte(), -1);
}

TEST(HostKeyboard, TerminalKeysTranslatedAndLoneEscAfterTheWait)
{
    TestedMachine = MACHINE_FMT;
    PipeKeyboard k(1);
    k.type(Esc + "[2~");
    EXPECT_EQ(keyboard_wait_byte(), 0x1B);
    EXPECT_EQ(keyboard_poll_byte(), 'P');
    // A lone ESC: delivered once nothing follows within the wait, and then
    // no further byte is waiting.
    k.type(Esc);
    EXPECT_EQ(keyboard_wait_byte(), 0x1B);
    EXPECT_EQ(keyboard_poll_byte(), -1);
    k.close_input();
    EXPECT_EQ(keyboard_wait_byte(), 0x1B);
}

TEST(HostKeyboard, DiscardDropsDecodedKeysOnATerminal)
{
    TestedMachine = MACHINE_FMT;
    PipeKeyboard k(1);
    k.type(Esc + "[3~");
    EXPECT_EQ(keyboard_wait_byte(), 0x1B);   // 'V' is left decoded
    keyboard_discard();
    k.type("q");
    EXPECT_EQ(keyboard_wait_byte(), 'q');
}

TEST(HostKeyboard, TerminationActsAsTheEndOfInput)
{
    PipeKeyboard k(1);
    k.type("abc");
    EXPECT_EQ(keyboard_wait_byte(), 'a');
    TerminationRequested = 1;
    EXPECT_EQ(keyboard_wait_byte(), 0x1B);
    EXPECT_EQ(keyboard_poll_byte(), -1);
    EXPECT_EQ(keyboard_wait_byte(), 0x1B);
    TerminationRequested = 0;
}

}  // namespace
