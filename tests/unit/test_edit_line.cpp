// The parameter line editor: where the cursor starts, what each editing key
// does to the cells, the frame of two and three rows, the mode word and the
// cursor shapes on each machine, the exact bytes of one session, the work
// area in the caller's buffer when the heap has none, and the refusal of a
// text longer than the field.
#include "driver/driver.h"
#include "input/input.h"
#include "support/test_machine.h"
#include "support/screen_grid.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The constants below are built from ESC while the program starts, so it must stay defined ahead
// of them. Objects in one source file are constructed in the order they are written; the same goes
// for WordOverwrite and Label.
const std::string ESC = "\x1b";
const std::string Prompt3 =   // "パラメータの入力(取消:ESC)"
    "\x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x82\xcc\x93\xfc\x97\xcd\x28\x8e\xe6\x8f\xc1\x3a\x45\x53\x43\x29";
const std::string Error8 =   // "ｴﾗｰ08:作業領域の確保に失敗しました。"
    "\xb4\xd7\xb0\x30\x38\x3a\x8d\xec\x8b\xc6\x97\xcc\x88\xe6\x82\xcc\x8a\x6d\x95\xdb\x82\xc9\x8e\xb8\x94\x73"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
const std::string Error9 =   // "ｴﾗｰ09:編集後の文字列が最大値より長過ぎる。"
    "\xb4\xd7\xb0\x30\x39\x3a\x95\xd2\x8f\x57\x8c\xe3\x82\xcc\x95\xb6\x8e\x9a\x97\xf1\x82\xaa\x8d\xc5\x91\xe5"
    "\x92\x6c\x82\xe6\x82\xe8\x92\xb7\x89\xdf\x82\xac\x82\xe9\x81\x42";
const std::string WordInsert = "\x91\x7d\x93\xfc";      // "挿入"
const std::string WordOverwrite = "\x8f\xe3\x8f\x91";   // "上書"
// Six cells wide: in a frame whose left column is 7 the label fills columns 7 to 12, the word
// itself starts at 8 and the field at 13.
const std::string Label = " " + WordOverwrite + " ";     // " 上書 "
// One whole row of the frame: 6 cells of label, 60 of field and 1 closing cell, columns 7 to 73.
const std::string Blanks67(67, ' ');

// The bytes of the editing keys as each machine's keyboard delivers them,
// and how its console shows and hides the cursor.
struct MachineKeys {
    const char *name;
    const char *option;
    // Key sequences as strings because their length differs by machine: one byte, ESC and a
    // letter, or a prefix byte and a scan letter.
    std::string left, right, insert, backspace, del;
    std::string show_overwrite, show_insert, hide;   // console bytes; empty on DOS/V
    std::string reverse_cyan;                         // the sequence of colour CS
};

const MachineKeys FmTowns = {"FM TOWNS", "/FMT", "\x1d", "\x1c", ESC + "P", "\x08", ESC + "V",
                             ESC + ".\x60\x0f", ESC + ".\x6c\x0f", ESC + ". \x0f", ESC + "[7;36m"};
const MachineKeys Fm11 = {"FM-11", "/FM11", "\x13", "\x04", "\x16", "\x08", "\x7f",
                          ESC + ".\x60\x0f", ESC + ".\x6c\x0f", ESC + ". \x0f", ESC + "[7;46m"};
// Both show sequences are the same here, so the output alone cannot tell the insert shape from the
// overwrite shape on this machine.
const MachineKeys Pc98 = {"PC-9801", "/PC98", "\x80K", "\x80M", "\x80R", "\x08", "\x80S",
                          ESC + "[>5l", ESC + "[>5l", ESC + "[>5h", ESC + "[7;46m"};
// The keys start with a NUL byte, so each string is given its length explicitly; built from a
// plain literal it would end at the NUL and come out empty.
const MachineKeys DosV = {"DOS/V", "/DOSV", std::string("\x00K", 2), std::string("\x00M", 2),
                          std::string("\x00R", 2), "\x08", std::string("\x00S", 2), "", "", "",
                          ESC + "[7;46m"};

