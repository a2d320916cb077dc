// The host machine's files and environment in a scratch directory: DOS
// names found without regard to letter case, directories and read-only files
// refused, MENU.BAT replaced whole or left as it was, CR LF on disk, the
// mode and links of a rewritten file, and environment values in Shift-JIS.
#include "platform/host.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scratch directory made current, with the host machine's files in use.
class HostFiles : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        CurrentMachine = &HostMachineTable;
    }
    void put(const std::string &name, const std::string &bytes)
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string get(const std::string &name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The names in the directory.
    std::set<std::string> names()
    {
        std::set<std::string> found;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            found.insert(e.path().filename().string());
        return found;
    }
    // Every line of a file read as text.
    std::string read_all(const char *name)
    {
        TextFile f;
        if (text_open(&f, name, FILE_READ) != 0)
            return "<not opened>";
        std::string text;
        char line[256];
        while (text_read_line(&f, line, sizeof line))
            text += line;
        text_close(&f);
        return text;
    }
    // Writes text to name as MENU.BAT is written; the result of text_close,
    // or -2 when the open failed.
    int write_text(const char *name, const char *text)
    {
        static TextFile f;
        if (text_open(&f, name, FILE_WRITE) != 0)
            return -2;
        text_write(&f, text);
        return text_close(&f);
    }

};

TEST_F(HostFiles, NamesAreFoundWithoutRegardToLetterCase)
{
    put("kobri.dat", "TITLE:WT:one\r\n");
    EXPECT_EQ(read_all("KOBRI.DAT"), "TITLE:WT:one\n");
    EXPECT_EQ(read_all("Kobri.Dat"), "TITLE:WT:one\n");
    // The exact name wins over another letter case.
    put("KOBRI.DAT", "exact\n");
    EXPECT_EQ(read_all("KOBRI.DAT"), "exact\n");
    EXPECT_EQ(read_all("MISSING.DAT"), "<not opened>");
}

TEST_F(HostFiles, ExistingFileOfAnotherCaseIsTheOneRewritten)
{
    put("Menu.bat", "old\r\n");
    EXPECT_EQ(write_text("MENU.BAT", "KOBRI /FMT\n"), 0);
    EXPECT_EQ(get("Menu.bat"), "KOBRI /FMT\r\n");
    EXPECT_EQ(names(), std::set<std::string>({"Menu.bat"}));
}

TEST_F(HostFiles, DirectoriesAndReadOnlyFilesAreNotOpened)
{
    std::filesystem::create_directory("KOBRI.DAT");
    std::filesystem::create_directory("menu.bat");
    EXPECT_EQ(read_all("KOBRI.DAT"), "<not opened>");
    EXPECT_EQ(write_text("MENU.BAT", "x\n"), -2);
    EXPECT_TRUE(std::filesystem::is_directory("menu.bat"));

    std::filesystem::remove("menu.bat");
    put("MENU.BAT", "KOBRI /PC98\r\n");
    ASSERT_EQ(chmod("MENU.BAT", 0444), 0);
    EXPECT_EQ(write_text("MENU.BAT", "replaced\n"), -2);
    EXPECT_EQ(get("MENU.BAT"), "KOBRI /PC98\r\n");
    EXPECT_EQ(names(), std::set<std::string>({"KOBRI.DAT", "MENU.BAT"}));
}

