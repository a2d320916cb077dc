// The preparation of one line of KOBRI.DAT: the blanks and tabs before its
// text, the line end and blanks after it, tabs turned into blanks, and the
// title length of an entry line.
//
// A line's end is its LF together with every CR directly before it: a file
// with CR LF ends converted once more ends its lines in CR CR LF, and such a
// CR kept as text would show on the screen and break the line in MENU.BAT.
// A CR anywhere else in the line is text.
#include "menudef/menudef.h"

#include <cstring>

// 1 for the characters that trim_right removes from the end of a line.
static int is_trailing_blank(char c)
{
    return c == '\n' || c == '\t' || c == ' ';
}

// The number of blanks and tabs at the start of text.
int skip_blanks(const char *text)
{
    int count = 0;
    while (text[count] == ' ' || text[count] == '\t')
        count++;
    return count;
}

// The length of the first length bytes of text without the line end (a final
// LF and the run of CRs directly before it) and the blanks and tabs before it.
static size_t length_without_end(const char *text, size_t length)
{
    if (length > 0 && text[length - 1] == '\n') {
        length--;
        while (length > 0 && text[length - 1] == '\r')
            length--;
    }
    while (length > 0 && is_trailing_blank(text[length - 1]))
        length--;
    return length;
}

// Removes the line end and trailing tab and blank characters in place; an
// all-blank text becomes empty. Returns the length left.
size_t trim_right(char *text)
{
    size_t length = length_without_end(text, std::strlen(text));
    text[length] = '\0';
    return length;
}

// Replaces every tab by one blank, in place.
void tabs_to_spaces(char *text)
{
    for (char *p = std::strchr(text, '\t'); p != nullptr; p = std::strchr(p + 1, '\t'))
        *p = ' ';
}

// The number of characters after the first colon of text, not counting the
// line end and trailing tabs and blanks; 0 when text has no colon.
int title_length(const char *text)
{
    const char *colon = std::strchr(text, ':');
    if (colon == nullptr)
        return 0;
    const char *start = colon + 1;
    return static_cast<int>(length_without_end(start, std::strlen(start)));
}