// Sets up the machine's profile on a fresh test machine.
TestMachine &machine_with(const MachineKeys &keys)
{
    return machine_with_profile(keys.option);
}

// A script in which < > @ # & J stand for left, right, insert, backspace,
// delete and the double-byte character あ, and { } for Home and End (the
// same bytes on every machine); every other byte is itself. When the
// script runs out the machine delivers ESC.
std::string script(const MachineKeys &keys, const std::string &s)
{
    // Replacement works on single bytes, so a double-byte character passes through unharmed only
    // if its trail byte is none of the notation's characters. The テスト used below has trail bytes
    // 65, 58 and 67 hex, which are free; one ending in 4A hex would have its second byte taken for
    // J.
    std::string bytes;
    for (char c : s) {
        switch (c) {
        case '<': bytes += keys.left; break;
        case '>': bytes += keys.right; break;
        case '@': bytes += keys.insert; break;
        case '#': bytes += keys.backspace; break;
        case '&': bytes += keys.del; break;
        case 'J': bytes += "\x82\xa0"; break;
        case '{': bytes += std::string("\x00G", 2); break;
        case '}': bytes += std::string("\x00O", 2); break;
        default: bytes += c; break;
        }
    }
    return bytes;
}

// count letters a, b, c, ... (no blank, no $).
std::string letters(size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; i++)
        s += static_cast<char>('a' + i % 26);
    return s;
}

// The arguments are column then row, but the sequence carries the row first: at(7, 23) gives ESC
// [023;007H. With three-digit numbers that is 10 characters and a NUL, within the 16 bytes.
std::string at(int column, int row)
{
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "\x1b[%03d;%03dH", row, column);
    return sequence;
}

struct Session {
    int16_t result;
    std::string text;   // the caller's buffer afterwards
};

// One call of the editor as the batch writer makes it (60 cells, left column
// 7), on a 256-byte buffer holding text, with the keys of the script.
Session edit(TestMachine &m, const MachineKeys &keys, const std::string &text, const std::string &s,
             int16_t top = 23, int16_t bottom = 24)
{
    auto buffer = std::make_unique<char[]>(256);
    std::memset(buffer.get(), 0, 256);
    // Copies no terminator; the NUL comes from the memset. A text may therefore have at most 255
    // bytes, which is the longest one the refusal test passes.
    std::memcpy(buffer.get(), text.data(), text.size());
    m.type(script(keys, s));
    int16_t result = edit_line(buffer.get(), 60, 7, top, bottom);
    EXPECT_EQ(m.live_blocks, 0) << "the work area is released";
    return {result, buffer.get()};
}

// The screen as it stands when the first key is read (FM consoles only,
// where showing the cursor is a sequence of its own).
ScreenGrid screen_at_first_key(const TestMachine &m, const MachineKeys &keys)
{
    size_t first_show = m.output.find(keys.show_overwrite);
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
    // void. If the sequence is not found, the whole output is rendered.
    EXPECT_NE(first_show, std::string::npos);
    return render_screen(m.output.substr(0, first_show));
}

