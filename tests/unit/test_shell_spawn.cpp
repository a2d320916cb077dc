// kobri-shell's host runner starting real programs: a kobri found on PATH
// (also one without a #! line, which the shell runs as execvp would), the
// arguments passed literally, SIGINT and SIGQUIT back to their default
// action in the command while the shell ignores them, the status of a
// command ended by a signal, and 127 for one that cannot be started.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A scratch directory with a PATH and an install directory of its own, so
// that no kobri of the machine is ever found: PATH is bin/ (where a case puts
// its kobri) and tools/ (links to the few programs the commands run), and
// the install directory is the empty installed/. SIGINT and SIGQUIT are at
// their default action whatever ran the tests; all put back after.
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
        for (const char *dir : {"bin", "tools", "installed"})
            ASSERT_EQ(mkdir(this->path(dir).c_str(), 0755), 0);
        ASSERT_EQ(symlink("/usr/bin/tr", this->path("tools/tr").c_str()), 0);
        own_path = this->path("bin") + ":" + this->path("tools");
        setenv("PATH", own_path.c_str(), 1);
        old_install_dir = ShellKobriInstallDir;
        installed = this->path("installed");
        ShellKobriInstallDir = installed.c_str();
    }
    void TearDown() override
    {
        ShellKobriInstallDir = old_install_dir;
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
    std::string own_path;          // the tests' PATH
    std::string installed;         // the tests' install directory
    const char *old_install_dir;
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
        // The start fails in the child: the shell learns why and goes on.
        {"kobri whose interpreter is missing", "#!/no/such/interpreter\n", "@echo off\r\nKOBRI /DOSV\r\necho on >> log\r\n",
         0, "on\n"},
        {"command ended by a signal", "", "@echo off\r\nkill -TERM $$\r\n", 128 + SIGTERM, ""},
        {"Ctrl-C has its default action in the command", "", "@echo off\r\nkill -INT $$; echo alive >> log\r\n",
         128 + SIGINT, ""},
        {"and so has SIGQUIT", "", "@echo off\r\nkill -QUIT $$; echo alive >> log\r\n", 128 + SIGQUIT, ""},
        {"a command that cannot be found", "", "@echo off\r\nno_such_command_kobri\r\n", 127, ""},
        {"echo piped into a command", "", "@echo off\r\necho piped | tr a-z A-Z >> log; exit 3\r\n", 3, "PIPED\n"},
        {"a pipe whose command reads nothing", "", "@echo off\r\necho unread | true\r\necho ok >> log\r\n", 0,
         "ok\n"},
        // Shift-JIS "\x83\x81\x83\x6a" (the katakana "meni") reaches /bin/sh
        // in UTF-8, and kobri as it stands.
        {"a command in the host's encoding", "", "@echo off\r\nprintf %s \x83\x81\x83\x6a >> log\r\n", 0,
         "\xe3\x83\xa1\xe3\x83\x8b"},
        {"a piped text and its command in the host's encoding", "",
         "@echo off\r\necho \x83\x81 | tr \x83\x81 \x83\x6a >> log\r\n", 0, "\xe3\x83\x8b\n"},
        {"kobri's arguments in Shift-JIS", "#!/bin/sh\n" + logger, "@echo off\r\nKOBRI /DOSV \x83\x81\r\n", 7,
         "BIN/kobri|/DOSV|\x83\x81|"},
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

TEST_F(ShellSpawn, CommandsGetTheShellsSignalMaskAndTheShellKeepsIt)
{
    // The shell blocks every signal while it starts a child: the command
    // must get the mask the shell had, and the shell have it back after.
    sigset_t usr1;
    sigset_t before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &before), 0);
    write_file("MENU.BAT",
               "@echo off\r\nwhile read k v; do [ \"$k\" = SigBlk: ] && echo $v >> log; done < /proc/self/status; true\r\n");
    EXPECT_EQ(shell_run_batch_file("MENU.BAT"), 0);
    sigset_t after;
    ASSERT_EQ(sigprocmask(SIG_SETMASK, &before, &after), 0);
    EXPECT_EQ(read_file("log"), "0000000000000200\n");   // SIGUSR1 (10) alone
    EXPECT_EQ(sigismember(&after, SIGUSR1), 1);
    EXPECT_EQ(sigismember(&after, SIGINT), 0);
    EXPECT_EQ(sigismember(&after, SIGTERM), 0);
}

