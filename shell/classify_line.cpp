// Classifying a batch line as the DOS command interpreter does: @, labels,
// rem and KOBRI first; then a cd line of its own, whose words the shell
// expands by its own grammar (quotes and $ stay its own); then a line with the host shell's own syntax ($,
// quotes, && ...) goes to /bin/sh whole, as its author wrote it for Linux;
// then the built-in echo (with > FILE, >> FILE and | COMMAND), cls, pause
// and cd, a first word ending in .BAT that chains to that batch file, and
// everything else as a command for /bin/sh; and the splitting of a line into
// the words of an argument vector. Signs are looked for a character at a
// time: the second byte of a Shift-JIS pair is never one (the katakana
// "po", 0x83 0x7C, holds no pipe).
#include "shell/shell.h"

#include "platform/host_shared.h"
#include "platform/platform.h"

#include <cstring>

// 1 for the separators of a batch line's words: blank and tab.
int shell_is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The ASCII capital of c; other bytes unchanged.
static char to_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The bytes of a Shift-JIS pair at p: 2, else 1.
static int character_length(const char *p)
{
    return is_sjis_lead_byte(static_cast<unsigned char>(p[0])) && is_sjis_trail_byte(static_cast<unsigned char>(p[1]))
               ? 2
               : 1;
}

// The first sign of set in text, as strpbrk finds it but a character at a
// time, or nullptr.
static const char *find_sign(const char *text, const char *set)
{
    for (const char *p = text; *p != '\0'; p += character_length(p))
        if (std::strchr(set, *p) != nullptr)
            return p;
    return nullptr;
}

// 1 when text begins with the capitals of name, letter case not counting.
static int starts_with_word(const char *text, const char *name)
{
    for (; *name != '\0'; text++, name++)
        if (to_upper(*text) != *name)
            return 0;
    return 1;
}

// 1 when text begins with name as a whole word: followed by the end, a blank
// or a tab.
static int is_word(const char *text, const char *name)
{
    return starts_with_word(text, name) && (text[std::strlen(name)] == '\0' || shell_is_blank(text[std::strlen(name)]));
}

// 1 when text, its blanks at both ends not counting, is name (any case).
static int is_trimmed(const char *text, const char *name)
{
    while (shell_is_blank(*text))
        text++;
    if (!starts_with_word(text, name))
        return 0;
    for (text += std::strlen(name); *text != '\0'; text++)
        if (!shell_is_blank(*text))
            return 0;
    return 1;
}

// The text after a built-in's name: its one separating blank or tab skipped.
static const char *after_name(const char *text, const char *name)
{
    const char *p = text + std::strlen(name);
    return shell_is_blank(*p) ? p + 1 : p;
}

// Sorts out an echo line (text begins with "echo"); returns its kind, or
// SHELL_LINE_COMMAND when "echo" is only the start of a longer word.
static int classify_echo(const char *text, ShellLine *line)
{
    char next = text[4];
    if (next == '.') {
        // echo. shows an empty line, echo.TEXT the text, never a state change.
        line->rest = text + 5;
        return SHELL_LINE_ECHO_TEXT;
    }
    if (next != '\0' && !shell_is_blank(next))
        return SHELL_LINE_COMMAND;
    line->rest = after_name(text, "ECHO");
    if (is_trimmed(line->rest, "OFF"))
        return SHELL_LINE_ECHO_OFF;
    if (is_trimmed(line->rest, "ON"))
        return SHELL_LINE_ECHO_ON;
    if (is_trimmed(line->rest, ""))
        return SHELL_LINE_ECHO_STATE;
    return SHELL_LINE_ECHO_TEXT;
}

// 1 for the host shell's syntax that a DOS batch line does not have.
int shell_has_host_syntax(const char *text)
{
    for (const char *p = text; *p != '\0'; p += character_length(p)) {
        char c = *p;
        if (c == '$' || c == '\'' || c == '"' || c == '`' || c == ';' || c == '(')
            return 1;
        if ((c == '&' || c == '|') && p[1] == c)
            return 1;
    }
    return 0;
}

// Copies length bytes of text into out (SHELL_LINE_SIZE bytes), NUL-ended;
// a batch line is never longer than out.
static void copy_part(char *out, const char *text, long length)
{
    if (length > SHELL_LINE_SIZE - 1)
        length = SHELL_LINE_SIZE - 1;
    std::memcpy(out, text, static_cast<size_t>(length));
    out[length] = '\0';
}

