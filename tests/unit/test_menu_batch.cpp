// MENU.BAT as the batch writer leaves it for each outcome of a run: the bytes
// on disk, the first line for every switch, parameter lines expanded and
// edited, cancels, and a file that cannot be opened or written whole.
#include "batch/batch.h"
#include "driver/driver.h"
#include "menudef/menudef.h"
#include "support/test_machine.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ESC that read_key takes as ESC alone although more keys follow: the byte
// after it is 0, which the non-waiting check reports as "nothing waiting".
const std::string LoneEsc("\x1b\0", 2);

const std::string FirstLine = "KOBRI /PC98\r\n";
const std::string Head = FirstLine + "echo off\r\ncls\r\n";
const std::string Tail = "MENU.BAT\r\n";

// The bytes of a stored $-ended message without its $.
std::string message(const char *stored)
{
    return std::string(stored, std::strchr(stored, '$') - stored);
}

// Error 7 as the writer shows it: on row 23, column 0, then the line end.
std::string error7_bytes()
{
    return "\x1b[023;000H" + message(ErrorMessages[7]) + "\r\n";
}

// The profile of a run started with the given arguments after the name.
void start_profile(const std::vector<std::string> &args)
{
    static std::vector<std::string> words;
    static std::vector<char *> argv;
    words.assign(1, "KOBRI");
    words.insert(words.end(), args.begin(), args.end());
    argv.clear();
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    setup_profile(static_cast<int>(words.size()), argv.data());
}

// One entry of the tables, as the loader would store it.
void set_entry(int index, const std::vector<std::string> &lines)
{
    std::strcpy(MenuTitle[index].colour, "WT");
    std::snprintf(MenuTitle[index].text, FIELD_SIZE, "Entry %d$", index + 1);
    for (size_t k = 0; k < lines.size(); k++)
        std::snprintf(CommandLines[k][index], MAX_COMMAND_LENGTH + 1, "%s", lines[k].c_str());
    LineCount[index] = static_cast<int16_t>(lines.size());
}

// A PC-9801 run with three entries and the prompt row of a short menu; the
// entries around the second hold a line that must never be written.
class MenuBatch : public ::testing::Test {
protected:
    TestMachine *m = nullptr;

    void SetUp() override
    {
        m = &use_test_machine();
        reset_run_state();
        start_profile({"/PC98"});
        m->clear_record();
        m->env["SRC"] = "B:\\DATA";
        EntryCount = 3;
        set_entry(0, {"echo wrong entry"});
        set_entry(2, {"echo wrong entry"});
        PromptRow = 7;
    }

    // The second entry chosen, holding lines.
    void choose_second(const std::vector<std::string> &lines)
    {
        set_entry(1, lines);
        ExitCode = 2;
    }
};

struct OutcomeCase {
    const char *name;
    int16_t error_code;
    int16_t exit_code;                 // 2: the second entry, holding lines
    std::vector<std::string> lines;
    std::string keys;
    std::string expected;
    int cancelled;
};

TEST_F(MenuBatch, FileForEachOutcome)
{
    const OutcomeCase cases[] = {
        {"chosen: command lines in stored order", 0, 2, {"cd \\WP", "wp /s"}, "",
         Head + "cd \\WP\r\nwp /s\r\n" + Tail, 0},
        {"chosen: no command lines", 0, 2, {}, "", Head + Tail, 0},
        {"chosen: an empty stored line is an empty line", 0, 2, {"cls", "", "dir"}, "",
         Head + "cls\r\n\r\ndir\r\n" + Tail, 0},
        {"chosen: parameter line as edited", 0, 2, {"&dir", "echo done"}, "*.bat\r",
         Head + "dir *.bat\r\necho done\r\n" + Tail, 0},
        {"chosen: parameter line expanded before editing", 0, 2, {"&copy %src% a:"}, "\r",
         Head + "copy B:\\DATA a:\r\n" + Tail, 0},
        {"quit", 0, 99, {"echo never"}, "", Head, 0},
        {"stopped by an error: first line only", 1, 99, {"echo never"}, "", FirstLine, 0},
        {"cancel: ESC in the editor", 0, 2, {"echo a", "&dir", "echo b"}, LoneEsc,
         Head + "echo a\r\n" + Tail, 1},
        {"cancel: second parameter line, the first as edited", 0, 2, {"&dir", "&del", "echo b"},
         "x\r" + LoneEsc, Head + "dir x\r\n" + Tail, 1},
        {"cancel: Enter on an empty parameter line", 0, 2, {"&", "echo b"}, "\r", Head + Tail, 1},
    };
    for (const OutcomeCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        choose_second(c.lines);
        ErrorCode = c.error_code;
        ExitCode = c.exit_code;
        m->type(c.keys);

        EXPECT_EQ(write_menu_batch(), c.cancelled);
        EXPECT_EQ(m->file("MENU.BAT"), c.expected);
        // The editor ran exactly as often as the script says: every key was
        // used and none was asked for beyond it.
        EXPECT_TRUE(m->keys.empty());
        EXPECT_EQ(m->reads_past_script, 0);
        EXPECT_EQ(ExitCode, c.exit_code);
    }
}

