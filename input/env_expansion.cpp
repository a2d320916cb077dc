// Environment expansion of parameter lines: each %NAME% reference, its name
// upper-cased, is replaced by the variable's value from left to right, up to
// the first undefined name or lone percent sign.
//
// The result is built in an area of 2 x limit bytes and never written past
// it: a result that would not fit counts as longer than the limit, however
// large a value is. A value that holds a control byte (0x00-0x1F or DEL,
// such as CR, LF, or the Ctrl-Z that ends a batch file) is refused like a
// result that is too long, so that a parameter line always stays one line of
// MENU.BAT. Both refusals show error 9 and leave the text as it was. Such
// bytes never occur inside a Shift-JIS character, so the test is exact.
#include "input/input.h"

#include "platform/platform.h"
#include "screen/screen.h"

#include <cstring>

// The expansion under way: the result area of capacity bytes (and its NUL)
// and what has been appended; refused is set once the result cannot stand.
struct Expansion {
    char *result;
    size_t length;
    size_t capacity;
    int refused;
};

// Appends count bytes; a result that would outgrow its area is refused
// instead and nothing of it is written.
static void append(Expansion *x, const char *bytes, size_t count)
{
    if (x->refused)
        return;
    if (count > x->capacity - x->length) {
        x->refused = 1;
        return;
    }
    std::memcpy(x->result + x->length, bytes, count);
    x->length += count;
}

// 1 when text holds a control byte (0x00-0x1F or DEL): a byte that would
// break the line in a batch file or act on the screen instead of showing.
int holds_control_byte(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
        if (*p < 0x20 || *p == 0x7F)
            return 1;
    }
    return 0;
}

// A variable's value appended; a value with a control byte refuses the result.
// So does one longer than the whole work area (the result would be too long
// all the same), which is then not looked at byte by byte.
static void append_value(Expansion *x, const char *value)
{
    size_t length = std::strlen(value);
    if (length > x->capacity || holds_control_byte(value))
        x->refused = 1;
    else
        append(x, value, length);
}

// Copies the name from..to into name (limit + 1 bytes), upper-cased: a to z
// become A to Z, every other byte stays. A name longer than limit (only a
// text longer than its limit holds one) is cut to limit bytes.
static void take_name(char *name, const char *from, const char *to, int16_t limit)
{
    size_t count = static_cast<size_t>(to - from);
    if (count > static_cast<size_t>(limit))
        count = static_cast<size_t>(limit);
    for (size_t i = 0; i < count; i++) {
        char c = from[i];
        name[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    name[count] = '\0';
}

EnvReference next_env_reference(const char *text, char *name, int16_t limit)
{
    EnvReference r = {std::strchr(text, '%'), nullptr};
    if (r.percent == nullptr)
        return r;
    const char *closing = std::strchr(r.percent + 1, '%');
    if (closing == nullptr)
        return r;
    take_name(name, r.percent + 1, closing, limit);
    r.after = closing + 1;
    return r;
}

// Builds the expansion of text into x, reference by reference.
static void expand_into(Expansion *x, const char *text, char *name, int16_t limit)
{
    const char *read = text;
    while (!x->refused) {
        EnvReference r = next_env_reference(read, name, limit);
        if (r.percent == nullptr) {
            append(x, read, std::strlen(read));
            return;
        }
        append(x, read, static_cast<size_t>(r.percent - read));
        if (r.after == nullptr) {
            // A lone percent sign: kept, and nothing after it is expanded.
            append(x, r.percent, std::strlen(r.percent));
            return;
        }
        read = r.after;
        const char *value = env_lookup(name);
        if (value == nullptr) {
            // An undefined name stays, upper-cased, and ends the expansion.
            append(x, "%", 1);
            append(x, name, std::strlen(name));
            append(x, "%", 1);
            append(x, read, std::strlen(read));
            return;
        }
        append_value(x, value);
    }
}

// Replaces the %NAME% references of text (a buffer of limit + 1 bytes) by
// environment values. Error 8 when a work area cannot be had, error 9 when
// the result is longer than limit or refused; in both the text is unchanged.
void expand_env_vars(char *text, int16_t limit)
{
    if (limit < 0)
        return;   // no buffer of negative size: nothing to expand
    size_t capacity = 2 * static_cast<size_t>(limit);
    char *name = static_cast<char *>(heap_alloc(static_cast<size_t>(limit) + 1));
    char *result = name != nullptr ? static_cast<char *>(heap_alloc(capacity + 1)) : nullptr;
    if (result == nullptr) {
        move_cursor(0, 23);
        show_error(ERROR_NO_WORK_AREA, 0, 0, 0);
        heap_free(name);
        return;
    }
    if (std::strchr(text, '%') != nullptr) {
        Expansion x = {result, 0, capacity, 0};
        expand_into(&x, text, name, limit);
        if (x.refused || x.length > static_cast<size_t>(limit)) {
            move_cursor(0, 23);
            show_error(ERROR_EDIT_TOO_LONG, 0, 0, 0);
        } else {
            std::memcpy(text, result, x.length);
            text[x.length] = '\0';
        }
    }
    heap_free(result);
    heap_free(name);
}
