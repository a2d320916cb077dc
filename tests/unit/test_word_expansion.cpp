// The words of a cd line: what the shell's own grammar makes of each text
// (its fields, or the refusal and the part it names), with an environment
// and accounts of the test's own; the test of which cd lines are
// compound and go to /bin/sh; and cd itself on real directories, logical
// as sh's cd is.
#include "shell/shell.h"
#include "shell/host_accounts.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The environment as a list of its entries, to see that nothing changed it.
std::vector<std::string> environment()
{
    std::vector<std::string> all;
    for (char **e = environ; *e != nullptr; e++)
        all.push_back(*e);
    return all;
}

// The accounts of the cases, answered as the host's lookup answers: the
// home (empty for an account without one), or unknown; a home longer than
// the caller's room is too long.
int test_account_home(const char *name, char *home, long size)
{
    static const char *const Accounts[][2] = {
        {"root", "/root"},
        {"alice", "/home/alice"},
        {"nohome", ""},
        {"bob", "/srv/bob dir"},
        {"tail", "/srv/tail"},
    };
    home[0] = '\0';
    for (const auto &account : Accounts) {
        if (std::strcmp(account[0], name) != 0)
            continue;
        if (static_cast<long>(std::strlen(account[1])) + 1 > size)
            return ACCOUNT_TOO_LONG;
        std::strcpy(home, account[1]);
        return ACCOUNT_FOUND;
    }
    return ACCOUNT_UNKNOWN;
}

