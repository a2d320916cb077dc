// Helpers shared by the unit tests.
#include "support/test_support.h"

#include "driver/driver.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <unistd.h>

// Gives tests their surroundings: Shift-JIS text, an argv for an entry point, a test machine with
// a profile set up, and a scratch directory. The ScratchDir fixture makes that directory current
// in SetUp and returns to the old one in TearDown, so relative file names used by a test land
// inside it.
std::string cp932(const std::string &utf8)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no CP932 converter";
        return std::string();
    }
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char *src = in.data();
    char *dst = out.data();
    size_t src_left = in.size();
    size_t dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1))
        ADD_FAILURE() << "cannot convert " << utf8;
    iconv_close(cd);
    // dst_left is the unused room, so this cuts the padding off.
    out.resize(out.size() - dst_left);
    return out;
}

int call_with_words(int (*entry)(int, char **), std::vector<std::string> words)
{
    std::vector<char *> argv;
    // Taken by reference because argv must point into words itself, which lives until entry
    // returns.
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return entry(static_cast<int>(words.size()), argv.data());
}

TestMachine &machine_with_profile(const char *option)
{
    TestMachine &m = use_test_machine();
    reset_run_state();
    char program[] = "KOBRI";
    char argument[16];
    std::snprintf(argument, sizeof argument, "%s", option);
    char *argv[] = {program, argument, nullptr};
    setup_profile(2, argv);
    // Drops the calls and output of the setup, so a test sees just its own.
    m.clear_record();
    return m;
}

void ScratchDir::SetUp()
{
    char pattern[] = "/tmp/kobri-test-XXXXXX";
    // mkdtemp writes the final name over the X's, hence the writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_dir = here;
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void ScratchDir::TearDown()
{
    // Leaves the directory before it is deleted.
    ASSERT_EQ(chdir(old_dir.c_str()), 0);
    std::filesystem::remove_all(dir);
}

void ScratchDir::write_file(const std::string &name, const std::string &bytes)
{
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ScratchDir::read_file(const std::string &name) const
{
    std::ifstream in(path(name), std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
