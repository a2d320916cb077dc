// Fuzzes the two passes over KOBRI.DAT with arbitrary file bytes. The input's
// first byte chooses the machine profile and whether the file is rewritten
// between the passes (then the first half of the rest is the file the check
// sees and the second half the one the load reads). Properties: the check's
// result is the one a plain reading of the file gives; a refused file leaves
// the tables empty; a loaded menu stays inside every table (counts in range,
// every text NUL-ended within its slot, the display text ending in $, no
// command line over 40 bytes); an unchanged file loads exactly what a plain
// reading gives; no heap block is left behind.
#include "fuzz_support.h"

#include "menudef/menudef.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// One prepared line of the file, as the loader's reading gives it.
std::vector<std::string> prepared_lines(const std::string &file)
{
    // DOS text mode: a Ctrl-Z ends the file, CR LF becomes LF.
    std::string text;
    for (size_t i = 0; i < file.size() && file[i] != '\x1a'; i++) {
        if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
            continue;
        text += file[i];
    }
    // Reads of at most 254 bytes, each ending after its LF; the line's text
    // ends at a NUL; blanks and tabs before it and LF, tabs and blanks after
    // it are not part of it; nor is a run of CRs right before that LF (a CR
    // LF file converted once more).
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t n = 0;
        while (n < 254 && pos + n < text.size()) {
            n++;
            if (text[pos + n - 1] == '\n')
                break;
        }
        std::string line = text.substr(pos, n);
        pos += n;
        line = line.substr(0, std::strlen(line.c_str()));
        size_t start = line.find_first_not_of(" \t");
        line = start == std::string::npos ? std::string() : line.substr(start);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
        }
        size_t end = line.find_last_not_of("\t ");
        line = end == std::string::npos ? std::string() : line.substr(0, end + 1);
        lines.push_back(line);
    }
    return lines;
}

bool starts_with(const std::string &text, const char *keyword)
{
    return text.compare(0, std::strlen(keyword), keyword) == 0;
}

// One entry of the menu as a plain reading of the file gives it.
struct ModelEntry {
    std::string colour, text, extra;
    std::vector<std::string> lines;
};

struct Model {
    std::vector<ModelEntry> entries;
    bool main_title = false;
    int16_t check_result = 0;
};

std::string tabs_as_blanks(std::string s)
{
    for (char &c : s)
        if (c == '\t')
            c = ' ';
    return s;
}

// The fields of an entry line after "TITLE:": runs of colons are one
// separator, colons in front are skipped.
std::vector<std::string> entry_fields(const std::string &rest)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    while (fields.size() < 3) {
        while (pos < rest.size() && rest[pos] == ':')
            pos++;
        size_t end = rest.find(':', pos);
        if (end == std::string::npos)
            end = rest.size();
        fields.push_back(tabs_as_blanks(rest.substr(pos, end - pos)));
        pos = end;
    }
    return fields;
}

// Reads the file as its format says: the entries, the figures of the first
// pass, and the error its checks end with.
Model read_model(const std::string &file)
{
    Model m;
    bool title_seen = false;
    long longest_title = 0, most_lines = 0, longest_command = 0, main_figure = 0;
    long lines_in_entry = 0;
    for (const std::string &line : prepared_lines(file)) {
        if (starts_with(line, "MAINTITLE:")) {
            if (title_seen)
                continue;
            std::string rest = line.substr(10);
            long length = static_cast<long>(rest.size());
            if (length >= 3 && rest[2] == ':')
                length -= 3;
            main_figure = length > 37 ? length + 1 : 0;
            m.main_title = true;
        } else if (starts_with(line, "TITLE:")) {
            title_seen = true;
            std::string rest = line.substr(6);
            size_t colon = rest.find(':');
            long length = colon == std::string::npos ? 0 : static_cast<long>(rest.size() - colon - 1);
            longest_title = std::max(longest_title, length);
            std::vector<std::string> f = entry_fields(rest);
            m.entries.push_back(ModelEntry{f[0], f[1], f[2], {}});
            lines_in_entry = 0;
        } else if (title_seen) {
            lines_in_entry++;
            most_lines = std::max(most_lines, lines_in_entry);
            longest_command = std::max(longest_command, static_cast<long>(line.size()));
            m.entries.back().lines.push_back(tabs_as_blanks(line));
        }
    }
    long count = static_cast<long>(m.entries.size());
    if (count == 0)
        m.check_result = 2;
    if (count > 40)
        m.check_result = 3;
    if (longest_title > 51)
        m.check_result = 4;
    if (most_lines > 30)
        m.check_result = 5;
    if (longest_command > 40)
        m.check_result = 6;
    if (main_figure > 0)
        m.check_result = 11;
    return m;
}

// 1 when every byte of the block is 0.
bool all_zero(const void *block, size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < size; i++)
        if (p[i] != 0)
            return false;
    return true;
}

