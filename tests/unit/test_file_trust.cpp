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
// lists him), dan (1003, primary group dans), carl (1004, in no group: he
// left the team). team holds ann and bob; lonely
// has no member at all; annex lists only ann.
const char Passwd[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "ann:x:1000:1000::/home/ann:/bin/sh\n"
    "bob:x:1001:1001::/home/bob:/bin/sh\n"
    "dan:x:1003:2000::/home/dan:/bin/sh\n"
    "carl:x:1004:1004::/home/carl:/bin/sh\n";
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

// The group trusted on purpose (team, 1500, ann and bob) passes a file of
// that group only when its owner is the user, root or a member now: dan,
// never in the team, and carl, who left it, are refused.
TEST_F(FileTrust, TeamGroupPassesOnlyItsMembersFiles)
{
    struct StatCase {
        const char *what;
        uid_t owner;
        gid_t group;
        TrustReason expected;
    } cases[] = {
        {"the user's own team file", 1000, 1500, TRUST_OK},
        {"a team member's file", 1001, 1500, TRUST_OK},
        {"root's team file", 0, 1500, TRUST_OK},
        {"a file of the team by one never in it", 1003, 1500, TRUST_FOREIGN_OWNER},
        {"a file of the team by one who left it", 1004, 1500, TRUST_FOREIGN_OWNER},
        {"a file of the team by an unknown uid", 4242, 1500, TRUST_FOREIGN_OWNER},
        {"a member's file of another group", 1001, 1001, TRUST_FOREIGN_OWNER},
    };
    for (const StatCase &c : cases) {
        struct stat st = {};
        st.st_mode = S_IFREG | 0664;
        st.st_uid = c.owner;
        st.st_gid = c.group;
        EXPECT_EQ(trust_judge(&st, false, 1000, 1500, &db), c.expected) << c.what;
        EXPECT_EQ(trust_group_has_member(c.group, c.owner, &db), c.owner == 1000 || c.owner == 1001) << c.what;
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

// Paths walked from / as ann, on real files that the test (as root) gives
// owners, modes, links and ACLs with the shell; each case in a directory of
// its own below the scratch directory, which root owns.
struct PathCase {
    const char *what;
    const char *setup;       // sh commands run in the case's directory
    const char *open;        // the path opened, from the case's directory
    TrustReason expected;
    const char *described;   // a part of the account of a refusal, with @ for the case's directory
};

TEST_F(FileTrust, WalksEveryDirectoryLinkAndAclOnTheWay)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files other owners";
    bool acl = std::system("command -v setfacl >/dev/null") == 0;
    const TrustView ann = {1000, -1, &db, false};
    const TrustView ann_in_team = {1000, 1500, &db, false};
    const PathCase cases[] = {
        {"own file in own directory", "mkdir d; echo x > d/F; chown -R 1000:1000 d", "d/F", TRUST_OK, ""},
        {"root's file in root's directory", "mkdir d; echo x > d/F", "d/F", TRUST_OK, ""},
        {"another user's directory above", "mkdir -p d/e; echo x > d/e/F; chown 1001 d",
         "d/e/F", TRUST_FOREIGN_OWNER, "d/e/F: the directory @/d on its way: owned by uid 1001"},
        {"team-writable directory above", "mkdir -p d/e; echo x > d/e/F; chgrp 1500 d; chmod 2775 d",
         "d/e/F", TRUST_GROUP_WRITABLE, "the directory @/d on its way: writable by group 1500"},
        {"team-writable directory holding it", "mkdir d; echo x > d/F; chgrp 1500 d; chmod 0775 d",
         "d/F", TRUST_GROUP_WRITABLE,
         "d/F: its directory @/d: writable by group 1500 (team), which has other members"},
        {"link into a team directory at a root-owned file",
         "mkdir shared; chgrp 1500 shared; chmod 2775 shared; echo 'rm -rf ~' > shared/cmdline;"
         "ln -s shared/cmdline KOBRI.DAT",
         "KOBRI.DAT", TRUST_GROUP_WRITABLE, "KOBRI.DAT: its directory @/shared: writable by group 1500"},
        {"link to a root-owned file in another user's directory",
         "mkdir p; echo evil > p/cmdline; chown 4343 p; chmod 0555 p; ln -s $PWD/p/cmdline KOBRI.DAT",
         "KOBRI.DAT", TRUST_FOREIGN_OWNER, "its directory @/p: owned by uid 4343"},
        {"links through .. to own file", "mkdir a t; echo x > t/F; ln -s ../t/F a/l; ln -s a/l top",
         "top", TRUST_OK, ""},
        {"own directory below a sticky directory of root's", "mkdir s; chmod 1777 s; mkdir s/mine;"
         "echo x > s/mine/F; chown -R 1000 s/mine; chmod 0700 s/mine", "s/mine/F", TRUST_OK, ""},
        {"file right in a sticky directory", "mkdir s; chmod 1777 s; echo x > s/F; chown 1000 s/F",
         "s/F", TRUST_WORLD_WRITABLE, "its directory @/s: writable by every user (mode 1777)"},
        {"link lying in a sticky directory", "mkdir s t; chmod 1777 s; echo x > t/F; ln -s ../t s/l",
         "s/l/F", TRUST_WORLD_WRITABLE, "the link @/s/l: lies in a directory writable by every user"},
        {"sticky directory of another user", "mkdir -p s/mine; echo x > s/mine/F; chown 1001 s; chmod 1777 s",
         "s/mine/F", TRUST_WORLD_WRITABLE, "the directory @/s on its way: writable by every user"},
        {"sticky directory below a sticky one", "mkdir -p s/t/u; echo x > s/t/u/F; chmod 1777 s s/t",
         "s/t/u/F", TRUST_WORLD_WRITABLE, "@/s/t on its way"},
        {"FIFO", "mkfifo F", "F", TRUST_NOT_REGULAR, "F: not a regular file"},
        {"dangling link", "ln -s nowhere F", "F", TRUST_MISSING, ""},
        {"link loop", "ln -s b a; ln -s a b", "a", TRUST_TOO_MANY_LINKS, "too many links"},
        {"a file where a directory belongs", "echo x > f", "f/F", TRUST_MISSING, ""},
    };
    const PathCase acl_cases[] = {
        {"ACL lets another user write the file", "echo x > F; setfacl -m u:1001:rw F", "F",
         TRUST_ACL_WRITABLE, "F: writable by uid 1001 through its ACL"},
        {"ACL entry held back by the mask", "echo x > F; setfacl -m u:1001:rw,m::r F", "F", TRUST_OK, ""},
        // The group bits of the mode are the mask: chmod takes its write
        // away from every entry, and gives it back.
        {"ACL mask without write by chmod g-w", "echo x > F; setfacl -m u:1001:rw F; chmod g-w F", "F", TRUST_OK,
         ""},
        {"ACL mask with write again by chmod g+w", "echo x > F; setfacl -m u:1001:rw,m::r F; chmod g+w F", "F",
         TRUST_ACL_WRITABLE, "F: writable by uid 1001 through its ACL"},
        {"ACL on a directory above, its mask without write", "mkdir d; echo x > d/F; setfacl -m u:1001:rwx d; chmod g-w d",
         "d/F", TRUST_OK, ""},
        {"ACL lets the team write the file", "echo x > F; setfacl -m g:1500:rw F", "F", TRUST_ACL_WRITABLE,
         "writable by group 1500 through its ACL"},
        {"ACL for the user's private group", "echo x > F; setfacl -m g:1000:rw F", "F", TRUST_OK, ""},
        {"ACL for the user herself", "echo x > F; setfacl -m u:1000:rw F", "F", TRUST_OK, ""},
        {"ACL group entry on a file of the private group", "echo x > F; chgrp 1000 F; setfacl -m g::rw,u:1000:rw F",
         "F", TRUST_OK, ""},
        {"ACL lets another user write a directory above", "mkdir -p d/e; echo x > d/e/F; setfacl -m u:1001:rwx d",
         "d/e/F", TRUST_ACL_WRITABLE, "the directory @/d on its way: writable by uid 1001 through its ACL"},
        {"default ACL of the directory holding it", "mkdir d; echo x > d/F; setfacl -d -m u:1001:rwx d", "d/F",
         TRUST_DEFAULT_ACL, "its directory @/d: its default ACL lets uid 1001 write new files"},
        {"default ACL giving every user write", "mkdir d; echo x > d/F; setfacl -d -m o::rwx d", "d/F",
         TRUST_DEFAULT_ACL, "lets every user write new files"},
        {"default ACL only above", "mkdir -p d/e; setfacl -d -m u:1001:rwx d; echo x > d/e/F;"
         "setfacl -b d/e; chmod 0755 d/e; setfacl -b d/e/F; chmod 0644 d/e/F", "d/e/F", TRUST_OK, ""},
    };
    int number = 0;
    auto run = [&](const PathCase &c, const TrustView *view) {
        SCOPED_TRACE(c.what);
        std::string here = path("c" + std::to_string(number++));
        ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
        ASSERT_EQ(std::system(("cd " + here + " && " + c.setup).c_str()), 0);
        ASSERT_EQ(chdir(here.c_str()), 0);
        TrustResult r;
        int held = -1;
        char name[256] = "";
        int fd = trust_open_path(c.open, view, &held, name, sizeof name, &r);
        EXPECT_EQ(fd >= 0 ? TRUST_OK : r.reason, c.expected);
        if (fd >= 0) {
            char text[16];
            EXPECT_EQ(read(fd, text, sizeof text), 2);   // the file's "x\n" is what was judged
            EXPECT_GE(held, 0);
            close(fd);
            close(held);
        } else {
            EXPECT_EQ(held, -1);
            char text[9000];
            trust_describe(&r, c.open, text, sizeof text);
            std::string want = c.described;
            size_t at = want.find('@');
            if (at != std::string::npos)
                want.replace(at, 1, here);
            EXPECT_NE(std::string(text).find(want), std::string::npos) << text;
        }
        ASSERT_EQ(chdir(dir.c_str()), 0);
    };
    for (const PathCase &c : cases)
        run(c, &ann);
    if (acl) {
        for (const PathCase &c : acl_cases)
            run(c, &ann);
    }
    // Opted in, the team's directories are trusted; its ACL entries too.
    run({"team directory, opted in", "mkdir d; echo x > d/F; chgrp 1500 d; chmod 2775 d", "d/F", TRUST_OK, ""},
        &ann_in_team);
    // A member's team directory made in a setgid, sticky drop directory
    // that everyone may write: anyone could have made it there.
    run({"team directory in a sticky drop directory", "mkdir s; chgrp 1500 s; chmod 3777 s; mkdir s/m;"
         "echo x > s/m/F; chown 1001:1500 s/m s/m/F; chmod 2775 s/m", "s/m/F", TRUST_FOREIGN_OWNER,
         "its directory @/s/m: owned by uid 1001"},
        &ann_in_team);
    // The rule of root alone: root's, no group write, private or not.
    const TrustView *root_alone = trust_root_alone_view();
    const PathCase root_cases[] = {
        {"root alone: root's file", "mkdir d; echo x > d/F", "d/F", TRUST_OK, ""},
        {"root alone: the user's file", "mkdir d; echo x > d/F; chown 1000 d/F", "d/F", TRUST_FOREIGN_OWNER,
         "d/F: owned by uid 1000, not by root"},
        {"root alone: group write of root's group", "mkdir d; echo x > d/F; chmod g+w d", "d/F",
         TRUST_GROUP_WRITABLE, "its directory @/d: writable by group 0"},
        {"root alone: below a sticky directory", "mkdir s; chmod 1777 s; mkdir s/d; echo x > s/d/F", "s/d/F",
         TRUST_OK, ""},
    };
    for (const PathCase &c : root_cases)
        run(c, root_alone);
    if (acl)
        run({"root alone: an ACL for the private group", "echo x > F; setfacl -m g:0:rw F", "F", TRUST_ACL_WRITABLE,
             "writable by group 0 through its ACL"},
            root_alone);
    if (!acl)
        GTEST_SKIP() << "no setfacl: the ACL cases were not run";
}

// An ACL value that is not of the documented form is refused, never guessed.
TEST_F(FileTrust, MalformedAclIsRefused)
{
    const TrustView ann = {1000, -1, &db, false};
    struct stat st = {};
    st.st_mode = S_IFREG | 0644;
    st.st_uid = 1000;
    const unsigned char version1[] = {1, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0};
    const unsigned char cut[] = {2, 0, 0, 0, 1, 0, 6, 0, 0};
    const unsigned char unknown_tag[] = {2, 0, 0, 0, 0x40, 0, 6, 0, 0, 0, 0, 0};
    const unsigned char good[] = {2, 0, 0, 0, 1, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 6, 0, 0xE8, 3, 0, 0,
                                  0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF};   // user 1000 (ann) rw, mask rw
    struct {
        const unsigned char *value;
        size_t size;
        TrustReason expected;
    } cases[] = {
        {version1, sizeof version1, TRUST_ACL_UNREADABLE},
        {cut, sizeof cut, TRUST_ACL_UNREADABLE},
        {unknown_tag, sizeof unknown_tag, TRUST_ACL_UNREADABLE},
        {good, sizeof good, TRUST_OK},
    };
    for (const auto &c : cases) {
        bool group = false;
        unsigned long id = 0;
        EXPECT_EQ(trust_judge_acl(c.value, c.size, false, &st, &ann, &group, &id), c.expected);
    }
}

// The directory held from the first walk is where the file is opened again:
// a directory put at its path later is never read, and the held directory
// and the file are judged again on every open.
TEST_F(FileTrust, ReopensInTheHeldDirectoryOnly)
{
    const TrustView *me = trust_current_view();
    ASSERT_EQ(mkdir("menu", 0755), 0);
    write_file("menu/MENU.BAT", "mine\r\n");
    TrustResult r;
    int held = -1;
    char name[64];
    int fd = trust_open_path(path("menu/MENU.BAT").c_str(), me, &held, name, sizeof name, &r);
    ASSERT_GE(fd, 0) << r.reason;
    close(fd);
    EXPECT_STREQ(name, "MENU.BAT");

    // Another directory takes the path; the held one still holds the file.
    ASSERT_EQ(rename("menu", "moved"), 0);
    ASSERT_EQ(mkdir("menu", 0755), 0);
    write_file("menu/MENU.BAT", "evil\r\n");
    fd = trust_reopen(held, name, me, &r);
    ASSERT_GE(fd, 0);
    char text[16] = {};
    EXPECT_EQ(read(fd, text, sizeof text - 1), 6);
    EXPECT_STREQ(text, "mine\r\n");
    close(fd);

    // Replaced by a rename in the held directory: the new file is read.
    write_file("moved/NEW", "next\r\n");
    ASSERT_EQ(rename("moved/NEW", "moved/MENU.BAT"), 0);
    fd = trust_reopen(held, name, me, &r);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read(fd, text, sizeof text - 1), 6);
    EXPECT_EQ(std::string(text, 4), "next");
    close(fd);

    // A link put at the name is not followed.
    ASSERT_EQ(rename("moved/MENU.BAT", "moved/OLD"), 0);
    ASSERT_EQ(symlink("OLD", "moved/MENU.BAT"), 0);
    EXPECT_EQ(trust_reopen(held, name, me, &r), -1);
    ASSERT_EQ(unlink("moved/MENU.BAT"), 0);
    ASSERT_EQ(rename("moved/OLD", "moved/MENU.BAT"), 0);

    // The held directory is judged again: opened to every user, refused.
    ASSERT_EQ(chmod("moved", 0777), 0);
    EXPECT_EQ(trust_reopen(held, name, me, &r), -1);
    EXPECT_EQ(r.reason, TRUST_WORLD_WRITABLE);
    EXPECT_TRUE(r.in_directory);
    EXPECT_TRUE(trust_check_descriptors(held, held, me, &r) == false);
    ASSERT_EQ(chmod("moved", 0755), 0);
    ASSERT_EQ(chmod("moved/MENU.BAT", 0666), 0);
    EXPECT_EQ(trust_reopen(held, name, me, &r), -1);
    EXPECT_EQ(r.reason, TRUST_WORLD_WRITABLE);
    EXPECT_FALSE(r.in_directory);
    char small[8];
    EXPECT_EQ(trust_describe(&r, "MENU.BAT", small, sizeof small), 7u);
    EXPECT_STREQ(small, "MENU.BA");
    close(held);
}

// A first file's mode: never written by others, group write only for a
// private group, whatever the umask.
TEST_F(FileTrust, FirstFileModeIgnoresAPermissiveUmask)
{
    EXPECT_EQ(trust_new_file_mode(0000, 1000, 1000, &db), 0664u);   // ann's private group
    EXPECT_EQ(trust_new_file_mode(0000, 1500, 1000, &db), 0644u);   // the team's
    EXPECT_EQ(trust_new_file_mode(0002, 1500, 1000, &db), 0644u);
    EXPECT_EQ(trust_new_file_mode(0077, 1000, 1000, &db), 0600u);
}
