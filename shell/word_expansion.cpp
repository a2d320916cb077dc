// The words of a cd line, expanded by a small grammar of the shell's own
// instead of the C library's word expansion, which runs commands, assigns
// variables and reads IFS from the environment. The grammar, as the manual
// page states it:
//
//   words     := blanks? (word blanks?)* comment?   blanks: blank or tab
//   comment   := '#' at the start of a word, to the end of the line
//   word      := tilde? part+
//   tilde     := '~' name? up to the first '/' or the word's end, no quote,
//                backslash, $ or backquote in it: $HOME, or the home of
//                the account name; otherwise '~' is a plain character
//   part      := '\' char | "'" chars "'" | '"' dquoted '"' | param | char
//   dquoted   := ( '\' one of $ ` " \ | param | char )*   (other \ stay)
//   param     := '$' name | '${' name '}' | '${' name op word '}'
//   op        := '-' | ':-' | '+' | ':+'
//   name      := [A-Za-z_][A-Za-z0-9_]*
//
// An unquoted result of a parameter (or of a brace word) is split into
// fields at blank, tab and newline, never at what IFS says. Anything else
// that sh would do with a word is refused with a message that names the
// part: ${NAME?word}, ${NAME=word}, $(...), backquotes, $((...)), ${#NAME},
// the trims, positional and special parameters, $'...', ~+ and ~-, an
// unquoted pattern character (* ? [), in the text or in an unquoted value,
// and an unquoted sign of sh's (; & | < > ( )). Nothing is run, the
// environment is only read, and every buffer is of a fixed size that the
// result is checked against, whatever the text.
#include "shell/shell.h"

#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum {
    SPLIT = 1,          // a byte of an unquoted expansion: splits the field there
    MAX_NESTING = 16,   // ${NAME-${OTHER-...}} nested this deep at most
    NAME_SIZE = 256,    // a parameter's or an account's name with its NUL
};

// Where each part of a text is read and written.
enum {
    IN_WORD,            // a word outside quotes: ends at a blank, a tab or the end
    IN_BRACE,           // the word of ${NAME-word} outside quotes: ends at }
    IN_QUOTES,          // inside double quotes: ends at "
    IN_QUOTED_BRACE,    // the word of ${NAME-word} inside double quotes: ends at }
};

// The expansion under way: the text, where it is read, the word being made
// with a flag for each of its bytes, and the first refusal.
static struct {
    const char *text;
    long at;
    bool shift_jis;
    char out[SHELL_FIELD_STORE];
    unsigned char flag[SHELL_FIELD_STORE];
    long length;
    // Where a quoted part begins in the word: a field starts there, though
    // the part be empty ("" is a field, and so is the "" of "$EMPTY"$X).
    bool begun[SHELL_FIELD_STORE + 1];
    long begun_high;    // begun is clear above this
    bool failed;
    char *why;          // the caller's message buffer
} X;

static void expand_part(int context, bool use, int depth);

// Notes the first refusal, in words for the message.
static void refuse(const char *format, ...)
{
    if (X.failed)
        return;
    X.failed = true;
    va_list list;
    va_start(list, format);
    std::vsnprintf(X.why, SHELL_EXPAND_WHY_SIZE, format, list);
    va_end(list);
}

