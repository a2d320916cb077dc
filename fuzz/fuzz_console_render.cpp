// Fuzzes the host console renderer with arbitrary machine output. Input: a
// seed for the points at which the bytes are cut into separate writes, then
// the bytes. The rendered stream, and a repaint of the whole screen from the
// cells after it, go through the renderer's own output buffer into an
// in-memory file and are read back. Properties: what reaches the terminal is
// always valid UTF-8; no byte sequence outside the allowed set ever reaches
// it (text with no control byte but CR, LF, BS and BEL and no C1 character;
// of the escape sequences only cursor position, erase in the display and the
// line with 0 to 2, SGR of the console's parameters, and the cursor's shape
// and visibility); and bytes written in parts render exactly as they do in
// one write, the cells included (a lead byte or a sequence cut between two
// writes is carried across).
#include "fuzz_support.h"

#include "platform/host.h"

#include <algorithm>
#include <string>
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

// 1 when the parameters text[from..to) are numbers in semicolons, at most
// limit of them, each one of allowed (allowed_count values) when that is
// given; an empty number is 0.
bool parameters_allowed(const std::string &text, size_t from, size_t to, int limit, const int *allowed,
                        int allowed_count)
{
    int count = 0;
    size_t i = from;
    for (;;) {
        long value = 0;
        int digits = 0;
        while (i < to && text[i] >= '0' && text[i] <= '9') {
            value = std::min(value * 10 + (text[i] - '0'), 100000L);
            i++;
            digits++;
        }
        if (digits > 0 || i < to || count > 0)
            count++;
        if (allowed != nullptr) {
            bool found = false;
            for (int k = 0; k < allowed_count; k++)
                found = found || allowed[k] == value;
            if (!found)
                return false;
        }
        if (i == to)
            break;
        if (text[i] != ';')
            return false;
        i++;
    }
    return count <= limit;
}

// 1 when every byte of text is in the set that may reach the terminal (see
// the file's head); *why says where it is not.
bool only_allowed(const std::string &text, std::string *why)
{
    static const int Sgr[] = {0, 1, 4, 5, 7, 8, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
    static const int Erase[] = {0, 1, 2};
    static const char *const Own[] = {"\x1b[?25h", "\x1b[?25l", "\x1b[0 q", "\x1b[2 q", "\x1b[4 q"};
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            *why = "a C1 control character";
            return false;
        }
        if (b != 0x1B) {
            if ((b < 0x20 && b != '\r' && b != '\n' && b != '\b' && b != '\a') || b == 0x7F) {
                *why = "control byte " + std::to_string(b);
                return false;
            }
            i++;
            continue;
        }
        bool own = false;
        for (const char *seq : Own) {
            size_t n = std::strlen(seq);
            if (text.compare(i, n, seq) == 0) {
                i += n;
                own = true;
                break;
            }
        }
        if (own)
            continue;
        size_t j = i + 2;
        while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';'))
            j++;
        bool ok = i + 1 < text.size() && text[i + 1] == '[' && j < text.size();
        if (ok) {
            char final = text[j];
            if (final == 'H')
                ok = parameters_allowed(text, i + 2, j, 2, nullptr, 0);
            else if (final == 'J' || final == 'K')
                ok = parameters_allowed(text, i + 2, j, 1, Erase, 3);
            else if (final == 'm')
                ok = parameters_allowed(text, i + 2, j, 64, Sgr, sizeof Sgr / sizeof Sgr[0]);
            else
                ok = false;
        }
        if (!ok) {
            *why = "sequence " + text.substr(i, std::min<size_t>(16, text.size() - i));
            return false;
        }
        i = j + 1;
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
std::string render(const std::string &bytes, const std::vector<size_t> &parts, uint8_t seed)
{
    int fd = memory_file();
    FUZZ_CHECK(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "in-memory file not emptied");
    OutBuffer *out = new OutBuffer;   // the renderer's own buffer, on the in-memory file
    out->fd = fd;
    out->fill = 0;
    out->written = nullptr;
    ConsoleRender state{};
    // Without colours, erases painted as blanks, and a repaint of a view of
    // 24 rows at either place, by the seed's top bits.
    state.no_colour = (seed & 0x80) != 0;
    state.paint_erased = (seed & 0x10) != 0;
    state.view_rows = (seed & 0x40) != 0 ? SCREEN_ROWS - 1 : 0;
    state.view_top = state.view_rows > 0 && (seed & 0x20) != 0 ? 1 : 0;
    size_t pos = 0;
    for (size_t n : parts) {
        console_render(&state, reinterpret_cast<const unsigned char *>(bytes.data() + pos),
                       static_cast<long>(n), out);
        pos += n;
    }
    console_render_end(&state, out);
    console_repaint(&state, out);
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

    std::string at_once = render(bytes, whole, seed);
    FUZZ_CHECK(valid_utf8(at_once), "rendered output is not valid UTF-8");
    std::string why;
    FUZZ_CHECK(only_allowed(at_once, &why), ("a byte outside the allowed set reaches the terminal: " + why).c_str());
    std::string in_parts = render(bytes, parts, seed);
    FUZZ_CHECK(in_parts == at_once, "bytes written in parts render differently");
    return 0;
}
