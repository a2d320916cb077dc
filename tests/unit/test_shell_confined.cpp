// How a confined kobri-shell tells the lines of a handed-over MENU.BAT apart:
// kobri's own lines and the administrator's lines of the chosen entry run as
// usual; a parameter line whose text holds shell syntax or names another
// program than its stored line is refused, and the batch goes on at its last
// line (MENU.BAT), after a key; a line that stands at no line start of the
// handed file, or differs from the stored one, is refused as well.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include "platform/host_shared.h"
#include "support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

int Keys = 0;   // keys waited for by pause

void count_key(void (*)(void *, const char *, long), void *)
{
    Keys++;
}

void no_output(void *, const char *, long)
{
}

// The handed batch file of entry 1 (echo admin, &grep word, echo last).
const std::string Batch = "KOBRI /DOSV\r\necho off\r\necho admin\r\ngrep word notes\r\necho last\r\nMENU.BAT\r\n";

class ShellConfined : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        write_file("KOBRI.DAT", "TITLE:WT:One\r\necho admin\r\n&grep word notes\r\necho last\r\nTITLE:WT:Two\r\nls\r\n");
        shell_init(&state);
        std::snprintf(state.path, sizeof state.path, "%s", path("MENU.BAT").c_str());
        state.pause = count_key;
        state.write_output = no_output;
        hand_over(Batch);
        Keys = 0;
    }
    // kobri's part: the batch file written into the hand-over, sealed, for
    // entry 1.
    void hand_over(const std::string &batch)
    {
        ASSERT_TRUE(shell_handover_offer(&state));
        int fd = std::atoi(std::getenv(BatchChannelVariable));
        ASSERT_EQ(write(fd, batch.data(), batch.size()), static_cast<ssize_t>(batch.size()));
        ASSERT_EQ(fcntl(fd, F_ADD_SEALS, BatchChannelSeals), 0);
        ASSERT_TRUE(shell_handover_collect());
        shell_confined_note_handover(1);
    }
    void TearDown() override
    {
        shell_handover_drop();
        ScratchDir::TearDown();
    }
    // Where line k of the batch file starts.
    static long start_of(int k)
    {
        long at = 0;
        for (int i = 0; i < k; i++)
            at = static_cast<long>(Batch.find('\n', static_cast<size_t>(at))) + 1;
        return at;
    }
    // line as read from the handed file with text, converted as the loop
    // converts it before the line is told apart.
    static void read_as(ShellFileLine *line, const char *text)
    {
        std::snprintf(line->text, sizeof line->text, "%s", text);
        line->length = static_cast<long>(std::strlen(text));
        long bad = 0;
        int bad_length = 0;
        ASSERT_GE(shell_convert_line(line, &bad, &bad_length), 0);
    }
    ShellState state;
};

struct LineCase {
    const char *name;
    long at;               // where the line stands in the handed file
    const char *text;      // its text as read
    bool handled;          // refused here rather than run as usual
    long offset_after;     // where the batch goes on after a refusal
};

TEST_F(ShellConfined, HandedLinesAreToldApart)
{
    const long last = start_of(5);
    const LineCase cases[] = {
        {"echo off of kobri", start_of(1), "echo off", false, 0},
        {"a cls where kobri writes none", start_of(2), "cls", true, last},
        {"the administrator's line", start_of(2), "echo admin", false, 0},
        {"the administrator's line changed", start_of(2), "echo admin; id", true, last},
        {"the parameter line with ;", start_of(3), "grep word; id", true, last},
        {"the parameter line with $(...)", start_of(3), "grep $(id)", true, last},
        {"the parameter line with a quote", start_of(3), "grep 'a b'", true, last},
        {"the parameter line with another program", start_of(3), "sh -i", true, last},
        {"the line after it", start_of(4), "echo last", false, 0},
        {"MENU.BAT of kobri", last, "MENU.BAT", false, 0},
        {"a line at no line start", start_of(2) + 2, "ho admin", true, -1},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        ShellFileLine line{};
        read_as(&line, c.text);
        state.offset = 12345;
        state.status = 0;
        Keys = 0;
        EXPECT_EQ(shell_confined_line(&state, c.at, &line), c.handled);
        if (c.handled) {
            EXPECT_EQ(state.offset, c.offset_after);
            EXPECT_EQ(state.status, 1);
            EXPECT_EQ(Keys, 1);   // the message stays until a key
        } else {
            EXPECT_EQ(state.offset, 12345);
            EXPECT_EQ(Keys, 0);
        }
    }
}

TEST_F(ShellConfined, AnotherEntryMatchesNothingOfThisOne)
{
    // kobri's status names entry 2: the lines of entry 1 are not its lines.
    shell_confined_note_handover(2);
    ShellFileLine line{};
    read_as(&line, "echo admin");
    EXPECT_TRUE(shell_confined_line(&state, start_of(2), &line));
}

// A handed file is read a few kilobytes at a time: its line starts are
// found across those reads, also one that falls right on the border (kobri's
// two lines take 23 bytes, the entry's first line 231 and each other 226, so
// the entry's 19th line starts at byte 4096).
TEST_F(ShellConfined, LineStartsAreFoundAcrossTheReadsOfALongFile)
{
    std::string dat = "TITLE:WT:Long\r\n";
    std::string batch = "KOBRI /DOSV\r\necho off\r\n";
    std::vector<long> starts;
    for (int k = 0; k < 20; k++) {
        std::string line = "echo " + std::to_string(k + 10) + std::string(k == 0 ? 222 : 217, 'a');
        dat += line + "\r\n";
        starts.push_back(static_cast<long>(batch.size()));
        batch += line + "\r\n";
    }
    const long last = static_cast<long>(batch.size());
    batch += "MENU.BAT\r\n";
    ASSERT_EQ(starts[18], 4096);
    write_file("KOBRI.DAT", dat);
    hand_over(batch);
    for (int k = 0; k < 20; k++) {
        SCOPED_TRACE(k);
        ShellFileLine line{};
        size_t start = static_cast<size_t>(starts[k]);
        read_as(&line, batch.substr(start, batch.find('\r', start) - start).c_str());
        EXPECT_FALSE(shell_confined_line(&state, starts[k], &line));   // the administrator's own
        EXPECT_TRUE(shell_confined_line(&state, starts[k] + 1, &line));   // at no line start
    }
    ShellFileLine line{};
    read_as(&line, "MENU.BAT");
    EXPECT_FALSE(shell_confined_line(&state, last, &line));
}

// A refused line is named in the host's encoding, as every name the shell
// shows: "\x83\x81" is the katakana "me" (UTF-8 e3 83 a1).
TEST_F(ShellConfined, ARefusedLineIsNamedInUtf8)
{
    ShellFileLine line{};
    read_as(&line, "echo \x83\x81");
    int saved = dup(STDERR_FILENO);
    int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    dup2(err, STDERR_FILENO);
    close(err);
    bool handled = shell_confined_line(&state, start_of(2) + 1, &line);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_TRUE(handled);
    EXPECT_EQ(read_file("err"), "kobri-shell: not run: not a line of this menu: echo \xe3\x83\xa1\n");
}

}  // namespace
