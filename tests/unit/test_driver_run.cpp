// Whole runs of KOBRI on the test machine, from the arguments to the exit
// status: choosing by the cursor keys and by number, quitting, the return to
// the menu after a cancelled parameter line, the runs stopped by an error,
// the echo of the choice, and the PC-9801 key definitions put back after
// every ending.
#include "driver/driver.h"
#include "menudef/menudef.h"
#include "support/test_machine.h"
#include "screen/screen.h"
#include "tests/support/screen_grid.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ESC that read_key takes as ESC alone although more keys follow: the byte
// after it is 0, which the non-waiting check reports as "nothing waiting".
const std::string LoneEsc("\x1b\0", 2);

// Cursor keys as the machines deliver them.
const std::string TownsUp = "\x1e";
const std::string TownsDown = "\x1f";
const std::string TownsRight = "\x1c";
const std::string Pc98Down = "\x80P";
// The length is given because the string starts with a NUL byte: built from the plain literal it
// would come out empty.
const std::string DosvDown("\0P", 2);

// A quit leaves out both the entry's command lines and the closing MENU.BAT line that chosen_batch
// expects, so nothing in the batch starts the menu again.
const std::string QuitBatch = "KOBRI\r\necho off\r\ncls\r\n";

// The bytes of a stored $-ended text without its $.
std::string stored(const char *text)
{
    // The text must hold a $, as the result of strchr goes into the subtraction unchecked. The
    // first $ ends the text.
    return std::string(text, std::strchr(text, '$') - text);
}

// Runs KOBRI with the arguments after the program name; returns its status.
int run(const std::vector<std::string> &args)
{
    // The program name takes the first place, so that the arguments start at index 1 as they do in
    // argv.
    std::vector<std::string> words(1, "KOBRI");
    words.insert(words.end(), args.begin(), args.end());
    return call_with_words(run_kobri, words);
}

// A menu file of count entries in the colours RD, GR, YL, CN in turn, each
// with the one command line "echo N"; extra lines go to the second entry.
std::string menu_file(int count, const std::vector<std::string> &second_extra = {})
{
    static const char *const colours[] = {"RD", "GR", "YL", "CN"};
    std::string text = "MAINTITLE:Test menu\r\n";
    for (int i = 1; i <= count; i++) {
        // The colours start over after four entries: entry 5 has index 4 % 4 = 0 and is RD again.
        text += "TITLE:" + std::string(colours[(i - 1) % 4]) + ":Entry " + std::to_string(i) + "\r\n";
        text += "echo " + std::to_string(i) + "\r\n";
        // A command belongs to the TITLE line above it, so the extra lines must come before the
        // TITLE of entry 3. With {"&dir", "echo after"} the second entry has three lines: echo 2,
        // &dir, echo after.
        if (i == 2) {
            for (const std::string &line : second_extra)
                text += line + "\r\n";
        }
    }
    return text;
}

// MENU.BAT after choosing entry n of menu_file, started without a switch.
std::string chosen_batch(int n, const std::string &first = "KOBRI")
{
    // The first line repeats the call with its switch, so a run started with /PC98 has to pass
    // "KOBRI /PC98" as first. The last line starts MENU.BAT over, which keeps the menu cycle going
    // after the chosen command.
    return first + "\r\necho off\r\ncls\r\necho " + std::to_string(n) + "\r\nMENU.BAT\r\n";
}

// One run from arguments to exit status. The status is the number of the chosen entry, counted
// from 1, or 99 for a quit. The keys must end the run exactly: one left over or one too few fails
// the test.
struct RunCase {
    const char *name;
    std::vector<std::string> args;
    int entries;
    std::string keys;
    int status;
    std::string batch;
};

