// Fuzzes the expansion of cd words with arbitrary texts and environments.
// Input: a byte whose low bit says whether the text is Shift-JIS, then
// NUL-separated parts: the text, then names and values of the environment in
// turn (a name that the environment cannot hold is passed over).
// Properties: it never crashes or writes past a buffer; the environment is
// the same before and after, entry for entry, byte for byte; a refusal says
// why and leaves no field; the fields fit their store, at most SHELL_FIELDS
// of them; a text of plain characters alone (letters, digits, / . _ - and
// blanks) is its words, split at blanks and tabs; the compound test ends on
// every text.
#include "fuzz_support.h"

#include "shell/shell.h"

#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

std::vector<std::string> environment_now()
{
    std::vector<std::string> all;
    for (char **e = environ; e != nullptr && *e != nullptr; e++)
        all.push_back(*e);
    return all;
}

bool is_plain(const std::string &text)
{
    for (unsigned char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
              c == '.' || c == '_' || c == '-' || c == ' ' || c == '\t'))
            return false;
    return true;
}

std::vector<std::string> blank_words(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    bool shift_jis = (in.byte() & 1) != 0;
    std::string rest = in.rest();
    std::vector<std::string> parts = nul_parts(rest);
    const std::string &text = parts[0];

    clearenv();
    for (size_t i = 1; i + 1 < parts.size(); i += 2)
        if (!parts[i].empty() && parts[i].find('=') == std::string::npos)
            setenv(parts[i].c_str(), parts[i + 1].c_str(), 1);
    std::vector<std::string> before = environment_now();
    char **table_before = environ;

    static ShellFields fields;
    int got = shell_expand_words(text.c_str(), shift_jis, &fields);
    int compound = shell_is_compound(text.c_str(), shift_jis);

    FUZZ_CHECK(environ == table_before, "the environment's table was replaced");
    FUZZ_CHECK(environment_now() == before, "the environment changed");
    FUZZ_CHECK(compound == 0 || compound == 1, "the compound test answered neither");
    FUZZ_CHECK(strnlen(fields.why, SHELL_EXPAND_WHY_SIZE) < SHELL_EXPAND_WHY_SIZE, "the reason is not NUL-ended");
    if (got != 0) {
        FUZZ_CHECK(got == -1, "an outcome other than 0 and -1");
        FUZZ_CHECK(fields.why[0] != '\0', "a refusal without a reason");
        FUZZ_CHECK(fields.count == 0, "a refusal left fields");
    } else {
        FUZZ_CHECK(fields.count >= 0 && fields.count <= SHELL_FIELDS, "more fields than the table holds");
        for (int i = 0; i < fields.count; i++) {
            const char *f = fields.field[i];
            FUZZ_CHECK(f >= fields.store && f < fields.store + SHELL_FIELD_STORE, "a field outside the store");
            size_t room = static_cast<size_t>(fields.store + SHELL_FIELD_STORE - f);
            FUZZ_CHECK(strnlen(f, room) < room, "a field not NUL-ended within the store");
        }
    }
    if (is_plain(text) && text.find('#') == std::string::npos) {
        std::vector<std::string> words = blank_words(text);
        if (words.size() <= static_cast<size_t>(SHELL_FIELDS)) {
            FUZZ_CHECK(got == 0, "a plain text was refused");
            FUZZ_CHECK(std::vector<std::string>(fields.field, fields.field + fields.count) == words,
                       "a plain text did not expand to its words");
        }
    }
    return 0;
}