// The properties every load leaves, whatever file it read.
void check_tables_sound()
{
    FUZZ_CHECK(EntryCount >= 0 && EntryCount <= MAX_ENTRIES, "EntryCount out of 0..40");
    for (int e = 0; e < MAX_ENTRIES; e++) {
        const MenuTitleRecord &t = MenuTitle[e];
        FUZZ_CHECK(LineCount[e] >= 0 && LineCount[e] <= MAX_COMMAND_LINES, "LineCount out of 0..30");
        FUZZ_CHECK(strnlen(t.colour, FIELD_SIZE) < FIELD_SIZE, "colour not NUL-ended in its field");
        FUZZ_CHECK(strnlen(t.text, FIELD_SIZE) < FIELD_SIZE, "text not NUL-ended in its field");
        FUZZ_CHECK(strnlen(t.extra, FIELD_SIZE) < FIELD_SIZE, "extra not NUL-ended in its field");
        if (e < EntryCount) {
            size_t n = std::strlen(t.text);
            FUZZ_CHECK(n >= 1 && t.text[n - 1] == '$', "display text does not end in $");
        } else {
            FUZZ_CHECK(LineCount[e] == 0, "an entry past EntryCount has command lines");
            FUZZ_CHECK(all_zero(&t, sizeof t), "an entry past EntryCount has fields");
        }
        for (int l = 0; l < MAX_COMMAND_LINES; l++) {
            const char *slot = CommandLines[l][e];
            FUZZ_CHECK(strnlen(slot, MAX_COMMAND_LENGTH + 1) <= MAX_COMMAND_LENGTH,
                       "command line longer than 40 or not NUL-ended");
            if (l >= LineCount[e])
                FUZZ_CHECK(all_zero(slot, MAX_COMMAND_LENGTH + 1), "a slot past LineCount is used");
        }
    }
}

// An unchanged file that passed the check loads exactly what the model read.
void check_tables_match(const Model &model)
{
    FUZZ_CHECK(EntryCount == static_cast<int16_t>(model.entries.size()), "EntryCount differs from the file");
    FUZZ_CHECK(HasMainTitle == (model.main_title ? 1 : 0), "HasMainTitle differs from the file");
    for (int e = 0; e < EntryCount; e++) {
        const ModelEntry &want = model.entries[e];
        const MenuTitleRecord &got = MenuTitle[e];
        // The colour field has no limit in the file; a long one is cut (never
        // within a double-byte character), so only its start is known.
        if (want.colour.size() <= FIELD_SIZE - 1)
            FUZZ_CHECK(want.colour == got.colour, "colour field differs from the file");
        else
            FUZZ_CHECK(want.colour.compare(0, std::strlen(got.colour), got.colour) == 0 &&
                           std::strlen(got.colour) >= FIELD_SIZE - 2,
                       "long colour field not cut to its start");
        FUZZ_CHECK(want.text + "$" == got.text, "display text differs from the file");
        FUZZ_CHECK(want.extra == got.extra, "third field differs from the file");
        FUZZ_CHECK(LineCount[e] == static_cast<int16_t>(want.lines.size()), "LineCount differs from the file");
        for (int l = 0; l < LineCount[e]; l++)
            FUZZ_CHECK(want.lines[l] == CommandLines[l][e], "command line differs from the file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    uint8_t mode = in.byte();
    bool rewritten = (mode & 1) != 0;
    std::string rest = in.rest();
    std::string first = rewritten ? rest.substr(0, rest.size() / 2) : rest;
    std::string second = rewritten ? rest.substr(rest.size() / 2) : rest;

    TestMachine &m = use_test_machine();
    fuzz_profile(static_cast<uint8_t>(mode >> 1));
    m.files["KOBRI.DAT"] = first;
    if (rewritten)
        m.on_rewind = [&m, second]() { m.files["KOBRI.DAT"] = second; };

    Model model = read_model(first);
    int16_t result = check_menu_file();
    FUZZ_CHECK(result == model.check_result, "check_menu_file's result differs from the file's limits");
    if (result != 0) {
        FUZZ_CHECK(EntryCount == 0 && HasMainTitle == 0, "a refused file set EntryCount or HasMainTitle");
        FUZZ_CHECK(all_zero(MenuTitle, sizeof MenuTitle) && all_zero(LineCount, sizeof LineCount) &&
                       all_zero(CommandLines, sizeof CommandLines),
                   "a refused file stored something");
    } else {
        load_menu_file();
        check_tables_sound();
        if (!rewritten) {
            FUZZ_CHECK(EntryCount >= 1, "a checked file loaded no entry");
            check_tables_match(model);
        }
    }
    FUZZ_CHECK(m.live_blocks == 0, "a heap block was not released");
    return 0;
}