// The start cell is the text length plus one, and the column is 13 plus the cell: "dir" gives cell
// 4, column 17. With 58 bytes that is cell 59, the last one; with 59 it would be cell 60, outside
// the field, so the cursor goes to cell 0.
TEST(EditLine, CursorStartsOneBlankPastTheText)
{
    const struct {
        const char *name;
        std::string text;
        int column;
    } cases[] = {
        {"empty text: cell 1", "", 14},
        {"dir: cell 4", "dir", 17},
        {"58 bytes: the last cell", letters(58), 72},
        {"59 bytes: cell 0", letters(59), 13},
        {"60 bytes: cell 0", letters(60), 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = machine_with(FmTowns);
        Session s = edit(m, FmTowns, c.text, "\r");
        ScreenGrid g = screen_at_first_key(m, FmTowns);
        EXPECT_EQ(g.row, 24);
        EXPECT_EQ(g.column, c.column);
        EXPECT_EQ(g.text(24, 13, 60), c.text + std::string(60 - c.text.size(), ' '));
        EXPECT_EQ(g.attr_at(24, 13), "37");
        EXPECT_EQ(s.result, static_cast<int16_t>(c.text.size()));
        EXPECT_EQ(s.text, c.text);
    }
}

TEST(EditLine, ParametersGoOneBlankPastTheText)
{
    TestMachine &m = machine_with(FmTowns);
    // Typing starts in cell 4 and leaves cell 3 blank, so the separator needs no key: 3 + 1 + 5
    // gives 9. The same rule applied to an empty text leaves a leading blank, which is kept and
    // counted.
    Session s = edit(m, FmTowns, "dir", "*.bat\r");
    EXPECT_EQ(s.result, 9);
    EXPECT_EQ(s.text, "dir *.bat");

    TestMachine &empty = machine_with(FmTowns);
    s = edit(empty, FmTowns, "", "ab\r");
    EXPECT_EQ(s.result, 3);
    EXPECT_EQ(s.text, " ab");
}

TEST(EditLine, ExactBytesOfOneSession)
{
    TestMachine &m = machine_with(FmTowns);
    Session s = edit(m, FmTowns, "dir", "x\r");
    EXPECT_EQ(s.result, 5);
    EXPECT_EQ(s.text, "dir x");
    const std::string show = FmTowns.show_overwrite, hide = FmTowns.hide;
    // Compared as a whole, so any change in the order of writes shows up. Each key read is
    // preceded by one show sequence: one before x, one before Enter, and a last one that leaves
    // the cursor visible after the frame is erased. The field is always written at its full 60
    // cells, hence 57 blanks after "dir" and 55 after "dir x".
    const std::string expected =
        // the frame in CS, cursor hidden; no third row below row 24
        ESC + "[0m" + ESC + "[7;36m" + hide + at(7, 23) + Blanks67 + at(27, 23) + Prompt3 + at(7, 24) +
        Label + at(73, 24) + " " +
        // the field in WT, the cursor on cell 4
        ESC + "[0m" + ESC + "[0;37m" + at(13, 24) + "dir" + std::string(57, ' ') + at(17, 24) +
        // x stored: the field written again with the cursor hidden
        show + hide + at(13, 24) + "dir x" + std::string(55, ' ') + at(18, 24) +
        // Enter
        show + at(18, 24) +
        // the frame erased, the cursor shown in overwrite shape
        hide + at(7, 23) + Blanks67 + at(7, 24) + Blanks67 + show;
    EXPECT_EQ(m.output, expected);
}

// The height is bottom - top + 1, but no more than 3: rows 10 to 24 still give a frame of 3. The
// field is on the second row in either height.
TEST(EditLine, FrameOfTwoOrThreeRows)
{
    const struct {
        int16_t top;
        int16_t bottom;
        int rows;
    } cases[] = {{23, 24, 2}, {22, 24, 3}, {10, 24, 3}, {10, 11, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.top);
        TestMachine &m = machine_with(FmTowns);
        edit(m, FmTowns, "dir", "\r", c.top, c.bottom);
        ScreenGrid g = screen_at_first_key(m, FmTowns);
        int field = c.top + 1;
        EXPECT_EQ(g.text(c.top, 7, 67),
                  std::string(20, ' ') + Prompt3 + std::string(67 - 20 - Prompt3.size(), ' '));
        EXPECT_EQ(g.text(field, 7, 6), Label);
        EXPECT_EQ(g.text(field, 13, 60), "dir" + std::string(57, ' '));
        EXPECT_EQ(g.text(field, 73, 1), " ");
        // The two outer cells of the row and the first and last byte of the prompt: it is 26 bytes
        // long from column 27, so it ends at column 52.
        for (int column : {7, 27, 52, 73})
            EXPECT_EQ(g.attr_at(c.top, column), "7;36") << column;
        EXPECT_EQ(g.attr_at(field, 7), "7;36");
        EXPECT_EQ(g.attr_at(field, 12), "7;36");
        EXPECT_EQ(g.attr_at(field, 13), "37");
        EXPECT_EQ(g.attr_at(field, 72), "37");
        EXPECT_EQ(g.attr_at(field, 73), "7;36");
        // An empty attribute means that nothing was written to the cell. The frame covers columns
        // 7 to 73, so 74 and 6 are its nearest neighbours.
        EXPECT_EQ(g.attr_at(field, 74), "") << "nothing right of the frame";
        EXPECT_EQ(g.attr_at(c.top, 6), "") << "nothing left of the frame";
        if (c.rows == 3) {
            EXPECT_EQ(g.attr_at(c.top + 2, 7), "7;36");
            EXPECT_EQ(g.attr_at(c.top + 2, 73), "7;36");
        }
        // A cursor move to the third row may appear only when there is one. This catches a write
        // below the bottom row that the cell checks above would not look at.
        EXPECT_EQ(m.output.find(at(7, c.top + 2)) != std::string::npos, c.rows == 3);

        // Afterwards every row of the frame is blank in WT.
        ScreenGrid after = render_screen(m.output);
        for (int row = c.top; row < c.top + c.rows; row++) {
            SCOPED_TRACE(row);
            EXPECT_EQ(after.text(row, 7, 67), Blanks67);
            EXPECT_EQ(after.attr_at(row, 7), "37");
            EXPECT_EQ(after.attr_at(row, 73), "37");
        }
    }
}

// A result of 0 does not mean an empty text: ESC also returns 0 while the edited text stays in the
// buffer, so result and text are given separately.
struct EditCase {
    const char *name;
    std::string text;
    const char *keys;   // in the notation of script()
    int16_t result;
    std::string after;
};

// To follow a case, start from the cell after the blank. For "dir" with ## the cursor is on cell
// 4: the first backspace takes the blank in cell 3, the second the r, leaving "di". For "abcd"
// with <<<<&&X it starts on cell 5 and moves to 1; two deletes pull the rest left to "ad", and X
// replaces the d.
TEST(EditLine, EditingKeys)
{
    const std::string t58 = letters(58), t59 = letters(59), t60 = letters(60);
    const EditCase cases[] = {
        {"overwrite on the last cell, then cell 0", t58, "ZQ\r", 60, "Q" + t58.substr(1) + " Z"},
        {"left from cell 0 to the last cell", t60, "<Z\r", 60, t60.substr(0, 59) + "Z"},
        {"right from the last cell to cell 0", t58, ">Q\r", 58, "Q" + t58.substr(1)},
        {"left then right comes back", "dir", "<>x\r", 5, "dir x"},
        {"insert before the cursor", "abc", "<<<<@X\r", 4, "Xabc"},
        {"insert drops the blank of the last cell", t59, "@X\r", 60, "X" + t59},
        {"insert on the last cell", t58, "@Z\r", 60, t58 + " Z"},
        {"backspace on cell 0 does nothing", t60, "#\r", 60, t60},
        {"backspace removes the cell before the cursor", "dir", "##\r", 2, "di"},
        {"backspace closes the gap", "abcd", "<<<#\r", 3, "acd"},
        {"delete on the last cell makes it blank", t60, "<&\r", 59, t60.substr(0, 59)},
        {"delete under the cursor, index kept", "abcd", "<<<<&&X\r", 2, "aX"},
        {"delete on cell 0", t60, "&\r", 59, t60.substr(1)},
        {"backspace after a double-byte character removes it whole", "\x82\xa0", "<#\r", 0, ""},
        {"only trailing blanks are removed", " dir   ", "\r", 4, " dir"},
        {"blanks inside stay", "a  b", "\r", 4, "a  b"},
        {"Enter on an empty field", "", "\r", 0, ""},
        {"Enter on a field of blanks", "     ", "\r", 0, ""},
        {"ESC keeps the edited text, result 0", "dir", "x", 0, "dir x"},
        {"ESC on an untouched text", "copy a b", "", 0, "copy a b"},
    };
    // The same table runs on each keyboard, so an outcome may depend on the key but not on the
    // bytes that deliver it.
    const MachineKeys *machines[] = {&FmTowns, &Fm11, &Pc98, &DosV};
    for (const MachineKeys *keys : machines) {
        for (const EditCase &c : cases) {
            SCOPED_TRACE(std::string(keys->name) + ": " + c.name);
            TestMachine &m = machine_with(*keys);
            Session s = edit(m, *keys, c.text, c.keys);
            EXPECT_EQ(s.result, c.result);
            EXPECT_EQ(s.text, c.after);
            // Every scripted byte was read. In the cases without Enter the closing ESC comes from
            // the machine after the script has run out.
            EXPECT_TRUE(m.keys.empty());
        }
    }
}

// Each key is followed by x, which shows where the cursor was left. A refused key must change
// nothing and leave no byte behind, so x still lands in cell 4 and gives "dir x"; an accepted
// double-byte character takes cells 4 and 5 and gives 7 bytes.
TEST(EditLine, CharactersThatAreTyped)
{
    const struct {
        const char *name;
        std::string key;
        bool accepted;
    } cases[] = {
        {"blank", " ", true},          {"tilde 126", "~", true},
        {"half-width katakana a", "\xb1", true}, {"0xA1", "\xa1", true},
        {"0xDF", "\xdf", true},        {"DEL 127", "\x7f", false},
        {"0xA0", "\xa0", false},       {"tab", "\t", false},
        {"Ctrl-C", "\x03", false},     {"double-byte a", "\x82\xa0", true},
        {"lead byte and no trail byte", "\x82\x20", false},
        {"0xFD", "\xfd", false},       {"ESC [", ESC + "[", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = machine_with(FmTowns);
        // On this machine ESC is also the first byte of the insert and delete keys. ESC followed
        // by [ is neither a known key nor a cancel: both bytes are dropped and editing goes on.
        Session s = edit(m, FmTowns, "dir", c.key + "x\r");
        std::string expected = c.accepted ? "dir " + c.key + "x" : "dir x";
        EXPECT_EQ(s.text, expected);
        EXPECT_EQ(s.result, static_cast<int16_t>(expected.size()));
    }
}

// Double-byte characters are edited whole: the cursor steps over both
// bytes, every change takes or gives the whole character, none ends half
// inside the right edge, and a character without room sounds the bell.
TEST(EditLine, DoubleByteCharactersAreEditedWhole)
{
    const std::string ko = "\x82\xb1", n = "\x82\xf1", ni = "\x82\xc9", chi = "\x82\xbf", ha = "\x82\xcd";
    const std::string hello = ko + n + ni + chi + ha;   // こんにちは
    const std::string a = "\x82\xa0";                   // あ
    const std::string test = "\x83\x65\x83\x58\x83\x67";   // テスト
    const std::string t58 = letters(58), t59 = letters(59), t60 = letters(60);
    // Widths decide these cases. A letter over a two-cell character closes up one cell, so the 10
    // bytes of hello become 9; a double-byte character over a letter pushes the rest right by one
    // and needs a blank in the last cell. On the last cell of a 58-byte text J has only one cell
    // and is refused, but the cursor stays, so the x after it fits. End goes directly behind the
    // text, unlike the starting position, which leaves a blank.
    const struct {
        const char *name;
        std::string text;
        std::string keys;   // in the notation of script()
        std::string after;
        int bells;
    } cases[] = {
        {"a letter over a double-byte character takes its place", hello, "{>Q\r", ko + "Q" + ni + chi + ha, 0},
        {"left steps back over both bytes", hello, "<<Q\r", ko + n + ni + chi + "Q", 0},
        {"right steps over both bytes", hello, "{>>x\r", ko + n + "x" + chi + ha, 0},
        {"delete takes the whole character", hello, "{&\r", n + ni + chi + ha, 0},
        {"backspace takes the whole character", hello, "{>>#\r", ko + ni + chi + ha, 0},
        {"typing テスト", "", test + "\r", " " + test, 0},
        {"a double-byte character over a letter opens a cell", "abc", "{J\r", a + "bc", 0},
        {"inserted before the cursor", "abc", "{@J\r", a + "abc", 0},
        {"inserted where the last two cells are blank", t58, "{@J\r", a + t58, 0},
        {"no room for two cells in insert mode", t59, "{@J\r", t59, 1},
        {"no blank at the end for the wider character", t60, "{J\r", t60, 1},
        {"no room on the last cell, then a letter fits", t58, "Jx\r", t58 + " x", 1},
        {"left from cell 0 lands on the last character whole", t58 + a, "{<Q\r", t58 + "Q", 0},
        {"right from the last character goes to cell 0", t58 + a, "{<>Q\r", "Q" + t58.substr(1) + a, 0},
        {"Home and End", "dir x", "{Z}Q\r", "Zir xQ", 0},
        {"End after a double-byte character", "x" + a, "{}Q\r", "x" + a + "Q", 0},
        {"End on a full field goes to its last character", t58 + a, "}Q\r", t58 + "Q", 0},
    };
    const MachineKeys *machines[] = {&FmTowns, &Fm11, &Pc98, &DosV};
    for (const MachineKeys *keys : machines) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(keys->name) + ": " + c.name);
            TestMachine &m = machine_with(*keys);
            Session s = edit(m, *keys, c.text, c.keys);
            EXPECT_EQ(s.text, c.after);
            EXPECT_EQ(s.result, static_cast<int16_t>(c.after.size()));
            // Counts the bell bytes in the whole output, so a case with 0 also fails if a key that
            // should be accepted sounds the bell.
            EXPECT_EQ(std::count(m.output.begin(), m.output.end(), '\x07'), c.bells);
        }
    }
}