TEST_F(ShellSpawn, HeldOutputKeepsItsPlaceBesideCommandsAndMessages)
{
    // The shell holds its own output until something else is to reach the
    // terminal: with standard output and error in one file, every piece
    // must stand where the batch put it.
    struct OrderCase {
        const char *name;
        std::string batch;
        std::string expected;
    } cases[] = {
        {"echo lines, then a command", "@echo off\r\necho one\r\necho two\r\nprintf 'three\\n'\r\necho four\r\n",
         "one\ntwo\nthree\nfour\n"},
        {"a message between echo lines", "@echo off\r\necho one\r\nNO_SUCH.BAT\r\necho two\r\n",
         "one\nMESSAGE\ntwo\n"},
        {"echo into the same file", "@echo off\r\necho one\r\necho two >> out\r\necho three\r\n",
         "one\ntwo\nthree\n"},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path("out").c_str());
        write_file("MENU.BAT", c.batch);
        int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(out, 0);
        int saved_out = dup(STDOUT_FILENO);
        int saved_err = dup(STDERR_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(out);
        shell_run_batch_file("MENU.BAT");
        dup2(saved_out, STDOUT_FILENO);
        dup2(saved_err, STDERR_FILENO);
        close(saved_out);
        close(saved_err);
        std::string got = read_file("out");
        // The message of the missing batch file, whatever its words, is one line.
        size_t message = got.find("kobri-shell: ");
        if (message != std::string::npos)
            got.replace(message, got.find('\n', message) - message, "MESSAGE");
        EXPECT_EQ(got, c.expected);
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

// What a run wrote to standard output and error, and its status.
struct Outcome {
    int status;
    std::string out;
    std::string err;
    bool operator==(const Outcome &o) const { return status == o.status && out == o.out && err == o.err; }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    return os << "status " << o.status << ", out \"" << o.out << "\", err \"" << o.err << "\"";
}

class ShellSimpleCommands : public ShellSpawn {
protected:
    // Runs run() with standard output and error in files of their own.
    Outcome captured(const std::function<int()> &run)
    {
        int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int saved_out = dup(STDOUT_FILENO);
        int saved_err = dup(STDERR_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(out);
        close(err);
        int status = run();
        dup2(saved_out, STDOUT_FILENO);
        dup2(saved_err, STDERR_FILENO);
        close(saved_out);
        close(saved_err);
        return {status, read_file("out"), read_file("err")};
    }
    // The line run by /bin/sh -c, its status as the batch shell counts it.
    Outcome by_sh(const std::string &line)
    {
        return captured([&] {
            pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
                _exit(99);
            }
            int how = 0;
            waitpid(pid, &how, 0);
            return WIFSIGNALED(how) ? 128 + WTERMSIG(how) : WEXITSTATUS(how);
        });
    }
    // The line as one line of MENU.BAT.
    Outcome by_batch_shell(const std::string &line)
    {
        write_file("MENU.BAT", "@echo off\r\n" + line + "\r\n");
        return captured([] { return shell_run_batch_file("MENU.BAT"); });
    }
};

// A line with no sh syntax runs without sh, and what the user sees is what
// sh -c shows for it: output, messages, status. Each line runs both ways in
// the same scratch directory, PATH and environment.
TEST_F(ShellSimpleCommands, RunWithoutShAsShWouldRunThem)
{
    struct rlimit no_core = {0, 0}, old_core;
    getrlimit(RLIMIT_CORE, &old_core);
    setrlimit(RLIMIT_CORE, &no_core);
    const char *args = "#!/bin/sh\nprintf '[%s]' \"$@\"; echo\n";
    install("bin/args", args);
    install("bin/status", "#!/bin/sh\nexit $1\n");
    install("bin/die", "#!/bin/sh\nkill -$1 $$\n");
    install("bin/noshebang", "printf '<%s>' \"$0\" \"$@\"; echo\n");
    install("bin/badinterp", "#!/no/such/interpreter\n");
    install("bin/pwd-seen", "#!/bin/sh\nprintf '%s\\n' \"$PWD\"\n");
    install("bin/mask-seen", "#!/bin/sh\nwhile read k v; do [ \"$k\" = SigBlk: ] && echo $v; done < /proc/self/status\n");
    install("tools/shadowed", "#!/bin/sh\necho the runnable one\n");
    write_file("bin/shadowed", "#!/bin/sh\necho the one that may not run\n");
    write_file("bin/notexec", "#!/bin/sh\necho never\n");
    write_file("plain", "#!/bin/sh\necho never\n");
    install("here", "#!/bin/sh\necho from the current directory\n");
    ASSERT_EQ(mkdir(path("bin/adir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
    const std::string own = own_path;
    struct Case {
        const char *line;
        bool direct;               // run without sh
        const char *path;          // PATH for the case (nullptr: unset; "=": the fixture's)
        const char *pwd;           // PWD for the case, nullptr for the true one
        bool block_usr1;           // SIGUSR1 blocked in the shell
        const char *batch_line = nullptr;   // the line as the batch file has it, when not line
    } cases[] = {
        {"args a  b\tc  ", true, "=", nullptr, false},
        // Shift-JIS in the batch file, UTF-8 to sh (the two characters "nihon").
        {"args \xe6\x97\xa5\xe6\x9c\xac x=y 50% +z - , @", true, "=", nullptr, false,
         "args \x93\xfa\x96\x7b x=y 50% +z - , @"},
        {"status 3", true, "=", nullptr, false},
        {"status 0 ignored words", true, "=", nullptr, false},
        {"no_such_command_kobri with words", true, "=", nullptr, false},
        {"./no_such_file", true, "=", nullptr, false},
        {"sub/no_such_file", true, "=", nullptr, false},
        {"plain/x", true, "=", nullptr, false},          // not a directory
        {"./plain", true, "=", nullptr, false},          // may not be executed
        {"./sub", true, "=", nullptr, false},            // a directory
        {"./loop", true, "=", nullptr, false},           // a link to itself
        {"notexec", true, "=", nullptr, false},          // found, may not be executed
        {"shadowed", true, "=", nullptr, false},         // passed over for the next one
        {"adir", true, "=", nullptr, false},             // a directory on PATH
        {"noshebang x y", true, "=", nullptr, false},    // no #!: run by /bin/sh
        {"badinterp", true, "=", nullptr, false},
        {"here", true, "", nullptr, false},              // an empty PATH is the current directory
        {"here", true, "=", nullptr, false},             // not on PATH
        {"here", true, "=:", nullptr, false},            // an empty entry at the end
        {"uname -s", true, nullptr, nullptr, false},     // sh's own PATH when none is set
        {"die TERM", true, "=", nullptr, false},
        {"die SEGV", true, "=", nullptr, false},
        {"die PIPE", true, "=", nullptr, false},
        {"die INT", true, "=", nullptr, false},
        {"pwd-seen", true, "=", "/no/such/dir", false},
        {"pwd-seen", true, "=", "relative", false},
        {"pwd-seen", true, "=", nullptr, false},
        {"mask-seen", true, "=", nullptr, true},
        // Lines that only sh can carry out.
        {"args $HOME", false, "=", nullptr, false},
        {"args 'a  b'", false, "=", nullptr, false},
        {"args a\\ b", false, "=", nullptr, false},
        {"A=1 args", false, "=", nullptr, false},
        {"args a;args b", false, "=", nullptr, false},
        {"args * ?", false, "=", nullptr, false},
        {"args ~ a#b", false, "=", nullptr, false},
        {"args > out2", false, "=", nullptr, false},
        {"printf x", false, "=", nullptr, false},
        {"true --help", false, "=", nullptr, false},
        {"exit 4", false, "=", nullptr, false},
        {"! status 1", false, "=", nullptr, false},
        {"args x", false, "/no%func:=", nullptr, false},
    };
    for (const Case &c : cases) {
        std::string path_value = c.path == nullptr ? "" : c.path;
        for (size_t at; (at = path_value.find('=')) != std::string::npos;)
            path_value.replace(at, 1, own);
        SCOPED_TRACE(std::string(c.line) + " (PATH " + (c.path == nullptr ? "unset" : path_value) + ")");
        char store[SHELL_UTF8_LINE_SIZE];
        char *words[SHELL_LINE_SIZE];
        if (c.path == nullptr)
            unsetenv("PATH");
        else
            setenv("PATH", path_value.c_str(), 1);
        EXPECT_EQ(shell_simple_command(c.line, store, sizeof store, words, SHELL_LINE_SIZE - 1) > 0, c.direct);
        sigset_t usr1, before;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(c.block_usr1 ? SIG_BLOCK : SIG_UNBLOCK, &usr1, &before);
        auto set_pwd = [&] {
            if (c.pwd != nullptr)
                setenv("PWD", c.pwd, 1);
            else
                setenv("PWD", dir.c_str(), 1);
        };
        set_pwd();
        Outcome sh = by_sh(c.line);
        set_pwd();
        Outcome ours = by_batch_shell(c.batch_line != nullptr ? c.batch_line : c.line);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        EXPECT_EQ(ours, sh);
    }
    setenv("PATH", own_path.c_str(), 1);
    setrlimit(RLIMIT_CORE, &old_core);
}

// The simple command is started by the shell itself, sh is not in between.
TEST_F(ShellSimpleCommands, HaveTheShellAsTheirParent)
{
    install("bin/parent", "#!/bin/sh\nread name < /proc/$PPID/comm; echo $name\n");
    char self[64] = "";
    int fd = open("/proc/self/comm", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_GT(read(fd, self, sizeof self - 1), 0);
    close(fd);
    std::string own_name(self);
    own_name.erase(own_name.find('\n'));
    EXPECT_EQ(by_batch_shell("parent").out, own_name + "\n");
    EXPECT_EQ(by_batch_shell("parent # with a comment").out, "sh\n");
}

// A kobri in the menu's directory never runs, whatever PATH says: empty and
// relative entries of PATH are passed over. The places are searched in
// their order: beside the shell, the install's directory, PATH.
TEST_F(ShellSpawn, KobriIsNeverTakenFromTheCurrentDirectory)
{
    install("kobri", "#!/bin/sh\necho planted >> log\n");
    install("bin/kobri", "#!/bin/sh\necho planted >> log\n");
    const std::string tools = path("tools");
    for (const std::string &path_value : {":" + tools, tools + "::" + tools, ".:" + tools, "bin:" + tools,
                                          tools + ":"}) {
        SCOPED_TRACE(path_value);
        setenv("PATH", path_value.c_str(), 1);
        ShellKobriSearch search = {nullptr, installed.c_str(), path_value.c_str()};
        char found[SHELL_PATH_SIZE] = "";
        EXPECT_EQ(shell_find_kobri(&search, found, sizeof found), -1) << found;
        write_file("MENU.BAT", "@echo off\r\nKOBRI /DOSV\r\n");
        EXPECT_EQ(shell_run_batch_file("MENU.BAT"), 127);
        EXPECT_EQ(read_file("log"), "");
    }
    // An absolute directory of PATH is where the user put programs.
    const std::string bin_path = path("bin") + ":" + tools;
    ShellKobriSearch search = {nullptr, installed.c_str(), bin_path.c_str()};
    char found[SHELL_PATH_SIZE] = "";
    EXPECT_EQ(shell_find_kobri(&search, found, sizeof found), 0);
    EXPECT_EQ(std::string(found), path("bin/kobri"));
}

TEST_F(ShellSpawn, KobriIsSearchedBesideTheShellThenInstalledThenOnPath)
{
    for (const char *dir : {"beside", "other"})
        ASSERT_EQ(mkdir(path(dir).c_str(), 0755), 0);
    install("beside/kobri", "#!/bin/sh\n");
    install("installed/kobri", "#!/bin/sh\n");
    install("bin/kobri", "#!/bin/sh\n");
    write_file("other/kobri", "#!/bin/sh\n");   // not executable: passed over
    const std::string beside = path("beside"), other = path("other"), bin = path("bin");
    const std::string path_value = other + ":" + bin;
    struct {
        const char *name;
        ShellKobriSearch search;
        std::string found;   // "" for none
    } cases[] = {
        {"beside the shell first", {beside.c_str(), installed.c_str(), path_value.c_str()}, beside + "/kobri"},
        {"then the install's directory", {other.c_str(), installed.c_str(), path_value.c_str()},
         installed + "/kobri"},
        {"then PATH, past a kobri that cannot run", {nullptr, other.c_str(), path_value.c_str()}, bin + "/kobri"},
        {"no place", {nullptr, nullptr, nullptr}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char found[SHELL_PATH_SIZE] = "";
        EXPECT_EQ(shell_find_kobri(&c.search, found, sizeof found), c.found.empty() ? -1 : 0);
        if (!c.found.empty()) {
            EXPECT_EQ(std::string(found), c.found);
        }
    }
}

}  // namespace
