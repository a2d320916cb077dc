// The machine profiles: the switch on the command line, the key map and
// cursor shapes of each machine, the PC-9801 key definitions saved, replaced
// and put back, the DOS/V cursor shape and ANSI.SYS check, cursor show and
// hide, and the restoration at exit.
#include "driver/driver.h"
#include "support/test_machine.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string ESC = "\x1b";

// An argument vector that owns its texts: the program name, then args.
struct Arguments {
    // The entries of pointers aim into the strings of texts, so texts must stay unchanged after
    // construction. A copied Arguments would still point at the strings of the object it was
    // copied from.
    std::vector<std::string> texts;
    std::vector<char *> pointers;

    explicit Arguments(const std::vector<std::string> &args)
    {
        texts.push_back("KOBRI");
        texts.insert(texts.end(), args.begin(), args.end());
        // The addresses are taken only once every text is in place. Growing texts can move its
        // strings, which would leave pointers taken earlier dangling.
        for (std::string &t : texts)
            pointers.push_back(t.data());
        // The list ends with a null pointer, as the argv of main does, and argc() does not count
        // it: for {"/PC98"} argc() is 2 while pointers holds 3 entries.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char **argv() { return pointers.data(); }
};

// The tables below write key codes as unsigned 16-bit patterns, while KeyMap holds them signed.
// 0xFF50 becomes -176 here and 0x8048 becomes -32696; compared without this step, codes with the
// top bit set would not match.
int16_t word(unsigned pattern)
{
    return static_cast<int16_t>(static_cast<uint16_t>(pattern));
}

TEST(MachineOption, ArgumentLists)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int16_t machine;
        // Tells whether there was any argument at all, not whether it was recognised: "FM11"
        // without its slash still gives 1, together with the default machine 18.
        int16_t switch_given;
    };
    // Only the first argument decides. An empty one before "/PC98" gives 18 rather than 98,
    // because the later arguments are not searched. A text that matches no switch ends at 18, the
    // same code that /FMT selects.
    const Case cases[] = {
        {"no argument", {}, 18, 0},
        {"/FM11", {"/FM11"}, 11, 1},
        {"/FM16", {"/FM16"}, 16, 1},
        {"/FMR", {"/FMR"}, 17, 1},
        {"/FMT", {"/FMT"}, 18, 1},
        {"/PC98", {"/PC98"}, 98, 1},
        {"/DOSV", {"/DOSV"}, 6, 1},
        {"lower case /pc98", {"/pc98"}, 98, 1},
        {"mixed case /Dosv", {"/Dosv"}, 6, 1},
        {"lower case /fmr", {"/fmr"}, 17, 1},
        {"/FM matches nothing", {"/FM"}, 18, 1},
        {"FM11 without the slash", {"FM11"}, 18, 1},
        {"a switch with a blank after it", {"/FM11 "}, 18, 1},
        {"a longer word", {"/FMRX"}, 18, 1},
        {"empty argument", {""}, 18, 1},
        {"empty argument before a switch", {"", "/PC98"}, 18, 1},
        {"very long argument", {std::string(1000, 'F')}, 18, 1},
        {"very long argument starting like a switch", {"/DOSV" + std::string(500, 'V')}, 18, 1},
        {"only the first of two switches counts", {"/PC98", "/DOSV"}, 98, 1},
        {"many arguments", {"/FM11", "/PC98", "x", "", "/DOSV"}, 11, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        use_test_machine();
        reset_run_state();
        Arguments a(c.args);
        // With no arguments argv()[1] is the null pointer, so the direct call is kept to rows that
        // have an argument. setup_profile also receives argc and is run for every row.
        if (!c.args.empty()) {
            EXPECT_EQ(parse_machine_option(a.argv()), c.machine);
        }
        EXPECT_EQ(setup_profile(a.argc(), a.argv()), 1);
        EXPECT_EQ(MachineType, c.machine);
        EXPECT_EQ(SwitchGiven, c.switch_given);
    }
}