TEST(DriverRun, ChoicesByCursorKeysAndNumbers)
{
    // A refused number field leaves the highlight where it was, so the keys after it act on the
    // menu: in "0\r\r" the first Enter ends the field and the second chooses entry 1. A column
    // holds 20 entries. With 20 there is nothing to the right; with 21, right from entry 1 lands
    // on 21. Of 25 entries, Page Down from entry 1 stops at 20, and right, down, Page Up goes 21,
    // 22, 21.
    const RunCase cases[] = {
        {"Enter on the first screen", {}, 3, "\r", 1, chosen_batch(1)},
        {"down down Enter on the PC-9801", {"/PC98"}, 12, Pc98Down + Pc98Down + "\r", 3,
         chosen_batch(3, "KOBRI /PC98")},
        {"down on DOS/V", {"/DOSV"}, 3, DosvDown + "\r", 2, chosen_batch(2, "KOBRI /DOSV")},
        {"up from the first entry wraps to the last", {}, 3, TownsUp + "\r", 3, chosen_batch(3)},
        {"ESC quits", {}, 3, "\x1b", 99, QuitBatch},
        {"1 2 Enter chooses 12", {}, 12, "12\r", 12, chosen_batch(12)},
        {"9 9 Enter quits", {}, 12, "99\r", 99, QuitBatch},
        {"0 goes back to the menu", {}, 3, "0\r\r", 1, chosen_batch(1)},
        {"a number above the entries goes back to the menu", {}, 3, "5\r" + TownsDown + "\r", 2,
         chosen_batch(2)},
        {"ESC in the number field goes back to the menu", {}, 3, "3" + LoneEsc + "\r", 1,
         chosen_batch(1)},
        {"right is ignored with 20 entries", {}, 20, TownsRight + "\r", 1, chosen_batch(1)},
        {"right goes across with 21 entries", {}, 21, TownsRight + "\r", 21, chosen_batch(21)},
        {"End goes to the last entry", {}, 12, std::string("\0O\r", 3), 12, chosen_batch(12)},
        {"Home goes back to the first", {"/PC98"}, 12, Pc98Down + Pc98Down + std::string("\0G\r", 3), 1,
         chosen_batch(1, "KOBRI /PC98")},
        {"End in two columns", {"/DOSV"}, 25, std::string("\0O\r", 3), 25, chosen_batch(25, "KOBRI /DOSV")},
        {"Page Down to the foot of the left column", {"/FM11"}, 25, std::string("\0Q\r", 3), 20,
         chosen_batch(20, "KOBRI /FM11")},
        {"Page Up to the top of the right column", {}, 25, TownsRight + TownsDown + std::string("\0I\r", 3), 21,
         chosen_batch(21)},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        m.files["KOBRI.DAT"] = menu_file(c.entries);
        m.type(c.keys);

        EXPECT_EQ(run(c.args), c.status);
        // The global must agree with the returned status, since either can be read after the run.
        EXPECT_EQ(ExitCode, c.status);
        EXPECT_EQ(m.file("MENU.BAT"), c.batch);
        EXPECT_TRUE(m.keys.empty());
        EXPECT_EQ(m.reads_past_script, 0) << "the run ended on the scripted keys";
    }
}

// The menu cycle hands the entry chosen last on in KOBRI_CHOICE: the menu
// starts on it when it names an entry, else on the first.
TEST(DriverRun, FirstHighlightIsTheLastChoiceHandedOn)
{
    // With 12 entries, 13 and 0 name none and fall back to the first. The whole value must be a
    // number: "3x" does not count as 3, while leading zeros do no harm. The value of twenty digits
    // must not overflow into some valid entry.
    const struct {
        const char *value;   // nullptr: not set
        std::string keys;
        int status;
    } cases[] = {
        {nullptr, "\r", 1}, {"3", "\r", 3},    {"3", TownsDown + "\r", 4}, {"12", "\r", 12},
        {"13", "\r", 1},    {"0", "\r", 1},    {"", "\r", 1},              {"3x", "\r", 1},
        {"-3", "\r", 1},    {"0003", "\r", 3}, {"99999999999999999999", "\r", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? std::string("KOBRI_CHOICE=") + c.value : "unset");
        TestMachine &m = use_test_machine();
        m.files["KOBRI.DAT"] = menu_file(12);
        // An unset variable and an empty one are separate cases, so nullptr must not be stored as
        // "".
        if (c.value != nullptr)
            m.env["KOBRI_CHOICE"] = c.value;
        m.type(c.keys);
        EXPECT_EQ(run({}), c.status);
        // The status doubles as the entry number here, as none of the cases quits.
        EXPECT_EQ(m.file("MENU.BAT"), chosen_batch(c.status));
    }
}