struct SwitchCase {
    std::vector<std::string> args;
    std::string first_line;
};

TEST_F(MenuBatch, FirstLineCarriesTheSwitchOfTheMachineInCapitals)
{
    const SwitchCase cases[] = {
        {{}, "KOBRI\r\n"},
        {{"/FM11"}, "KOBRI /FM11\r\n"},
        {{"/FM16"}, "KOBRI /FM16\r\n"},
        {{"/FMR"}, "KOBRI /FMR\r\n"},
        {{"/FMT"}, "KOBRI /FMT\r\n"},
        {{"/PC98"}, "KOBRI /PC98\r\n"},
        {{"/DOSV"}, "KOBRI /DOSV\r\n"},
        {{"/fmr"}, "KOBRI /FMR\r\n"},
        {{"/Dosv"}, "KOBRI /DOSV\r\n"},
        {{"/FM"}, "KOBRI /FMT\r\n"},
        {{"FM11"}, "KOBRI /FMT\r\n"},
        {{"/PC98", "/DOSV"}, "KOBRI /PC98\r\n"},
    };
    for (const SwitchCase &c : cases) {
        std::string name;
        for (const std::string &a : c.args)
            name += a + " ";
        SCOPED_TRACE("arguments: " + name);
        use_test_machine();
        reset_run_state();
        start_profile(c.args);
        ErrorCode = 1;
        write_menu_batch();
        EXPECT_EQ(m->file("MENU.BAT"), c.first_line);
    }
}

TEST_F(MenuBatch, SwitchTextOfACodeThatNamesNoMachineIsTheTownsSwitch)
{
    EXPECT_STREQ(switch_text(0), " /FMT");
    EXPECT_STREQ(switch_text(99), " /FMT");
}

TEST_F(MenuBatch, ParameterLineClearsThePromptRowThenEditsSixtyCellsAtColumnSeven)
{
    choose_second({"&dir"});
    m->type("\r");
    write_menu_batch();

    const std::string clear = "\x1b[007;001H" + std::string(80, ' ');
    const std::string field = "\x1b[008;013H" "dir" + std::string(57, ' ');
    size_t cleared = m->output.find(clear);
    ASSERT_NE(cleared, std::string::npos);
    EXPECT_EQ(cleared, 0u) << "the prompt row is cleared before the editor opens";
    size_t frame = m->output.find("\x1b[007;007H");
    ASSERT_NE(frame, std::string::npos);
    EXPECT_GT(frame, cleared);
    EXPECT_NE(m->output.find(field, frame), std::string::npos);
}

TEST_F(MenuBatch, ParameterLineIsEditedFromItsStoredTextOnEveryCall)
{
    choose_second({"&dir"});
    m->type("abc" + LoneEsc);
    ASSERT_EQ(write_menu_batch(), 1);
    m->type("\r");
    EXPECT_EQ(write_menu_batch(), 0);
    EXPECT_EQ(m->file("MENU.BAT"), Head + "dir\r\n" + Tail);
    EXPECT_STREQ(CommandLines[0][1], "&dir");
}