TEST(KeyMap, KeysAndShapesOfEachMachine)
{
    struct Case {
        const char *machine_switch;
        unsigned up, down, left, right, insert, del;
        // In each row cursor equals overwrite, so a run starts in overwrite mode. On the FM
        // machines and the PC-9801 saved is the fixed insert shape; on DOS/V it is whatever the
        // BIOS reported.
        unsigned cursor, overwrite, insert_shape, saved;
    };
    const Case cases[] = {
        {"/FM11", 0x0005, 0x0018, 0x0013, 0x0004, 0x0016, 0x007F, 0x60, 0x60, 0x6C, 0x6C},
        {"/FM16", 0x001E, 0x001F, 0x001D, 0x001C, 0xFF50, 0xFF56, 0x60, 0x60, 0x6C, 0x6C},
        {"/FMR", 0x001E, 0x001F, 0x001D, 0x001C, 0xFF50, 0xFF56, 0x60, 0x60, 0x6C, 0x6C},
        {"/FMT", 0x001E, 0x001F, 0x001D, 0x001C, 0xFF50, 0xFF56, 0x60, 0x60, 0x6C, 0x6C},
        {"/PC98", 0x8048, 0x8050, 0x804B, 0x804D, 0x8052, 0x8053, 0x60, 0x60, 0x6C, 0x6C},
        // The test machine's BIOS reports 0x0E0F at start.
        {"/DOSV", 0x8048, 0x8050, 0x804B, 0x804D, 0x8052, 0x8053, 0x0707, 0x0707, 0x0007, 0x0E0F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine_switch);
        TestMachine &m = use_test_machine();
        // Set for every machine, although only the /DOSV row expects it in saved_shape. The other
        // rows expect 0x6C there, which shows that they do not take the BIOS value over.
        m.cursor_shape = 0x0E0F;
        reset_run_state();
        Arguments a({c.machine_switch});
        ASSERT_EQ(setup_profile(a.argc(), a.argv()), 1);
        EXPECT_EQ(KeyMap.key_up, word(c.up));
        EXPECT_EQ(KeyMap.key_down, word(c.down));
        EXPECT_EQ(KeyMap.key_left, word(c.left));
        EXPECT_EQ(KeyMap.key_right, word(c.right));
        EXPECT_EQ(KeyMap.key_insert, word(c.insert));
        EXPECT_EQ(KeyMap.key_delete, word(c.del));
        EXPECT_EQ(KeyMap.key_backspace, 0x0008);
        EXPECT_EQ(KeyMap.cursor_shape, word(c.cursor));
        EXPECT_EQ(KeyMap.overwrite_shape, word(c.overwrite));
        EXPECT_EQ(KeyMap.insert_shape, word(c.insert_shape));
        EXPECT_EQ(KeyMap.saved_shape, word(c.saved));
        // The set-up draws nothing.
        EXPECT_EQ(m.output, "");
    }
}

// The FM machines need no service at set-up.
TEST(SetupProfile, FmMachinesCallNoService)
{
    for (const char *s : {"/FM11", "/FM16", "/FMR", "/FMT"}) {
        SCOPED_TRACE(s);
        TestMachine &m = use_test_machine();
        reset_run_state();
        Arguments a({s});
        setup_profile(a.argc(), a.argv());
        EXPECT_TRUE(m.calls.empty());
    }
}

const unsigned char KeyNumbers[6] = {0x19, 0x1C, 0x1A, 0x1B, 0x17, 0x18};
// Runs parallel to KeyNumbers, in the order up, down, left, right, insert, delete. Each letter is
// installed behind a byte 0x80 and is the low byte of the /PC98 key code: 'H' is 0x48, and key_up
// is 0x8048. A change to a letter therefore needs the same change in the key map.
const char Installed[6] = {'H', 'P', 'K', 'M', 'R', 'S'};

// The user's own definitions before the start: a different one per key.
void give_user_definitions(TestMachine &m)
{
    // Key 2, for example, gets 1B 'c' F2 00 00 03. The last byte is non-zero behind two zero
    // bytes, so a save that copied the definition as a C string would lose it and fail the
    // comparisons.
    for (int i = 0; i < 6; i++) {
        unsigned char *d = m.pc98_keys[KeyNumbers[i]];
        d[0] = 0x1B;
        d[1] = static_cast<unsigned char>('a' + i);
        d[2] = static_cast<unsigned char>(0xF0 + i);
        d[5] = static_cast<unsigned char>(i + 1);
    }
}