TEST(DriverRun, NumberChoiceShowsTheEntryReversedInItsOwnColour)
{
    TestMachine &m = use_test_machine();
    m.files["KOBRI.DAT"] = menu_file(3);
    // The number is typed while the highlight stands on entry 1, so the run has to move it to
    // entry 3 before it ends.
    m.type("3\r");
    ASSERT_EQ(run({}), 3);

    ScreenGrid g = render_screen(m.output);
    EXPECT_EQ(g.text(3, 20, 7), "Entry 1");
    EXPECT_EQ(g.attr_at(3, 20), "31") << "the first entry is back in its own colour";
    EXPECT_EQ(g.text(5, 20, 7), "Entry 3");
    EXPECT_EQ(g.attr_at(5, 20), "33;7") << "own colour reversed, not the selection attribute";
    EXPECT_EQ(g.text(7, 18, 43), stored(PromptTexts[2])) << "prompt 2 stays";
    // Highlight counts from 0, so entry 3 is 2.
    EXPECT_EQ(Highlight, 2);
}

TEST(DriverRun, NinetyNineRedrawsTheHighlightedEntryInItsOwnColour)
{
    TestMachine &m = use_test_machine();
    m.files["KOBRI.DAT"] = menu_file(3);
    // The highlight is first moved to entry 2, which shows that 99 redraws the entry it stands on
    // and not simply the first.
    m.type(TownsDown + "99\r");
    ASSERT_EQ(run({}), 99);

    ScreenGrid g = render_screen(m.output);
    EXPECT_EQ(g.text(4, 20, 7), "Entry 2");
    EXPECT_EQ(g.attr_at(4, 20), "32");
    // Searching for the digit 7 is enough because the three colours in use are 31, 32 and 33. An
    // entry whose colour code holds a 7 itself, such as 37, would need a stricter check.
    for (int row = 3; row <= 5; row++)
        EXPECT_EQ(g.attr_at(row, 20).find('7'), std::string::npos) << "row " << row << " is not reversed";
}

TEST(DriverRun, RefusedNumberBringsPromptOneBackAndTheCursorToTheEntry)
{
    const std::string prompt1 = stored(PromptTexts[1]);
    // Entry n stands on row n + 2, so the cursor goes to row 4 for the second entry, and the
    // prompt of a menu of three entries is on row 7.
    const std::string back = "\x1b[007;018H" + prompt1 + "\x1b[004;020H";
    for (const std::string &field : {std::string("0\r"), std::string("7\r"), "3" + LoneEsc}) {
        SCOPED_TRACE("field keys: " + field.substr(0, 1));
        TestMachine &m = use_test_machine();
        m.files["KOBRI.DAT"] = menu_file(3);
        m.type(TownsDown + field + "\r");
        ASSERT_EQ(run({}), 2) << "the highlight stayed on the second entry";

        // The search for the way back starts at prompt 2, so that prompt 1 as shown before the
        // number field cannot satisfy it.
        size_t prompt2 = m.output.find(stored(PromptTexts[2]));
        ASSERT_NE(prompt2, std::string::npos);
        EXPECT_NE(m.output.find(back, prompt2), std::string::npos);
        ScreenGrid g = render_screen(m.output);
        EXPECT_EQ(g.text(7, 18, 43), prompt1);
    }
}

struct CancelCase {
    const char *name;
    std::string after_cancel;
    int status;
    std::string batch;
};

