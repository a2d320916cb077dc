// The host's account lookups of kobri-shell, answered by a name service
// that only this test knows: the test program runs itself again with
// nss_wrapper preloaded on account files of its own (no file of the machine
// is read or changed), and the cases below run in that second run. The
// trust rule's judgments of the host's groups go through the lookups once
// they are installed, and through the files without them.
#include "platform/file_trust.h"
#include "shell/host_accounts.h"
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char WrapperVariable[] = "KOBRI_TEST_UNDER_NSS_WRAPPER";

// ann (1000) has a private group that lists nobody; bob's lists bob; team
// holds both; annex lists only ann; lonely holds nobody; crew is the primary
// group of eve and of frank; dan is a group that lists only ann but bears
// the name of the account dan; "4242" is an account's name made of digits.
const char Passwd[] =
    "ann:x:1000:1000:Ann:/home/ann:/bin/bash\n"
    "bob:x:1001:1001::/srv/bob:/bin/zsh\n"
    "dan:x:1003:1003::/home/dan:\n"
    "4242:x:1004:1004::/home/digits:/bin/sh\n"
    "eve:x:1005:2000::/home/eve:/bin/sh\n"
    "frank:x:1006:2000::/home/frank:/bin/sh\n";
const char Group[] =
    "ann:x:1000:\n"
    "bob:x:1001:bob\n"
    "dans:x:1003:\n"
    "digits:x:1004:\n"
    "team:x:1500:ann,bob\n"
    "lonely:x:1600:\n"
    "annex:x:1700:ann\n"
    "dan:x:1950:ann\n"
    "crew:x:2000:\n";

bool under_wrapper()
{
    return std::getenv(WrapperVariable) != nullptr;
}

#define ONLY_UNDER_WRAPPER()                                                    \
    if (!under_wrapper())                                                       \
        GTEST_SKIP() << "runs in the second run, under nss_wrapper (HostAccountsRun)"

// The second run: this program again, with the wrapper preloaded on the
// files of a scratch directory, only the cases that need it.
class HostAccountsRun : public ScratchDir {};