std::string user_definition(int i)
{
    // Built at full length with zeros, so that bytes 3 and 4 take part in the comparison. It must
    // stay in step with give_user_definitions, which writes the same bytes.
    std::string d(6, '\0');
    d[0] = 0x1B;
    d[1] = static_cast<char>('a' + i);
    d[2] = static_cast<char>(0xF0 + i);
    d[5] = static_cast<char>(i + 1);
    return d;
}

// Six reads in table order, then six installs in table order; the save area
// receives the user's definitions.
TEST(Pc98Keys, TwelveCallsAllReadsFirst)
{
    TestMachine &m = use_test_machine();
    give_user_definitions(m);
    reset_run_state();
    Arguments a({"/PC98"});
    ASSERT_EQ(setup_profile(a.argc(), a.argv()), 1);

    ASSERT_EQ(m.calls.size(), 12u);
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        const ServiceCall &c = m.calls[i];
        // Calls 0 to 5 are the reads and 6 to 11 the installs, both over the same rows: call 7 is
        // the install of row 1, key number 0x1C.
        int row = i % 6;
        EXPECT_EQ(c.interrupt, INT_PC98_KEYS);
        EXPECT_EQ(c.in.cx & 0xFF, i < 6 ? 0x0C : 0x0D);
        EXPECT_EQ(c.in.ax, KeyNumbers[row]);
        if (i < 6) {
            EXPECT_EQ(c.bytes, user_definition(row));
        } else {
            EXPECT_EQ(c.bytes, std::string("\x80") + Installed[row] + std::string(4, '\0'));
        }
    }
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        // The length 6 is given explicitly because a definition contains zero bytes; without it
        // the string would end after byte 2.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(Pc98SaveArea[i]), 6), user_definition(i));
        EXPECT_EQ(m.pc98_keys[KeyNumbers[i]][0], 0x80);
        EXPECT_EQ(m.pc98_keys[KeyNumbers[i]][1], static_cast<unsigned char>(Installed[i]));
    }
    EXPECT_EQ(m.output, "");
}

// The exit restoration installs the six saved definitions in table order and
// shows the cursor; the keys are then exactly as they were before the start.
TEST(Pc98Keys, SaveAreaRoundTrip)
{
    TestMachine &m = use_test_machine();
    give_user_definitions(m);
    unsigned char before[256][6];
    // All 256 definitions are kept, not just the six in use, so that an install under a wrong key
    // number would also show in the final comparison.
    std::memcpy(before, m.pc98_keys, sizeof before);
    reset_run_state();
    Arguments a({"/pc98"});
    ASSERT_EQ(setup_profile(a.argc(), a.argv()), 1);
    m.clear_record();

    restore_profile();
    std::vector<ServiceCall> installs = m.calls_of(INT_PC98_KEYS, 0x0D);
    ASSERT_EQ(installs.size(), 6u);
    // A read at this point would fetch the definitions the program installed itself, not the
    // user's, so the restoration has to work from the save area alone.
    EXPECT_TRUE(m.calls_of(INT_PC98_KEYS, 0x0C).empty());
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(installs[i].in.ax, KeyNumbers[i]);
        EXPECT_EQ(installs[i].bytes, user_definition(i));
    }
    EXPECT_EQ(std::memcmp(before, m.pc98_keys, sizeof before), 0);
    // The six installs come before the cursor is shown.
    ASSERT_EQ(m.calls.size(), 7u);
    // Seven calls in all, six of them installs and the last one to DOS, leave no other place for
    // the installs than before the cursor output.
    EXPECT_EQ(m.calls.back().interrupt, INT_DOS);
    EXPECT_EQ(m.output, ESC + "[>5l");
}

