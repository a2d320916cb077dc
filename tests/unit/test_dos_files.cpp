// DOS text-mode reading line by line: LF and CR LF line ends (a CR LF split
// between two reads or two buffer fills still folds), a lone CR kept as a
// byte, Ctrl-Z ending the file for good, NUL bytes kept, lines cut at the
// caller's size, and a read error ending the text where it happened.
#include "platform/platform.h"
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char Sentinel = '\xaa';   // never in the test data: marks what was not written

// The test machine's file access with reads cut to ChunkSize bytes (0: as
// asked) and the read numbered FailingRead (from 1) failing.
long ChunkSize = 0;
int FailingRead = 0;
int ReadsMade = 0;
Machine Chunked;
const Machine *Plain = nullptr;

long chunked_read(int handle, unsigned char *buffer, long size)
{
    if (++ReadsMade == FailingRead)
        return -1;
    if (ChunkSize > 0 && size > ChunkSize)
        size = ChunkSize;
    return Plain->file_read(handle, buffer, size);
}

// What one run of text_read_line calls gave: the lines, and the file's state.
struct Reading {
    std::vector<std::string> lines;
    int failed = 0;
    int overrun = 0;   // a call wrote past the size it was given
};

// Reads KOBRI.DAT holding data line by line with the given size until a
// call returns 0, then checks that a further call returns 0 too.
Reading read_lines(const std::string &data, int size, long chunk = 0, int failing_read = 0)
{
    TestMachine &m = use_test_machine();
    m.files["KOBRI.DAT"] = data;
    Plain = CurrentMachine;
    Chunked = *Plain;
    Chunked.file_read = chunked_read;
    CurrentMachine = &Chunked;
    ChunkSize = chunk;
    FailingRead = failing_read;
    ReadsMade = 0;

    Reading r;
    static TextFile file;
    EXPECT_EQ(text_open(&file, "KOBRI.DAT", FILE_READ), 0);
    std::vector<char> line(static_cast<size_t>(size) + 16);
    for (;;) {
        std::fill(line.begin(), line.end(), Sentinel);
        int got = text_read_line(&file, line.data(), size);
        // The line is what comes before the first untouched byte, less its NUL.
        size_t written = 0;
        while (written < line.size() && line[written] != Sentinel)
            written++;
        if (written > static_cast<size_t>(size))
            r.overrun = 1;
        if (!got) {
            EXPECT_LE(written, 1u) << "nothing read, yet bytes written";
            break;
        }
        EXPECT_EQ(line[written - 1], '\0');
        EXPECT_EQ(static_cast<size_t>(got), written - 1) << "the count is the bytes stored";
        r.lines.push_back(std::string(line.data(), written - 1));
        if (r.lines.size() > 100000)
            break;   // a reader that never ends
    }
    char more[8];
    if (size > 1) {
        EXPECT_EQ(text_read_line(&file, more, sizeof more), 0) << "a line after the end";
    }
    r.failed = file.failed;
    text_close(&file);
    CurrentMachine = Plain;
    return r;
}

using Lines = std::vector<std::string>;

struct LineCase {
    const char *name;
    std::string data;
    int size;
    long chunk;   // bytes per read of the machine, 0: as many as asked
    Lines lines;
};

