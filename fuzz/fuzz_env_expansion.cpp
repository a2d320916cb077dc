// Fuzzes the expansion of %NAME% references with arbitrary texts, limits and
// environments. Input: the limit (1 to 255), a byte that may make one of the
// two work areas fail, then NUL-separated parts: the text (cut to the limit),
// then names and values of the environment in turn. The text goes into a
// heap buffer of exactly limit + 1 bytes, so a write past it is caught.
// Properties: the buffer stays NUL-ended within limit + 1; the outcome is the
// one the rules of expansion give (a model below), so the text is either
// unchanged or fully expanded, with no control byte from a value; the only
// output is error 8 or error 9 at column 0, row 23; nothing is left on the heap.
#include "fuzz_support.h"

#include "input/input.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

// What the expansion rules give for a text: the result, or refused (error 9).
struct Expected {
    bool refused = false;
    std::string result;
};

bool holds_control_byte(const std::string &value)
{
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

std::string upper(std::string name)
{
    for (char &c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// The references replaced from left to right up to the first undefined name
// or lone percent sign; a value with a control byte or a result longer than
// limit is refused.
Expected expand_model(const std::string &text, size_t limit, const std::map<std::string, std::string> &env)
{
    Expected x;
    size_t percent = text.find('%');
    if (percent == std::string::npos) {
        x.result = text;
        return x;
    }
    std::string out;
    size_t read = 0;
    for (;;) {
        out += text.substr(read, percent - read);
        read = percent + 1;
        size_t closing = text.find('%', read);
        if (closing == std::string::npos) {
            out += "%" + text.substr(read);
            break;
        }
        std::string name = upper(text.substr(read, closing - read));
        read = closing + 1;
        auto it = env.find(name);
        if (it == env.end()) {
            out += "%" + name + "%" + text.substr(read);
            break;
        }
        if (holds_control_byte(it->second)) {
            x.refused = true;
            return x;
        }
        out += it->second;
        percent = text.find('%', read);
        if (percent == std::string::npos) {
            out += text.substr(read);
            break;
        }
    }
    if (out.size() > limit)
        x.refused = true;
    else
        x.result = out;
    return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    size_t limit = 1 + in.byte() % 255;
    uint8_t heap = in.byte();
    std::string rest = in.rest();

    std::vector<std::string> parts = nul_parts(rest);
    std::string text = parts[0].substr(0, limit);
    std::map<std::string, std::string> env;
    for (size_t i = 1; i + 1 < parts.size(); i += 2)
        env[parts[i]] = parts[i + 1];

    TestMachine &m = use_test_machine();
    reset_run_state();
    m.env = env;
    // One byte in sixteen makes the name buffer or the result area fail.
    long failing = (heap & 0xF0) == 0xF0 ? 1 + (heap & 1) : 0;
    if (failing != 0)
        m.failing.insert(failing);

    char *buffer = static_cast<char *>(std::malloc(limit + 1));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    expand_env_vars(buffer, static_cast<int16_t>(limit));

    FUZZ_CHECK(strnlen(buffer, limit + 1) <= limit, "buffer not NUL-ended within limit + 1");
    std::string got(buffer);
    std::free(buffer);
    if (got != text) {
        // Control bytes in an expanded text can only be the text's own.
        size_t before = 0, after = 0;
        for (unsigned char c : text)
            before += c < 0x20 || c == 0x7F;
        for (unsigned char c : got)
            after += c < 0x20 || c == 0x7F;
        FUZZ_CHECK(after <= before, "an expanded text holds a control byte from a value");
    }

    if (failing != 0) {
        FUZZ_CHECK(got == text, "text changed although a work area failed");
        FUZZ_CHECK(m.output == error_output(8), "a failed work area did not show error 8 alone");
    } else {
        Expected want = expand_model(text, limit, env);
        if (want.refused) {
            FUZZ_CHECK(got == text, "a refused expansion changed the text");
            FUZZ_CHECK(m.output == error_output(9), "a refused expansion did not show error 9 alone");
        } else {
            FUZZ_CHECK(got == want.result, "expansion differs from the rules");
            FUZZ_CHECK(m.output.empty(), "an expansion that fits wrote to the screen");
        }
    }
    FUZZ_CHECK(m.live_blocks == 0, "a heap block was not released");
    return 0;
}