// With 60 bytes the cursor starts on cell 0 and the last cell holds a letter. Inserting would push
// that letter out, so the key is refused, whereas a blank there may be dropped.
TEST(EditLine, InsertRefusedWhenTheLastCellIsTaken)
{
    TestMachine &m = machine_with(FmTowns);
    const std::string t60 = letters(60);
    Session s = edit(m, FmTowns, t60, "@x\r");
    EXPECT_EQ(s.result, 60);
    EXPECT_EQ(s.text, t60);
    size_t bell = m.output.find('\x07');
    ASSERT_NE(bell, std::string::npos);
    EXPECT_EQ(m.output.find('\x07', bell + 1), std::string::npos) << "one bell";
    // After the bell only the cursor is put back on cell 0; nothing is redrawn.
    size_t next_show = m.output.find(FmTowns.show_insert, bell);
    ASSERT_NE(next_show, std::string::npos);
    EXPECT_EQ(m.output.substr(bell + 1, next_show - bell - 1), at(13, 24));
    // A redrawn field would begin with this move followed by its first cell. The original text
    // starts with a, so an x here could only come from an insertion.
    EXPECT_EQ(m.output.find(at(13, 24) + "x"), std::string::npos);
}

TEST(EditLine, ModeWordAndCursorOnConsoleMachines)
{
    const MachineKeys *machines[] = {&FmTowns, &Fm11, &Pc98};
    for (const MachineKeys *keys : machines) {
        SCOPED_TRACE(keys->name);
        TestMachine &m = machine_with(*keys);
        Session s = edit(m, *keys, "dir", "@@\r");
        EXPECT_EQ(s.result, 3);
        const std::string field_colour = ESC + "[0m" + ESC + "[0;37m";
        // A mode change sets the cursor shape first, then writes the word at column 8, inside the
        // label, and finally restores the field colour and puts the cursor back on cell 4, column
        // 17.
        const std::string to_insert = ESC + "[0m" + keys->reverse_cyan + keys->show_insert + at(8, 24) +
                                      WordInsert + field_colour + at(17, 24);
        const std::string to_overwrite = ESC + "[0m" + keys->reverse_cyan + keys->show_overwrite +
                                         at(8, 24) + WordOverwrite + field_colour + at(17, 24);
        // The show sequence in the middle is the one sent before the second key is read; the
        // others belong to the mode changes themselves.
        EXPECT_NE(m.output.find(to_insert + keys->show_insert + to_overwrite), std::string::npos);
        // Checks the stored shape as well, which is the only difference between the modes where
        // both show sequences are equal.
        EXPECT_EQ(KeyMap.cursor_shape, KeyMap.overwrite_shape);
        const std::string ending = keys->hide + at(7, 23) + Blanks67 + at(7, 24) + Blanks67 +
                                   keys->show_overwrite;
        // Guards the subtraction below: the sizes are unsigned, so a shorter output would wrap
        // round to a huge position and substr would throw.
        ASSERT_GE(m.output.size(), ending.size());
        EXPECT_EQ(m.output.substr(m.output.size() - ending.size()), ending);
    }
}

