// Fuzzes the parameter line editor with arbitrary starting texts and keys on
// every machine profile. Input: the profile, a flag byte (bit 0: the batch
// writer's 256-byte buffer instead of one of exactly maximum + 1 bytes; bit 1:
// the frame on row 23 instead of 22; bit 2: a field narrower than 60; high
// nibble all set: the work area cannot be had), the field width, the text
// length, the text, then the key bytes. Properties: the result and the text
// left in the buffer are those the editing rules give (a model below): 0
// after ESC, the length of the text without trailing blanks after Enter,
// never more than the field; the buffer stays NUL-ended within maximum + 1
// bytes and nothing past them changes; a text longer than the field, or one
// holding a control byte, is refused with error 9 and left as it was; no key
// is read after Enter or ESC; the cursor is back in overwrite shape; nothing
// is left on the heap.
#include "fuzz_support.h"

#include "input/input.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The editor as its rules say, applied to the same key script.
struct EditModel {
    std::string cells;
    int index = 0;
    bool insert = false;
    int16_t last = 0;
};

// 1 when text holds a byte below 0x20 or DEL, which the editor refuses.
bool has_control_byte(const std::string &text)
{
    for (unsigned char b : text) {
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

bool is_character(int16_t key)
{
    return (key >= 0x20 && key <= 0x7E) || (key >= 0xA1 && key <= 0xDF);
}

// The field as characters: the cells from the first, a lead byte with a cell
// after it joined with that cell.
std::vector<std::string> characters(const std::string &cells)
{
    std::vector<std::string> out;
    for (size_t p = 0; p < cells.size();) {
        size_t w = is_sjis_lead_byte(static_cast<unsigned char>(cells[p])) && p + 1 < cells.size() ? 2 : 1;
        out.push_back(cells.substr(p, w));
        p += w;
    }
    return out;
}

// The character number that holds cell, and the cell where a character starts.
size_t char_at(const std::vector<std::string> &chars, int cell)
{
    int p = 0;
    for (size_t i = 0; i < chars.size(); i++) {
        p += static_cast<int>(chars[i].size());
        if (cell < p)
            return i;
    }
    return chars.size() - 1;
}

int cell_of(const std::vector<std::string> &chars, size_t number)
{
    int p = 0;
    for (size_t i = 0; i < number; i++)
        p += static_cast<int>(chars[i].size());
    return p;
}

std::string joined(const std::vector<std::string> &chars)
{
    std::string s;
    for (const std::string &c : chars)
        s += c;
    return s;
}

// Drops count blank characters from the end of the field; false when the
// end holds anything else.
bool drop_blanks(std::vector<std::string> *chars, int count)
{
    for (int i = 0; i < count; i++) {
        if (chars->empty() || chars->back() != " ")
            return false;
        chars->pop_back();
    }
    return true;
}

// Runs the model on text with field width maximum; returns the result and
// leaves the expected text in *text.
int16_t edit_model(std::string *text, int maximum, ScriptKeys *keys)
{
    EditModel e;
    int n = static_cast<int>(text->size());
    e.cells = *text + std::string(maximum - n, ' ');
    e.index = n + 1 <= maximum - 1 ? n + 1 : 0;
    int last = maximum - 1;
    while (e.last != KEY_ENTER && e.last != KEY_ESC) {
        int16_t key = keys->next();
        e.last = key;
        std::vector<std::string> chars = characters(e.cells);
        size_t here = char_at(chars, e.index);
        uint16_t code = static_cast<uint16_t>(key);
        std::string typed;
        if (is_character(key))
            typed = std::string(1, static_cast<char>(key));
        else if (is_sjis_lead_byte(static_cast<unsigned char>(code >> 8)) &&
                 is_sjis_trail_byte(static_cast<unsigned char>(code & 0xFF)))
            typed = std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        if (!typed.empty()) {
            int width = static_cast<int>(typed.size());
            std::vector<std::string> after = chars;
            bool room = e.index + width <= maximum;
            if (e.insert) {
                after.insert(after.begin() + static_cast<long>(here), typed);
                room = room && drop_blanks(&after, width);
            } else {
                int grow = width - static_cast<int>(chars[here].size());
                after[here] = typed;
                if (grow > 0)
                    room = room && drop_blanks(&after, grow);
                for (int i = grow; i < 0; i++)
                    after.push_back(" ");
            }
            if (!room)
                continue;   // refused with the bell
            e.cells = joined(after);
            e.index = e.index + width > last ? 0 : e.index + width;
        } else if (key == KeyMap.key_home) {
            e.index = 0;
        } else if (key == KeyMap.key_end) {
            size_t end = e.cells.find_last_not_of(' ');
            int cell = end == std::string::npos ? 0 : static_cast<int>(end) + 1;
            if (cell <= last && cell_of(chars, char_at(chars, cell)) != cell)
                cell = cell_of(chars, char_at(chars, cell) + 1);
            e.index = cell > last ? cell_of(chars, chars.size() - 1) : cell;
        } else if (key == KeyMap.key_left) {
            e.index = here == 0 ? cell_of(chars, chars.size() - 1) : cell_of(chars, here - 1);
        } else if (key == KeyMap.key_right) {
            e.index = here + 1 >= chars.size() ? 0 : cell_of(chars, here + 1);
        } else if (key == KeyMap.key_insert) {
            e.insert = !e.insert;
        } else if (key == KeyMap.key_backspace) {
            if (e.index > 0) {
                size_t before = here - 1;
                int width = static_cast<int>(chars[before].size());
                chars.erase(chars.begin() + static_cast<long>(before));
                e.cells = joined(chars) + std::string(width, ' ');
                e.index = cell_of(chars, before);
            }
        } else if (key == KeyMap.key_delete) {
            int width = static_cast<int>(chars[here].size());
            chars.erase(chars.begin() + static_cast<long>(here));
            e.cells = joined(chars) + std::string(width, ' ');
        }
    }
    size_t end = e.cells.find_last_not_of(' ');
    *text = end == std::string::npos ? std::string() : e.cells.substr(0, end + 1);
    return e.last == KEY_ESC ? 0 : static_cast<int16_t>(text->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    uint8_t profile = in.byte();
    uint8_t flags = in.byte();
    bool batch_buffer = (flags & 1) != 0;
    int16_t top = (flags & 2) != 0 ? 23 : 22;
    uint8_t width = in.byte();
    int maximum = (flags & 4) != 0 ? 1 + width % 60 : 60;
    bool no_work_area = (flags & 0xF0) == 0xF0;
    // The batch writer's buffer may hold a text of up to 255 bytes (after
    // expansion); an exact buffer holds at most maximum.
    uint8_t length_byte = in.byte();
    size_t length = batch_buffer ? length_byte : length_byte % (maximum + 1);
    std::string text = in.take(length);
    text = text.substr(0, std::strlen(text.c_str()));
    std::string keys = in.rest();

    TestMachine &m = use_test_machine();
    fuzz_profile(profile);
    m.type(keys);
    m.clear_record();
    if (no_work_area)
        m.failing.insert(m.allocations + 1);

    size_t buffer_size = batch_buffer ? 256 : static_cast<size_t>(maximum) + 1;
    unsigned char *buffer = static_cast<unsigned char *>(std::malloc(buffer_size));
    std::memset(buffer, 0xA5, buffer_size);   // marks the bytes the editor must leave alone
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    char *line = reinterpret_cast<char *>(buffer);

    int16_t result = edit_line(line, static_cast<int16_t>(maximum), 7, top, 24);

    if (text.size() <= static_cast<size_t>(maximum))
        FUZZ_CHECK(strnlen(line, maximum + 1) <= static_cast<size_t>(maximum),
                   "buffer not NUL-ended within maximum + 1 bytes");
    for (size_t i = static_cast<size_t>(maximum) + 1; i < buffer_size; i++) {
        if (i > text.size())
            FUZZ_CHECK(buffer[i] == 0xA5, "a byte past maximum + 1 was written");
    }
    std::string got(line);
    std::free(buffer);

    ScriptKeys script(keys);
    if (text.size() > static_cast<size_t>(maximum) || has_control_byte(text)) {
        FUZZ_CHECK(result == 0, "a text too long or with a control byte was not refused");
        FUZZ_CHECK(got == text, "a refused text was changed");
        // With the heap failing, the line end after the message is not written.
        std::string shown = error_output(9);
        if (no_work_area)
            shown.resize(shown.size() - 2);
        FUZZ_CHECK(m.output == shown, "a refused text did not show error 9 alone");
        FUZZ_CHECK(m.keys.size() == keys.size(), "keys were read for a refused text");
    } else {
        std::string want = text;
        int16_t want_result = edit_model(&want, maximum, &script);
        FUZZ_CHECK(result >= 0 && result <= maximum, "result out of 0..maximum");
        FUZZ_CHECK(result == want_result, "result differs from the editing rules");
        FUZZ_CHECK(got == want, "edited text differs from the editing rules");
        if (result != 0)
            FUZZ_CHECK(static_cast<size_t>(result) == got.size(), "result is not the length of the text");
        FUZZ_CHECK(m.keys.size() == script.unread(), "keys after Enter or ESC were read");
        if (no_work_area)
            FUZZ_CHECK(m.output.compare(0, error_output(8).size(), error_output(8)) == 0,
                       "a missing work area did not show error 8 first");
        FUZZ_CHECK(KeyMap.cursor_shape == KeyMap.overwrite_shape, "cursor not back in overwrite shape");
    }
    FUZZ_CHECK(m.live_blocks == 0, "a heap block was not released");
    return 0;
}
