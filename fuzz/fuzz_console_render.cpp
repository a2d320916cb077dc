// Fuzzes the host console renderer with arbitrary machine output. Input: a
// seed for the points at which the bytes are cut into separate writes, then
// the bytes. The rendered stream goes through the renderer's own output
// buffer into an in-memory file and is read back. Properties: what reaches
// the terminal is always valid UTF-8, and bytes written in parts render
// exactly as they do in one write (a lead byte or a sequence cut between two
// writes is carried across).
#include "fuzz_support.h"

#include "platform/host.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// 1 when text is well-formed UTF-8: no stray continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF, no character cut short.
bool valid_utf8(const std::string &text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        size_t length;
        unsigned code;
        if (b < 0x80) {
            i++;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07u;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3Fu);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// An in-memory file, made once.
int memory_file()
{
    static int fd = memfd_create("kobri-fuzz-render", 0);
    FUZZ_CHECK(fd >= 0, "no in-memory file for the rendered output");
    return fd;
}

// Renders bytes written in the given parts and returns what the terminal gets.
std::string render(const std::string &bytes, const std::vector<size_t> &parts)
{
    int fd = memory_file();
    FUZZ_CHECK(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "in-memory file not emptied");
    OutBuffer *out = new OutBuffer;   // the renderer's own buffer, on the in-memory file
    out->fd = fd;
    out->fill = 0;
    ConsoleRender state{};
    size_t pos = 0;
    for (size_t n : parts) {
        console_render(&state, reinterpret_cast<const unsigned char *>(bytes.data() + pos),
                       static_cast<long>(n), out);
        pos += n;
    }
    console_render_end(&state, out);
    out_flush(out);
    delete out;
    off_t end = lseek(fd, 0, SEEK_END);
    std::string text(static_cast<size_t>(end), '\0');
    FUZZ_CHECK(pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()),
               "rendered output not read back");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    uint8_t seed = in.byte();
    std::string bytes = in.rest();

    std::vector<size_t> whole;
    if (!bytes.empty())
        whole.push_back(bytes.size());
    // Parts of 1 to widest bytes, from a small xorshift generator.
    std::vector<size_t> parts;
    uint32_t state = seed * 2654435761u + 1u;
    size_t widest = 1 + seed % 16;
    for (size_t done = 0; done < bytes.size();) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        size_t n = std::min<size_t>(1 + state % widest, bytes.size() - done);
        parts.push_back(n);
        done += n;
    }

    std::string at_once = render(bytes, whole);
    FUZZ_CHECK(valid_utf8(at_once), "rendered output is not valid UTF-8");
    std::string in_parts = render(bytes, parts);
    FUZZ_CHECK(in_parts == at_once, "bytes written in parts render differently");
    return 0;
}