// Traces the BIOS calls that take the place of the console sequences. In CX the high byte is the
// first scan line and the low byte the last: 0707 is an underline, 0007 a full block, 2000 hides
// the cursor. For "@@" and Enter: hidden for the frame, underline for the first key, block set by
// the mode change and again before the second key, underline twice in the same way, hidden for
// erasing, underline at the end.
TEST(EditLine, CursorShapesOnDosV)
{
    const struct {
        const char *name;
        const char *keys;
        std::vector<uint16_t> shapes;   // CX of every INT 10h function 01h call
    } cases[] = {
        {"insert and back", "@@\r", {0x2000, 0x0707, 0x0007, 0x0007, 0x0707, 0x0707, 0x2000, 0x0707}},
        {"hidden while the field is written", "x\r", {0x2000, 0x0707, 0x2000, 0x0707, 0x2000, 0x0707}},
        {"ending in insert mode", "@\r", {0x2000, 0x0707, 0x0007, 0x0007, 0x2000, 0x0707}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = machine_with(DosV);
        edit(m, DosV, "dir", c.keys);
        std::vector<uint16_t> shapes;
        for (const ServiceCall &call : m.calls_of(INT_VIDEO, 0x01))
            shapes.push_back(call.in.cx);
        EXPECT_EQ(shapes, c.shapes);
        // Even a session that ends in insert mode must leave the overwrite shape behind.
        EXPECT_EQ(m.cursor_shape, 0x0707);
        EXPECT_EQ(m.output.find(ESC + "."), std::string::npos) << "no console cursor sequence";
    }
    TestMachine &m = machine_with(DosV);
    edit(m, DosV, "dir", "@\r");
    // Colour and cursor move follow each other directly, without the show sequence that the
    // console machines send between them.
    EXPECT_NE(m.output.find(ESC + "[0m" + ESC + "[7;46m" + at(8, 24) + WordInsert), std::string::npos);
}

TEST(EditLine, EveryCallStartsInOverwriteMode)
{
    TestMachine &m = machine_with(FmTowns);
    edit(m, FmTowns, "dir", "@");   // ends by ESC in insert mode
    // The machine stays the same, so a mode surviving from the first call would still be in force.
    // Only its record is dropped; otherwise the search for the insert shape below would find the
    // one from the first session.
    m.clear_record();
    const std::string t60 = letters(60);
    // A full field tells the modes apart clearly: in insert mode x would be refused with a bell,
    // in overwrite mode it replaces the first letter.
    Session s = edit(m, FmTowns, t60, "x\r");
    EXPECT_EQ(s.text, "x" + t60.substr(1)) << "x overwrites cell 0";
    EXPECT_EQ(m.output.find('\x07'), std::string::npos);
    EXPECT_NE(m.output.find(at(7, 24) + Label), std::string::npos);
    EXPECT_EQ(m.output.find(FmTowns.show_insert), std::string::npos);
}

TEST(EditLine, WorkAreaInTheCallersBufferWhenTheHeapHasNone)
{
    const struct {
        const char *name;
        const char *keys;
        int16_t result;
        std::string after;
    } cases[] = {
        {"Enter", "*.bat\r", 9, "dir *.bat"},
        {"ESC", "x", 0, "dir x"},
        {"Enter on the untouched text", "\r", 3, "dir"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = machine_with(FmTowns);
        // Makes the next allocation fail, which is the first one inside edit_line. It is counted
        // from the current total, so allocations made while setting up the machine do not matter.
        m.failing.insert(m.allocations + 1);   // the work area
        // Exactly maximum + 1 bytes, with stray bytes behind the text's NUL.
        auto buffer = std::make_unique<char[]>(61);
        // The fill makes leftovers visible. An editor working in this buffer has to blank the
        // cells behind the text; otherwise the field would show Q where the check below expects 57
        // blanks.
        std::memset(buffer.get(), 'Q', 61);
        std::memcpy(buffer.get(), "dir", 4);
        m.type(script(FmTowns, c.keys));
        // Calls the editor directly because edit() supplies 256 bytes, which would hide a write
        // beyond the 61 that a field of 60 cells needs.
        EXPECT_EQ(edit_line(buffer.get(), 60, 7, 23, 24), c.result);
        EXPECT_EQ(std::string(buffer.get()), c.after);
        EXPECT_EQ(m.live_blocks, 0);
        const std::string error = at(0, 23) + Error8 + "\r\n";
        EXPECT_EQ(m.output.substr(0, error.size()), error) << "the message before the frame";
        ScreenGrid g = screen_at_first_key(m, FmTowns);
        EXPECT_EQ(g.text(24, 13, 60), "dir" + std::string(57, ' '));
    }
}

TEST(EditLine, TextLongerThanTheFieldIsRefused)
{
    // 61 is the first length beyond the field, and 255 the longest that still leaves a NUL in the
    // 256-byte buffer.
    for (size_t length : {61u, 200u, 255u}) {
        SCOPED_TRACE(length);
        TestMachine &m = machine_with(FmTowns);
        const std::string text = letters(length);
        Session s = edit(m, FmTowns, text, "x\r");
        EXPECT_EQ(s.result, 0) << "a cancel";
        EXPECT_EQ(s.text, text) << "the caller's text unchanged";
        EXPECT_EQ(m.output, at(0, 23) + Error9 + "\r\n") << "no frame";
        // Both x and Enter are still waiting, so the refusal came before the first read and the
        // keys remain for whoever reads next.
        EXPECT_EQ(m.keys.size(), 2u) << "no key read";
    }
    TestMachine &m = machine_with(FmTowns);
    Session s = edit(m, FmTowns, letters(60), "x\r");
    // x replaces the first letter on cell 0, so the length stays 60.
    EXPECT_EQ(s.result, 60) << "a text as long as the field is edited";

    // A field without cells has nothing to edit and touches nothing.
    TestMachine &none = machine_with(FmTowns);
    char buffer[4] = "dir";
    none.type("x\r");
    EXPECT_EQ(edit_line(buffer, 0, 7, 23, 24), 0);
    EXPECT_STREQ(buffer, "dir");
    // Not even an error message is written, unlike the refusal of a text that is too long.
    EXPECT_EQ(none.output, "");
}

// The texts are far shorter than 60 bytes, so only their content can cause the refusal, which uses
// the same message as the one for length. One control byte is enough, wherever it stands: first,
// in the middle or last.
TEST(EditLine, TextHoldingAControlByteIsRefused)
{
    struct Case {
        const char *name;
        std::string text;
    };
    const Case cases[] = {
        {"lone CR", "ls\r-a"},
        {"CR at the end", "ls\r"},
        {"ESC", "echo \x1b[31m"},
        {"byte 0x01 first", "\x01ls"},
        {"tab", "a\tb"},
        {"DEL", "rm \x7f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine &m = machine_with(FmTowns);
        Session s = edit(m, FmTowns, c.text, "x\r");
        EXPECT_EQ(s.result, 0) << "a cancel";
        EXPECT_EQ(s.text, c.text) << "the caller's text unchanged";
        EXPECT_EQ(m.output, at(0, 23) + Error9 + "\r\n") << "no frame";
        EXPECT_EQ(m.keys.size(), 2u) << "no key read";
    }
    // Half-width katakana and double-byte characters hold no control byte
    // ("ﾒ" and "メ"), and are edited.
    TestMachine &m = machine_with(FmTowns);
    // Bytes of 80 hex and above do not count as control bytes, whether they are half-width
    // characters, lead bytes or trail bytes. The result is 4 because bytes are counted, not
    // characters: 1 + 1 + 2.
    Session s = edit(m, FmTowns, "\xd2 \x83\x81", "\r");
    EXPECT_EQ(s.result, 4);
    EXPECT_EQ(s.text, "\xd2 \x83\x81");
}

}  // namespace
