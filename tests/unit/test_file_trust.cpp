// The trust rule for files the host reads or runs: owners, write bits, the
// private-group exception and the shared-group opt-in, judged on stat
// records against small account databases, and on real files for the
// current user.
#include "platform/file_trust.h"
#include "support/test_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Users: ann (1000, private group ann), bob (1001, private group bob that
// lists him), dan (1003, primary group dans). team holds ann and bob; lonely
// has no member at all; annex lists only ann.
const char Passwd[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "ann:x:1000:1000::/home/ann:/bin/sh\n"
    "bob:x:1001:1001::/home/bob:/bin/sh\n"
    "dan:x:1003:2000::/home/dan:/bin/sh\n";
const char Group[] =
    "root:x:0:\n"
    "ann:x:1000:\n"
    "bob:x:1001:bob\n"
    "team:x:1500:ann,bob\n"
    "lonely:x:1600:\n"
    "dans:x:2000:\n"
    "annex:x:1700:ann\n";

class FileTrust : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        write_file("passwd", Passwd);
        write_file("group", Group);
        db_passwd = path("passwd");
        db_group = path("group");
        db = {db_passwd.c_str(), db_group.c_str()};
        unsetenv(TrustGroupVariable);
    }
    void TearDown() override
    {
        unsetenv(TrustGroupVariable);
        ScratchDir::TearDown();
    }
    std::string db_passwd, db_group;
    TrustDatabases db{};
};

struct StatCase {
    const char *what;
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool directory;
    TrustReason expected;
};

}  // namespace

TEST_F(FileTrust, JudgesOwnersWriteBitsAndPrivateGroups)
{
    const uid_t ann = 1000;
    const StatCase cases[] = {
        {"own file 0644", S_IFREG | 0644, 1000, 1000, false, TRUST_OK},
        {"root's file", S_IFREG | 0644, 0, 0, false, TRUST_OK},
        {"another user's file", S_IFREG | 0644, 1001, 1001, false, TRUST_FOREIGN_OWNER},
        {"world-writable own file", S_IFREG | 0666, 1000, 1000, false, TRUST_WORLD_WRITABLE},
        {"group-writable, private group", S_IFREG | 0664, 1000, 1000, false, TRUST_OK},
        {"group-writable, group with another member", S_IFREG | 0664, 1000, 1500, false,
         TRUST_GROUP_WRITABLE},
        {"group-writable, group listing only the user", S_IFREG | 0664, 1000, 1700, false, TRUST_OK},
        {"group-writable, group with no member at all", S_IFREG | 0664, 1000, 1600, false,
         TRUST_GROUP_WRITABLE},
        {"group-writable, another user's primary group", S_IFREG | 0664, 1000, 2000, false,
         TRUST_GROUP_WRITABLE},
        {"group-writable, unknown group", S_IFREG | 0664, 1000, 4242, false, TRUST_GROUP_WRITABLE},
        {"FIFO", S_IFIFO | 0600, 1000, 1000, false, TRUST_NOT_REGULAR},
        {"character device", S_IFCHR | 0600, 0, 0, false, TRUST_NOT_REGULAR},
        {"directory as file", S_IFDIR | 0755, 1000, 1000, false, TRUST_NOT_REGULAR},
        {"own directory", S_IFDIR | 0755, 1000, 1000, true, TRUST_OK},
        {"sticky world-writable directory", S_IFDIR | 01777, 0, 0, true, TRUST_WORLD_WRITABLE},
        {"another user's directory", S_IFDIR | 0755, 1001, 1001, true, TRUST_FOREIGN_OWNER},
        {"group-shared directory", S_IFDIR | 02775, 1000, 1500, true, TRUST_GROUP_WRITABLE},
        {"file as directory", S_IFREG | 0644, 1000, 1000, true, TRUST_NOT_DIRECTORY},
    };
    for (const StatCase &c : cases) {
        struct stat st = {};
        st.st_mode = c.mode;
        st.st_uid = c.owner;
        st.st_gid = c.group;
        EXPECT_EQ(trust_judge(&st, c.directory, ann, -1, &db), c.expected) << c.what;
    }
}

TEST_F(FileTrust, PrivateGroupNeedsTheUserAndNobodyElse)
{
    EXPECT_TRUE(trust_group_is_private(1000, 1000, &db));    // ann's primary group, no members
    EXPECT_TRUE(trust_group_is_private(1001, 1001, &db));    // bob's, listing bob himself
    EXPECT_FALSE(trust_group_is_private(1000, 1001, &db));   // ann's group is not bob's
    EXPECT_FALSE(trust_group_is_private(1500, 1000, &db));   // team has bob too
    EXPECT_FALSE(trust_group_is_private(1000, 4242, &db));   // an unknown user owns no group
    TrustDatabases missing = {"/nonexistent/passwd", "/nonexistent/group"};
    EXPECT_FALSE(trust_group_is_private(1000, 1000, &missing));
}