TEST(DriverRun, CancelledParameterLineGoesBackToTheMenuOnTheSameEntry)
{
    // After the cancel, "\r\r" chooses entry 2 again and accepts its parameter line untouched. The
    // batch then has a bare dir: the abc typed before the cancel is gone, and so is the & that
    // marks the line. Neither batch may hold lines left over from the cancelled choice.
    const CancelCase cases[] = {
        {"the same entry chosen again is edited from its stored text", "\r\r", 2,
         "KOBRI\r\necho off\r\ncls\r\necho 2\r\ndir\r\necho after\r\nMENU.BAT\r\n"},
        {"a quit rewrites the file from its start", "\x1b", 99, QuitBatch},
    };
    for (const CancelCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        m.files["KOBRI.DAT"] = menu_file(3, {"&dir", "echo after"});
        // Down and Enter open the parameter line of entry 2, and LoneEsc cancels it after three
        // typed characters. A plain ESC would not do, as more keys follow it.
        m.type(TownsDown + "\r" + "abc" + LoneEsc);
        m.type(c.after_cancel);

        EXPECT_EQ(run({}), c.status);
        EXPECT_EQ(m.file("MENU.BAT"), c.batch);
        EXPECT_EQ(Highlight, 1);
        EXPECT_EQ(m.reads_past_script, 0);

        // Back at the menu: the prompt row blanked, prompt 1, the cursor on
        // the second entry.
        const std::string back = "\x1b[0m" "\x1b[007;018H" + std::string(80, ' ') + "\x1b[007;018H" +
                                 stored(PromptTexts[1]) + "\x1b[004;020H";
        EXPECT_NE(m.output.find(back), std::string::npos);
    }
}

// The way the menu file fails and the error number expected for it, which also picks the message
// from ErrorMessages. has_file tells a missing file from an empty one.
struct StopCase {
    const char *name;
    bool has_file;
    std::string file;
    int error;
    bool emptied_between_passes = false;
};

TEST(DriverRun, RunStoppedByTheMenuFileWritesTheFirstLineOnly)
{
    const StopCase cases[] = {
        {"KOBRI.DAT missing", false, "", 1},
        {"KOBRI.DAT without an entry", true, "MAINTITLE:Nothing here\r\n", 2},
        {"KOBRI.DAT emptied between the two passes", true, "TITLE:WT:One\r\necho 1\r\n", 2, true},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        if (c.has_file)
            m.files["KOBRI.DAT"] = c.file;
        // The hook runs when the program rewinds the file, so the first pass still finds an entry
        // and only the second meets the empty file.
        if (c.emptied_between_passes)
            m.on_rewind = [&m] { m.files["KOBRI.DAT"] = ""; };
        // This Enter must stay in the queue: the size of 1 checked at the end proves that no key
        // was read.
        m.type("\r");

        EXPECT_EQ(run({"/FMR"}), 99);
        EXPECT_EQ(ErrorCode, c.error);
        EXPECT_EQ(m.file("MENU.BAT"), "KOBRI /FMR\r\n");
        EXPECT_EQ(m.output.substr(0, 4), "\x1b[2J");
        EXPECT_NE(m.output.find(stored(ErrorMessages[c.error]) + "\r\n"), std::string::npos);
        EXPECT_EQ(m.output.find(stored(PromptTexts[1])), std::string::npos) << "no menu shown";
        EXPECT_EQ(m.keys.size(), 1u) << "no key read";
    }
}