TEST(Cursor, ShowAndHideOnEachMachine)
{
    struct Case {
        const char *machine_switch;
        std::string show;   // console bytes; empty on DOS/V, which uses INT 10h
        std::string hide;
    };
    // On the FM machines the byte after ESC and the full stop is the shape: 0x60 from
    // KeyMap.cursor_shape to show, a blank to hide. The PC-9801 sequences carry no shape.
    const Case cases[] = {
        {"/FM11", ESC + ".\x60\x0f", ESC + ". \x0f"},
        {"/FM16", ESC + ".\x60\x0f", ESC + ". \x0f"},
        {"/FMR", ESC + ".\x60\x0f", ESC + ". \x0f"},
        {"/FMT", ESC + ".\x60\x0f", ESC + ". \x0f"},
        {"/PC98", ESC + "[>5l", ESC + "[>5h"},
        {"/DOSV", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine_switch);
        TestMachine &m = use_test_machine();
        reset_run_state();
        Arguments a({c.machine_switch});
        ASSERT_EQ(setup_profile(a.argc(), a.argv()), 1);

        m.clear_record();
        cursor_show();
        EXPECT_EQ(m.output, c.show);
        ASSERT_EQ(m.calls.size(), 1u);
        if (MachineType == MACHINE_DOSV) {
            EXPECT_EQ(m.calls[0].interrupt, INT_VIDEO);
            EXPECT_EQ(m.calls[0].in.ax >> 8, 0x01);
            EXPECT_EQ(m.calls[0].in.cx, 0x0707);
        } else {
            // Function 09h of DOS prints a string up to its $, so the whole sequence goes out in
            // one call; the bytes themselves are checked through m.output.
            EXPECT_EQ(m.calls[0].in.ax >> 8, 0x09);
        }

        m.clear_record();
        cursor_hide();
        EXPECT_EQ(m.output, c.hide);
        ASSERT_EQ(m.calls.size(), 1u);
        if (MachineType == MACHINE_DOSV) {
            EXPECT_EQ(m.calls[0].interrupt, INT_VIDEO);
            EXPECT_EQ(m.calls[0].in.ax >> 8, 0x01);
            // Bit 5 of CH, set in 0x2000, turns the cursor off in the BIOS set-shape function.
            // Hiding thus uses the same function as showing, with another value in CX.
            EXPECT_EQ(m.calls[0].in.cx, 0x2000);
            EXPECT_EQ(m.cursor_shape, 0x2000);
        }
    }
}

// cursor_show builds its sequence from cursor_shape on every call, so the
// editor's change of mode shows at once; on the PC-9801 both modes look alike.
TEST(Cursor, ShapeChangeTakesEffectAtNextShow)
{
    TestMachine &m = use_test_machine();
    reset_run_state();
    Arguments fm({"/FMR"});
    setup_profile(fm.argc(), fm.argv());
    m.clear_record();
    // The test assigns the shape directly, as a change of mode would. The output of both calls is
    // collected and compared once, so the order counts too: 0x6C for insert, then 0x60 for
    // overwrite.
    KeyMap.cursor_shape = KeyMap.insert_shape;
    cursor_show();
    KeyMap.cursor_shape = KeyMap.overwrite_shape;
    cursor_show();
    EXPECT_EQ(m.output, ESC + ".\x6c\x0f" + ESC + ".\x60\x0f");

    // This starts a new test machine, so the output of the FM run has to be checked before this
    // line.
    TestMachine &p = use_test_machine();
    reset_run_state();
    Arguments pc({"/PC98"});
    setup_profile(pc.argc(), pc.argv());
    p.clear_record();
    KeyMap.cursor_shape = KeyMap.insert_shape;
    cursor_show();
    KeyMap.cursor_shape = KeyMap.overwrite_shape;
    cursor_show();
    EXPECT_EQ(p.output, ESC + "[>5l" + ESC + "[>5l");

    TestMachine &d = use_test_machine();
    reset_run_state();
    Arguments dosv({"/DOSV"});
    setup_profile(dosv.argc(), dosv.argv());
    d.clear_record();
    KeyMap.cursor_shape = KeyMap.insert_shape;
    cursor_show();
    // DOS/V sends no console bytes, so the shape held by the BIOS is checked instead. The insert
    // shape 0x0007 differs from the starting 0x0707, which proves that the new value was used.
    EXPECT_EQ(d.cursor_shape, 0x0007);
}