// An echo text with > FILE, >> FILE or | COMMAND in it: the text before the
// sign (its blanks at the end dropped, as sh drops them) and the file or the
// command after it. A form the built-in does not take whole (< anywhere, a
// second redirection, words after the file) goes to /bin/sh. Returns the
// kind.
static int classify_echo_redirection(const char *rest, ShellLine *line)
{
    const char *sign = find_sign(rest, ">|");
    if (std::strchr(rest, '<') != nullptr)
        return SHELL_LINE_COMMAND;
    if (sign == nullptr)
        return SHELL_LINE_ECHO_TEXT;
    long text_length = static_cast<long>(sign - rest);
    while (text_length > 0 && shell_is_blank(rest[text_length - 1]))
        text_length--;
    copy_part(line->echoed, rest, text_length);
    line->echoed_from = rest;
    const char *after = sign + 1;
    if (*sign == '|') {
        while (shell_is_blank(*after))
            after++;
        long length = static_cast<long>(std::strlen(after));
        while (length > 0 && shell_is_blank(after[length - 1]))
            length--;
        if (length == 0)
            return SHELL_LINE_COMMAND;
        copy_part(line->target, after, length);
        line->target_from = after;
        return SHELL_LINE_ECHO_PIPE;
    }
    line->append = *after == '>';
    if (line->append)
        after++;
    while (shell_is_blank(*after))
        after++;
    long length = 0;
    while (after[length] != '\0' && !shell_is_blank(after[length]))
        length++;
    const char *end = after + length;
    while (shell_is_blank(*end))
        end++;
    if (length == 0 || *end != '\0')
        return SHELL_LINE_COMMAND;
    copy_part(line->target, after, length);
    line->target_from = after;
    if (find_sign(line->target, ">|&") != nullptr)
        return SHELL_LINE_COMMAND;
    return SHELL_LINE_ECHO_FILE;
}

// 1 when the words after cd are the built-in's: no sign outside quotes that
// joins commands or redirects (; & | < >), read as sh reads them, so that
// cd "a&b" and cd a\&b stay a cd. A cd line with such a sign is the host's
// business: /bin/sh runs it. A command substitution stays with the
// built-in, which refuses it with a message rather than forget the cd.
static int is_cd_word(const char *rest)
{
    return !shell_is_compound(rest, true);
}

// 1 when the word ends in .BAT, in any letter case.
static int ends_in_bat(const char *word)
{
    long length = static_cast<long>(std::strlen(word));
    return length >= 4 && names_equal_any_case(word + length - 4, ".BAT");
}