TEST_F(HostAccountsRun, CasesPassWithAccountsOnlyANameServiceKnows)
{
    if (under_wrapper())
        GTEST_SKIP() << "this is the second run";
    const char *wrapper = KOBRI_NSS_WRAPPER;
    if (wrapper[0] == '\0' || access(wrapper, R_OK) != 0)
        GTEST_SKIP() << "nss_wrapper is not installed (Debian: libnss-wrapper)";
    write_file("passwd", Passwd);
    write_file("group", Group);
    std::string out = path("out");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("LD_PRELOAD", wrapper, 1);
        setenv("NSS_WRAPPER_PASSWD", path("passwd").c_str(), 1);
        setenv("NSS_WRAPPER_GROUP", path("group").c_str(), 1);
        setenv(WrapperVariable, "1", 1);
        // The sanitizers' runtime wants to come first; the wrapper comes
        // before it here, which is harmless for these lookups.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        FILE *f = std::freopen(out.c_str(), "w", stdout);
        if (f == nullptr)
            _exit(125);
        dup2(STDOUT_FILENO, STDERR_FILENO);
        execl("/proc/self/exe", "test_host_accounts", "--gtest_filter=UnderWrapper*", nullptr);
        _exit(126);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string log = read_file("out");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    // The cases ran and the wrapper answered them; a case skipped there is
    // a skip here.
    EXPECT_NE(log.find("[  PASSED  ]"), std::string::npos) << log;
    EXPECT_EQ(log.find("[  PASSED  ] 0 tests"), std::string::npos) << log;
    if (log.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << log;
}

TEST(UnderWrapperAccounts, AnswerAsTheNameServiceHasThem)
{
    ONLY_UNDER_WRAPPER();
    struct Case {
        const char *name;
        int answer;
        unsigned uid;
        const char *home;
        const char *shell;
    };
    const Case cases[] = {
        {"ann", ACCOUNT_FOUND, 1000, "/home/ann", "/bin/bash"},
        {"bob", ACCOUNT_FOUND, 1001, "/srv/bob", "/bin/zsh"},
        {"dan", ACCOUNT_FOUND, 1003, "/home/dan", ""},         // no login shell written
        {"4242", ACCOUNT_FOUND, 1004, "/home/digits", "/bin/sh"},   // a name, not uid 4242
        {"1000", ACCOUNT_UNKNOWN, 0, "", ""},                    // digits are never a uid
        {"nosuch", ACCOUNT_UNKNOWN, 0, "", ""},
        {"", ACCOUNT_UNKNOWN, 0, "", ""},
        {"ann:x", ACCOUNT_UNKNOWN, 0, "", ""},
        {"ann\n", ACCOUNT_UNKNOWN, 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostAccount account;
        ASSERT_EQ(host_account_by_name(c.name, &account), c.answer);
        EXPECT_EQ(account.uid, c.uid);
        EXPECT_STREQ(account.home, c.home);
        EXPECT_STREQ(account.shell, c.shell);
        char home[64] = "left over";
        EXPECT_EQ(host_account_home(c.name, home, sizeof home), c.answer);
        EXPECT_STREQ(home, c.home);
    }
    // By uid: the same entries, and the login shell the session needs.
    char home[64] = "x", shell[64] = "x";
    EXPECT_EQ(host_account_home_and_shell(1001, home, sizeof home, shell, sizeof shell), ACCOUNT_FOUND);
    EXPECT_STREQ(home, "/srv/bob");
    EXPECT_STREQ(shell, "/bin/zsh");
    EXPECT_EQ(host_account_home_and_shell(4242, home, sizeof home, shell, sizeof shell), ACCOUNT_UNKNOWN);
    EXPECT_STREQ(home, "");
    EXPECT_STREQ(shell, "");
    HostAccount account;
    ASSERT_EQ(host_account_by_uid(1004, &account), ACCOUNT_FOUND);
    EXPECT_STREQ(account.name, "4242");
    EXPECT_EQ(account.gid, 1004u);
    // Too small a room: nothing cut, nothing filled.
    char small[9] = "x";
    EXPECT_EQ(host_account_home("ann", small, sizeof small), ACCOUNT_TOO_LONG);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(host_account_home_and_shell(1000, home, sizeof home, small, sizeof small), ACCOUNT_TOO_LONG);
    EXPECT_STREQ(home, "");
    EXPECT_STREQ(host_account_answer_text(ACCOUNT_UNKNOWN), "no such account");
}

TEST(UnderWrapperGroups, PrivateTeamAndNamesJudgedFromTheNameService)
{
    ONLY_UNDER_WRAPPER();
    struct Case {
        const char *what;
        gid_t gid;
        uid_t uid;
        bool is_private;
    };
    const Case cases[] = {
        {"ann's primary group, no member listed", 1000, 1000, true},
        {"bob's primary group, listing bob", 1001, 1001, true},
        {"a group that lists only ann", 1700, 1000, true},
        {"ann's group for bob", 1000, 1001, false},
        {"a team with another member", 1500, 1000, false},
        {"a group ann is not in", 1600, 1000, false},
        {"a primary group another account has too", 2000, 1005, false},
        {"a group named after another account", 1950, 1000, false},
        {"a group the service does not know", 4242, 1000, false},
        {"an account the service does not know", 1000, 4242, false},
    };
    for (int round = 0; round < 2; round++) {   // the second round from the judgments kept
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(host_group_is_private(c.gid, c.uid), c.is_private);
        }
    }
    EXPECT_EQ(host_group_of_member("team", 1000), 1500);
    EXPECT_EQ(host_group_of_member("team", 1001), 1500);
    EXPECT_EQ(host_group_of_member("crew", 1006), 2000);   // by the primary group alone
    EXPECT_EQ(host_group_of_member("team", 1003), -1);     // dan is not in it
    EXPECT_EQ(host_group_of_member("nosuch", 1000), -1);
    EXPECT_EQ(host_group_of_member("team", 4242), -1);
    EXPECT_EQ(host_group_of_member("", 1000), -1);
    char name[16] = "x";
    EXPECT_TRUE(host_group_name(1500, name, sizeof name));
    EXPECT_STREQ(name, "team");
    EXPECT_FALSE(host_group_name(4242, name, sizeof name));
    EXPECT_STREQ(name, "");
}

// The trust rule on the host's databases: with the lookups installed a
// group only the name service knows is judged by it and named in the
// refusal; without them the files are read, and the same group counts as
// shared, named by its number and the file that lacks it.
TEST(UnderWrapperTrust, HostGroupsJudgedByTheInstalledLookups)
{
    ONLY_UNDER_WRAPPER();
    struct stat st = {};
    st.st_mode = S_IFREG | 0664;
    st.st_uid = 1000;
    st.st_gid = 1700;
    TrustView view = {1000, -1, &HostDatabases, false};
    unsetenv(TrustGroupVariable);

    trust_use_account_lookups(nullptr);
    EXPECT_EQ(trust_judge(&st, false, 1000, -1, &HostDatabases), TRUST_GROUP_WRITABLE);

    host_accounts_install_trust();
    EXPECT_EQ(trust_judge(&st, false, 1000, -1, &HostDatabases), TRUST_OK);
    st.st_gid = 1500;
    EXPECT_EQ(trust_judge(&st, false, 1000, -1, &HostDatabases), TRUST_GROUP_WRITABLE);
    setenv(TrustGroupVariable, "team", 1);
    EXPECT_EQ(trust_opt_in_group(1000, &HostDatabases), 1500);
    EXPECT_EQ(trust_opt_in_group(1003, &HostDatabases), -1);
    unsetenv(TrustGroupVariable);
    // A file of a test's own databases is still judged by those files.
    TrustDatabases none = {"/nonexistent/passwd", "/nonexistent/group"};
    st.st_gid = 1700;
    EXPECT_EQ(trust_judge(&st, false, 1000, -1, &none), TRUST_GROUP_WRITABLE);

    // On a real file: the refusal names the group as the service knows it.
    char dir[] = "/tmp/kobri-accounts-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/F";
    FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    int fd = open(file.c_str(), O_RDONLY);
    int dir_fd = open(dir, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_GE(dir_fd, 0);
    struct Case {
        gid_t gid;
        const char *described;
    };
    const Case cases[] = {
        {1500, "F: writable by group 1500 (team), which has other members (mode 0664; "
               "KOBRI_TRUST_GROUP=GROUP trusts a shared group)"},
        {4343, "F: writable by group 4343, which the host's account lookup does not name, so it counts as "
               "shared (mode 0664; chmod g-w takes the group's write away)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gid);
        if (fchown(fd, static_cast<uid_t>(-1), c.gid) != 0 || fchmod(fd, 0664) != 0) {
            // Another owner's group can be given only by root.
            GTEST_SKIP() << "cannot give the file group " << c.gid;
        }
        view.uid = geteuid();
        TrustResult r;
        EXPECT_FALSE(trust_check_descriptors(dir_fd, fd, &view, &r));
        char text[512];
        trust_describe(&r, "F", text, sizeof text);
        EXPECT_STREQ(text, c.described);
    }
    trust_use_account_lookups(nullptr);
    close(fd);
    close(dir_fd);
    unlink(file.c_str());
    rmdir(dir);
}

}   // namespace