// DOS/V: the cursor shape is read first, then ANSI.SYS is asked for; any
// answer but 255 stops the set-up with 0.
TEST(SetupProfile, DosVAnsiCheck)
{
    struct Case {
        uint8_t answer;
        int result;
    };
    // 0xFE is a near miss, and 0x01 fails a check that would accept any non-zero answer.
    const Case cases[] = {{0xFF, 1}, {0x00, 0}, {0xFE, 0}, {0x01, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        TestMachine &m = use_test_machine();
        m.ansi_answer = c.answer;
        m.cursor_shape = 0x0B0C;
        reset_run_state();
        Arguments a({"/DOSV"});
        EXPECT_EQ(setup_profile(a.argc(), a.argv()), c.result);
        // Both calls are made whatever the answer. The assertion also stops the row before m.calls
        // is indexed beyond its end.
        ASSERT_EQ(m.calls.size(), 2u);
        EXPECT_EQ(m.calls[0].interrupt, INT_VIDEO);
        EXPECT_EQ(m.calls[0].in.ax >> 8, 0x03);
        EXPECT_EQ(m.calls[0].in.bx >> 8, 0x00);   // display page 0
        EXPECT_EQ(m.calls[1].interrupt, INT_MULTIPLEX);
        EXPECT_EQ(m.calls[1].in.ax, 0x1A00);
        EXPECT_EQ(MachineType, MACHINE_DOSV);
        // The saved shape is filled in even when the set-up returns 0, so the caller can still put
        // the cursor back after a failure.
        EXPECT_EQ(KeyMap.saved_shape, 0x0B0C);
        EXPECT_EQ(KeyMap.cursor_shape, 0x0707);
        EXPECT_EQ(m.output, "");
    }
}

TEST(ExitRestoration, EachMachine)
{
    struct Case {
        const char *machine_switch;
        // The FM machines end with shape 0x6C, their saved shape, and not with the 0x60 they start
        // with. DOS/V leaves this empty because its restoration goes through the BIOS.
        std::string bytes;
        long pc98_installs;
    };
    const Case cases[] = {
        {"/FM11", ESC + ".\x6c\x0f", 0}, {"/FM16", ESC + ".\x6c\x0f", 0},
        {"/FMR", ESC + ".\x6c\x0f", 0},  {"/FMT", ESC + ".\x6c\x0f", 0},
        {"/PC98", ESC + "[>5l", 6},      {"/DOSV", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.machine_switch);
        TestMachine &m = use_test_machine();
        // Differs from both DOS/V shapes of the program, 0x0707 and 0x0007, so restoring one of
        // those by mistake would be noticed.
        m.cursor_shape = 0x0D0E;
        reset_run_state();
        Arguments a({c.machine_switch});
        ASSERT_EQ(setup_profile(a.argc(), a.argv()), 1);
        // The editor may have left another shape behind.
        KeyMap.cursor_shape = KeyMap.insert_shape;
        cursor_show();
        m.clear_record();

        restore_profile();
        EXPECT_EQ(m.output, c.bytes);
        EXPECT_EQ(static_cast<long>(m.calls_of(INT_PC98_KEYS, 0x0D).size()), c.pc98_installs);
        // The restoration changes KeyMap itself and not just the screen, so a later cursor_show
        // would give the restored shape again.
        EXPECT_EQ(KeyMap.cursor_shape, KeyMap.saved_shape);
        if (MachineType == MACHINE_DOSV) {
            // The shape the BIOS reported at start is set back.
            ASSERT_EQ(m.calls.size(), 1u);
            EXPECT_EQ(m.calls[0].in.cx, 0x0D0E);
            EXPECT_EQ(m.cursor_shape, 0x0D0E);
        }
    }
}

// Without ANSI.SYS the shape is restored twice: by the driver right after the
// message and again by the exit path; both set the shape the BIOS reported.
TEST(ExitRestoration, DosVWithoutAnsiRestoresReportedShape)
{
    TestMachine &m = use_test_machine();
    m.ansi_answer = 0;
    m.cursor_shape = 0x0607;
    reset_run_state();
    Arguments a({"/DOSV"});
    ASSERT_EQ(setup_profile(a.argc(), a.argv()), 0);
    m.clear_record();
    // These two steps stand for what the driver does after its message, as the driver itself is
    // not run here. The restoration that follows must still find saved_shape unchanged, so both
    // calls carry 0x0607.
    KeyMap.cursor_shape = KeyMap.saved_shape;
    cursor_show();
    restore_profile();
    std::vector<ServiceCall> sets = m.calls_of(INT_VIDEO, 0x01);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].in.cx, 0x0607);
    EXPECT_EQ(sets[1].in.cx, 0x0607);
}

}  // namespace
