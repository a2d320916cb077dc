// The preparation of one line of KOBRI.DAT: the blanks and tabs before its
// text, the line end and blanks after it, tabs turned into blanks, and the
// title length of an entry line.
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

// Removes trailing LF, tab and blank characters in place; an all-blank text
// becomes empty.
void trim_right(char *text)
{
    size_t length = std::strlen(text);
    while (length > 0 && is_trailing_blank(text[length - 1]))
        length--;
    text[length] = '\0';
}

// Replaces every tab by one blank, in place.
void tabs_to_spaces(char *text)
{
    for (char *p = text; *p != '\0'; p++) {
        if (*p == '\t')
            *p = ' ';
    }
}

// The number of characters after the first colon of text, not counting a
// trailing LF, tabs and blanks; 0 when text has no colon.
int title_length(const char *text)
{
    const char *colon = std::strchr(text, ':');
    if (colon == nullptr)
        return 0;
    const char *start = colon + 1;
    size_t length = std::strlen(start);
    while (length > 0 && is_trailing_blank(start[length - 1]))
        length--;
    return static_cast<int>(length);
}