TEST_F(HostFiles, WrittenWithCrLfKeepingTheFileMode)
{
    put("MENU.BAT", "old\r\n");
    ASSERT_EQ(chmod("MENU.BAT", 0640), 0);
    EXPECT_EQ(write_text("MENU.BAT", "KOBRI /PC98\necho off\ncls\n"), 0);
    EXPECT_EQ(get("MENU.BAT"), "KOBRI /PC98\r\necho off\r\ncls\r\n");
    struct stat st;
    ASSERT_EQ(stat("MENU.BAT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets 0666 less the umask.
    mode_t mask = umask(022);
    EXPECT_EQ(write_text("NEW.BAT", "a\n"), 0);
    umask(mask);
    ASSERT_EQ(stat("NEW.BAT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(names(), std::set<std::string>({"MENU.BAT", "NEW.BAT"}));
}

TEST_F(HostFiles, FailedWriteLeavesTheOldFileWhole)
{
    const std::string old_text = "KOBRI /FMT\r\necho off\r\ncls\r\nold command\r\nMENU.BAT\r\n";
    put("MENU.BAT", old_text);
    // The host refuses to let a file grow past 16 bytes: the write fails.
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 16;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    static TextFile f;
    ASSERT_EQ(text_open(&f, "MENU.BAT", FILE_WRITE), 0);
    for (int i = 0; i < 2000; i++)
        text_write(&f, "a long command line that will not fit\n");
    int closed = text_close(&f);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(closed, -1);
    EXPECT_EQ(get("MENU.BAT"), old_text);
    EXPECT_EQ(names(), std::set<std::string>({"MENU.BAT"}));   // no temporary left
}

TEST_F(HostFiles, LinkedFileIsReplacedThroughTheLink)
{
    std::filesystem::create_directory("real");
    put("real/menu.bat", "old\r\n");
    std::filesystem::create_symlink("real/menu.bat", "MENU.BAT");
    EXPECT_EQ(write_text("MENU.BAT", "new\n"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink("MENU.BAT"));
    EXPECT_EQ(get("real/menu.bat"), "new\r\n");
}

TEST_F(HostFiles, ReplacementIsANewFileAndTheOldOneGoes)
{
    // A second link to the old file shows what happened to it: replaced by
    // a new file under the name, not rewritten, and no longer under the name
    // or any temporary one.
    put("MENU.BAT", "KOBRI /PC98\r\necho off\r\ncls\r\nold\r\nMENU.BAT\r\n");
    ASSERT_EQ(link("MENU.BAT", "keep"), 0);
    struct stat before, after;
    ASSERT_EQ(stat("MENU.BAT", &before), 0);
    EXPECT_EQ(write_text("MENU.BAT", "KOBRI /PC98\n"), 0);
    ASSERT_EQ(stat("MENU.BAT", &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(get("MENU.BAT"), "KOBRI /PC98\r\n");
    EXPECT_EQ(get("keep"), "KOBRI /PC98\r\necho off\r\ncls\r\nold\r\nMENU.BAT\r\n");
    ASSERT_EQ(stat("keep", &after), 0);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(names(), std::set<std::string>({"MENU.BAT", "keep"}));
}

TEST_F(HostFiles, DirectoryPutInPlaceWhileWritingIsLeftAlone)
{
    // MENU.BAT becomes a directory between the open and the close, empty or
    // not: the replacement fails, the directory stays under the name with
    // what it holds, and the new text is not left behind.
    for (int filled = 0; filled < 2; filled++) {
        put("MENU.BAT", "old\r\n");
        static TextFile f;
        ASSERT_EQ(text_open(&f, "MENU.BAT", FILE_WRITE), 0);
        text_write(&f, "KOBRI /FMR\n");
        ASSERT_TRUE(std::filesystem::remove("MENU.BAT"));
        ASSERT_TRUE(std::filesystem::create_directory("MENU.BAT"));
        if (filled)
            put("MENU.BAT/inside", "kept\n");
        EXPECT_EQ(text_close(&f), -1) << "filled " << filled;
        EXPECT_TRUE(std::filesystem::is_directory("MENU.BAT")) << "filled " << filled;
        if (filled) {
            EXPECT_EQ(get("MENU.BAT/inside"), "kept\n");
        }
        EXPECT_EQ(names(), std::set<std::string>({"MENU.BAT"})) << "filled " << filled;
        std::filesystem::remove_all("MENU.BAT");
    }
}

// Sets or clears the immutable flag of a directory: then not even root can
// add a file to it, while the files in it stay writable. 0 on success.
int set_immutable(const char *path, int on)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -1;
    int flags = 0;
    int status = ioctl(fd, FS_IOC_GETFLAGS, &flags);
    if (status == 0) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        status = ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
    return status;
}

TEST_F(HostFiles, DirectoryThatTakesNoNewFileIsWrittenInPlace)
{
    std::filesystem::create_directory("sub");
    put("sub/MENU.BAT", "old\r\n");
    // A directory without write permission stops anyone but root; for root
    // the immutable flag does the same where the file system has it.
    int immutable = 0;
    if (geteuid() == 0) {
        if (set_immutable("sub", 1) != 0)
            GTEST_SKIP() << "no directory here refuses new files to root";
        immutable = 1;
    } else {
        ASSERT_EQ(chmod("sub", 0555), 0);
    }
    int written = write_text("sub/MENU.BAT", "KOBRI /FMT\nMENU.BAT\n");
    int refused = write_text("sub/OTHER.BAT", "x\n");
    if (immutable)
        set_immutable("sub", 0);
    else
        chmod("sub", 0755);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(get("sub/MENU.BAT"), "KOBRI /FMT\r\nMENU.BAT\r\n");
    EXPECT_EQ(refused, -2);   // no new file where none can be made
}

TEST_F(HostFiles, PipeIsWrittenToNotReplaced)
{
    ASSERT_EQ(mkfifo("MENU.BAT", 0644), 0);
    int reader = open("MENU.BAT", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(write_text("menu.bat", "KOBRI\n"), 0);
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 7);
    close(reader);
    EXPECT_STREQ(got, "KOBRI\r\n");
    struct stat st;
    ASSERT_EQ(lstat("MENU.BAT", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(names(), std::set<std::string>({"MENU.BAT"}));
}

TEST_F(HostFiles, RewindReadsTheFileAgain)
{
    put("KOBRI.DAT", "one\r\ntwo\r\n\x1a" "after");
    static TextFile f;
    ASSERT_EQ(text_open(&f, "KOBRI.DAT", FILE_READ), 0);
    char line[64];
    std::string first, second;
    while (text_read_line(&f, line, sizeof line))
        first += line;
    ASSERT_EQ(text_rewind(&f), 0);
    while (text_read_line(&f, line, sizeof line))
        second += line;
    EXPECT_EQ(text_close(&f), 0);
    EXPECT_EQ(first, "one\ntwo\n");
    EXPECT_EQ(second, first);
}

TEST(HostEnvironment, ValuesInShiftJis)
{
    CurrentMachine = &HostMachineTable;
    setenv("KOBRI_TEST_TEXT", "ドキュメント/ｱ/a", 1);
    const char *value = env_lookup("KOBRI_TEST_TEXT");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "\x83\x68\x83\x4c\x83\x85\x83\x81\x83\x93\x83\x67/\xb1/a");
    EXPECT_EQ(env_lookup("KOBRI_TEST_UNDEFINED"), nullptr);
    unsetenv("KOBRI_TEST_TEXT");

    // A value of 100 KB comes back whole.
    std::string big;
    for (int i = 0; i < 34000; i++)
        big += "あ";
    big += "end";
    setenv("KOBRI_TEST_BIG", big.c_str(), 1);
    value = env_lookup("KOBRI_TEST_BIG");
    ASSERT_NE(value, nullptr);
    std::string got(value);
    EXPECT_EQ(got.size(), 68003u);
    EXPECT_EQ(got.substr(0, 2), "\x82\xa0");
    EXPECT_EQ(got.substr(got.size() - 3), "end");
    unsetenv("KOBRI_TEST_BIG");
}

}  // namespace