TEST_F(MenuBatch, FileThatCannotBeOpenedShowsError7AndIsNotWritten)
{
    m->unopenable.insert("MENU.BAT");
    choose_second({"&dir", "echo a"});

    EXPECT_EQ(write_menu_batch(), 0);
    EXPECT_FALSE(m->has_file("MENU.BAT"));
    EXPECT_EQ(m->output, error7_bytes()) << "no editor, nothing but the message on row 23";
    EXPECT_EQ(m->reads_past_script, 0);
    EXPECT_EQ(ExitCode, 2);
}

struct WriteFailureCase {
    const char *name;
    long write_budget;
    int close_fails;
};

TEST_F(MenuBatch, FileNotWrittenWholeShowsError7AndKeepsTheOldFile)
{
    const WriteFailureCase cases[] = {
        {"first write fails", 0, 0},
        {"disk full after ten bytes", 10, 0},
        {"close fails", -1, 1},
    };
    for (const WriteFailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m->files["MENU.BAT"] = "KOBRI /PC98\r\nold\r\n";
        m->write_budget = c.write_budget;
        m->close_fails = c.close_fails;
        choose_second({"echo a", "echo b"});

        EXPECT_EQ(write_menu_batch(), 0);
        EXPECT_EQ(m->file("MENU.BAT"), "KOBRI /PC98\r\nold\r\n");
        EXPECT_EQ(m->output, error7_bytes());
        EXPECT_EQ(ExitCode, 2);
    }
}

TEST_F(MenuBatch, CancelIsStillReportedWhenTheFileFails)
{
    m->close_fails = 1;
    choose_second({"&dir"});
    m->type(LoneEsc);

    EXPECT_EQ(write_menu_batch(), 1);
    std::string out = m->output;
    ASSERT_GE(out.size(), error7_bytes().size());
    EXPECT_EQ(out.substr(out.size() - error7_bytes().size()), error7_bytes());
}

// The lines of a file written with CR LF, each checked to hold no stray CR,
// LF or Ctrl-Z of its own.
std::vector<std::string> batch_lines(const std::string &bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Error 9 as the editor shows it: on row 23, column 0, then the line end.
std::string error9_bytes()
{
    return "\x1b[023;000H" + message(ErrorMessages[9]) + "\r\n";
}

// A stored parameter line holding a byte that would end the line in MENU.BAT
// (or act on the screen) is refused before the user can type: error 9, the
// line counts as cancelled, nothing of it or after it is written, and the
// stored text stays as it was. A CR of KOBRI.DAT reaches the tables this way;
// LF and Ctrl-Z cannot, but must not split the line either.
TEST_F(MenuBatch, ParameterLineHoldingAControlByteIsRefusedBeforeEditing)
{
    const char *const stored[] = {
        "&echo a\rdel x", "&ls\r", "&echo a\ndel x", "&echo a\x1a" "del x",
        "&echo %src%\rdel x",   // refused after its expansion as well
    };
    for (const char *line : stored) {
        SCOPED_TRACE(line);
        SetUp();
        choose_second({"echo before", line, "echo after"});
        m->type("typed\r");
        EXPECT_EQ(write_menu_batch(), 1) << "a cancel";
        EXPECT_EQ(m->file("MENU.BAT"), Head + "echo before\r\n" + Tail);
        EXPECT_STREQ(CommandLines[1][1], line);
        EXPECT_EQ(m->keys.size(), 6u) << "no key read";
        const std::string shown = error9_bytes();
        ASSERT_GE(m->output.size(), shown.size());
        EXPECT_EQ(m->output.substr(m->output.size() - shown.size()), shown);
        EXPECT_EQ(m->output.find("\x1b[007;007H"), std::string::npos) << "no editor frame";
    }
}

TEST_F(MenuBatch, EnvironmentValueWithLineBreaksNeverSplitsTheLine)
{
    m->env["EVIL"] = "x\r\ndel *.*";
    choose_second({"&echo %evil%", "echo after"});
    m->type("\r");
    write_menu_batch();

    std::vector<std::string> lines = batch_lines(m->file("MENU.BAT"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "KOBRI /PC98");
    EXPECT_EQ(lines[3].substr(0, 5), "echo ");
    EXPECT_EQ(lines[3].find_first_of("\r\n\x1a"), std::string::npos);
    EXPECT_EQ(lines[4], "echo after");
    EXPECT_EQ(lines[5], "MENU.BAT");
}

}  // namespace