// Classifies one line: remarks and KOBRI first, then the host's syntax, then
// the built-ins, as DOS has them, then a batch file named by the first word,
// and everything else as a command.
int shell_classify_line(const char *text, ShellLine *line)
{
    line->quiet = false;
    line->append = false;
    line->word[0] = '\0';
    line->batch[0] = '\0';
    line->echoed[0] = '\0';
    line->target[0] = '\0';
    line->echoed_from = nullptr;
    line->target_from = nullptr;
    line->host_text = "";
    line->host_rest = "";
    line->host_word[0] = '\0';
    line->host_echoed[0] = '\0';
    line->host_target[0] = '\0';
    const char *p = text;
    for (;;) {
        while (shell_is_blank(*p))
            p++;
        if (*p != '@')
            break;
        line->quiet = true;
        p++;
    }
    line->text = p;

    // The first word; one too long for the buffer names no built-in and no
    // batch file, so the line goes to the command interpreter whole.
    long length = 0;
    while (p[length] != '\0' && !shell_is_blank(p[length]))
        length++;
    int word_fits = length < SHELL_LINE_SIZE;
    if (word_fits) {
        std::memcpy(line->word, p, static_cast<size_t>(length));
        line->word[length] = '\0';
    }
    line->rest = shell_is_blank(p[length]) ? p + length + 1 : p + length;

    int kind = SHELL_LINE_COMMAND;
    if (*p == '\0')
        kind = SHELL_LINE_EMPTY;
    else if (*p == ':')
        kind = SHELL_LINE_LABEL;
    else if (is_word(p, "REM"))
        kind = SHELL_LINE_REM;
    else if (word_fits && is_word(p, "KOBRI"))
        kind = SHELL_LINE_KOBRI;   // its words go to kobri as they stand
    else if ((is_word(p, "CD") || is_word(p, "CHDIR")) &&
             is_cd_word(after_name(p, is_word(p, "CD") ? "CD" : "CHDIR"))) {
        kind = SHELL_LINE_CD;
        line->rest = after_name(p, is_word(p, "CD") ? "CD" : "CHDIR");
    } else if (shell_has_host_syntax(p))
        kind = SHELL_LINE_COMMAND;
    else if (starts_with_word(p, "ECHO") && classify_echo(p, line) != SHELL_LINE_COMMAND) {
        kind = classify_echo(p, line);
        if (kind == SHELL_LINE_ECHO_TEXT)
            kind = classify_echo_redirection(line->rest, line);
    } else if (is_word(p, "CLS"))
        kind = SHELL_LINE_CLS;
    else if (is_word(p, "PAUSE"))
        kind = SHELL_LINE_PAUSE;
    else if (is_word(p, "CD") || is_word(p, "CHDIR")) {
        kind = SHELL_LINE_CD;
        line->rest = after_name(p, is_word(p, "CD") ? "CD" : "CHDIR");
    } else if (starts_with_word(p, "CD..")) {
        // cd.. without a blank, as DOS allows it.
        kind = SHELL_LINE_CD;
        line->rest = p + 2;
    } else if (is_word(p, "CALL")) {
        // call NAME: the batch file NAME, or NAME.BAT, then back here.
        kind = SHELL_LINE_CALL;
        const char *name = after_name(p, "CALL");
        while (shell_is_blank(*name))
            name++;
        long n = 0;
        while (name[n] != '\0' && !shell_is_blank(name[n]))
            n++;
        copy_part(line->target, name, n);
        line->target_from = name;
        if (n == 0 || shell_find_batch_file(line->target, line->batch, SHELL_PATH_SIZE) != 0)
            line->batch[0] = '\0';
    } else if (word_fits && ends_in_bat(line->word)) {
        kind = SHELL_LINE_CHAIN;
        if (shell_find_batch_file(line->word, line->batch, SHELL_PATH_SIZE) != 0)
            line->batch[0] = '\0';
    }
    // A cd that redirects or pipes is the host's business: /bin/sh runs it.
    if (kind == SHELL_LINE_CD && !is_cd_word(line->rest))
        kind = SHELL_LINE_COMMAND;
    line->kind = kind;
    return kind;
}

// The host form of length bytes of line->text from from into out
// (SHELL_UTF8_LINE_SIZE bytes): the bytes of the line's conversion between
// where the first character begins and where the one after the last does.
static void copy_host_part(const ShellFileLine *line, const char *from, long length, char *out)
{
    long start = from - line->text;
    long begin = line->host_at[start];
    long end = line->host_at[start + length];
    std::memcpy(out, line->host + begin, static_cast<size_t>(end - begin));
    out[end - begin] = '\0';
}

void shell_line_in_host(ShellLine *parsed, const ShellFileLine *line)
{
    parsed->host_text = line->host + line->host_at[parsed->text - line->text];
    parsed->host_rest = line->host + line->host_at[parsed->rest - line->text];
    copy_host_part(line, parsed->text, static_cast<long>(std::strlen(parsed->word)), parsed->host_word);
    if (parsed->echoed_from != nullptr)
        copy_host_part(line, parsed->echoed_from, static_cast<long>(std::strlen(parsed->echoed)), parsed->host_echoed);
    if (parsed->target_from != nullptr)
        copy_host_part(line, parsed->target_from, static_cast<long>(std::strlen(parsed->target)), parsed->host_target);
}

// Splits text into words at blanks and tabs, each copied NUL-ended into store.
int shell_split_arguments(const char *text, char *store, long size, char **words, int max)
{
    int count = 0;
    long used = 0;
    const char *p = text;
    for (;;) {
        while (shell_is_blank(*p))
            p++;
        if (*p == '\0')
            break;
        long length = 0;
        while (p[length] != '\0' && !shell_is_blank(p[length]))
            length++;
        if (count >= max || used + length + 1 > size)
            return -1;
        std::memcpy(store + used, p, static_cast<size_t>(length));
        store[used + length] = '\0';
        words[count++] = store + used;
        used += length + 1;
        p += length;
    }
    return count;
}
