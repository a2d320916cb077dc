// kobri-shell without spawning anything: the batch reader on real files (line
// ends, Ctrl-Z, long lines, reading on at an offset after a rewrite, the
// name lookup), the classification of lines, the argument split, and the
// interpreter loop with a recording runner in place of kobri and /bin/sh.
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string CtrlZ = "\x1a";
const std::string ClearScreen = "\x1b[2J\x1b[H";


// ---------------------------------------------------------------------------
// The reader.

struct Expected {
    std::string text;
    long next_offset;
};

struct ReadCase {
    const char *name;
    std::string bytes;
    std::vector<Expected> lines;   // then the batch ends at the last offset
};

using BatchReader = ScratchDir;

TEST_F(BatchReader, ReadsLineByLineFromOffsets)
{
    const std::vector<ReadCase> cases = {
        {"LF", "a\nbc\n", {{"a", 2}, {"bc", 5}}},
        {"CR LF", "a\r\nbc\r\n", {{"a", 3}, {"bc", 7}}},
        {"mixed", "a\r\nb\nc\r\n", {{"a", 3}, {"b", 5}, {"c", 8}}},
        {"empty lines", "\r\n\n\r\nx\r\n", {{"", 2}, {"", 3}, {"", 5}, {"x", 8}}},
        {"last line without end", "a\r\nlast", {{"a", 3}, {"last", 7}}},
        {"last line ending in CR alone", "a\r", {{"a", 2}}},
        {"CR inside a line stays", "a\rb\r\n", {{"a\rb", 5}}},
        // A run of CRs before the LF is all line end (a file converted twice).
        {"CR CR LF is a line end", "a>x.txt\r\r\nb\r\n", {{"a>x.txt", 10}, {"b", 13}}},
        {"CR run, then a CR inside the next line", "a\r\r\r\nb\rc\r\r\n", {{"a", 5}, {"b\rc", 11}}},
        {"CR run at the end of the file", "a\r\r", {{"a", 3}}},
        {"CR run before a Ctrl-Z", "a\r\r" + CtrlZ + "b\r\n", {{"a", 3}}},
        {"Ctrl-Z at a line start ends the batch", "a\r\n" + CtrlZ + "b\r\n", {{"a", 3}}},
        {"Ctrl-Z inside a line ends it and the batch", "ab" + CtrlZ + "cd\r\n", {{"ab", 2}}},
        {"Ctrl-Z first", CtrlZ + "a\r\n", {}},
        {"empty file", "", {}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("T.BAT", c.bytes);
        ShellFileLine line;
        long offset = 0;
        for (const Expected &e : c.lines) {
            ASSERT_EQ(shell_read_line(path("T.BAT").c_str(), offset, &line), SHELL_READ_LINE);
            EXPECT_EQ(std::string(line.text, line.length), e.text);
            EXPECT_EQ(line.length, static_cast<long>(std::strlen(line.text)));
            EXPECT_EQ(line.next_offset, e.next_offset);
            EXPECT_EQ(line.cut, 0);
            offset = line.next_offset;
        }
        // The end is where it is, however often it is asked for.
        EXPECT_EQ(shell_read_line(path("T.BAT").c_str(), offset, &line), SHELL_READ_END);
        EXPECT_EQ(shell_read_line(path("T.BAT").c_str(), offset, &line), SHELL_READ_END);
    }
}

TEST_F(BatchReader, LongLinesAreCutAndTheNextLineIsFound)
{
    const long full = SHELL_LINE_SIZE - 1;
    struct {
        const char *name;
        std::string line;
        long kept;   // bytes of text kept
        int cut;
    } cases[] = {
        {"exactly what the buffer holds", std::string(full, 'x'), full, 0},
        {"one byte more", std::string(full + 1, 'x'), full, 1},
        {"far longer than any chunk", std::string(5 * SHELL_LINE_SIZE, 'x'), full, 1},
        // The cut would fall between the two bytes of a character: the lead
        // byte goes too. 0x83 0x81 is the katakana "me".
        {"cut inside a double-byte character", std::string(full - 1, 'x') + "\x83\x81" + "yy", full - 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("LONG.BAT", c.line + "\r\nnext\r\n");
        ShellFileLine line;
        ASSERT_EQ(shell_read_line(path("LONG.BAT").c_str(), 0, &line), SHELL_READ_LINE);
        EXPECT_EQ(line.cut, c.cut);
        EXPECT_EQ(line.length, c.kept);
        EXPECT_EQ(std::string(line.text), c.line.substr(0, c.kept));
        EXPECT_EQ(line.next_offset, static_cast<long>(c.line.size()) + 2);
        ASSERT_EQ(shell_read_line(path("LONG.BAT").c_str(), line.next_offset, &line), SHELL_READ_LINE);
        EXPECT_EQ(std::string(line.text), "next");
    }
}

TEST_F(BatchReader, NulByteIsReported)
{
    write_file("NUL.BAT", std::string("a\0b\r\nc\r\n", 8));
    ShellFileLine line;
    ASSERT_EQ(shell_read_line(path("NUL.BAT").c_str(), 0, &line), SHELL_READ_LINE);
    EXPECT_EQ(line.has_nul, 1);
    EXPECT_EQ(line.next_offset, 5);
    ASSERT_EQ(shell_read_line(path("NUL.BAT").c_str(), 5, &line), SHELL_READ_LINE);
    EXPECT_EQ(line.has_nul, 0);
    EXPECT_EQ(std::string(line.text), "c");
}

TEST_F(BatchReader, MissingFileDirectoryAndOffsetsOutside)
{
    ShellFileLine line;
    EXPECT_EQ(shell_read_line(path("NONE.BAT").c_str(), 0, &line), SHELL_READ_MISSING);
    std::filesystem::create_directory(path("DIR.BAT"));
    EXPECT_EQ(shell_read_line(path("DIR.BAT").c_str(), 0, &line), SHELL_READ_MISSING);
    // A FIFO is no file either, and opening it does not wait for a writer.
    ASSERT_EQ(mkfifo(path("FIFO.BAT").c_str(), 0600), 0);
    EXPECT_EQ(shell_read_line(path("FIFO.BAT").c_str(), 0, &line), SHELL_READ_MISSING);
    write_file("SHORT.BAT", "ab\r\n");
    EXPECT_EQ(shell_read_line(path("SHORT.BAT").c_str(), 100, &line), SHELL_READ_END);
    EXPECT_EQ(shell_read_line(path("SHORT.BAT").c_str(), -1, &line), SHELL_READ_END);
}

// The trust rule before any byte is read: the file and its directory.
TEST_F(BatchReader, FilesOthersCouldHaveWrittenAreRefused)
{
    std::filesystem::create_directory(path("open"));
    std::filesystem::create_directory(path("sticky"));
    chmod(path("open").c_str(), 0777);
    chmod(path("sticky").c_str(), 01777);
    write_file("open/A.BAT", "a\r\n");
    write_file("sticky/A.BAT", "a\r\n");
    write_file("mine.BAT", "a\r\n");
    write_file("world.BAT", "a\r\n");
    chmod(path("world.BAT").c_str(), 0602);
    write_file("foreign.BAT", "a\r\n");
    bool root = geteuid() == 0;
    if (root) {
        EXPECT_EQ(chown(path("foreign.BAT").c_str(), 4343, 4343), 0);
    }
    struct {
        const char *name;
        int result;
        const char *why;   // a part of the reason
    } cases[] = {
        {"mine.BAT", SHELL_READ_LINE, ""},
        {"world.BAT", SHELL_READ_REFUSED, "world.BAT: writable by every user (mode 0602)"},
        {"open/A.BAT", SHELL_READ_REFUSED, "its directory"},
        {"sticky/A.BAT", SHELL_READ_REFUSED, "writable by every user (mode 1777)"},
        {"foreign.BAT", root ? SHELL_READ_REFUSED : SHELL_READ_LINE, root ? "owned by uid 4343" : ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShellFileLine line;
        EXPECT_EQ(shell_read_line(path(c.name).c_str(), 0, &line), c.result);
        EXPECT_NE(std::string(line.why).find(c.why), std::string::npos) << line.why;
        if (c.result == SHELL_READ_REFUSED) {
            EXPECT_EQ(line.length, 0);
        }
    }
}

// The protocol KOBRI relies on: the file is rewritten while the command of
// its first line runs, and reading goes on at the offset noted before.
TEST_F(BatchReader, ReadsOnAtTheOldOffsetInTheRewrittenFile)
{
    write_file("MENU.BAT", "KOBRI /DOSV\r\n");
    ShellFileLine line;
    ASSERT_EQ(shell_read_line(path("MENU.BAT").c_str(), 0, &line), SHELL_READ_LINE);
    long offset = line.next_offset;
    EXPECT_EQ(offset, 13);

    // Same first line: the offset is the start of the new second line.
    write_file("MENU.BAT", "KOBRI /DOSV\r\necho off\r\ncls\r\ngame\r\nMENU.BAT\r\n");
    ASSERT_EQ(shell_read_line(path("MENU.BAT").c_str(), offset, &line), SHELL_READ_LINE);
    EXPECT_EQ(std::string(line.text), "echo off");

    // A shorter first line: the old offset now falls inside "echo off"
    // (bytes 7 to 14) at its last two letters, and reading goes on there.
    write_file("MENU.BAT", "KOBRI\r\necho off\r\ncls\r\n");
    ASSERT_EQ(shell_read_line(path("MENU.BAT").c_str(), offset, &line), SHELL_READ_LINE);
    EXPECT_EQ(std::string(line.text), "ff");
    ASSERT_EQ(shell_read_line(path("MENU.BAT").c_str(), line.next_offset, &line), SHELL_READ_LINE);
    EXPECT_EQ(std::string(line.text), "cls");
}

// ---------------------------------------------------------------------------
// The name lookup.

using BatchLookup = ScratchDir;

TEST_F(BatchLookup, FindsBatchFilesWithoutRegardToCase)
{
    write_file("Menu.Bat", "x");
    write_file("other", "x");
    write_file("Two.bat", "x");
    write_file("TWO.BAT", "x");
    std::filesystem::create_directory(path("dir.bat"));
    std::filesystem::create_directory(path("sub"));
    write_file("sub/Run.BAT", "x");

    struct {
        std::string name;
        std::string found;   // "" when nothing is found
    } cases[] = {
        {"menu", "Menu.Bat"},
        {"MENU.BAT", "Menu.Bat"},
        {"menu.bat", "Menu.Bat"},
        {dir + "/MENU", "Menu.Bat"},
        {"sub/run", "sub/Run.BAT"},
        {"Two.bat", "Two.bat"},   // the exact spelling first
        {"two", "TWO.BAT"},       // else the first in byte order
        {"other", ""},            // a file without .BAT is no batch file
        {"other.bat", ""},
        {"dir", ""},              // a directory is no file
        {"none", ""},
        {"", ""},
        {"sub/", ""},
        // A directory part longer than any path the shell keeps.
        {"/" + std::string(SHELL_PATH_SIZE, 'x') + "/MENU", ""},
        {std::string(SHELL_PATH_SIZE, 'x') + "/MENU", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char found[SHELL_PATH_SIZE] = "unchanged";
        int result = shell_find_batch_file(c.name.c_str(), found, sizeof found);
        if (c.found.empty()) {
            EXPECT_EQ(result, -1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::string(found), path(c.found));
        }
    }
}

// The answer for a name in another letter case is kept between lookups,
// but a directory changed since is read again: the next lookup finds the
// file as the directory holds it then.
TEST_F(BatchLookup, AnswerKeptOnlyWhileTheDirectoryIsUnchanged)
{
    struct {
        const char *name;
        std::function<void()> change;
        std::string found;   // "" when nothing is found
    } cases[] = {
        {"nothing changes", [] {}, "d/menu.bat"},
        {"renamed", [&] { rename(path("d/menu.bat").c_str(), path("d/Menu.bat").c_str()); }, "d/Menu.bat"},
        {"another spelling first in byte order", [&] { write_file("d/MENU.bat", "y"); }, "d/MENU.bat"},
        {"removed", [&] { unlink(path("d/menu.bat").c_str()); }, ""},
        {"made a directory", [&] {
             unlink(path("d/menu.bat").c_str());
             mkdir(path("d/menu.bat").c_str(), 0755);
         }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path("d"));
        std::filesystem::create_directory(path("d"));
        write_file("d/menu.bat", "x");
        usleep(50000);   // the directory's times then move with any change
        char found[SHELL_PATH_SIZE] = "";
        ASSERT_EQ(shell_find_batch_file("d/MENU.BAT", found, sizeof found), 0);
        ASSERT_EQ(std::string(found), path("d/menu.bat"));
        c.change();
        int result = shell_find_batch_file("d/MENU.BAT", found, sizeof found);
        if (c.found.empty()) {
            EXPECT_EQ(result, -1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::string(found), path(c.found));
        }
    }
}

TEST_F(BatchLookup, PathThatDoesNotFitIsNotWritten)
{
    write_file("MENU.BAT", "x");
    char found[16];
    std::memset(found, '#', sizeof found);
    EXPECT_EQ(shell_find_batch_file("MENU", found, 8), -1);
    EXPECT_EQ(std::string(found, sizeof found), std::string(sizeof found, '#'));
}

// ---------------------------------------------------------------------------
// Classifying lines.

using LineClassifier = ScratchDir;

TEST_F(LineClassifier, BuiltinsKobriChainsAndCommands)
{
    write_file("MENU.BAT", "x");
    // Built-ins and KOBRI come before batch files of the same name.
    write_file("ECHO.BAT", "x");
    write_file("KOBRI.BAT", "x");
    write_file("CLS.BAT", "x");

    struct {
        std::string line;
        int kind;
        int quiet;
        std::string shown;   // the text after blanks and @
        std::string rest;
    } cases[] = {
        {"", SHELL_LINE_EMPTY, 0, "", ""},
        {"   \t", SHELL_LINE_EMPTY, 0, "", ""},
        {"@", SHELL_LINE_EMPTY, 1, "", ""},
        {":loop", SHELL_LINE_LABEL, 0, ":loop", ""},
        {"rem note", SHELL_LINE_REM, 0, "rem note", "note"},
        {"REM", SHELL_LINE_REM, 0, "REM", ""},
        {"remark", SHELL_LINE_COMMAND, 0, "remark", ""},
        {"echo off", SHELL_LINE_ECHO_OFF, 0, "echo off", "off"},
        {"ECHO  Off  ", SHELL_LINE_ECHO_OFF, 0, "ECHO  Off  ", " Off  "},
        {"@echo off", SHELL_LINE_ECHO_OFF, 1, "echo off", "off"},
        {"  @ Echo ON", SHELL_LINE_ECHO_ON, 1, "Echo ON", "ON"},
        {"echo", SHELL_LINE_ECHO_STATE, 0, "echo", ""},
        {"echo   ", SHELL_LINE_ECHO_STATE, 0, "echo   ", "  "},
        {"echo hello  world", SHELL_LINE_ECHO_TEXT, 0, "echo hello  world", "hello  world"},
        {"echo  two", SHELL_LINE_ECHO_TEXT, 0, "echo  two", " two"},
        {"echo\ttab", SHELL_LINE_ECHO_TEXT, 0, "echo\ttab", "tab"},
        {"echo off now", SHELL_LINE_ECHO_TEXT, 0, "echo off now", "off now"},
        {"echo.", SHELL_LINE_ECHO_TEXT, 0, "echo.", ""},
        {"echo.off", SHELL_LINE_ECHO_TEXT, 0, "echo.off", "off"},
        // "\x83\x81\x83\x6a\x83\x85\x81\x5b" is the katakana "menyu-".
        {"echo \x83\x81\x83\x6a\x83\x85\x81\x5b", SHELL_LINE_ECHO_TEXT, 0,
         "echo \x83\x81\x83\x6a\x83\x85\x81\x5b", "\x83\x81\x83\x6a\x83\x85\x81\x5b"},
        {"echoes", SHELL_LINE_COMMAND, 0, "echoes", ""},
        {"cls", SHELL_LINE_CLS, 0, "cls", ""},
        {"CLS ", SHELL_LINE_CLS, 0, "CLS ", ""},
        {"clsx", SHELL_LINE_COMMAND, 0, "clsx", ""},
        {"cd games", SHELL_LINE_CD, 0, "cd games", "games"},
        {"chdir /tmp", SHELL_LINE_CD, 0, "chdir /tmp", "/tmp"},
        {"cd..", SHELL_LINE_CD, 0, "cd..", ".."},
        {"cd", SHELL_LINE_CD, 0, "cd", ""},
        {"KOBRI /DOSV", SHELL_LINE_KOBRI, 0, "KOBRI /DOSV", "/DOSV"},
        {"kobri", SHELL_LINE_KOBRI, 0, "kobri", ""},
        {"Kobri  /fmr x", SHELL_LINE_KOBRI, 0, "Kobri  /fmr x", " /fmr x"},
        {"kobrix /DOSV", SHELL_LINE_COMMAND, 0, "kobrix /DOSV", "/DOSV"},
        {"MENU.BAT", SHELL_LINE_CHAIN, 0, "MENU.BAT", ""},
        {"@menu.bat arg", SHELL_LINE_CHAIN, 1, "menu.bat arg", "arg"},
        {"ls -l", SHELL_LINE_COMMAND, 0, "ls -l", "-l"},
        {"/bin/true", SHELL_LINE_COMMAND, 0, "/bin/true", ""},
        {"./MENU.BAT", SHELL_LINE_CHAIN, 0, "./MENU.BAT", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ShellLine line;
        EXPECT_EQ(shell_classify_line(c.line.c_str(), &line), c.kind);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.quiet, c.quiet);
        EXPECT_EQ(std::string(line.text), c.shown);
        if (c.kind != SHELL_LINE_EMPTY && c.kind != SHELL_LINE_LABEL) {
            EXPECT_EQ(std::string(line.rest), c.rest);
        }
        if (c.kind == SHELL_LINE_CHAIN)
            EXPECT_EQ(std::filesystem::path(line.batch).filename(), "MENU.BAT");
        else
            EXPECT_EQ(std::string(line.batch), "");
    }
}

// What the author of a line meant: echo's own > >> and |, the host shell's
// syntax sending the line to /bin/sh whole, and chaining only for a first
// word ending in .BAT, so DATE.BAT beside the line "date" changes nothing.
TEST_F(LineClassifier, EchoRedirectionsHostSyntaxAndChaining)
{
    write_file("DATE.BAT", "x");
    write_file("Tools.bat", "x");
    struct {
        std::string line;
        int kind;
        std::string echoed;   // ECHO_FILE, ECHO_PIPE
        std::string target;
        bool append;
    } cases[] = {
        {"echo ran 02>>log.txt", SHELL_LINE_ECHO_FILE, "ran 02", "log.txt", true},
        {"ECHO again >> log.txt", SHELL_LINE_ECHO_FILE, "again", "log.txt", true},
        {"echo first> new.txt", SHELL_LINE_ECHO_FILE, "first", "new.txt", false},
        {"echo.>empty.txt", SHELL_LINE_ECHO_FILE, "", "empty.txt", false},
        {"echo piped | tr a-z A-Z", SHELL_LINE_ECHO_PIPE, "piped", "tr a-z A-Z", false},
        {"echo a|sort >> out", SHELL_LINE_ECHO_PIPE, "a", "sort >> out", false},
        // Forms the built-in does not take whole are the host shell's.
        {"echo a > f b", SHELL_LINE_COMMAND, "", "", false},
        {"echo a >", SHELL_LINE_COMMAND, "", "", false},
        {"echo a < in", SHELL_LINE_COMMAND, "", "", false},
        {"echo a >f|g", SHELL_LINE_COMMAND, "", "", false},
        {"echo a |", SHELL_LINE_COMMAND, "", "", false},
        {"echo $HOME", SHELL_LINE_COMMAND, "", "", false},
        {"echo $(date)", SHELL_LINE_COMMAND, "", "", false},
        {"echo 'quoted' > x", SHELL_LINE_COMMAND, "", "", false},
        {"echo `id`", SHELL_LINE_COMMAND, "", "", false},
        {"cd sub && pwd > where.txt", SHELL_LINE_COMMAND, "", "", false},
        {"cd sub; ls", SHELL_LINE_COMMAND, "", "", false},
        {"cd sub > x", SHELL_LINE_COMMAND, "", "", false},
        {"false || echo no", SHELL_LINE_COMMAND, "", "", false},
        {"(ls)", SHELL_LINE_COMMAND, "", "", false},
        {"echo a & b", SHELL_LINE_ECHO_TEXT, "", "", false},
        {"echo 100%", SHELL_LINE_ECHO_TEXT, "", "", false},
        {"rem it's $HOME", SHELL_LINE_REM, "", "", false},
        {"KOBRI /DOSV a;b", SHELL_LINE_KOBRI, "", "", false},
        {"pause", SHELL_LINE_PAUSE, "", "", false},
        {"PAUSE ", SHELL_LINE_PAUSE, "", "", false},
        {"paused", SHELL_LINE_COMMAND, "", "", false},
        {"date", SHELL_LINE_COMMAND, "", "", false},
        {"date +%Y", SHELL_LINE_COMMAND, "", "", false},
        {"DATE.BAT", SHELL_LINE_CHAIN, "", "", false},
        {"tools.BAT x", SHELL_LINE_CHAIN, "", "", false},
        // The second byte of a Shift-JIS pair is no sign: "\x83\x7c" (the
        // katakana "po") holds no |, "\x81\x60" (a wave dash) no backquote.
        {"echo \x83\x7c\x83\x43\x83\x93\x83\x67 > f.txt", SHELL_LINE_ECHO_FILE, "\x83\x7c\x83\x43\x83\x93\x83\x67",
         "f.txt", false},
        {"echo \x83\x7c | sort", SHELL_LINE_ECHO_PIPE, "\x83\x7c", "sort", false},
        {"echo \x83\x7c", SHELL_LINE_ECHO_TEXT, "", "", false},
        {"echo a > \x83\x7c.txt", SHELL_LINE_ECHO_FILE, "a", "\x83\x7c.txt", false},
        {"echo \x81\x60", SHELL_LINE_ECHO_TEXT, "", "", false},
        {"cd \x83\x7c", SHELL_LINE_CD, "", "", false},
        {"cd \x83\x7c|x", SHELL_LINE_COMMAND, "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ShellLine line;
        EXPECT_EQ(shell_classify_line(c.line.c_str(), &line), c.kind);
        if (c.kind == SHELL_LINE_ECHO_FILE || c.kind == SHELL_LINE_ECHO_PIPE) {
            EXPECT_EQ(std::string(line.echoed), c.echoed);
            EXPECT_EQ(std::string(line.target), c.target);
            EXPECT_EQ(line.append, c.append);
        }
    }
    ShellLine line;
    shell_classify_line("tools.BAT x", &line);
    EXPECT_EQ(std::string(line.batch), path("Tools.bat"));
    // A .BAT word that names no file is still a chain, to a file not there.
    EXPECT_EQ(shell_classify_line("none.bat", &line), SHELL_LINE_CHAIN);
    EXPECT_EQ(std::string(line.batch), "");
}

TEST_F(LineClassifier, FirstWordLongerThanAnyBufferIsACommand)
{
    std::string line_text(3 * SHELL_LINE_SIZE, 'a');
    ShellLine line;
    EXPECT_EQ(shell_classify_line(line_text.c_str(), &line), SHELL_LINE_COMMAND);
    EXPECT_EQ(std::string(line.word), "");
    EXPECT_EQ(line.text, line_text.c_str());
}

TEST(SplitArguments, WordsAtBlanksAndTabs)
{
    char store[64];
    char *words[8];
    ASSERT_EQ(shell_split_arguments("  /DOSV  x\ty ", store, sizeof store, words, 8), 3);
    EXPECT_STREQ(words[0], "/DOSV");
    EXPECT_STREQ(words[1], "x");
    EXPECT_STREQ(words[2], "y");
    EXPECT_EQ(shell_split_arguments(" \t ", store, sizeof store, words, 8), 0);

    // Too many words, or too little room: -1 and nothing past the end.
    EXPECT_EQ(shell_split_arguments("a b c", store, sizeof store, words, 2), -1);
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(shell_split_arguments("abc defgh", small, 6, words, 8), -1);
    EXPECT_EQ(small[6], '#');
    EXPECT_EQ(small[7], '#');
}

// ---------------------------------------------------------------------------
// The text of a line: converted exactly or not at all, and shown harmlessly.

TEST(LineText, ConvertsOnlyWhatHasACharacterInCodePage932)
{
    struct {
        const char *name;
        std::string sjis;
        long length;      // -1: refused
        long bad;         // where, when refused
        int bad_length;
    } cases[] = {
        {"ASCII", "rm -f data1.txt", 15, -1, 0},
        {"half-width katakana", "\xb6\xc5", 6, -1, 0},
        {"kanji whose second byte is a backslash", "\x95\x5c", 3, -1, 0},
        {"a byte that is no character", "rm -f data\xfd.txt", -1, 10, 1},
        {"0x80 alone", "a\x80", -1, 1, 1},
        {"a pair code page 932 leaves undefined", "ls a\x85\xa0" "b", -1, 4, 2},
        {"a lead byte at the end", "a\x83", -1, 1, 1},
        {"a lead byte before a non-trail byte", "\x83 x", -1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        long bad = 99;
        int bad_length = 99;
        EXPECT_EQ(shell_convert_exactly(c.sjis.c_str(), out, sizeof out, &bad, &bad_length), c.length);
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(bad_length, c.bad_length);
        if (c.length >= 0) {
            EXPECT_EQ(static_cast<long>(std::strlen(out)), c.length);
        }
    }
    // Too small for the whole text: refused, not cut, and nothing past out.
    char small[6];
    std::memset(small, '#', sizeof small);
    long bad = 0;
    int bad_length = 9;
    EXPECT_EQ(shell_convert_exactly("\x83\x81\x83\x81", small, 5, &bad, &bad_length), -1);
    EXPECT_EQ(bad_length, 0);
    EXPECT_EQ(small[5], '#');
}

// The parts of a line in the host's encoding are cut from the line's one
// conversion: each must start and end where its Shift-JIS bytes do, also
// after characters whose UTF-8 form is longer. "\x83\x81" is the katakana
// "me" (UTF-8 e3 83 a1), "\x83\x7c" "po" (e3 83 9d), "\xb6" a half-width
// "ka" (ef bd b6).
TEST_F(LineClassifier, PartsInTheHostsEncodingComeFromTheLinesOneConversion)
{
    const std::string kana(1000, '\xb6');
    std::string kana_utf8;
    for (int i = 0; i < 1000; i++)
        kana_utf8 += "\xef\xbd\xb6";
    struct {
        std::string sjis;
        std::string text, rest, word, echoed, target;   // UTF-8
    } cases[] = {
        {"@ echo \x83\x81\x83\x7c", "echo \xe3\x83\xa1\xe3\x83\x9d", "\xe3\x83\xa1\xe3\x83\x9d", "echo", "", ""},
        {"echo \x83\x81\x83\x7c > \x83\x81.txt", "echo \xe3\x83\xa1\xe3\x83\x9d > \xe3\x83\xa1.txt",
         "\xe3\x83\xa1\xe3\x83\x9d > \xe3\x83\xa1.txt", "echo", "\xe3\x83\xa1\xe3\x83\x9d", "\xe3\x83\xa1.txt"},
        {"echo \x83\x7c|\x83\x81 x", "echo \xe3\x83\x9d|\xe3\x83\xa1 x", "\xe3\x83\x9d|\xe3\x83\xa1 x", "echo",
         "\xe3\x83\x9d", "\xe3\x83\xa1 x"},
        {"\x83\x81\x83\x7c.BAT \x83\x81", "\xe3\x83\xa1\xe3\x83\x9d.BAT \xe3\x83\xa1", "\xe3\x83\xa1",
         "\xe3\x83\xa1\xe3\x83\x9d.BAT", "", ""},
        {"call \x83\x7c  ", "call \xe3\x83\x9d  ", "\xe3\x83\x9d  ", "call", "", "\xe3\x83\x9d"},
        {"cd\t\x83\x81", "cd\t\xe3\x83\xa1", "\xe3\x83\xa1", "cd", "", ""},
        {"echo " + kana + " >> k", "echo " + kana_utf8 + " >> k", kana_utf8 + " >> k", "echo", kana_utf8, "k"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sjis);
        ShellFileLine file{};
        std::snprintf(file.text, sizeof file.text, "%s", c.sjis.c_str());
        file.length = static_cast<long>(c.sjis.size());
        long bad = 0;
        int bad_length = 0;
        ASSERT_GE(shell_convert_line(&file, &bad, &bad_length), 0);
        ShellLine line;
        shell_classify_line(file.text, &line);
        shell_line_in_host(&line, &file);
        EXPECT_EQ(std::string(line.host_text), c.text);
        EXPECT_EQ(std::string(line.host_rest), c.rest);
        EXPECT_EQ(std::string(line.host_word), c.word);
        EXPECT_EQ(std::string(line.host_echoed), c.echoed);
        EXPECT_EQ(std::string(line.host_target), c.target);
    }
}

std::string Visible;
void collect_visible(void *context, const char *bytes, long length)
{
    static_cast<std::string *>(context)->append(bytes, static_cast<size_t>(length));
}

TEST(LineText, ControlBytesAreShownInCaretForm)
{
    struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text", "plain text"},
        {"\x1b[31mred\x07", "^[[31mred^G"},
        {"a\tb", "a\tb"},
        {"cr\rlf\n", "cr^Mlf^J"},
        {"del\x7f", "del^?"},
        {"\xe3\x83\xa1", "\xe3\x83\xa1"},
        // C1 controls in UTF-8: U+009B is CSI to a terminal; U+00A0 is text.
        {"a\xc2\x9b" "2Jb\xc2\x80", "aM-^[2JbM-^@"},
        {"\xc2\xa0\xc2", "\xc2\xa0\\xc2"},
        {"dir\x9b" "2J", "dir\\x9b2J"},   // a raw C1 byte, no character
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Visible.clear();
        shell_write_visible(collect_visible, &Visible, c.text.data(), static_cast<long>(c.text.size()));
        EXPECT_EQ(Visible, c.shown);
    }
}

// The same lines in the locale's encoding. The expected bytes are written
// out: EUC-JP's of a JIS X 0208 character are its row and cell plus 0xA0
// (日 is row 38 cell 92: 0xC6 0xFC), a half-width katakana follows SS2.
TEST(LineText, ConvertsIntoTheLocalesEncodingOrRefusesWithTheReason)
{
    struct {
        const char *name;
        int encoding;
        std::string sjis;
        std::string host;     // "" with bad >= 0: refused
        long bad;
        bool no_host_form;    // refused for the encoding, not for code page 932
        long sh_misread_at;   // of the Shift-JIS text, whatever the encoding
    } cases[] = {
        {"UTF-8", HOST_TEXT_UTF8, "echo \x93\xfa\xb6", "echo \xe6\x97\xa5\xef\xbd\xb6", -1, false, -1},
        {"Shift-JIS: the bytes as they are", HOST_TEXT_SJIS, "echo \x93\xfa\xb6\x87\x40",
         "echo \x93\xfa\xb6\x87\x40", -1, false, -1},
        {"Shift-JIS: a pair that is no character", HOST_TEXT_SJIS, "ls a\x85\xa0", "", 4, false, -1},
        {"Shift-JIS: a 0x5C that /bin/sh would read as an escape", HOST_TEXT_SJIS, "ls \x95\x5c",
         "ls \x95\x5c", -1, false, 3},
        {"Shift-JIS: a backquote, a pipe, a bracket", HOST_TEXT_SJIS, "a\x83\x41\x83\x60\x83\x7c",
         "a\x83\x41\x83\x60\x83\x7c", -1, false, 3},
        {"Shift-JIS: ASCII signs stay /bin/sh's", HOST_TEXT_SJIS, "a | b [c]", "a | b [c]", -1, false, -1},
        {"EUC-JP", HOST_TEXT_EUCJP, "echo \x93\xfa\xb6 \x81\x60", "echo \xc6\xfc\x8e\xb6 \xa1\xc1", -1,
         false, 9},   // the wave dash's second byte is a backquote
        {"EUC-JP: the NEC row has no place", HOST_TEXT_EUCJP, "echo \x93\xfa\x87\x40", "", 7, true, -1},
        {"EUC-JP: an IBM extension has no place", HOST_TEXT_EUCJP, "\xfa\x40", "", 0, true, -1},
        {"EUC-JP: a byte that is no character", HOST_TEXT_EUCJP, "a\x80", "", 1, false, -1},
        {"EUC-JP: a 0x5C is a backslash", HOST_TEXT_EUCJP, "\x95\x5c\x5c", "\xc9\xbd\x5c", -1, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shell_use_host_encoding(c.encoding);
        ShellFileLine file{};
        std::snprintf(file.text, sizeof file.text, "%s", c.sjis.c_str());
        file.length = static_cast<long>(c.sjis.size());
        long bad = 99;
        int bad_length = 0;
        long length = shell_convert_line(&file, &bad, &bad_length);
        EXPECT_EQ(bad, c.bad);
        if (c.bad < 0) {
            EXPECT_EQ(length, static_cast<long>(c.host.size()));
            EXPECT_EQ(std::string(file.host), c.host);
            EXPECT_EQ(shell_sh_misread_at(file.text), c.sh_misread_at);
        } else {
            EXPECT_EQ(length, -1);
            EXPECT_EQ(file.no_host_form, c.no_host_form);
        }
        char out[64];
        EXPECT_EQ(shell_convert_exactly(c.sjis.c_str(), out, sizeof out, &bad, &bad_length),
                  c.bad < 0 ? static_cast<long>(c.host.size()) : -1);
    }
    // The parts of a classified line in EUC-JP, cut where their characters are.
    shell_use_host_encoding(HOST_TEXT_EUCJP);
    ShellFileLine file{};
    std::snprintf(file.text, sizeof file.text, "%s", "echo \xb6\x93\xfa > \x93\xfa.txt");
    long bad = 0;
    int bad_length = 0;
    ASSERT_GE(shell_convert_line(&file, &bad, &bad_length), 0);
    ShellLine line;
    shell_classify_line(file.text, &line);
    shell_line_in_host(&line, &file);
    EXPECT_EQ(std::string(line.host_echoed), "\x8e\xb6\xc6\xfc");
    EXPECT_EQ(std::string(line.host_target), "\xc6\xfc.txt");
    shell_use_host_encoding(HOST_TEXT_UTF8);
}

// In Shift-JIS and EUC-JP the bytes 0xC2 0x80..0x9F are characters (a
// half-width katakana and a lead byte), never a C1 control: shown as they
// are; the control bytes are shown in caret form as in UTF-8.
TEST(LineText, ShownAsTheLocalesCharactersWithControlBytesVisible)
{
    struct {
        int encoding;
        std::string text;
        std::string shown;
    } cases[] = {
        {HOST_TEXT_SJIS, "\xc2\x81\x41", "\xc2\x81\x41"},
        {HOST_TEXT_SJIS, "\x1b[2J\x83\x81\x7f\tx", "^[[2J\x83\x81^?\tx"},
        {HOST_TEXT_EUCJP, "\x8e\xb6\x1b\xc6\xfc", "\x8e\xb6^[\xc6\xfc"},
        {HOST_TEXT_UTF8, "\xc2\x81", "M-^A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        shell_use_host_encoding(c.encoding);
        Visible.clear();
        shell_write_visible(collect_visible, &Visible, c.text.data(), static_cast<long>(c.text.size()));
        EXPECT_EQ(Visible, c.shown);
    }
    shell_use_host_encoding(HOST_TEXT_UTF8);
}

// ---------------------------------------------------------------------------
// The interpreter loop with a recording runner.

std::vector<std::string> Ran;                        // "KOBRI /DOSV" or "sh: text"
std::function<int(const ShellLine *)> OnRun;         // what the program "does"
std::string Shown;                                   // the shell's output

int record_run(const ShellLine *line)
{
    if (line->kind == SHELL_LINE_KOBRI)
        Ran.push_back(std::string("KOBRI ") + line->rest);
    else if (line->kind == SHELL_LINE_ECHO_PIPE)
        Ran.push_back(std::string("pipe: ") + line->echoed + " | " + line->target);
    else
        Ran.push_back(std::string("sh: ") + line->text);
    return OnRun ? OnRun(line) : 0;
}

void record_output(void *context, const char *bytes, long length)
{
    static_cast<std::string *>(context)->append(bytes, static_cast<size_t>(length));
}

class ShellLoop : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        Ran.clear();
        OnRun = nullptr;
        Shown.clear();
    }
    // Runs the batch file name to its end; returns the status.
    int run(const char *name)
    {
        shell_init(&state);
        state.run_program = record_run;
        state.write_output = record_output;
        state.output_context = &Shown;
        EXPECT_EQ(shell_start(&state, name), 0);
        int steps = 0;
        while (shell_step(&state) == SHELL_GO_ON && steps < 1000)
            steps++;
        EXPECT_LT(steps, 1000) << "the batch never ended";
        return state.status;
    }
    // What echo on shows before a line.
    std::string prompted(const std::string &line) const { return "\n" + dir + ">" + line + "\n"; }

    ShellState state;
};

// The whole cycle: KOBRI rewrites MENU.BAT with the same first line; the
// shell goes on with the chosen commands, MENU.BAT starts the menu again,
// and the quit leaves a file that ends after cls.
TEST_F(ShellLoop, MenuCycleResumesAfterTheRewrittenFirstLine)
{
    write_file("MENU.BAT", "KOBRI /DOSV\r\n");
    int runs = 0;
    OnRun = [&](const ShellLine *line) {
        if (line->kind != SHELL_LINE_KOBRI)
            return 5;
        runs++;
        if (runs == 1) {
            write_file("MENU.BAT", "KOBRI /DOSV\r\necho off\r\ncls\r\nrun one\r\nrun two\r\nMENU.BAT\r\n");
            return 1;
        }
        write_file("MENU.BAT", "KOBRI /DOSV\r\necho off\r\ncls\r\n");
        return 99;
    };
    EXPECT_EQ(run("MENU.BAT"), 99);
    EXPECT_EQ(Ran, (std::vector<std::string>{"KOBRI /DOSV", "sh: run one", "sh: run two", "KOBRI /DOSV"}));
    // Echo is on at the start, then off for good: each cls clears.
    EXPECT_EQ(Shown, prompted("KOBRI /DOSV") + prompted("echo off") + ClearScreen + ClearScreen);
}

// A first line written back with another length: reading goes on at the old
// offset, here one byte into "echo off".
TEST_F(ShellLoop, FirstLineOfAnotherLengthResumesAtTheOldOffset)
{
    write_file("MENU.BAT", "KOBRI  /DOSV\r\n");
    OnRun = [&](const ShellLine *line) {
        if (line->kind == SHELL_LINE_KOBRI)
            write_file("MENU.BAT", "KOBRI /DOSV\r\necho off\r\ncls\r\n");
        return 0;
    };
    run("MENU.BAT");
    EXPECT_EQ(Ran, (std::vector<std::string>{"KOBRI  /DOSV", "sh: cho off"}));
}

TEST_F(ShellLoop, ChainingGoesOnInTheOtherFileWithoutReturn)
{
    write_file("A.BAT", "@echo off\r\nrun a\r\nsecond.Bat arg\r\nrun never\r\n");
    write_file("second.bat", "run b\nrun c");
    EXPECT_EQ(run("a"), 0);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: run a", "sh: run b", "sh: run c"}));
    EXPECT_EQ(Shown, "");
}

TEST_F(ShellLoop, EchoRemAndAtAsDosShowsThem)
{
    // "\x83\x81\x83\x6a\x83\x85\x81\x5b" is the katakana "menyu-".
    write_file("E.BAT",
               "echo hello\r\n"
               "rem a remark\r\n"
               "@run quiet\r\n"
               ":label\r\n"
               "\r\n"
               "echo\r\n"
               "echo off\r\n"
               "echo \x83\x81\x83\x6a\x83\x85\x81\x5b\r\n"
               "echo.\r\n"
               "run unseen\r\n"
               "echo\r\n"
               "echo on\r\n"
               "run seen\r\n");
    run("E.BAT");
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: run quiet", "sh: run unseen", "sh: run seen"}));
    EXPECT_EQ(Shown, prompted("echo hello") + "hello\n" + prompted("rem a remark") + prompted("echo") +
                         "ECHO is on\n" + prompted("echo off") + "\xe3\x83\xa1\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc\n" +
                         "\n" + "ECHO is off\n" + prompted("run seen"));
}

TEST_F(ShellLoop, StatusIsTheLastCommandsAndBuiltinsKeepIt)
{
    write_file("S.BAT", "@echo off\r\nfirst\r\nlast\r\necho done\r\nrem\r\ncls\r\n");
    OnRun = [](const ShellLine *line) { return std::string(line->text) == "last" ? 3 : 0; };
    EXPECT_EQ(run("S.BAT"), 3);
}

TEST_F(ShellLoop, CdMovesTheShellAndTheBatchReadsOn)
{
    std::filesystem::create_directory(path("sub"));
    write_file("C.BAT", "@echo off\r\ncd sub\r\nhere\r\ncd ..\r\ncd nowhere\r\nnot run\r\n");
    std::vector<std::string> where;
    OnRun = [&](const ShellLine *) {
        char here[PATH_MAX];
        where.push_back(getcwd(here, sizeof here));
        return 0;
    };
    EXPECT_EQ(run("C.BAT"), 1);   // the failed cd is the last command
    EXPECT_EQ(where, (std::vector<std::string>{path("sub")}));
    char here[PATH_MAX];
    EXPECT_EQ(std::string(getcwd(here, sizeof here)), dir);
}

TEST_F(ShellLoop, LineTooLongIsNotRun)
{
    write_file("L.BAT", "@echo off\r\nfirst\r\nrm -rf " + std::string(2 * SHELL_LINE_SIZE, 'x') + "\r\nafter\r\n");
    EXPECT_EQ(run("L.BAT"), 0);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: first", "sh: after"}));

    write_file("M.BAT", "@echo off\r\nfirst\r\nrm -rf " + std::string(2 * SHELL_LINE_SIZE, 'x'));
    Ran.clear();
    EXPECT_EQ(run("M.BAT"), 1);   // the batch ended on a line that could not run
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: first"}));
}

TEST_F(ShellLoop, BatchFileRemovedOrRenamedByACommand)
{
    // Removed: the batch ends with status 1.
    write_file("MENU.BAT", "@echo off\r\ngo\r\nnever\r\n");
    OnRun = [&](const ShellLine *) {
        std::filesystem::remove(path("MENU.BAT"));
        return 0;
    };
    EXPECT_EQ(run("MENU.BAT"), 1);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: go"}));

    // Written anew in another letter case: it is the same DOS name.
    write_file("MENU.BAT", "@echo off\r\ngo\r\nnever\r\n");
    Ran.clear();
    OnRun = [&](const ShellLine *line) {
        if (std::string(line->text) == "go") {
            std::filesystem::remove(path("MENU.BAT"));
            write_file("menu.bat", "@echo off\r\ngo\r\nthen\r\n");
        }
        return 0;
    };
    EXPECT_EQ(run("MENU.BAT"), 0);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: go", "sh: then"}));
}

// cd takes its words by the shell's own grammar and never hands its line to
// /bin/sh, signs in quotes included; one that fails (a directory that is
// not there, a part it does not take) ends the rest of the entry as Ctrl-C
// does: the lines up to the one that brings the menu back are passed over.
TEST_F(ShellLoop, CdStaysBuiltInAndAFailedOneEndsTheEntry)
{
    std::filesystem::create_directory(path("a&b"));
    std::filesystem::create_directory(path("d"));
    setenv("KOBRI_TEST_SUB", "d", 1);
    struct {
        std::string word;
        std::string where;   // "" when cd fails
    } cases[] = {
        {"\"a&b\"", path("a&b")},
        {"a\\&b", path("a&b")},
        {"'a&b'", path("a&b")},
        {"${KOBRI_TEST_SUB}", path("d")},
        {"nowhere", ""},
        {"${KOBRI_TEST_SUB:?}", ""},
        {"$(echo d)", ""},
        {"two words", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        write_file("T.BAT", "@echo off\r\ncd " + c.word + "\r\nhere\r\nrm -f *.log\r\nMENU.BAT\r\n");
        write_file("MENU.BAT", "@echo off\r\nback\r\n");
        std::vector<std::string> seen;
        OnRun = [&](const ShellLine *) {
            char here[PATH_MAX];
            seen.push_back(getcwd(here, sizeof here));
            return 0;
        };
        Ran.clear();
        int status = run("T.BAT");
        if (c.where.empty()) {
            EXPECT_EQ(status, 0);   // the menu's line ran
            EXPECT_EQ(Ran, std::vector<std::string>{"sh: back"}) << "a line after the failed cd ran";
        } else {
            // The chained MENU.BAT is looked for in the new directory: none.
            EXPECT_EQ(Ran, (std::vector<std::string>{"sh: here", "sh: rm -f *.log"}));
            EXPECT_EQ(seen.at(0), c.where);
        }
    }
    // The menu's line runs after a failed cd: the entry ends there.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_file("MENU.BAT", "KOBRI /DOSV\r\n");
    int kobri = 0;
    OnRun = [&](const ShellLine *line) {
        if (line->kind != SHELL_LINE_KOBRI)
            return 0;
        if (++kobri == 1)
            write_file("MENU.BAT", "KOBRI /DOSV\r\n@echo off\r\ncd nowhere\r\nrm -f *.log\r\nMENU.BAT\r\n");
        else
            write_file("MENU.BAT", "KOBRI /DOSV\r\n");
        return kobri == 1 ? 1 : 99;
    };
    Ran.clear();
    EXPECT_EQ(run("MENU.BAT"), 99);
    EXPECT_EQ(Ran, (std::vector<std::string>{"KOBRI /DOSV", "KOBRI /DOSV"}));
    unsetenv("KOBRI_TEST_SUB");
}

// After cd into a symbolic link, the prompt names the directory as PWD
// does, the link's path, and cd .. comes back to where the link lies.
TEST_F(ShellLoop, ThePromptNamesTheDirectoryAsPwdDoes)
{
    std::filesystem::create_directories(path("real/sub"));
    std::filesystem::create_directory_symlink("real/sub", path("link"));
    write_file("C.BAT", "@cd link\r\nrun\r\n@cd ..\r\nrun\r\n");
    run("C.BAT");
    EXPECT_EQ(Shown, "\n" + dir + "/link>run\n" + prompted("run"));
}

// Ctrl-C ends the command and the rest of its entry: the lines up to the
// one that brings the menu back are passed over, and that one runs.
TEST_F(ShellLoop, InterruptedCommandEndsTheRestOfTheEntry)
{
    write_file("MENU.BAT", "KOBRI /DOSV\r\n");
    write_file("SUB.BAT", "@echo off\r\nsub one\r\n");
    int kobri_runs = 0;
    OnRun = [&](const ShellLine *line) {
        if (line->kind == SHELL_LINE_KOBRI) {
            if (++kobri_runs == 1) {
                write_file("MENU.BAT", "KOBRI /DOSV\r\necho off\r\ncls\r\nlong\r\nafter\r\ncd elsewhere\r\n"
                                       "call SUB.BAT\r\nMENU.BAT\r\n");
                return 1;
            }
            write_file("MENU.BAT", "KOBRI /DOSV\r\necho off\r\ncls\r\n");
            return 99;
        }
        if (std::string(line->text) == "long") {
            ShellInterrupted = true;
            return 130;
        }
        return 0;
    };
    EXPECT_EQ(run("MENU.BAT"), 99);
    EXPECT_EQ(Ran, (std::vector<std::string>{"KOBRI /DOSV", "sh: long", "KOBRI /DOSV"}));

    // A command that takes the interrupt itself (status 130, not ended by
    // it) is no interrupted one: the entry goes on.
    write_file("T.BAT", "@echo off\r\nlong\r\nafter\r\n");
    Ran.clear();
    OnRun = [](const ShellLine *line) { return std::string(line->text) == "long" ? 130 : 0; };
    EXPECT_EQ(run("T.BAT"), 0);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: long", "sh: after"}));
}

// call runs a batch file and comes back after the call line; a chain in
// the called file takes its place and comes back all the same; a missing
// one is reported and the caller goes on.
TEST_F(ShellLoop, CallRunsABatchFileAndComesBack)
{
    std::filesystem::create_directory(path("tools"));
    write_file("A.BAT", "@echo off\r\nrun a\r\ncall tools/b\r\nrun back\r\nCALL nothere.bat\r\nrun end\r\n");
    write_file("tools/b.bat", "run b\r\nnext.BAT\r\nrun never\r\n");
    write_file("next.bat", "run next\r\n");
    EXPECT_EQ(run("A.BAT"), 0);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: run a", "sh: run b", "sh: run next", "sh: run back",
                                             "sh: run end"}));

    // A file that calls itself is stopped at a depth, not followed for ever.
    write_file("R.BAT", "@echo off\r\nrun r\r\ncall R.BAT\r\n");
    Ran.clear();
    EXPECT_EQ(run("R.BAT"), SHELL_STATUS_MISSING);
    EXPECT_EQ(Ran.size(), static_cast<size_t>(SHELL_CALL_DEPTH + 1));
}

// The menu comes back on the entry chosen last: kobri-shell hands the
// last status of each menu's kobri to the next one of the same batch file.
TEST_F(ShellLoop, LastChoiceIsHandedToTheNextKobriOfTheSameMenu)
{
    std::filesystem::create_directory(path("sub"));
    write_file("MENU.BAT", "KOBRI /DOSV\r\n");
    write_file("sub/MENU.BAT", "KOBRI /DOSV\r\n");
    setenv("KOBRI_CHOICE", "7", 1);   // left from outside: not handed on
    std::vector<std::string> handed;
    int runs = 0;
    OnRun = [&](const ShellLine *line) {
        if (line->kind != SHELL_LINE_KOBRI)
            return 0;
        const char *choice = std::getenv("KOBRI_CHOICE");
        handed.push_back(choice != nullptr ? choice : "-");
        char here[PATH_MAX];
        bool in_sub = std::string(getcwd(here, sizeof here)) == path("sub");
        runs++;
        if (in_sub) {   // the submenu: chosen 2, then quit back to the top
            write_file("sub/MENU.BAT", runs == 2 ? "KOBRI /DOSV\r\necho off\r\ncls\r\nMENU.BAT\r\n"
                                                 : "KOBRI /DOSV\r\necho off\r\ncls\r\n");
            return runs == 2 ? 2 : 99;
        }
        if (runs == 1) {   // entry 3: into the submenu and back
            write_file("MENU.BAT", "KOBRI /DOSV\r\necho off\r\ncls\r\ncd sub\r\ncall MENU.BAT\r\ncd ..\r\nMENU.BAT\r\n");
            return 3;
        }
        if (runs == 4) {   // a quit keeps the choice before it
            write_file("MENU.BAT", "KOBRI /DOSV\r\necho off\r\ncls\r\n");
            return 99;
        }
        return 0;
    };
    EXPECT_EQ(run("MENU.BAT"), 99);
    // top: none; sub: none, then its own 2; top again: 3.
    EXPECT_EQ(handed, (std::vector<std::string>{"-", "-", "2", "3"}));
    EXPECT_EQ(std::getenv("KOBRI_CHOICE"), nullptr);
}

TEST_F(ShellLoop, CtrlZEndsTheBatch)
{
    write_file("Z.BAT", "@echo off\r\nbefore\r\n" + CtrlZ + "after\r\n");
    run("Z.BAT");
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: before"}));
}

// A line that does not convert exactly is not run, nor shown, and the batch
// goes on; nothing of it reaches the runner as a '?', a glob to /bin/sh.
TEST_F(ShellLoop, LineWithoutACharacterInCodePage932IsNotRun)
{
    write_file("U.BAT", "@echo off\r\nrm -f data\xfd.txt\r\nls a\x85\xa0" "b\r\necho \xfd\r\nafter\r\n");
    EXPECT_EQ(run("U.BAT"), 0);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: after"}));
    EXPECT_EQ(Shown, "");

    write_file("V.BAT", "@echo off\r\nfirst\r\nrm -f data\xfd.txt\r\n");
    Ran.clear();
    EXPECT_EQ(run("V.BAT"), SHELL_STATUS_MISSING);   // the last line was not run
}

TEST_F(ShellLoop, EchoWritesAndAppendsToFilesAndPipesIntoCommands)
{
    std::filesystem::create_directory(path("adir"));
    write_file("W.BAT", "@echo off\r\n"
                        "echo first> new.txt\r\n"
                        "echo ran 02>>log.txt\r\n"
                        "ECHO again >> log.txt\r\n"
                        "echo \x83\x81\x83\x6a\x83\x85\x81\x5b > kana.txt\r\n"
                        "echo piped | tr a-z A-Z\r\n"
                        "echo lost > adir\r\n");
    OnRun = [](const ShellLine *) { return 4; };
    // The pipe's command ran with status 4; the write into a directory then failed.
    EXPECT_EQ(run("W.BAT"), 1);
    EXPECT_EQ(read_file("new.txt"), "first\n");
    EXPECT_EQ(read_file("log.txt"), "ran 02\nagain\n");
    EXPECT_EQ(read_file("kana.txt"), "\xe3\x83\xa1\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc\n");
    EXPECT_EQ(Ran, (std::vector<std::string>{"pipe: piped | tr a-z A-Z"}));
    EXPECT_EQ(Shown, "");

    // > empties the file it writes; a written echo counts as a command that succeeded.
    write_file("X.BAT", "@echo off\r\nfalse\r\necho second>new.txt\r\n");
    EXPECT_EQ(run("X.BAT"), 0);
    EXPECT_EQ(read_file("new.txt"), "second\n");
}

TEST_F(ShellLoop, ControlBytesOfTheBatchFileAreShownVisibly)
{
    write_file("C.BAT", "echo \x1b[2Jgone\x07\r\nrem \x1b]0;title\x07\r\n");
    run("C.BAT");
    EXPECT_EQ(Shown, prompted("echo ^[[2Jgone^G") + "^[[2Jgone^G\n" + prompted("rem ^[]0;title^G"));
}

int Pauses = 0;
// Counts the pause and writes a mark through the writer it was handed.
void count_pause(void (*write)(void *, const char *, long), void *context)
{
    Pauses++;
    write(context, "<key>", 5);
}

TEST_F(ShellLoop, PauseWaitsAndKeepsTheStatus)
{
    write_file("P.BAT", "@echo off\r\nfail\r\npause\r\nPause\r\n");
    OnRun = [](const ShellLine *) { return 6; };
    shell_init(&state);
    state.run_program = record_run;
    state.write_output = record_output;
    state.output_context = &Shown;
    state.pause = count_pause;
    Pauses = 0;
    ASSERT_EQ(shell_start(&state, "P.BAT"), 0);
    while (shell_step(&state) == SHELL_GO_ON) {
    }
    EXPECT_EQ(Pauses, 2);
    EXPECT_EQ(state.status, 6);
    EXPECT_EQ(Shown, "<key><key>");
}

// A chained batch file that is not there: the batch goes on (status 1).
TEST_F(ShellLoop, ChainToAMissingBatchFileGoesOn)
{
    std::filesystem::create_directory(path("sub"));
    write_file("MENU.BAT", "@echo off\r\ncd sub\r\nMENU.BAT\r\nnext\r\n");
    EXPECT_EQ(run("MENU.BAT"), 0);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: next"}));
}

// The trust rule on every read: a batch file that anyone may write is not
// read at all, also when it became so while a command ran.
TEST_F(ShellLoop, BatchFileOthersCanWriteIsNotRun)
{
    write_file("MENU.BAT", "@echo off\r\nfirst\r\n");
    chmod(path("MENU.BAT").c_str(), 0666);
    EXPECT_EQ(run("MENU.BAT"), SHELL_STATUS_REFUSED);
    EXPECT_EQ(Ran, std::vector<std::string>{});

    write_file("T.BAT", "@echo off\r\nfirst\r\nsecond\r\n");
    chmod(path("T.BAT").c_str(), 0644);
    OnRun = [&](const ShellLine *) {
        chmod(path("T.BAT").c_str(), 0646);
        return 0;
    };
    EXPECT_EQ(run("T.BAT"), SHELL_STATUS_REFUSED);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: first"}));
}

// The file is read again without being opened and judged again only while
// nothing could have changed it: whatever a command does to it or to its
// directory between two lines, the next line comes from the file as it is
// then, judged again, and a file put in its place is never read unjudged.
// Each change is made to a file written just now and to one written a
// while ago (whose times no longer move within the clock's step).
TEST_F(ShellLoop, ChangeBetweenLinesIsJudgedAgain)
{
    // Every replacement has the same length as the file, so that only the
    // file's identity, mode and times tell it.
    const std::string batch = "@echo off\r\nfirst\r\nsecond\r\n";
    const std::string other = "@echo off\r\nfirst\r\nevil!!\r\n";
    struct Case {
        const char *name;
        std::function<void()> change;
        int status;
        std::vector<std::string> ran;
    } cases[] = {
        {"nothing changes", [] {}, 0, {"sh: first", "sh: second"}},
        {"a file others may write put in its place",
         [&] {
             write_file("NEW.BAT", other);
             chmod(path("NEW.BAT").c_str(), 0666);
             rename(path("NEW.BAT").c_str(), path("T.BAT").c_str());
         },
         SHELL_STATUS_REFUSED, {"sh: first"}},
        {"a file of the user's put in its place",
         [&] {
             write_file("NEW.BAT", other);
             rename(path("NEW.BAT").c_str(), path("T.BAT").c_str());
         },
         0, {"sh: first", "sh: evil!!"}},
        {"rewritten in place", [&] { write_file("T.BAT", other); }, 0, {"sh: first", "sh: evil!!"}},
        {"made writable by others", [&] { chmod(path("T.BAT").c_str(), 0646); }, SHELL_STATUS_REFUSED,
         {"sh: first"}},
        {"its directory made writable by others", [&] { chmod(dir.c_str(), 0777); }, SHELL_STATUS_REFUSED,
         {"sh: first"}},
    };
    for (bool settled : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (settled ? ", written a while ago" : ", written just now"));
            chmod(dir.c_str(), 0755);
            write_file("T.BAT", batch);
            chmod(path("T.BAT").c_str(), 0644);
            if (settled)
                usleep(50000);
            OnRun = [&](const ShellLine *line) {
                if (std::string(line->text) == "first")
                    c.change();
                return 0;
            };
            Ran.clear();
            EXPECT_EQ(run("T.BAT"), c.status);
            EXPECT_EQ(Ran, c.ran);
        }
    }
    chmod(dir.c_str(), 0755);
}

// A batch file named with a directory runs there.
TEST_F(ShellLoop, BatchFileWithADirectoryRunsInIt)
{
    std::filesystem::create_directory(path("menu"));
    write_file("menu/MENU.BAT", "@echo off\r\nhere\r\n");
    std::string where;
    OnRun = [&](const ShellLine *) {
        char here[PATH_MAX];
        where = getcwd(here, sizeof here);
        return 0;
    };
    run("menu/MENU.BAT");
    EXPECT_EQ(where, path("menu"));
}

// The batch file is read, and its commands run, in the directory first
// judged: a directory put at its path while a command runs (as whoever may
// write a directory above could do) is neither read nor entered.
TEST_F(ShellLoop, DirectoryPutAtTheBatchFilesPathIsNeverRead)
{
    std::filesystem::create_directory(path("menu"));
    write_file("menu/MENU.BAT", "@echo off\r\nfirst\r\nsecond\r\n");
    std::string where;
    OnRun = [&](const ShellLine *line) {
        char here[PATH_MAX];
        where = getcwd(here, sizeof here);
        if (std::string(line->text) == "first") {
            EXPECT_EQ(rename(path("menu").c_str(), path("moved").c_str()), 0);
            std::filesystem::create_directory(path("menu"));
            write_file("menu/MENU.BAT", "@echo off\r\nfirst\r\nevil\r\n");
        }
        return 0;
    };
    EXPECT_EQ(run(path("menu/MENU.BAT").c_str()), 0);
    EXPECT_EQ(Ran, (std::vector<std::string>{"sh: first", "sh: second"}));
    EXPECT_EQ(where, path("moved"));
}

TEST_F(ShellLoop, MissingBatchFileCannotStart)
{
    ShellState s;
    shell_init(&s);
    EXPECT_EQ(shell_start(&s, "MENU.BAT"), -1);
    EXPECT_EQ(shell_run_batch_file("MENU.BAT"), 1);
}

}  // namespace
