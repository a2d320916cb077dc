// What the fuzz targets share: a reader that hands out the parts of one
// input in turn, the property check that stops the run and names the broken
// property, the six machine profiles by switch, and a model of read_key over
// a key script, so that a target knows which key ended an edit, and the
// bytes of an error message at the place of the run-time errors.
#pragma once

#include "driver/driver.h"
#include "support/test_machine.h"
#include "screen/screen.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Stops the run when a property does not hold; libFuzzer keeps the input.
[[noreturn]] inline void fuzz_fail(const char *file, int line, const char *condition, const char *what)
{
    std::fprintf(stderr, "\n*** property broken at %s:%d: %s\n*** (%s)\n", file, line, what, condition);
    std::abort();
}

#define FUZZ_CHECK(condition, what) \
    ((condition) ? static_cast<void>(0) : fuzz_fail(__FILE__, __LINE__, #condition, what))

// The bytes of one fuzz input, taken from the front part by part; past the
// end every byte reads as 0 and every part is empty.
struct FuzzInput {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;

    FuzzInput(const uint8_t *d, size_t n) : data(d), size(n) {}

    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    size_t left() const { return size - pos; }
    // The next n bytes at most.
    std::string take(size_t n)
    {
        if (n > left())
            n = left();
        std::string part(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        return part;
    }
    std::string rest() { return take(left()); }
};

// The NUL-separated parts of text, in order (one part when it holds no NUL).
inline std::vector<std::string> nul_parts(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t nul = text.find('\0', start);
        parts.push_back(text.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos)
            return parts;
        start = nul + 1;
    }
}

// The machine switches in the order of their profiles.
inline const char *profile_switch(uint8_t choice)
{
    return MachineSwitches[choice % 6].text + 1;
}

// Resets the run state and sets up the profile of a switch chosen by choice,
// on the test machine already in use (which answers that ANSI.SYS is there).
inline void fuzz_profile(uint8_t choice)
{
    reset_run_state();
    char program[] = "KOBRI";
    char option[8];
    std::snprintf(option, sizeof option, "%s", profile_switch(choice));
    char *argv[] = {program, option, nullptr};
    FUZZ_CHECK(setup_profile(2, argv) == 1, "setup_profile refused a profile");
}

// read_key's decoding of a key script as the test machine delivers it: 07h
// takes the next byte (ESC once the script has run out), 06h the next byte
// or 0 when none is left.
struct ScriptKeys {
    std::string bytes;
    size_t pos = 0;

    explicit ScriptKeys(const std::string &b) : bytes(b) {}

    int wait_byte() { return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos++]) : 0x1B; }
    int poll_byte() { return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos++]) : 0; }

    int16_t next()
    {
        int b = wait_byte();
        if (b == 0x1B) {
            int x = poll_byte();
            return x != 0 ? static_cast<int16_t>(0xFF00 + x) : static_cast<int16_t>(0x1B);
        }
        if (is_sjis_lead_byte(static_cast<unsigned char>(b)))
            return static_cast<int16_t>(b * 256 + wait_byte());
        if (b == 0x00 || b == 0x80)
            return static_cast<int16_t>(0x8000 + wait_byte());
        return static_cast<int16_t>(b);
    }
    // Script bytes not yet read.
    size_t unread() const { return pos < bytes.size() ? bytes.size() - pos : 0; }
};


// The bytes that show_error writes for a message alone at column 0, row 23.
inline std::string error_output(int code)
{
    char position[12];
    format_cursor_position(0, 23, position);
    std::string message = ErrorMessages[code];
    return std::string(position, 10) + message.substr(0, message.size() - 1) + "\r\n";
}
