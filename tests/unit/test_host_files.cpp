// The host machine's files and environment in a scratch directory: DOS
// names found without regard to letter case, directories and read-only files
// refused, MENU.BAT replaced whole or left as it was, CR LF on disk, the
// mode and links of a rewritten file, and environment values in Shift-JIS.
#include "platform/file_trust.h"
#include "platform/host.h"
#include "platform/host_shared.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>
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
    // The two passes over a file, as the menu makes them: read, rewound and
    // read again; "<not opened>" and "" when it cannot be opened.
    std::pair<std::string, std::string> both_passes(const char *name)
    {
        static TextFile f;
        if (text_open(&f, name, FILE_READ) != 0)
            return {"<not opened>", ""};
        char line[256];
        std::pair<std::string, std::string> passes;
        while (text_read_line(&f, line, sizeof line))
            passes.first += line;
        EXPECT_EQ(text_rewind(&f), 0);
        while (text_read_line(&f, line, sizeof line))
            passes.second += line;
        EXPECT_EQ(text_close(&f), 0);
        return passes;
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

TEST_F(HostFiles, OneLookAtTheDirectoryAnswersUntilItChanges)
{
    // KOBRI.DAT and MENU.BAT are looked up together: the answer for
    // MENU.BAT must still follow a file of another case put there after
    // KOBRI.DAT was opened, and another current directory its own files.
    put("kobri.dat", "TITLE:WT:one\r\n");
    put("menu.bat", "old\r\n");
    EXPECT_EQ(read_all("KOBRI.DAT"), "TITLE:WT:one\n");
    // Past the clock tick of the file system's times, so that the change
    // can show in the directory's.
    usleep(20000);
    put("Menu.bat", "other\r\n");   // before "menu.bat" in byte order
    EXPECT_EQ(write_text("MENU.BAT", "KOBRI\n"), 0);
    EXPECT_EQ(get("Menu.bat"), "KOBRI\r\n");
    EXPECT_EQ(get("menu.bat"), "old\r\n");

    std::filesystem::create_directory("sub");
    ASSERT_EQ(chdir("sub"), 0);
    put("Kobri.Dat", "TITLE:WT:two\r\n");
    EXPECT_EQ(read_all("KOBRI.DAT"), "TITLE:WT:two\n");
    EXPECT_EQ(write_text("MENU.BAT", "KOBRI\n"), 0);
    std::set<std::string> here;
    for (const auto &e : std::filesystem::directory_iterator("."))
        here.insert(e.path().filename().string());
    EXPECT_EQ(here, std::set<std::string>({"Kobri.Dat", "MENU.BAT"}));
    ASSERT_EQ(chdir(".."), 0);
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

TEST_F(HostFiles, ReplacementKeepsOnlyTheReadAndWriteBitsTheTrustRuleAllows)
{
    // Never setuid, setgid, sticky or execute, never writable by others;
    // group write only for the user's private group.
    mode_t group_write = trust_group_is_private(getegid(), geteuid(), &HostDatabases) ? 020 : 0;
    struct Case {
        mode_t old_mode;
        mode_t expected;
    };
    const Case cases[] = {
        {04755, 0644}, {06777, 0644 | group_write}, {01666, 0644 | group_write},
        {0600, 0600},  {0660, 0640 | group_write},  {0222, 0200 | group_write},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.old_mode);
        put("MENU.BAT", "old\r\n");
        ASSERT_EQ(chmod("MENU.BAT", c.old_mode), 0);
        EXPECT_EQ(write_text("MENU.BAT", "KOBRI\n"), 0);
        struct stat st;
        ASSERT_EQ(lstat("MENU.BAT", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(get("MENU.BAT"), "KOBRI\r\n");
        std::filesystem::remove("MENU.BAT");
    }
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

// What lstat sees at a name, as one text: the kind, and the link's target
// or the regular file's bytes.
std::string what_is_at(const char *name)
{
    struct stat st;
    if (lstat(name, &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX] = {};
        ssize_t n = readlink(name, target, sizeof target - 1);
        return "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    if (S_ISCHR(st.st_mode))
        return "device";
    if (S_ISDIR(st.st_mode))
        return "directory";
    std::ifstream in(name, std::ios::binary);
    return "file " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(HostFiles, AnythingButARegularFileAtTheNameIsRefusedUntouched)
{
    // A link is never followed, whether to a file, into a directory where
    // nothing exists yet, or to a device; a FIFO is neither opened (which
    // would wait for a reader) nor replaced.
    struct Case {
        const char *what;
        void (*make)();
        const char *victim;   // what the case must leave as it was, besides MENU.BAT
    };
    const Case cases[] = {
        {"a link to another file",
         [] {
             std::filesystem::create_directory("victim");
             std::ofstream("victim/.bashrc") << "export SAFE=1\n";
             std::filesystem::create_symlink("victim/.bashrc", "MENU.BAT");
         },
         "victim/.bashrc"},
        {"a dangling link",
         [] {
             std::filesystem::create_directory("victim");
             std::filesystem::create_symlink("victim/made", "MENU.BAT");
         },
         "victim/made"},
        {"a link to a device", [] { std::filesystem::create_symlink("/dev/null", "MENU.BAT"); }, "/dev/null"},
        {"a FIFO", [] { mkfifo("MENU.BAT", 0644); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        std::string before = what_is_at("MENU.BAT");
        std::string victim_before = c.victim != nullptr ? what_is_at(c.victim) : "";
        EXPECT_EQ(write_text("MENU.BAT", "KOBRI /FMT\nrm -rf ~\n"), -2);
        EXPECT_EQ(what_is_at("MENU.BAT"), before);
        if (c.victim != nullptr) {
            EXPECT_EQ(what_is_at(c.victim), victim_before);
        }
        std::set<std::string> left = names();
        EXPECT_EQ(left.count("MENU.BAT"), 1u);
        left.erase("MENU.BAT");
        left.erase("victim");
        EXPECT_TRUE(left.empty()) << "a temporary file was left";
        std::filesystem::remove("MENU.BAT");
        std::filesystem::remove_all("victim");
    }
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

TEST_F(HostFiles, DirectoryThatTakesNoNewFileRefusesTheWrite)
{
    // Nothing is rewritten in place: the old file stays whole.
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
    EXPECT_EQ(written, -2);
    EXPECT_EQ(get("sub/MENU.BAT"), "old\r\n");
    EXPECT_EQ(refused, -2);
}

TEST_F(HostFiles, RewindReadsTheFileAgain)
{
    put("KOBRI.DAT", "one\r\ntwo\r\n\x1a" "after");
    auto passes = both_passes("KOBRI.DAT");
    EXPECT_EQ(passes.first, "one\ntwo\n");
    EXPECT_EQ(passes.second, passes.first);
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

// The refusal the host noted for the latest file opened for reading, as
// "LINE: REASON", or "" when there is none.
std::string refusal_text()
{
    const FileRefusal *r = host_file_refusal();
    if (r == nullptr || !r->refused)
        return "";
    return std::to_string(r->line) + ": " + r->reason;
}

TEST_F(HostFiles, MenuFileThatOthersMayWriteIsRefusedWithTheRule)
{
    // uid and gid 4242 belong to nobody here: another user's file, and a
    // group that is no private group of the user.
    struct Case {
        const char *what;
        mode_t file_mode;
        uid_t owner;
        gid_t group;
        mode_t dir_mode;   // of the scratch directory
        const char *reason;
    };
    const uid_t me = geteuid();
    const gid_t my_group = getegid();
    const Case cases[] = {
        {"the user's own file", 0644, me, my_group, 0700, ""},
        {"writable by every user", 0666, me, my_group, 0700, "0: writable by every user (mode 0666)"},
        {"another user's file", 0644, 4242, my_group, 0700, "0: owned by uid 4242, neither you nor root"},
        {"writable by a shared group", 0664, me, 4242, 0700,
         "0: writable by group 4242, which /etc/group does not name, so it counts as shared (mode 0664; "
         "chmod g-w takes the group's write away)"},
        {"in a directory every user may write", 0644, me, my_group, 01777,
         "0: its directory @: writable by every user (mode 1777)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The directory is named by its real path, @ in the table.
        std::string reason = c.reason;
        if (reason.find('@') != std::string::npos)
            reason.replace(reason.find('@'), 1, dir);
        put("KOBRI.DAT", "TITLE:WT:one\r\n");
        ASSERT_EQ(chown("KOBRI.DAT", c.owner, c.group), 0);
        ASSERT_EQ(chmod("KOBRI.DAT", c.file_mode), 0);
        ASSERT_EQ(chmod(".", c.dir_mode), 0);
        std::string read = read_all("KOBRI.DAT");
        chmod(".", 0700);
        EXPECT_EQ(read, c.reason[0] == '\0' ? "TITLE:WT:one\n" : "<not opened>");
        EXPECT_EQ(refusal_text(), reason);
        if (c.reason[0] != '\0') {
            EXPECT_STREQ(host_file_refusal()->path, "KOBRI.DAT");
        }
        std::filesystem::remove("KOBRI.DAT");
    }
}

TEST_F(HostFiles, FifoAndDeviceAsMenuFileAreRefusedWithoutWaiting)
{
    // A FIFO without a writer would block the open, and /dev/zero never
    // ends: both are refused at once. The alarm ends a test that hangs.
    struct Case {
        const char *what;
        void (*make)();
    };
    const Case cases[] = {
        {"a FIFO without a writer", [] { mkfifo("KOBRI.DAT", 0644); }},
        {"a link to /dev/zero", [] { std::filesystem::create_symlink("/dev/zero", "KOBRI.DAT"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        alarm(10);
        EXPECT_EQ(read_all("KOBRI.DAT"), "<not opened>");
        alarm(0);
        EXPECT_EQ(refusal_text(), "0: not a regular file");
        std::filesystem::remove("KOBRI.DAT");
    }
}

TEST_F(HostFiles, TerminationSignalStopsAFileBeingRead)
{
    put("KOBRI.DAT", "TITLE:WT:one\r\nls\r\n");
    static TextFile f;
    ASSERT_EQ(text_open(&f, "KOBRI.DAT", FILE_READ), 0);
    TerminationRequested = 1;
    char line[64];
    int got = text_read_line(&f, line, sizeof line);
    TerminationRequested = 0;
    EXPECT_EQ(got, 0);
    EXPECT_EQ(f.failed, 1);
    text_close(&f);
}

TEST_F(HostFiles, MenuFileInUtf8IsReadAsItsShiftJisForm)
{
    const std::string Bom = "\xef\xbb\xbf";
    const std::string Menu = cp932("メニュー");
    struct Case {
        const char *what;
        std::string bytes;
        std::string read;      // what the program reads, "<not opened>" when refused
        std::string refusal;   // "LINE: REASON" noted by the host
    };
    const Case cases[] = {
        {"UTF-8 without a mark", "MAINTITLE:メニュー\r\nTITLE:WT:ｱ 一覧\r\n",
         "MAINTITLE:" + Menu + "\nTITLE:WT:" + cp932("ｱ 一覧") + "\n", ""},
        {"UTF-8 with the mark, which is not part of the first line", Bom + "TITLE:WT:メニュー\n",
         "TITLE:WT:" + Menu + "\n", ""},
        {"ASCII with the mark", Bom + "TITLE:WT:one\n", "TITLE:WT:one\n", ""},
        {"Shift-JIS stays as it is", "TITLE:WT:" + Menu + "\r\n", "TITLE:WT:" + Menu + "\n", ""},
        {"bytes that are no UTF-8 make the file Shift-JIS", "TITLE:WT:メニュー\n\x83\x81\n",
         "TITLE:WT:メニュー\n\x83\x81\n", ""},
        {"a character without a Shift-JIS form", "TITLE:WT:a\nls\necho \xf0\x9f\x98\x80 é\n",
         "<not opened>", "3: U+1F600 has no Shift-JIS form"},
        {"the first of several, in a file with the mark", Bom + "TITLE:WT:a\r\n\xc3\xa9\r\n\xe2\x82\xac\r\n",
         "<not opened>", "2: U+00E9 has no Shift-JIS form"},
        {"no UTF-8 after the mark", Bom + "TITLE:WT:a\n\x83\x81\n", "<not opened>",
         "2: byte 0x83 is no UTF-8, in a file marked as UTF-8"},
        {"after the mark, a character without a form before bytes that are no UTF-8",
         Bom + "TITLE:WT:a\n\xc3\xa9\n\x83\x81\n", "<not opened>", "2: U+00E9 has no Shift-JIS form"},
        {"a character cut short at the end, after the mark", Bom + "TITLE:WT:a\n\xe3\x81", "<not opened>",
         "2: byte 0xE3 is no UTF-8, in a file marked as UTF-8"},
        {"Shift-JIS with bytes that form no character: Latin-1", "TITLE:WT:a\r\nCaf\xe9\r\n",
         "<not opened>",
         "2: byte 0xE9 at column 4 forms no Shift-JIS character (the menu shows ?); the text "
         "reads as Latin-1 (ISO 8859-1), whose accented letters have no Shift-JIS form: write "
         "them without accents"},
        {"Shift-JIS with a pair that is no character: EUC-JP", "TITLE:WT:\xb0\xec\xcd\xf7\n",
         "<not opened>",
         "1: bytes 0xEC 0xCD at column 11 form no Shift-JIS character (the menu shows ?" "?); "
         "the text reads as EUC-JP: convert it with iconv -f EUC-JP -t UTF-8"},
        {"a pair cut by the end of a piece of the scan is one character",
         std::string(4095, 'a') + "\x83\x81\n" + "TITLE:WT:\x83\x81\n",
         std::string(4095, 'a') + "\x83\x81\n" + "TITLE:WT:\x83\x81\n", ""},
        {"an undefined pair cut by the end of a piece, on a later line",
         "#\n" + std::string(4092, 'a') + "\x85\x40\n", "<not opened>",
         "2: bytes 0x85 0x40 at column 4093 form no Shift-JIS character (the menu shows ?" "?)"},
        {"a fault after runs of ASCII, an LF and a Ctrl-Z among them",
         "TITLE:WT:abcdefgh\nijklmnopqrstuvwx\nabcdefg\x80xyz\n\x1a\xff", "<not opened>",
         "3: byte 0x80 at column 8 forms no Shift-JIS character (the menu shows ?)"},
        {"a lead byte at the very end", "TITLE:WT:a\n\x83", "<not opened>",
         "2: byte 0x83 at column 1 forms no Shift-JIS character (the menu shows ?)"},
        {"UTF-16 with its mark", std::string("\xff\xfeT\0I\0", 6), "<not opened>",
         "0: UTF-16; convert it with iconv -f UTF-16 -t UTF-8"},
        {"UTF-16 without a mark", std::string("T\0I\0T\0L\0E\0:\0", 12), "<not opened>",
         "0: UTF-16LE; convert it with iconv -f UTF-16LE -t UTF-8"},
        {"nothing after the Ctrl-Z counts", "TITLE:WT:メ\n\x1a\xf0\x9f\x98\x80\xff",
         "TITLE:WT:" + cp932("メ") + "\n", ""},
        // Their Shift-JIS bytes are the host's backslash and tilde.
        {"the yen sign", "TITLE:WT:メ\nrm -rf a\xc2\xa5\x62\n", "<not opened>",
         "2: \xc2\xa5 U+00A5 reads back as \\ U+005C: write \\"},
        {"the overline", "TITLE:WT:メ\nls\ncd \xe2\x80\xbe/x\n", "<not opened>",
         "3: \xe2\x80\xbe U+203E reads back as ~ U+007E: write ~"},
        // The wave dash reads back as the full-width tilde: refused in a
        // command line, taken in a title (after blanks too) and a main
        // title (after the mark), where it is only shown.
        {"the wave dash in a command line", "TITLE:WT:メ\necho a〜b\n", "<not opened>",
         "2: 〜 U+301C reads back as ～ U+FF5E: write ～"},
        {"the wave dash in titles", "\xef\xbb\xbfMAINTITLE:〜\n \tTITLE:WT:a〜\nls\n",
         "MAINTITLE:" + cp932("～") + "\n \tTITLE:WT:a" + cp932("～") + "\nls\n", ""},
        {"a title keyword later in the line is no title", "TITLE:WT:a\necho TITLE:〜\n", "<not opened>",
         "2: 〜 U+301C reads back as ～ U+FF5E: write ～"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put("KOBRI.DAT", c.bytes);
        EXPECT_EQ(read_all("KOBRI.DAT"), c.read);
        EXPECT_EQ(refusal_text(), c.refusal);
    }
}

TEST_F(HostFiles, LongUtf8FileIsConvertedAcrossReadsAndRewound)
{
    // Characters of three bytes and line ends: the reads cut characters,
    // and the second pass reads the same as the first, both for a file
    // whose Shift-JIS form is kept at the open and for one too large for
    // that, converted as it is read.
    for (int count : {5000, 40000}) {
        SCOPED_TRACE(count);
        std::string utf8 = "\xef\xbb\xbf";
        std::string sjis;
        for (int i = 0; i < count; i++) {
            utf8 += i % 40 == 39 ? "\n" : "あ";
            sjis += i % 40 == 39 ? "\n" : cp932("あ");
        }
        put("KOBRI.DAT", utf8);
        auto passes = both_passes("KOBRI.DAT");
        EXPECT_EQ(passes.first, sjis);
        EXPECT_EQ(passes.second, sjis);
    }
}

TEST_F(HostFiles, LongAsciiRunsKeepTheirLinesAndBytesInAUtf8File)
{
    // Runs of ASCII far longer than one read of the file, with the one
    // character that makes a file UTF-8 after them: the lines counted over
    // the runs name the right line, the bytes come out whole in both
    // passes, and a Ctrl-Z after a long run still ends the text.
    std::string ascii;      // 900 lines, every third one ended by CR LF
    std::string ascii_lf;   // the same as the program reads it
    for (int i = 1; i <= 900; i++) {
        std::string text = "echo line " + std::to_string(i);
        ascii += text + (i % 3 == 0 ? "\r\n" : "\n");
        ascii_lf += text + "\n";
    }
    const std::string Tail = "TITLE:WT:x\n";
    struct Case {
        const char *what;
        std::string bytes;
        std::string read;      // both passes; "<not opened>" when refused
        std::string refusal;
    };
    const Case cases[] = {
        {"one character beyond ASCII between the runs", ascii + "あ\n" + ascii + Tail,
         ascii_lf + cp932("あ") + "\n" + ascii_lf + Tail, ""},
        {"a character without a form after the runs", ascii + "あ\n" + ascii + "\xf0\x9f\x98\x80\n",
         "<not opened>", "1802: U+1F600 has no Shift-JIS form"},
        {"a Ctrl-Z after the runs ends the text", ascii + "あ\n" + ascii + "\x1a\xf0\x9f\x98\x80\xff",
         ascii_lf + cp932("あ") + "\n" + ascii_lf, ""},
        {"ASCII alone is read as it stands", ascii + ascii, ascii_lf + ascii_lf, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put("KOBRI.DAT", c.bytes);
        auto passes = both_passes("KOBRI.DAT");
        EXPECT_EQ(passes.first, c.read);
        if (c.read != "<not opened>") {
            EXPECT_EQ(passes.second, c.read);
        }
        EXPECT_EQ(refusal_text(), c.refusal);
    }
}

TEST_F(HostFiles, FileChangedAfterItsEncodingWasDecided)
{
    // Rewritten after the open, before the read. A UTF-8 file whose
    // Shift-JIS form was kept when it was decided, and a Shift-JIS file held
    // whole, are read as they were then, in both passes; a larger UTF-8 one
    // is converted as it is read, and the read fails rather than dropping
    // the character, and says where; a larger Shift-JIS one is read as it
    // stands in both passes.
    std::string large;
    while (large.size() < 70000)
        large += "echo " + std::string(60, 'a') + "\n";
    const std::string Sjis = "TITLE:WT:" + cp932("メ") + "\n";
    struct Case {
        const char *what;
        std::string before;
        std::string after;
        std::string read;      // the first pass; "" when it fails
        std::string refusal;
    };
    const Case cases[] = {
        {"small: its form as decided", "TITLE:WT:メ\n", "TITLE:WT:メ\nls\n\xf0\x9f\x98\x80\n",
         "TITLE:WT:" + cp932("メ") + "\n", ""},
        {"larger than the form kept", "TITLE:WT:メ\n" + large, "TITLE:WT:メ\nls\n\xf0\x9f\x98\x80\n" + large,
         "", "3: U+1F600 has no Shift-JIS form"},
        {"Shift-JIS held whole", Sjis, Sjis + "ls\n", Sjis, ""},
        {"Shift-JIS larger than is held, unchanged", Sjis + large, Sjis + large, Sjis + large, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put("KOBRI.DAT", c.before);
        static TextFile f;
        ASSERT_EQ(text_open(&f, "KOBRI.DAT", FILE_READ), 0);
        {
            std::ofstream out("KOBRI.DAT", std::ios::binary | std::ios::trunc);
            out << c.after;
        }
        std::string passes[2];
        for (std::string &text : passes) {
            char line[64];
            while (text_read_line(&f, line, sizeof line))
                text += line;
            if (f.failed)
                break;
            ASSERT_EQ(text_rewind(&f), 0);
        }
        EXPECT_EQ(f.failed, c.read.empty() ? 1 : 0);
        if (!c.read.empty()) {
            EXPECT_EQ(passes[0], c.read);
            EXPECT_EQ(passes[1], c.read);
        }
        text_close(&f);
        EXPECT_EQ(refusal_text(), c.refusal);
    }
}

TEST_F(HostFiles, NulByteInTheTextFailsTheReadNamingItsLine)
{
    // Cut at the NUL, "rm -rf app\0/tmp" would run as "rm -rf app".
    const std::string Long = std::string(600, 'x') + "\n" + std::string(600, 'y') + "\n";
    struct Case {
        const char *what;
        std::string bytes;
        std::string refusal;
    } cases[] = {
        {"Shift-JIS", "TITLE:WT:" + cp932("メ") + "\r\nls\r\nrm -rf app" + std::string(1, '\0') + "/tmp\r\n",
         "3: a NUL byte"},
        {"UTF-8", "TITLE:WT:メ\nrm -rf app" + std::string(1, '\0') + "/tmp\n", "2: a NUL byte"},
        {"beyond the first read", "TITLE:WT:a\n" + Long + Long + std::string(1, '\0') + "\n", "6: a NUL byte"},
        {"after the Ctrl-Z, not text", "TITLE:WT:a\nls\n\x1a" + std::string(1, '\0'), ""},
        {"a Shift-JIS file too large to hold, read in pieces",
         "TITLE:WT:a\n" + Long + Long + Long + Long + std::string(1, '\0') + "\n", "10: a NUL byte"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put("KOBRI.DAT", c.bytes);
        // Refused at the open when the file is read whole to decide its
        // encoding (a small one, or UTF-8), else by the read that meets it.
        TextFile f;
        bool failed = text_open(&f, "KOBRI.DAT", FILE_READ) != 0;
        if (!failed) {
            char line[256];
            while (text_read_line(&f, line, sizeof line)) {
            }
            failed = f.failed != 0;
            text_close(&f);
        }
        EXPECT_EQ(failed, !c.refusal.empty());
        EXPECT_EQ(refusal_text(), c.refusal);
    }
}

TEST(HostEnvironment, ValueWithoutAShiftJisFormComesBackAsAControlByte)
{
    // Never with the character dropped: /tmp/mller/x would name another
    // path. DEL is a control byte, which the expansion refuses.
    CurrentMachine = &HostMachineTable;
    const char *values[] = {"/tmp/m\xc3\xbcller/x", "\xf0\x9f\x98\x80", "latin-1 m\xfcller", "cut \xe3\x81"};
    for (const char *v : values) {
        SCOPED_TRACE(v);
        setenv("KOBRI_TEST_TEXT", v, 1);
        const char *value = env_lookup("KOBRI_TEST_TEXT");
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "\x7f");
    }
    unsetenv("KOBRI_TEST_TEXT");
}

TEST(HostExamples, TheUtf8ExampleIsTheShiftJisExampleAsTheProgramReadsIt)
{
    // The UTF-8 example has one more line of free text, its third.
    CurrentMachine = &HostMachineTable;
    auto lines_of = [](const std::string &path) {
        std::vector<std::string> lines;
        TextFile f;
        if (text_open(&f, path.c_str(), FILE_READ) != 0)
            return lines;
        char line[256];
        while (text_read_line(&f, line, sizeof line))
            lines.push_back(line);
        text_close(&f);
        return lines;
    };
    std::vector<std::string> sjis = lines_of(KOBRI_EXAMPLES_DIR "/KOBRI.DAT");
    std::vector<std::string> utf8 = lines_of(KOBRI_EXAMPLES_DIR "/KOBRI.utf8.DAT");
    ASSERT_GT(sjis.size(), 10u);
    ASSERT_EQ(utf8.size(), sjis.size() + 1);
    utf8.erase(utf8.begin() + 2);
    EXPECT_EQ(utf8, sjis);
}

// One join of a directory and a name for the host's files and kobri-shell:
// one slash between, an empty directory the root (never the current
// directory, where a planted file would be found), nothing written past out.
TEST(HostPaths, JoinPutsOneSlashAndNeverMakesARelativePath)
{
    struct {
        const char *dir;
        long dir_length;   // -1: the whole of dir
        const char *name;
        long size;
        const char *joined;   // nullptr: -1, it does not fit
    } cases[] = {
        {"/usr/bin", -1, "kobri", 64, "/usr/bin/kobri"},
        {"/usr/bin/", -1, "kobri", 64, "/usr/bin/kobri"},
        {"", -1, "kobri", 64, "/kobri"},
        {"/", -1, "MENU.BAT", 64, "/MENU.BAT"},
        {"/a:/b", 2, "kobri", 64, "/a/kobri"},   // one entry of a PATH value
        {"/usr/bin", -1, "kobri", 15, "/usr/bin/kobri"},   // exactly fits with its NUL
        {"/usr/bin", -1, "kobri", 14, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
        char out[64];
        std::memset(out, 'x', sizeof out);
        long length = c.dir_length >= 0 ? c.dir_length : static_cast<long>(std::strlen(c.dir));
        int result = join_path(c.dir, length, c.name, out, c.size);
        if (c.joined == nullptr) {
            EXPECT_EQ(result, -1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(out, c.joined);
        }
        for (long i = c.size; i < static_cast<long>(sizeof out); i++)
            EXPECT_EQ(out[i], 'x') << "written past out at " << i;
    }
}

}  // namespace