TEST(TextReadLine, LineEndsCutsAndTheEndOfTheFile)
{
    const std::string nul("a\0b\n", 4);
    const std::string x4095(4095, 'x');
    const std::string y5000(5000, 'y');
    const std::string q6000(6000, 'q');
    const LineCase cases[] = {
        {"LF and CR LF", "a\nb\r\nc\n", 64, 0, {"a\n", "b\n", "c\n"}},
        {"no line end at the end", "a\r\nlast", 64, 0, {"a\n", "last"}},
        {"empty file", "", 64, 0, {}},
        {"empty lines", "\r\n\n\r\n", 64, 0, {"\n", "\n", "\n"}},
        {"lone CR is a byte of the line", "a\rb\r\n", 64, 0, {"a\rb\n"}},
        {"CR CR LF", "a\r\r\nb", 64, 0, {"a\r\n", "b"}},
        {"CR at the end of the file", "a\r", 64, 0, {"a\r"}},
        {"LF CR", "a\n\rb", 64, 0, {"a\n", "\rb"}},
        {"Ctrl-Z ends the file", "a\r\nb\x1a" "c\r\nd\n", 64, 0, {"a\n", "b"}},
        {"Ctrl-Z at the start of a line", "a\n\x1a" "b\n", 64, 0, {"a\n"}},
        {"Ctrl-Z first", "\x1a" "a\n", 64, 0, {}},
        {"CR before Ctrl-Z stays", "a\r\x1a\n", 64, 0, {"a\r"}},
        {"NUL bytes are kept", nul, 64, 0, {nul}},
        {"line cut at size - 1", "abcdefgh\n", 5, 0, {"abcd", "efgh", "\n"}},
        {"CR LF folded just before the cut", "abc\r\nd", 5, 0, {"abc\n", "d"}},
        {"CR LF after a full line", "abcd\r\ne", 5, 0, {"abcd", "\n", "e"}},
        {"CR as the last byte that fits", "abc\rde\n", 5, 0, {"abc\r", "de\n"}},
        {"size 2 gives one byte a line", "ab\r\n", 2, 0, {"a", "b", "\n"}},
        {"CR LF split across the buffer", x4095 + "\r\nnext\n", 8192, 0, {x4095 + "\n", "next\n"}},
        {"lone CR at the end of the buffer", x4095 + "\rz\n", 8192, 0, {x4095 + "\rz\n"}},
        {"Ctrl-Z in the second buffer", y5000 + "\x1a" "z", 8192, 0, {y5000}},
        {"line longer than the buffer", q6000 + "\n" + "r", 8192, 0, {q6000 + "\n", "r"}},
        {"line longer than the buffer, cut", q6000 + "\n", 4097, 0, {std::string(4096, 'q'), std::string(1904, 'q') + "\n"}},
        {"CR LF split between two short reads", "ab\r\ncd\r\n", 64, 3, {"ab\n", "cd\n"}},
        {"one byte a read", "a\r\nb\rc\x1a" "d", 64, 1, {"a\n", "b\rc"}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        Reading r = read_lines(c.data, c.size, c.chunk);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.overrun, 0);
        EXPECT_EQ(r.failed, 0);
    }
}

TEST(TextReadLine, LineEndsAtEveryPlaceAmongPlainBytes)
{
    // Plain bytes are taken several at a time: the line end, a lone CR and
    // the Ctrl-Z are found wherever they stand among them, behind bytes
    // that look like them in part (other control bytes, ESC, bytes of
    // double-byte characters).
    const std::string fillers[] = {"a", "\t", "\x01", "\x19", "\x1b", "\x83\x81", "\xff"};
    for (const std::string &filler : fillers) {
        for (size_t length = 1; length <= 25; length++) {
            std::string text;
            while (text.size() < length)
                text += filler;
            text.resize(length);
            SCOPED_TRACE(testing::Message() << "filler " << static_cast<int>(static_cast<unsigned char>(filler[0]))
                                            << ", " << length << " bytes");
            EXPECT_EQ(read_lines(text + "\n" + text + "\n", 64).lines, (Lines{text + "\n", text + "\n"}));
            EXPECT_EQ(read_lines(text + "\r\n" + text, 64).lines, (Lines{text + "\n", text}));
            EXPECT_EQ(read_lines(text + "\r" + text + "\n", 64).lines, (Lines{text + "\r" + text + "\n"}));
            EXPECT_EQ(read_lines(text + "\x1a" + text + "\n", 64).lines, Lines{text});
        }
    }
}

TEST(TextReadLine, SizeOneOrLessReadsNothing)
{
    for (int size : {1, 0, -1}) {
        SCOPED_TRACE(size);
        Reading r = read_lines("abc\n", size);
        EXPECT_TRUE(r.lines.empty());
        EXPECT_EQ(r.overrun, 0);
    }
}

TEST(TextReadLine, ReadErrorEndsTheTextWhereItHappened)
{
    // Reads of 3 bytes; the third fails: "ab\r", "\ncd" came, the rest of
    // the file is never seen and the file is marked failed.
    Reading r = read_lines("ab\r\ncd\r\nef\r\n", 64, 3, 3);
    EXPECT_EQ(r.lines, (Lines{"ab\n", "cd"}));
    EXPECT_EQ(r.failed, 1);
    // A CR waiting for its LF when the read fails stays a CR.
    r = read_lines("ab\r\ncd", 64, 3, 2);
    EXPECT_EQ(r.lines, (Lines{"ab\r"}));
    EXPECT_EQ(r.failed, 1);
}

}  // namespace