TEST(DriverRun, DosvWithoutAnsiShowsError10WhereTheCursorStands)
{
    TestMachine &m = use_test_machine();
    m.ansi_answer = 0;
    // An unusual shape that the test can recognise: both shape calls of the run must carry this
    // same value.
    m.cursor_shape = 0x0B0C;
    m.files["KOBRI.DAT"] = menu_file(3);
    bool read_twice = false;
    // A rewind would mean that the menu file went into its second pass, which must not happen once
    // ANSI is found missing.
    m.on_rewind = [&] { read_twice = true; };
    m.type("\r");

    EXPECT_EQ(run({"/DOSV"}), 99);
    EXPECT_EQ(m.output, stored(ErrorMessages[10]) + "\r\n") << "no clearing, no menu, no load error";
    EXPECT_FALSE(read_twice);
    EXPECT_EQ(m.keys.size(), 1u);

    std::vector<ServiceCall> shapes = m.calls_of(INT_VIDEO, 0x01);
    ASSERT_EQ(shapes.size(), 2u);
    for (const ServiceCall &call : shapes)
        EXPECT_EQ(call.in.cx, 0x0B0C);
    // The message comes before the first shape is set.
    size_t message_at = 0, shape_at = 0;
    // Positions are kept as index + 1, so that 0 can mean "not met yet" and only the first call of
    // each kind counts. The service number is the high byte of ax: 0x09 prints a $-ended text,
    // 0x01 sets the cursor shape.
    for (size_t i = 0; i < m.calls.size(); i++) {
        if (m.calls[i].interrupt == INT_DOS && (m.calls[i].in.ax >> 8) == 0x09 && message_at == 0)
            message_at = i + 1;
        if (m.calls[i].interrupt == INT_VIDEO && (m.calls[i].in.ax >> 8) == 0x01 && shape_at == 0)
            shape_at = i + 1;
    }
    EXPECT_LT(message_at, shape_at);
    EXPECT_EQ(m.file("MENU.BAT"), "KOBRI /DOSV\r\n");
}

struct EndingCase {
    const char *name;
    bool has_menu;
    bool batch_writable;
    std::string keys;
    int status;
};

// The six keys get known definitions, the run replaces them with its own, and afterwards they must
// match the copy taken before the run, whichever way it ended.
TEST(DriverRun, Pc98KeyDefinitionsAreBackAfterEveryEnding)
{
    static const int key_numbers[6] = {0x19, 0x1C, 0x1A, 0x1B, 0x17, 0x18};
    const EndingCase cases[] = {
        {"a choice", true, true, Pc98Down + "\r", 2},
        {"ESC", true, true, "\x1b", 99},
        {"99", true, true, "99\r", 99},
        {"a load error", false, true, "", 99},
        {"MENU.BAT not writable", true, false, "\r", 1},
    };
    for (const EndingCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        for (int k = 0; k < 6; k++) {
            // The 36 bytes all differ, from 0x30 to 0x30 + 5 * 6 + 5 = 0x53, so a definition put
            // back on the wrong key or shifted by a byte is noticed.
            for (int b = 0; b < 6; b++)
                m.pc98_keys[key_numbers[k]][b] = static_cast<unsigned char>(0x30 + k * 6 + b);
        }
        unsigned char before[6][6];
        for (int k = 0; k < 6; k++)
            std::memcpy(before[k], m.pc98_keys[key_numbers[k]], 6);
        if (c.has_menu)
            m.files["KOBRI.DAT"] = menu_file(3);
        if (!c.batch_writable)
            m.unopenable.insert("MENU.BAT");
        m.type(c.keys);

        EXPECT_EQ(run({"/PC98"}), c.status);
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(std::memcmp(m.pc98_keys[key_numbers[k]], before[k], 6), 0) << "key 0x" << std::hex
                                                                                << key_numbers[k];
        std::vector<ServiceCall> installs = m.calls_of(INT_PC98_KEYS, 0x0D);
        // Six calls set the run's own definitions and six put the old ones back. More or fewer
        // would mean a key missed or a second restore.
        ASSERT_EQ(installs.size(), 12u);
        EXPECT_EQ(installs[1].bytes, std::string("\x80P\0\0\0\0", 6)) << "the run's own definitions";
        EXPECT_EQ(m.calls.back().interrupt, INT_DOS) << "the cursor is shown after the keys are back";
        EXPECT_EQ(m.calls.back().bytes, "\x1b[>5l");
    }
}

TEST(DriverRun, UnwritableMenuBatKeepsTheChosenStatusAndShowsError7OnRow23)
{
    TestMachine &m = use_test_machine();
    m.files["KOBRI.DAT"] = menu_file(3);
    m.unopenable.insert("MENU.BAT");
    m.type(TownsDown + TownsDown + "\r");

    // The status is still the chosen entry and not 99, although no batch could be written.
    EXPECT_EQ(run({}), 3);
    EXPECT_FALSE(m.has_file("MENU.BAT"));
    EXPECT_NE(m.output.find("\x1b[023;000H" + stored(ErrorMessages[7]) + "\r\n"), std::string::npos);
}

