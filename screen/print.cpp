// Console output primitives: text at a position or at the cursor, cursor
// movement, signed numbers, clearing the screen, the two fixed attributes
// and the bell. Sequences written here:
//   ESC [rrr;cccH  cursor to row rrr, column ccc (three digits each; 000 is
//                  taken by the console as its first column)
//   ESC [2J        clear the screen (the console also homes the cursor)
//   ESC [0m        all attributes off
//   ESC [7m        reverse video on
//   BEL 0x07       the bell (character output)
#include "screen/screen.h"

#include "platform/platform.h"

#include <cstring>

// A screen row of blanks; its tail is any shorter run of blanks.
const char Blanks80[81] =
    "                                        "
    "                                        ";

// Writes a text that ends in $ with one DOS string output call.
void dos_write_string(const char *text_with_dollar)
{
    Registers r{};
    r.ax = 0x0900;
    r.ds_dx = const_cast<char *>(text_with_dollar);
    call_service(INT_DOS, r);
}

// Writes one byte with the DOS character output service.
void dos_write_char(unsigned char byte)
{
    Registers r{};
    r.ax = 0x0200;
    r.dx = byte;
    call_service(INT_DOS, r);
}

// Three decimal digits of a coordinate, hundreds first.
static void put_three_digits(int value, char *out)
{
    out[0] = static_cast<char>('0' + (value / 100) % 10);
    out[1] = static_cast<char>('0' + (value / 10) % 10);
    out[2] = static_cast<char>('0' + value % 10);
}

// ESC [rrr;cccH $ into out (11 bytes and a NUL).
void format_cursor_position(int16_t column, int16_t row, char *out)
{
    out[0] = 0x1B;
    out[1] = '[';
    put_three_digits(row, out + 2);
    out[5] = ';';
    put_three_digits(column, out + 6);
    out[9] = 'H';
    out[10] = '$';
    out[11] = '\0';
}

// The cursor-position sequence for column, row.
void move_cursor(int16_t column, int16_t row)
{
    char sequence[12];
    format_cursor_position(column, row, sequence);
    dos_write_string(sequence);
}

// The text rule: a heap copy with a $ added, written in one call; a text that
// holds a $ of its own goes byte by byte. With no heap memory nothing at all
// is written, not even the cursor position of print_at.
static void write_text(const char *text, int with_position, int16_t column, int16_t row)
{
    size_t length = std::strlen(text);
    char *copy = static_cast<char *>(heap_alloc(length + 2));
    if (copy == nullptr)
        return;
    if (with_position)
        move_cursor(column, row);
    std::memcpy(copy, text, length);
    if (std::memchr(copy, '$', length) == nullptr) {
        copy[length] = '$';
        dos_write_string(copy);
    } else {
        for (size_t i = 0; i < length; i++)
            dos_write_char(static_cast<unsigned char>(copy[i]));
    }
    heap_free(copy);
}

// Cursor-position sequence, then the text.
void print_at(int16_t column, int16_t row, const char *text)
{
    write_text(text, 1, column, row);
}

// The text at the cursor.
void print_text(const char *text)
{
    write_text(text, 0, 0, 0);
}

// The value in decimal, a minus sign before a negative one, in one call.
void print_number(int16_t value)
{
    char buffer[8];
    char digits[6];
    int magnitude = value < 0 ? -static_cast<int>(value) : value;
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < 5);
    int at = 0;
    if (value < 0)
        buffer[at++] = '-';
    while (count > 0)
        buffer[at++] = digits[--count];
    buffer[at++] = '$';
    buffer[at] = '\0';
    dos_write_string(buffer);
}

// Clears the screen; the console homes the cursor.
void clear_screen()
{
    dos_write_string("\x1b[2J$");
}

// Turns every attribute off.
void attr_normal()
{
    dos_write_string("\x1b[0m$");
}

// Turns reverse video on, other attributes unchanged.
void attr_reverse()
{
    dos_write_string("\x1b[7m$");
}

// Sounds the bell.
void beep()
{
    dos_write_char(0x07);
}
