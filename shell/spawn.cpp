// kobri-shell's runner of programs: a KOBRI line starts the kobri beside the
// shell (else the one on PATH) with the line's words as its arguments, any
// other line goes to /bin/sh -c in the host's encoding. Each is started with
// posix_spawn and waited for, with Ctrl-C ending the command and not the
// batch, and the terminal modes put back after it.
#include "shell/shell.h"

#include "platform/host_shared.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

enum {
    // A line of SHELL_LINE_SIZE bytes has at most half as many words.
    MAX_WORDS = SHELL_LINE_SIZE / 2 + 2,
    // Exit status of a command that could not be started, as sh reports it.
    STATUS_NOT_RUN = 127,
    // A command ended by signal n has the status 128 + n, as sh reports it.
    STATUS_SIGNAL_BASE = 128,
};

// The kobri beside this program's own file into out, or nullptr when there is
// none there (the one on PATH is used then).
static const char *kobri_beside_shell(char *out, long size)
{
    long n = readlink("/proc/self/exe", out, static_cast<size_t>(size - 1));
    if (n <= 0 || n >= size - 1)
        return nullptr;
    out[n] = '\0';
    char *slash = std::strrchr(out, '/');
    if (slash == nullptr || (slash - out) + 7 > size)
        return nullptr;
    std::memcpy(slash + 1, "kobri", 6);
    return access(out, X_OK) == 0 ? out : nullptr;
}

// The file that execvp runs for name: the first regular file that may be
// executed in a directory of PATH (the current one for an empty entry, and
// the search execvp makes when PATH is unset), into out. Returns 0 when there
// is none.
static int find_on_path(const char *name, char *out, long size)
{
    const char *path = std::getenv("PATH");
    if (path == nullptr)
        path = "/bin:/usr/bin";
    long name_length = static_cast<long>(std::strlen(name));
    for (const char *p = path;;) {
        const char *colon = std::strchr(p, ':');
        long dir_length = colon != nullptr ? colon - p : static_cast<long>(std::strlen(p));
        if (dir_length + 1 + name_length < size) {
            long at = 0;
            if (dir_length > 0) {
                std::memcpy(out, p, static_cast<size_t>(dir_length));
                out[dir_length] = '/';
                at = dir_length + 1;
            }
            std::memcpy(out + at, name, static_cast<size_t>(name_length + 1));
            struct stat st;
            if (stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0)
                return 1;
        }
        if (colon == nullptr)
            return 0;
        p = colon + 1;
    }
}

// Starts program with words under attributes (a name looked up on PATH when
// use_path is 1) into *child; returns 0 or the error number. A file found on
// PATH that is no program (no #! line) is run by /bin/sh with its path and
// the arguments, as execvp runs it.
static int spawn_program(const char *program, int use_path, char **words, const posix_spawnattr_t *attributes,
                         pid_t *child)
{
    if (!use_path)
        return posix_spawn(child, program, nullptr, attributes, words, environ);
    int error = posix_spawnp(child, program, nullptr, attributes, words, environ);
    static char script[SHELL_PATH_SIZE];
    static char *script_words[MAX_WORDS + 3];
    if (error != ENOEXEC || !find_on_path(program, script, sizeof script))
        return error;
    script_words[0] = const_cast<char *>("/bin/sh");
    script_words[1] = script;
    int count = 1;
    while (words[count] != nullptr && count < MAX_WORDS + 1) {
        script_words[count + 1] = words[count];
        count++;
    }
    script_words[count + 1] = nullptr;
    return posix_spawn(child, "/bin/sh", nullptr, attributes, script_words, environ);
}

// Starts program (a path, or a name looked up on PATH when use_path is 1) with
// words and waits for it. The shell ignores SIGINT and SIGQUIT meanwhile, so
// Ctrl-C ends the command and not the batch; the child gets the dispositions
// the shell had (the default ones, unless whoever started the shell wanted
// them ignored). The child is started with posix_spawn, which need not copy
// the shell's memory as fork would. Returns the exit status, 128 + n after
// signal n.
static int spawn_and_wait(const char *program, int use_path, char **words)
{
    struct sigaction ignore;
    struct sigaction old_interrupt;
    struct sigaction old_quit;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);

    // What the shell ignored at start stays ignored in the child (an ignored
    // signal stays so across exec); the others get their default action
    // back. The signal mask is the shell's, which the child inherits.
    posix_spawnattr_t attributes;
    sigset_t to_default;
    sigemptyset(&to_default);
    if (old_interrupt.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGINT);
    if (old_quit.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGQUIT);
    pid_t child = -1;
    int error = posix_spawnattr_init(&attributes);
    if (error == 0) {
        error = posix_spawnattr_setsigdefault(&attributes, &to_default);
        if (error == 0)
            error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (error == 0)
            error = spawn_program(program, use_path, words, &attributes, &child);
        posix_spawnattr_destroy(&attributes);
    }

    int status = STATUS_NOT_RUN;
    if (error == EAGAIN) {
        // No process could be made (the limit of processes reached).
        shell_report("kobri-shell: cannot start a process: ");
        shell_report(std::strerror(error));
        shell_report("\n");
    } else if (error != 0) {
        shell_report("kobri-shell: cannot start ");
        shell_report(program);
        shell_report(": ");
        shell_report(std::strerror(error));
        shell_report("\n");
    } else {
        int how = 0;
        pid_t done;
        do
            done = waitpid(child, &how, 0);
        while (done < 0 && errno == EINTR);
        if (done == child && WIFEXITED(how))
            status = WEXITSTATUS(how);
        else if (done == child && WIFSIGNALED(how))
            status = STATUS_SIGNAL_BASE + WTERMSIG(how);
    }

    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    // The modes found at start back on stdin; a failure leaves them as the
    // command left them.
    terminal_modes_put_back(TCSADRAIN);
    return status;
}

// The host's runner: KOBRI lines start kobri with the line's words as its
// arguments (Shift-JIS bytes as they stand, no shell); other lines go, in the
// host's encoding, to /bin/sh -c on the terminal. Returns the exit status.
int shell_run_program(const ShellLine *line)
{
    static char store[SHELL_LINE_SIZE];
    static char command[SHELL_UTF8_LINE_SIZE];
    static char kobri[SHELL_PATH_SIZE];
    static char *words[MAX_WORDS + 2];

    if (line->kind == SHELL_LINE_KOBRI) {
        const char *beside = kobri_beside_shell(kobri, sizeof kobri);
        words[0] = const_cast<char *>("kobri");
        int count = shell_split_arguments(line->rest, store, sizeof store, words + 1, MAX_WORDS);
        if (count < 0) {
            shell_report("kobri-shell: too many arguments for kobri\n");
            return STATUS_NOT_RUN;
        }
        words[count + 1] = nullptr;
        return beside != nullptr ? spawn_and_wait(beside, 0, words) : spawn_and_wait("kobri", 1, words);
    }
    sjis_to_utf8(line->text, command, sizeof command);
    words[0] = const_cast<char *>("sh");
    words[1] = const_cast<char *>("-c");
    words[2] = command;
    words[3] = nullptr;
    return spawn_and_wait("/bin/sh", 0, words);
}