// Bytes of the character at p: a Shift-JIS pair counts as one when the text
// is Shift-JIS, so that its second byte is never a sign.
static int char_length(const char *p)
{
    if (X.shift_jis && p[0] != '\0' && is_sjis_lead_byte(static_cast<unsigned char>(p[0])) &&
        is_sjis_trail_byte(static_cast<unsigned char>(p[1])))
        return 2;
    return 1;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

static bool is_field_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

static bool is_name_start(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

static bool is_name_char(char c)
{
    return is_name_start(c) || (c >= '0' && c <= '9');
}

static bool is_pattern_char(char c)
{
    return c == '*' || c == '?' || c == '[';
}

static bool is_sign(char c)
{
    return c != '\0' && std::strchr(";&|<>()", c) != nullptr;
}

// Appends length bytes to the word when the part is used; a word that does
// not fit is refused.
static void put(const char *bytes, long length, unsigned char flag, bool use)
{
    if (!use || X.failed)
        return;
    if (X.length + length > SHELL_FIELD_STORE - 1) {
        refuse("it expands to more than %d bytes", SHELL_FIELD_STORE - 1);
        return;
    }
    std::memcpy(X.out + X.length, bytes, static_cast<size_t>(length));
    std::memset(X.flag + X.length, flag, static_cast<size_t>(length));
    X.length += length;
}

// A quoted part begins here in the word (when it is used).
static void mark_quoted_part(bool use)
{
    if (!use || X.failed)
        return;
    X.begun[X.length] = true;
    if (X.length > X.begun_high)
        X.begun_high = X.length;
}

// The value of a parameter: split later when it stands outside quotes,
// where a pattern character in it would be one for sh too.
static void put_value(const char *name, const char *value, bool unquoted, bool use)
{
    if (!use || value == nullptr)
        return;
    if (unquoted)
        for (const char *p = value; *p != '\0'; p += char_length(p))
            if (is_pattern_char(*p)) {
                refuse("the value of $%s holds the pattern character %c (write \"$%s\")", name, *p, name);
                return;
            }
    put(value, static_cast<long>(std::strlen(value)), unquoted ? SPLIT : 0, use);
}

// Variables that sh keeps for itself and never takes from the environment.
static bool is_shell_own(const char *name)
{
    static const char *const Own[] = {"IFS", "PPID", "LINENO", "OPTIND", "OPTARG", "PS1", "PS2", "PS4"};
    for (const char *own : Own)
        if (std::strcmp(name, own) == 0)
            return true;
    return false;
}

// Reads a parameter's name at the reading position into name (NAME_SIZE
// bytes); false (refused) when it is too long or one of sh's own (open,
// $ or ${, for the message).
static bool read_name(char *name, const char *open)
{
    long length = 0;
    while (is_name_char(X.text[X.at + length]))
        length++;
    if (length >= NAME_SIZE) {
        refuse("a name of more than %d characters", NAME_SIZE - 1);
        return false;
    }
    std::memcpy(name, X.text + X.at, static_cast<size_t>(length));
    name[length] = '\0';
    X.at += length;
    if (is_shell_own(name)) {
        refuse("%s%s, a variable of sh's own, is not taken", open, name);
        return false;
    }
    return true;
}

// The refusal of a positional or special parameter at p (after $ or ${).
static bool refuse_special(const char *p, const char *open)
{
    if (*p >= '0' && *p <= '9') {
        refuse("the positional parameter %s%c is not taken", open, *p);
        return true;
    }
    if (*p != '\0' && std::strchr("@*#?-$!", *p) != nullptr) {
        refuse("the special parameter %s%c is not taken", open, *p);
        return true;
    }
    return false;
}

// ${...} at the reading position (at the $).
static void expand_brace(int context, bool use, int depth)
{
    bool unquoted = context == IN_WORD || context == IN_BRACE;
    X.at += 2;
    const char *p = X.text + X.at;
    if (*p == '#') {
        refuse(p[1] == '}' ? "the special parameter ${#} is not taken" : "the length ${#...} is not taken");
        return;
    }
    if (refuse_special(p, "${"))
        return;
    if (!is_name_start(*p)) {
        refuse("${ without a name after it");
        return;
    }
    char name[NAME_SIZE];
    if (!read_name(name, "${"))
        return;
    const char *value = std::getenv(name);
    char op = X.text[X.at];
    if (op == '}') {
        X.at++;
        put_value(name, value, unquoted, use);
        return;
    }
    bool colon = op == ':';
    if (colon)
        op = X.text[++X.at];
    if (op == '?') {
        refuse("${%s%s?...}, which stops when %s is unset%s, is not taken", name, colon ? ":" : "", name,
               colon ? " or empty" : "");
        return;
    }
    if (op == '=') {
        refuse("${%s%s=...}, which sets %s, is not taken", name, colon ? ":" : "", name);
        return;
    }
    if (op == '%' || op == '#') {
        refuse("the trim ${%s%s%c...} is not taken", name, colon ? ":" : "", op);
        return;
    }
    if (op != '-' && op != '+') {
        refuse(op == '\0' ? "a ${ is not closed" : "${%s%s%c...} is not taken", name, colon ? ":" : "", op);
        return;
    }
    X.at++;
    if (depth + 1 > MAX_NESTING) {
        refuse("${...} nested more than %d deep", MAX_NESTING);
        return;
    }
    bool set = value != nullptr;
    bool filled = set && value[0] != '\0';
    bool take_word = op == '-' ? !(colon ? filled : set) : (colon ? filled : set);
    if (op == '-' && !take_word)
        put_value(name, value, unquoted, use);
    expand_part(unquoted ? IN_BRACE : IN_QUOTED_BRACE, use && take_word, depth + 1);
}

// $ at the reading position.
static void expand_dollar(int context, bool use, int depth)
{
    bool unquoted = context == IN_WORD || context == IN_BRACE;
    const char *p = X.text + X.at + 1;
    if (*p == '{') {
        expand_brace(context, use, depth);
        return;
    }
    if (*p == '(') {
        refuse(p[1] == '(' ? "the arithmetic $((...)) is not taken" : "$(...) would run a command: not taken");
        return;
    }
    if (refuse_special(p, "$"))
        return;
    if (unquoted && (*p == '\'' || *p == '"')) {
        refuse("the quoting $%c...%c is not taken", *p, *p);
        return;
    }
    if (!is_name_start(*p)) {
        put("$", 1, 0, use);   // a $ before no name stays as it is
        X.at++;
        return;
    }
    X.at++;
    char name[NAME_SIZE];
    if (!read_name(name, "$"))
        return;
    put_value(name, std::getenv(name), unquoted, use);
}

// ~ at the start of a word outside quotes: the tilde prefix up to the first
// / or the end of the word; one that holds a quote, a backslash, $ or a
// backquote leaves ~ a plain character, as in sh.
static void expand_tilde(int context, bool use)
{
    long end = X.at + 1;
    for (;;) {
        char c = X.text[end];
        if (c == '\0' || c == '/' || (context == IN_WORD && is_blank(c)) || (context == IN_BRACE && c == '}'))
            break;
        if (c == '\'' || c == '"' || c == '\\' || c == '$' || c == '`') {
            put("~", 1, 0, use);
            X.at++;
            return;
        }
        end += char_length(X.text + end);
    }
    long length = end - X.at - 1;
    const char *prefix = X.text + X.at + 1;
    if (length == 1 && (prefix[0] == '+' || prefix[0] == '-')) {
        refuse("~%c is not taken (write $%s)", prefix[0], prefix[0] == '+' ? "PWD" : "OLDPWD");
        return;
    }
    if (length >= NAME_SIZE) {
        refuse("an account name of more than %d characters", NAME_SIZE - 1);
        return;
    }
    char name[NAME_SIZE];
    std::memcpy(name, prefix, static_cast<size_t>(length));
    name[length] = '\0';
    X.at = end;
    if (!use)
        return;
    if (length == 0) {
        const char *home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            refuse("~ stands for $HOME, which is not set");
            return;
        }
        put(home, static_cast<long>(std::strlen(home)), 0, use);
        return;
    }
    char home[SHELL_PATH_SIZE];
    if (shell_account_home(name, home, sizeof home) != 0) {
        refuse("~%s: there is no account %s", name, name);
        return;
    }
    put(home, static_cast<long>(std::strlen(home)), 0, use);
}

// Reads parts in context up to its end, appending them to the word when
// use is set (the word of an unused ${NAME-word} is read, never expanded).
static void expand_part(int context, bool use, int depth)
{
    bool quoted = context == IN_QUOTES || context == IN_QUOTED_BRACE;
    bool brace = context == IN_BRACE || context == IN_QUOTED_BRACE;
    bool word_start = !quoted;
    while (!X.failed) {
        const char *p = X.text + X.at;
        char c = *p;
        if (c == '\0') {
            if (context == IN_QUOTES)
                refuse("a double quote is not closed");
            else if (brace)
                refuse("a ${ is not closed");
            return;
        }
        if (context == IN_WORD && is_blank(c))
            return;
        if (brace && c == '}') {
            X.at++;
            return;
        }
        if (context == IN_QUOTES && c == '"') {
            X.at++;
            return;
        }
        if (word_start && c == '~') {
            word_start = false;
            expand_tilde(context, use);
            continue;
        }
        word_start = false;
        if (c == '\'' && !quoted) {
            const char *close = std::strchr(p + 1, '\'');
            if (close == nullptr) {
                refuse("a single quote is not closed");
                return;
            }
            mark_quoted_part(use);
            put(p + 1, static_cast<long>(close - p - 1), 0, use);
            X.at = close + 1 - X.text;
        } else if (c == '"') {
            if (context == IN_QUOTED_BRACE) {
                refuse("a double quote inside ${...} inside double quotes is not taken");
                return;
            }
            mark_quoted_part(use);
            X.at++;
            expand_part(IN_QUOTES, use, depth);
        } else if (c == '\\') {
            char next = p[1];
            if (next == '\0') {
                refuse("a backslash ends the line");
                return;
            }
            if (!quoted || std::strchr("$`\"\\", next) != nullptr || (brace && next == '}')) {
                int n = char_length(p + 1);
                put(p + 1, n, 0, use);
                X.at += 1 + n;
            } else {
                put("\\", 1, 0, use);   // inside double quotes, other backslashes stay
                X.at++;
            }
        } else if (c == '`') {
            refuse("`...` would run a command: not taken");
        } else if (c == '$') {
            expand_dollar(context, use, depth);
        } else if (!quoted && is_pattern_char(c)) {
            refuse("the pattern character %c outside quotes is not taken (quote it)", c);
        } else if (!quoted && is_sign(c)) {
            refuse("the sign %c outside quotes is not taken (quote it)", c);
        } else {
            int n = char_length(p);
            put(p, n, context == IN_BRACE && is_field_blank(c) ? SPLIT : 0, use);
            X.at += n;
        }
    }
}

// Adds one field (length bytes of the word from start) to fields.
static void add_field(ShellFields *fields, long start, long length)
{
    if (X.failed)
        return;
    if (fields->count >= SHELL_FIELDS) {
        refuse("it expands to more than %d words", SHELL_FIELDS);
        return;
    }
    long used = fields->count == 0 ? 0
                                   : static_cast<long>(fields->field[fields->count - 1] - fields->store) +
                                         static_cast<long>(std::strlen(fields->field[fields->count - 1])) + 1;
    if (used + length + 1 > SHELL_FIELD_STORE) {
        refuse("it expands to more than %d bytes", SHELL_FIELD_STORE - 1);
        return;
    }
    std::memcpy(fields->store + used, X.out + start, static_cast<size_t>(length));
    fields->store[used + length] = '\0';
    fields->field[fields->count++] = fields->store + used;
}

// The word made, split at the blanks, tabs and newlines of unquoted
// expansions; a field also starts where a quoted part begins, so that an
// empty quoted part is a field of its own.
static void split_word(ShellFields *fields)
{
    long start = -1;
    for (long i = 0; i <= X.length && !X.failed; i++) {
        if (start < 0 && X.begun[i])
            start = i;
        bool delimiter = i == X.length || ((X.flag[i] & SPLIT) != 0 && is_field_blank(X.out[i]));
        if (delimiter && start >= 0) {
            add_field(fields, start, i - start);
            start = -1;
        } else if (!delimiter && start < 0) {
            start = i;
        }
    }
}

int shell_expand_words(const char *text, bool shift_jis, ShellFields *fields)
{
    fields->count = 0;
    fields->words = 0;
    fields->why[0] = '\0';
    X.text = text;
    X.at = 0;
    X.shift_jis = shift_jis;
    X.failed = false;
    X.why = fields->why;
    std::memset(X.begun, 0, sizeof X.begun);
    X.begun_high = 0;
    for (;;) {
        while (is_blank(X.text[X.at]))
            X.at++;
        if (X.text[X.at] == '\0' || X.text[X.at] == '#')
            break;   // the end, or a comment to the end of the line
        fields->words++;
        X.length = 0;
        std::memset(X.begun, 0, static_cast<size_t>(X.begun_high + 1));
        X.begun_high = 0;
        expand_part(IN_WORD, true, 0);
        split_word(fields);
        if (X.failed)
            break;
    }
    if (X.failed) {
        fields->count = 0;
        return -1;
    }
    return 0;
}

// The compound test skips what sh reads as one piece: a quoted text, an
// escaped character, $(...), ${...} and `...`. Each skip returns where the
// piece ends (after it), or -1 when it does not end on the line.
static long skip_piece(const char *text, long at, bool shift_jis, int depth);

// Skips up to the closer (')' or '}' or '"' or '`'), pieces inside skipped whole.
static long skip_to(const char *text, long at, char closer, bool shift_jis, int depth)
{
    if (depth > MAX_NESTING)
        return -1;
    while (text[at] != '\0') {
        char c = text[at];
        if (c == closer)
            return at + 1;
        if (closer == '\'' || (closer == '"' && c == '\'')) {
            at++;   // nothing is special in single quotes, nor a single quote in double ones
            continue;
        }
        long after = skip_piece(text, at, shift_jis, depth + 1);
        if (after < 0)
            return -1;
        at = after;
    }
    return -1;
}

// Bytes of the character at p: 2 for a Shift-JIS pair in a Shift-JIS text.
static long pair_length(const char *p, bool shift_jis)
{
    return shift_jis && is_sjis_lead_byte(static_cast<unsigned char>(p[0])) &&
                   is_sjis_trail_byte(static_cast<unsigned char>(p[1]))
               ? 2
               : 1;
}

static long skip_piece(const char *text, long at, bool shift_jis, int depth)
{
    char c = text[at];
    if (c == '\\')
        return text[at + 1] == '\0' ? -1 : at + 1 + pair_length(text + at + 1, shift_jis);
    if (c == '\'' || c == '"' || c == '`')
        return skip_to(text, at + 1, c, shift_jis, depth);
    if (c == '$' && text[at + 1] == '(')
        return skip_to(text, at + 2, ')', shift_jis, depth);
    if (c == '$' && text[at + 1] == '{')
        return skip_to(text, at + 2, '}', shift_jis, depth);
    if (c == '(')
        return skip_to(text, at + 1, ')', shift_jis, depth);
    return at + pair_length(text + at, shift_jis);
}

int shell_is_compound(const char *text, bool shift_jis)
{
    long at = 0;
    bool word_start = true;
    while (text[at] != '\0') {
        char c = text[at];
        if (word_start && c == '#')
            return 0;   // a comment
        if (c == ';' || c == '&' || c == '|' || c == '<' || c == '>')
            return 1;
        if (c == '(' || c == ')') {
            // Outside quotes, these join nothing here: the expansion refuses them.
            at++;
            word_start = true;
            continue;
        }
        word_start = is_blank(c);
        long after = skip_piece(text, at, shift_jis, 0);
        if (after < 0)
            return 0;   // not closed on the line: the expansion says so
        at = after;
    }
    return 0;
}