TEST_F(FileTrust, SharedGroupIsTrustedOnlyWhenNamedAndJoined)
{
    struct stat st = {};
    st.st_mode = S_IFREG | 0664;
    st.st_uid = 1001;                 // bob's file in the team's directory
    st.st_gid = 1500;

    EXPECT_EQ(trust_opt_in_group(1000, &db), -1);
    setenv(TrustGroupVariable, "team", 1);
    long team = trust_opt_in_group(1000, &db);
    EXPECT_EQ(team, 1500);
    EXPECT_EQ(trust_judge(&st, false, 1000, team, &db), TRUST_OK);
    // The opt-in never lets every user in.
    st.st_mode = S_IFREG | 0666;
    EXPECT_EQ(trust_judge(&st, false, 1000, team, &db), TRUST_WORLD_WRITABLE);
    // A file of another group is judged as before.
    st.st_mode = S_IFREG | 0664;
    st.st_gid = 2000;
    EXPECT_EQ(trust_judge(&st, false, 1000, team, &db), TRUST_FOREIGN_OWNER);

    // A group the user is not in, or one that does not exist, trusts nothing.
    EXPECT_EQ(trust_opt_in_group(1003, &db), -1);
    setenv(TrustGroupVariable, "nosuch", 1);
    EXPECT_EQ(trust_opt_in_group(1000, &db), -1);
}

TEST_F(FileTrust, ReplacementKeepsOnlySafeReadWriteBits)
{
    struct Case {
        mode_t old_mode;
        gid_t group;
        mode_t expected;
    } cases[] = {
        {04755, 1000, 0644},          // setuid and execute bits dropped
        {06777, 1500, 0644},          // others' write, team's write dropped
        {0664, 1000, 0664},           // private group keeps its write bit
        {0600, 1000, 0600},
        {01666, 1000, 0664},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trust_replacement_mode(c.old_mode, c.group, 1000, &db), c.expected)
            << std::oct << c.old_mode;
}

TEST_F(FileTrust, OpenFileAndItsDirectory)
{
    write_file("MENU.BAT", "KOBRI\r\n");
    ASSERT_EQ(chmod("MENU.BAT", 0644), 0);
    ASSERT_EQ(chmod(".", 0700), 0);
    int fd = open("MENU.BAT", O_RDONLY);
    ASSERT_GE(fd, 0);
    TrustResult r;
    EXPECT_TRUE(trust_open_file(fd, "MENU.BAT", &r));

    ASSERT_EQ(chmod("MENU.BAT", 0666), 0);
    EXPECT_FALSE(trust_open_file(fd, "MENU.BAT", &r));
    EXPECT_EQ(r.reason, TRUST_WORLD_WRITABLE);
    EXPECT_FALSE(r.in_directory);
    char text[200];
    trust_describe(&r, "MENU.BAT", text, sizeof text);
    EXPECT_STREQ(text, "MENU.BAT: writable by every user (mode 0666)");

    ASSERT_EQ(chmod("MENU.BAT", 0644), 0);
    ASSERT_EQ(chmod(".", 01777), 0);
    EXPECT_FALSE(trust_open_file(fd, "MENU.BAT", &r));
    EXPECT_TRUE(r.in_directory);
    trust_describe(&r, "MENU.BAT", text, sizeof text);
    EXPECT_STREQ(text, "MENU.BAT: its directory .: writable by every user (mode 1777)");

    // A path with a directory part judges that directory.
    ASSERT_EQ(chmod(".", 0700), 0);
    ASSERT_EQ(mkdir("shared", 0777), 0);
    ASSERT_EQ(chmod("shared", 0777), 0);
    write_file("shared/MENU.BAT", "KOBRI\r\n");
    int inner = open("shared/MENU.BAT", O_RDONLY);
    ASSERT_GE(inner, 0);
    EXPECT_FALSE(trust_open_file(inner, "shared/MENU.BAT", &r));
    EXPECT_TRUE(r.in_directory);
    EXPECT_STREQ(r.directory, "shared");
    close(inner);
    close(fd);

    // The description is cut to its buffer, never past it.
    char small[8];
    EXPECT_EQ(trust_describe(&r, "shared/MENU.BAT", small, sizeof small), 7u);
    EXPECT_STREQ(small, "shared/");
}
