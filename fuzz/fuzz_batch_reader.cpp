// Fuzzes kobri-shell's batch reader with arbitrary file bytes and offsets.
// Input: a count of extra offsets, two bytes for each, then the file. The
// file is written to a scratch file of this process, in a directory of its
// own that passes the reader's trust rule. Properties: reading from
// the start and on at each returned offset moves forward, stays within the
// file and ends; every line is the one the batch rules give (up to LF, the
// CRs before it dropped, Ctrl-Z or the end of the file ending the batch), its
// text NUL-ended within the buffer, a longer line cut to a start of whole
// characters; a read at any offset, also a negative one or one past the
// end, gives the line that starts there.
#include "fuzz_support.h"

#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

char ScratchDir[] = "/tmp/kobri-fuzz-batch-XXXXXX";
char ScratchPath[sizeof ScratchDir + 16];

// The scratch file, made once and removed with its directory when the
// process ends.
int scratch_file()
{
    static int fd = -1;
    if (fd < 0) {
        FUZZ_CHECK(mkdtemp(ScratchDir) != nullptr, "no scratch directory for the batch file");
        std::snprintf(ScratchPath, sizeof ScratchPath, "%s/T.BAT", ScratchDir);
        fd = open(ScratchPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        FUZZ_CHECK(fd >= 0, "no scratch file for the batch file");
        std::atexit([] {
            unlink(ScratchPath);
            rmdir(ScratchDir);
        });
    }
    return fd;
}

void write_file(const std::string &bytes)
{
    int fd = scratch_file();
    FUZZ_CHECK(ftruncate(fd, 0) == 0, "scratch file not emptied");
    FUZZ_CHECK(pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
               "scratch file not written");
}

// Checks the line read at offset against the batch rules; returns the
// offset of the next line, or -1 where the batch ends.
long check_line_at(const std::string &file, long offset)
{
    ShellFileLine *line = new ShellFileLine;
    int result = shell_read_line(ScratchPath, offset, line);
    FUZZ_CHECK(result != SHELL_READ_MISSING, "an existing batch file was not read");
    long size = static_cast<long>(file.size());
    if (offset < 0 || offset >= size || file[offset] == '\x1a') {
        FUZZ_CHECK(result == SHELL_READ_END, "no batch end where the file ends");
        delete line;
        return -1;
    }
    FUZZ_CHECK(result == SHELL_READ_LINE, "no line where the file has one");

    // The line by the rules: up to LF (taken with it), Ctrl-Z or the end.
    size_t end = static_cast<size_t>(offset);
    while (end < file.size() && file[end] != '\n' && file[end] != '\x1a')
        end++;
    std::string content = file.substr(static_cast<size_t>(offset), end - static_cast<size_t>(offset));
    long next = static_cast<long>(end < file.size() && file[end] == '\n' ? end + 1 : end);
    while (!content.empty() && content.back() == '\r')
        content.pop_back();

    FUZZ_CHECK(line->next_offset == next, "next offset is not after the line end");
    FUZZ_CHECK(line->next_offset > offset && line->next_offset <= size, "next offset not forward within the file");
    FUZZ_CHECK(line->length >= 0 && line->length < SHELL_LINE_SIZE, "line length past the buffer");
    FUZZ_CHECK(line->text[line->length] == '\0', "line text not NUL-ended at its length");
    FUZZ_CHECK((line->has_nul != 0) == (content.find('\0') != std::string::npos), "has_nul is wrong");
    std::string text(line->text, static_cast<size_t>(line->length));
    if (content.size() <= SHELL_LINE_SIZE - 1) {
        FUZZ_CHECK(line->cut == 0, "a line that fits was cut");
        FUZZ_CHECK(text == content, "line text differs from the file");
    } else {
        FUZZ_CHECK(line->cut == 1, "a line longer than the buffer was not marked cut");
        FUZZ_CHECK(content.compare(0, text.size(), text) == 0 && text.size() >= SHELL_LINE_SIZE - 2,
                   "a cut line is not the start of the line");
        size_t i = 0;
        while (i < text.size())
            i += is_sjis_lead_byte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        FUZZ_CHECK(i == text.size(), "a cut line ends within a double-byte character");
    }
    delete line;
    return next;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    int extra = in.byte() % 8;
    unsigned offsets[8];
    for (int i = 0; i < extra; i++)
        offsets[i] = in.byte() * 256u + in.byte();
    std::string file = in.rest();
    write_file(file);

    // From the start, on at each returned offset, to the end of the batch.
    long offset = 0;
    long lines = 0;
    while (offset >= 0) {
        FUZZ_CHECK(lines <= static_cast<long>(file.size()), "reading does not end");
        offset = check_line_at(file, offset);
        lines++;
    }
    // At any offset, from one before the start to one past the end.
    for (int i = 0; i < extra; i++)
        check_line_at(file, static_cast<long>(offsets[i] % (file.size() + 3)) - 1);
    return 0;
}
