// kobri-shell's host runner starting real programs: a kobri found on PATH
// (also one without a #! line, which the shell runs as execvp would), the
// arguments passed literally, SIGINT and SIGQUIT back to their default
// action in the command while the shell ignores them, the status of a
// command ended by a signal, and 127 for one that cannot be started.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// A scratch directory whose bin/ comes first on PATH, with SIGINT and
// SIGQUIT at their default action whatever ran the tests; all put back after.
class ShellSpawn : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGINT, &fallback, &old_interrupt);
        sigaction(SIGQUIT, &fallback, &old_quit);
        const char *path = std::getenv("PATH");
        old_path = path != nullptr ? path : "";
        ASSERT_EQ(mkdir(this->path("bin").c_str(), 0755), 0);
        setenv("PATH", (this->path("bin") + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", old_path.c_str(), 1);
        sigaction(SIGINT, &old_interrupt, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        ScratchDir::TearDown();
    }
    void install(const std::string &name, const std::string &text)
    {
        write_file(name, text);
        chmod(path(name).c_str(), 0755);
    }
    std::string old_path;
    struct sigaction old_interrupt;
    struct sigaction old_quit;
};

struct SpawnCase {
    const char *name;
    std::string kobri;      // bin/kobri, "" for none
    std::string batch;      // MENU.BAT
    int status;             // what shell_run_batch_file returns
    std::string log;        // what the commands wrote to "log"
};

TEST_F(ShellSpawn, ProgramsStartAsTheyWouldFromTheShell)
{
    const std::string logger = "printf '%s|' \"$0\" \"$@\" >> log; exit 7\n";
    const SpawnCase cases[] = {
        {"kobri on PATH with its arguments", "#!/bin/sh\n" + logger, "@echo off\r\nKOBRI /DOSV  a;b\t$HOME\r\n", 7,
         "BIN/kobri|/DOSV|a;b|$HOME|"},
        {"kobri without #! runs by the shell", logger, "@echo off\r\nKOBRI /PC98 x\r\n", 7, "BIN/kobri|/PC98|x|"},
        {"no kobri anywhere", "", "@echo off\r\nKOBRI /DOSV\r\n", 127, ""},
        {"command ended by a signal", "", "@echo off\r\nkill -TERM $$\r\n", 128 + SIGTERM, ""},
        {"Ctrl-C has its default action in the command", "", "@echo off\r\nkill -INT $$; echo alive >> log\r\n",
         128 + SIGINT, ""},
        {"and so has SIGQUIT", "", "@echo off\r\nkill -QUIT $$; echo alive >> log\r\n", 128 + SIGQUIT, ""},
        {"a command that cannot be found", "", "@echo off\r\nno_such_command_kobri\r\n", 127, ""},
        {"echo piped into a command", "", "@echo off\r\necho piped | tr a-z A-Z >> log; exit 3\r\n", 3, "PIPED\n"},
        {"a pipe whose command reads nothing", "", "@echo off\r\necho unread | true\r\necho ok >> log\r\n", 0,
         "ok\n"},
    };
    for (const SpawnCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path("log").c_str());
        std::remove(path("bin/kobri").c_str());
        if (!c.kobri.empty())
            install("bin/kobri", c.kobri);
        write_file("MENU.BAT", c.batch);
        EXPECT_EQ(shell_run_batch_file("MENU.BAT"), c.status);
        std::string log = read_file("log");
        std::string bin = path("bin");
        for (size_t at; (at = log.find(bin)) != std::string::npos;)
            log.replace(at, bin.size(), "BIN");
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(ShellSpawn, SignalsTheShellFoundIgnoredStayIgnored)
{
    // Whoever started the shell wanted SIGINT ignored: the command keeps it so.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, nullptr);
    write_file("MENU.BAT", "@echo off\r\nkill -INT $$; echo alive > log\r\n");
    EXPECT_EQ(shell_run_batch_file("MENU.BAT"), 0);
    EXPECT_EQ(read_file("log"), "alive\n");
}

TEST_F(ShellSpawn, StatusesAreKeptWhenTheShellWasStartedWithSigchldIgnored)
{
    // An ignored SIGCHLD makes the kernel reap children unseen; the shell
    // must still learn each command's status, and leave SIGCHLD as it found it.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before;
    sigaction(SIGCHLD, &ignore, &before);
    write_file("MENU.BAT", "@echo off\r\nexit 3\r\n");
    int status = shell_run_batch_file("MENU.BAT");
    struct sigaction after;
    sigaction(SIGCHLD, &before, &after);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// A kobri in the menu's directory never runs, whatever PATH says: empty and
// relative entries of PATH are passed over.
TEST_F(ShellSpawn, KobriIsNeverTakenFromTheCurrentDirectory)
{
    char installed[SHELL_PATH_SIZE];
    setenv("PATH", "/nonexistent", 1);
    if (shell_find_kobri(installed, sizeof installed) == 0)
        GTEST_SKIP() << "a kobri is installed at " << installed;
    install("kobri", "#!/bin/sh\necho planted >> log\n");
    install("bin/kobri", "#!/bin/sh\necho planted >> log\n");
    for (const char *path_value : {":/usr/bin:/bin", "/usr/bin::/bin", ".:/bin", "bin:/bin", "/usr/bin:"}) {
        SCOPED_TRACE(path_value);
        setenv("PATH", path_value, 1);
        char found[SHELL_PATH_SIZE] = "";
        EXPECT_EQ(shell_find_kobri(found, sizeof found), -1) << found;
        write_file("MENU.BAT", "@echo off\r\nKOBRI /DOSV\r\n");
        EXPECT_EQ(shell_run_batch_file("MENU.BAT"), 127);
        EXPECT_EQ(read_file("log"), "");
    }
    // An absolute directory of PATH is where the user put programs.
    setenv("PATH", (path("bin") + ":/bin").c_str(), 1);
    char found[SHELL_PATH_SIZE] = "";
    EXPECT_EQ(shell_find_kobri(found, sizeof found), 0);
    EXPECT_EQ(std::string(found), path("bin/kobri"));
}

}  // namespace