// A scratch directory with the accounts and the variables of the cases set
// (and put back afterwards).
class WordExpansion : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        account_lookup = ShellAccountHomeLookup;
        ShellAccountHomeLookup = test_account_home;
        keep("HOME", "/home/me");
        keep("KW_SET", "value");
        keep("KW_EMPTY", "");
        keep("KW_SPACED", "  two  words ");
        keep("KW_STAR", "a*b");
        keep("KW_TABS", "a\tb\nc");
        keep("IFS", "e");
        unsetenv("KW_UNSET");
    }
    void TearDown() override
    {
        ShellAccountHomeLookup = account_lookup;
        for (auto &[name, value] : saved) {
            if (value.has_value)
                setenv(name.c_str(), value.text.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        ScratchDir::TearDown();
    }
    void keep(const char *name, const char *value)
    {
        const char *old = std::getenv(name);
        saved.push_back({name, {old != nullptr, old != nullptr ? old : ""}});
        setenv(name, value, 1);
    }
    struct Old {
        bool has_value;
        std::string text;
    };
    std::vector<std::pair<std::string, Old>> saved;
    int (*account_lookup)(const char *, char *, long) = nullptr;
};

std::vector<std::string> fields_of(const ShellFields &f)
{
    return std::vector<std::string>(f.field, f.field + f.count);
}

using Fields = std::vector<std::string>;

// Texts that expand: the fields sh makes of them.
TEST_F(WordExpansion, TextsExpandToTheFieldsShMakes)
{
    struct {
        const char *text;
        Fields fields;
    } cases[] = {
        {"plain", {"plain"}},
        {"  a \t b  ", {"a", "b"}},
        {"~", {"/home/me"}},
        {"~/d/e", {"/home/me/d/e"}},
        {"~alice/src", {"/home/alice/src"}},
        {"~bob", {"/srv/bob dir"}},            // a home with a blank stays one field
        {"~tail", {"/srv/tail"}},
        {"a~", {"a~"}},                        // ~ counts only at a word's start
        {"~\"x\"", {"~x"}},                    // a quoted prefix is no tilde prefix
        {"~'alice'", {"~alice"}},
        {"~\\alice", {"~alice"}},
        {"$KW_SET/x", {"value/x"}},
        {"${KW_SET}x", {"valuex"}},
        {"$KW_UNSET", {}},                     // nothing: no field at all
        {"\"$KW_UNSET\"", {""}},               // quoted: one empty field
        {"''", {""}},
        {"\"$KW_EMPTY\"$KW_SPACED", {"", "two", "words"}},   // the empty quoted part is a field
        {"$KW_SPACED''", {"two", "words", ""}},
        {"$KW_SPACED", {"two", "words"}},
        {"\"$KW_SPACED\"", {"  two  words "}},
        {"$KW_TABS", {"a", "b", "c"}},         // blank, tab and newline split
        {"xey", {"xey"}},                      // the environment's IFS is never used
        {"${KW_UNSET-def}", {"def"}},
        {"${KW_EMPTY-def}", {}},          // set, so its empty value: no field
        {"\"${KW_EMPTY-def}\"", {""}},
        {"${KW_EMPTY:-def}", {"def"}},
        {"${KW_SET:-def}", {"value"}},
        {"${KW_UNSET+alt}", {}},
        {"${KW_EMPTY+alt}", {"alt"}},
        {"${KW_EMPTY:+alt}", {}},
        {"${KW_SET:+alt}", {"alt"}},
        {"${KW_UNSET-a b}", {"a", "b"}},       // an unquoted brace word is split
        {"${KW_UNSET-\"a b\"}", {"a b"}},
        {"\"${KW_UNSET-a b}\"", {"a b"}},
        {"${KW_UNSET-~/x}", {"/home/me/x"}},
        {"${KW_UNSET-${KW_UNSET2-$KW_SET}}", {"value"}},
        {"${KW_SET-~nosuch}", {"value"}},      // an unused word is not expanded
        {"${KW_SET-$KW_STAR}", {"value"}},
        {"'a&b' \"c|d\" e\\;f", {"a&b", "c|d", "e;f"}},
        {"'<>()'", {"<>()"}},
        {"\"a\\$b\\\"c\\\\d\\e\"", {"a$b\"c\\d\\e"}},   // in double quotes \ takes $ " \ only
        {"\"it's\"", {"it's"}},
        {"$ $/ a$", {"$", "$/", "a$"}},          // a $ before no name stays
        {"'*?['", {"*?["}},
        {"\"$KW_STAR\"", {"a*b"}},
        {"a#b", {"a#b"}},
        {"a #b c", {"a"}},                     // # at a word's start begins a comment
        {"#x", {}},
        {"\xe3\x83\xa1\xe3\x83\x8b", {"\xe3\x83\xa1\xe3\x83\x8b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ShellFields f;
        std::vector<std::string> before = environment();
        ASSERT_EQ(shell_expand_words(c.text, false, &f), 0) << f.why;
        EXPECT_EQ(fields_of(f), c.fields);
        EXPECT_EQ(environment(), before);
    }
}

// Texts refused: the message names the part that is not taken.
TEST_F(WordExpansion, PartsItDoesNotTakeAreRefusedByName)
{
    struct {
        const char *text;
        const char *why;   // a part of the message
    } cases[] = {
        {"${PROJ:?}", "${PROJ:?...}, which stops when PROJ is unset or empty"},
        {"${NAME?}", "${NAME?...}, which stops when NAME is unset,"},
        {"${7?}", "the positional parameter ${7"},
        {"${X=v}", "${X=...}, which sets X"},
        {"${X:=v}", "${X:=...}, which sets X"},
        {"$(echo d)", "$(...) would run a command"},
        {"`id`", "`...` would run a command"},
        {"\"`id`\"", "`...` would run a command"},
        {"$((1+2))", "the arithmetic $((...))"},
        {"${#HOME}", "the length ${#...}"},
        {"${HOME%/*}", "the trim ${HOME%...}"},
        {"${HOME##*/}", "the trim ${HOME#...}"},
        {"${HOME:1}", "${HOME:1...}"},
        {"$1", "the positional parameter $1"},
        {"$?", "the special parameter $?"},
        {"\"$@\"", "the special parameter $@"},
        {"$$", "the special parameter $$"},
        {"$IFS", "$IFS, a variable of sh's own"},
        {"$'a'", "the quoting $'...'"},
        {"~+", "~+ is not taken (write $PWD)"},
        {"~-/x", "~- is not taken (write $OLDPWD)"},
        {"~nosuch", "~nosuch: there is no account nosuch"},
        {"~nohome", "~nohome: there is no account nohome"},
        {"~root:x:0", "~root:x:0: there is no account"},
        {"*", "the pattern character * outside quotes"},
        {"d?", "the pattern character ?"},
        {"[ab]", "the pattern character ["},
        {"$KW_STAR", "the value of $KW_STAR holds the pattern character *"},
        {"a(b", "the sign ( outside quotes"},
        {"'open", "a single quote is not closed"},
        {"\"open", "a double quote is not closed"},
        {"${HOME", "a ${ is not closed"},
        {"${KW_UNSET-open", "a ${ is not closed"},
        {"a\\", "a backslash ends the line"},
        {"${}", "${ without a name"},
        {"\"${KW_UNSET-\"x\"}\"", "a double quote inside ${...} inside double quotes"},
        {"a b c d e f g h i", "more than 8 words"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ShellFields f;
        std::vector<std::string> before = environment();
        EXPECT_EQ(shell_expand_words(c.text, false, &f), -1) << fields_of(f).size();
        EXPECT_NE(std::string(f.why).find(c.why), std::string::npos) << f.why;
        EXPECT_EQ(f.count, 0);
        EXPECT_EQ(environment(), before);
    }
}

// Results that do not fit are refused, never cut: a value of 5000 bytes
// twice is more than the fields hold.
TEST_F(WordExpansion, ResultsLongerThanTheStoreAreRefused)
{
    keep("KW_LONG", std::string(5000, 'v').c_str());
    ShellFields f;
    ASSERT_EQ(shell_expand_words("\"$KW_LONG\"", false, &f), 0);
    EXPECT_EQ(std::strlen(f.field[0]), 5000u);
    EXPECT_EQ(shell_expand_words("$KW_LONG$KW_LONG", false, &f), -1);
    EXPECT_NE(std::string(f.why).find("more than"), std::string::npos);
    EXPECT_EQ(shell_expand_words("$KW_LONG \"$KW_LONG\"", false, &f), -1);
    std::string nested;
    for (int i = 0; i < 20; i++)
        nested += "${KW_UNSET-";
    nested += "x" + std::string(20, '}');
    EXPECT_EQ(shell_expand_words(nested.c_str(), false, &f), -1);
    EXPECT_NE(std::string(f.why).find("nested more than"), std::string::npos) << f.why;
}

// In a Shift-JIS text a pair is one character: the katakana "so"
// (0x83 0x5C) holds no backslash, and "po" (0x83 0x7C) no pipe.
TEST_F(WordExpansion, ShiftJisPairsAreWholeCharacters)
{
    ShellFields f;
    ASSERT_EQ(shell_expand_words("\x83\x5c'a b'", true, &f), 0) << f.why;
    EXPECT_EQ(fields_of(f), Fields{"\x83\x5c" "a b"});
    // Read byte by byte, the same text escapes its quote.
    ASSERT_EQ(shell_expand_words("\x83\x5c'a b'", false, &f), -1);
    EXPECT_EQ(shell_is_compound("\x83\x7c", true), 0);
    EXPECT_EQ(shell_is_compound("\x83\x7c", false), 1);
}

// Which cd lines join or redirect (and go to /bin/sh whole) and which are
// the built-in's, signs in quotes and substitutions not counting.
TEST(CompoundCdLine, SignsCountOnlyOutsideQuotes)
{
    struct {
        const char *rest;
        int compound;
    } cases[] = {
        {"src && make", 1},
        {"src; ls", 1},
        {"src > x", 1},
        {"src|x", 1},
        {"a&", 1},
        {"\"a&b\"", 0},
        {"'a|b'", 0},
        {"a\\&b", 0},
        {"\"a;b\" 'c<d' e\\>f", 0},
        {"\"it's;\"", 0},
        {"$(ls; echo x)", 0},         // one word with a substitution: refused by cd
        {"`a;b`", 0},
        {"${X-a;b}", 0},
        {"$(ls) && make", 1},
        {"x #; rm", 0},               // a comment
        {"x#;y", 1},
        {"'open ;", 0},               // not closed: cd says so
        {"(x)", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shell_is_compound(c.rest, false), c.compound) << c.rest;
}

// cd on real directories: logical as sh's cd, -P physical, - back to
// OLDPWD (and said), no word for HOME, and PWD and OLDPWD exported.
class CdBuiltin : public WordExpansion {
protected:
    void SetUp() override
    {
        WordExpansion::SetUp();
        std::filesystem::create_directories(path("real/sub"));
        std::filesystem::create_directories(path("home"));
        std::filesystem::create_directory_symlink("real/sub", path("link"));
        setenv("HOME", path("home").c_str(), 1);
        keep("PWD", dir.c_str());
        keep("OLDPWD", "/");
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    // cd with rest; the status, what it wrote, PWD and the real directory.
    struct Outcome {
        int status;
        std::string written;
        std::string pwd;
        std::string real;
    };
    Outcome cd(const char *rest)
    {
        Outcome o;
        o.status = shell_cd(rest, collect, &o.written);
        const char *pwd = std::getenv("PWD");
        o.pwd = pwd != nullptr ? pwd : "";
        char here[PATH_MAX];
        o.real = getcwd(here, sizeof here) != nullptr ? here : "";
        return o;
    }
    static void collect(void *context, const char *bytes, long length)
    {
        static_cast<std::string *>(context)->append(bytes, static_cast<size_t>(length));
    }
};

TEST_F(CdBuiltin, LogicalByDefaultPhysicalWithP)
{
    std::string real = std::filesystem::canonical(path("real/sub"));
    std::string root = std::filesystem::canonical(dir);
    Outcome o = cd("link");
    EXPECT_EQ((std::vector<std::string>{std::to_string(o.status), o.pwd, o.real}),
              (std::vector<std::string>{"0", dir + "/link", real}));
    EXPECT_EQ(std::string(std::getenv("OLDPWD")), dir);
    o = cd("..");   // back where it came from, not to real/
    EXPECT_EQ(o.pwd, dir);
    EXPECT_EQ(o.real, root);
    o = cd("-P link/..");
    EXPECT_EQ(o.pwd, root + "/real");
    o = cd("-");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.pwd, dir);
    EXPECT_EQ(o.written, dir + "\n");   // cd - says where it went
    o = cd("-L ./link/./");
    EXPECT_EQ(o.pwd, dir + "/link");
    o = cd("");
    EXPECT_EQ(o.pwd, path("home"));
    o = cd("-P");
    EXPECT_EQ(o.real, std::string(std::filesystem::canonical(path("home"))));
    o = cd(("-- " + dir).c_str());
    EXPECT_EQ(o.pwd, dir);
}

TEST_F(CdBuiltin, FailuresStayWhereTheyWereWithAMessage)
{
    struct {
        const char *rest;
    } cases[] = {{"nowhere"}, {"$KW_UNSET"}, {"\"\""}, {"a b"}, {"-x"}, {"${PROJ:?}"}, {"real/sub/../../nowhere"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rest);
        ASSERT_EQ(cd(dir.c_str()).status, 0);
        Outcome o = cd(c.rest);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.pwd, dir);
        EXPECT_EQ(o.real, std::string(std::filesystem::canonical(dir)));
        EXPECT_EQ(o.written, "");
    }
    unsetenv("OLDPWD");
    EXPECT_EQ(cd("-").status, 1);
    unsetenv("HOME");
    EXPECT_EQ(cd("").status, 1);
}

}  // namespace
