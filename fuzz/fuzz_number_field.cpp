// Fuzzes the two-cell number field with arbitrary keys on every machine
// profile. Input: the profile, the first digit, then the key bytes.
// Properties: the result is 0 to 99 and the one the field's rules give (a
// model below); no key is read after Enter or ESC; the field is blanked at
// the end; nothing is left on the heap.
#include "fuzz_support.h"

#include "input/input.h"

#include <cstring>

namespace {

// The field as its rules say, applied to the same key script.
int16_t number_model(char first, ScriptKeys *keys)
{
    char cells[2] = {first, ' '};
    int index = 1;
    int16_t key;
    do {
        key = keys->next();
        if (key >= '0' && key <= '9') {
            cells[index] = static_cast<char>(key);
            index = 1;
        } else if (key == KeyMap.key_left || key == KeyMap.key_right) {
            index = 1 - index;
        } else if (key == KeyMap.key_backspace) {
            if (index == 1) {
                cells[0] = cells[1];
                cells[1] = ' ';
                index = 0;
            }
        } else if (key == KeyMap.key_delete) {
            if (index == 0)
                cells[0] = cells[1];
            cells[1] = ' ';
        }
    } while (key != KEY_ENTER && key != KEY_ESC);
    if (key == KEY_ESC)
        return 0;
    int i = cells[0] == ' ' ? 1 : 0;
    int16_t value = 0;
    for (; i < 2 && cells[i] >= '0' && cells[i] <= '9'; i++)
        value = static_cast<int16_t>(value * 10 + (cells[i] - '0'));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    uint8_t profile = in.byte();
    char first = static_cast<char>('0' + in.byte() % 10);
    std::string keys = in.rest();

    TestMachine &m = use_test_machine();
    fuzz_profile(profile);
    m.type(keys);
    m.clear_record();

    const int16_t column = 63, row = 23;
    int16_t result = input_number(first, column, row);

    ScriptKeys script(keys);
    int16_t want = number_model(first, &script);
    FUZZ_CHECK(result >= 0 && result <= 99, "result out of 0..99");
    FUZZ_CHECK(result == want, "result differs from the field's rules");
    FUZZ_CHECK(m.keys.size() == script.unread(), "keys after Enter or ESC were read");
    char position[12];
    format_cursor_position(column, row, position);
    std::string blanked = std::string(position, 10) + "  ";
    FUZZ_CHECK(m.output.size() >= blanked.size() &&
                   m.output.compare(m.output.size() - blanked.size(), blanked.size(), blanked) == 0,
               "the field was not blanked at the end");
    FUZZ_CHECK(m.live_blocks == 0, "a heap block was not released");
    return 0;
}