struct EchoCase {
    int entries;
    std::string keys;
    std::string echo;
};

TEST(DriverRun, ChoiceIsEchoedAtColumn63OfThePromptRow)
{
    // The prompt row moves with the length of the menu: 7 for 3 entries, 16 for 12, and 23 for 30
    // entries in two columns. A quit is echoed as 99 whether it came from ESC or from the number.
    const EchoCase cases[] = {
        {3, "\r", "\x1b[0;37m" "\x1b[0m" "\x1b[007;063H" "1"},
        {3, "\x1b", "\x1b[0;37m" "\x1b[0m" "\x1b[007;063H" "99"},
        {3, "99\r", "\x1b[0;37m" "\x1b[0m" "\x1b[007;063H" "99"},
        {12, "12\r", "\x1b[0;37m" "\x1b[0m" "\x1b[016;063H" "12"},
        {30, "\r", "\x1b[0;37m" "\x1b[0m" "\x1b[023;063H" "1"},
    };
    for (const EchoCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, keys " + std::to_string(c.keys.size()));
        TestMachine &m = use_test_machine();
        m.files["KOBRI.DAT"] = menu_file(c.entries);
        m.type(c.keys);
        run({});

        // The last match is taken, so that what follows it is the whole rest of the output.
        size_t at = m.output.rfind(c.echo);
        ASSERT_NE(at, std::string::npos);
        // The echo is the last thing written before the exit's cursor.
        EXPECT_EQ(m.output.substr(at + c.echo.size()), "\x1b.l\x0f");
    }
}

struct TypedTextCase {
    const char *name;
    std::string parameter_line;   // with its line end, as in KOBRI.DAT
    std::string keys;
    int status;
    std::string batch;
    bool refused;
};

// What the user types in a parameter line reaches MENU.BAT whole: a CR
// before the line's CR LF (a file converted twice) is line end and not text
// of the line, and a CR inside it refuses the line before any typing.
TEST(DriverRun, TextTypedIntoAParameterLineIsNeverLost)
{
    // The keys hold no blank, yet ls and the typed -l give "ls -l": the typed text is set off from
    // the stored one by a blank. In the refused case nothing of the line reaches the batch, and
    // the ESC at the end quits with 99.
    const TypedTextCase cases[] = {
        {"CR CR LF", "&ls\r\r\n", "\r-l\r", 1,
         "KOBRI /PC98\r\necho off\r\ncls\r\nls -l\r\nMENU.BAT\r\n", false},
        {"lone CR inside the line", "&ls\r-a\r\n", "\r-l\r\x1b", 99,
         "KOBRI /PC98\r\necho off\r\ncls\r\n", true},
    };
    for (const TypedTextCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = use_test_machine();
        m.files["KOBRI.DAT"] = "TITLE:WT:List\r\n" + c.parameter_line;
        m.type(c.keys);

        EXPECT_EQ(run({"/PC98"}), c.status);
        EXPECT_EQ(m.file("MENU.BAT"), c.batch);
        // The position is kept because the prompt looked for below has to come after the refusal;
        // prompt 1 was already on the screen before it.
        size_t refusal = m.output.find("\x1b[023;000H" + stored(ErrorMessages[9]));
        EXPECT_EQ(refusal != std::string::npos, c.refused);
        if (c.refused) {
            // Back at the menu after the refusal, prompt 1 shown again.
            EXPECT_NE(m.output.find(stored(PromptTexts[1]), refusal), std::string::npos);
            // Loading takes off only the line end: the & and the CR inside the line are still in
            // the stored text, which is why the refusal can see that CR.
            EXPECT_STREQ(CommandLines[0][0], "&ls\r-a");
        }
    }
}

}  // namespace
