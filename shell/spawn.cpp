// kobri-shell's runner of programs: a KOBRI line starts kobri (the one
// beside the shell's real file, else the installed one, else one in an
// absolute directory of PATH) with the line's words as its arguments; an
// echo piped into a command runs /bin/sh -c COMMAND with the text on its
// standard input; any other line goes to /bin/sh -c in the host's encoding.
// Each is started in the shell's memory (clone, as vfork) and waited for,
// with Ctrl-C ending the command (and, through the loop, the rest of its
// entry) and not the batch, and the terminal modes put back after it.
// Job control: when the shell runs in the foreground of a terminal on its
// standard input, each command is a job of its own, as a job-control shell
// runs it: its own process group, given the terminal while it runs. Ctrl-Z
// then stops the whole job, whatever the command's own shell forks, and the
// shell sees it; it takes the terminal back and stops its own process group,
// so that the shell it was started from shows its prompt and `fg` goes on
// with the cycle, and the job is continued then. Where no one could resume
// the shell (its group is orphaned: a login shell, a terminal's own pane
// command) the kernel drops that stop, and the job is continued at once.
#include "shell/shell.h"

#include "platform/file_trust.h"
#include "platform/host_shared.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifndef KOBRI_INSTALL_BINDIR
#define KOBRI_INSTALL_BINDIR "/usr/local/bin"
#endif

enum {
    // A line of SHELL_LINE_SIZE bytes has at most half as many words.
    MAX_WORDS = SHELL_LINE_SIZE / 2 + 2,
    // Exit status of a command that could not be started, as sh reports it.
    STATUS_NOT_RUN = 127,
    // sh's status for a file found that cannot be executed.
    STATUS_CANNOT_RUN = 126,
    // A command ended by signal n has the status 128 + n, as sh reports it.
    STATUS_SIGNAL_BASE = 128,
    // Stops of the shell in a row while it is continued in the background;
    // then it goes on all the same, so that nothing waits for ever.
    MAX_STOPS = 1000,
    // How long a job ended with the session has to end by itself before
    // SIGKILL ends it, and how often it is looked at meanwhile.
    END_GRACE_MS = 1000,
    END_LOOK_MS = 20,
};

// The signals that end the shell's session: each ends the running job first.
static const int EndSignals[] = {SIGTERM, SIGHUP};
enum { END_COUNT = sizeof EndSignals / sizeof EndSignals[0] };

// The signals the shell keeps from reaching itself, and what each command
// gets instead: the action the shell was started with.
// SIGTTOU and SIGTTIN keep the shell from being stopped when it takes the
// terminal back from a job or puts its modes back.
static const int GuardedSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN};
enum { GUARDED_COUNT = sizeof GuardedSignals / sizeof GuardedSignals[0] };

struct SignalState {
    bool taken;                              // shell_take_signals ran
    bool whole_run;                          // ignored for the whole run (a terminal)
    struct sigaction entry[GUARDED_COUNT];   // the actions found at start
    bool child_reset;                        // SIGCHLD was found ignored and set to default
    struct sigaction child_entry;            // SIGCHLD's action found at start
    bool job_control;                        // each command a job of its own (see above)
    bool ends_caught[END_COUNT];             // our handler is on the end signal
    struct sigaction end_entry[END_COUNT];   // their actions found at start
    int terminal;                            // the terminal watched for a hang-up, or -1
    bool output_terminal;                    // standard output is a terminal too
};
static SignalState Signals;

// The end signal that came while a job runs (0 when none), for the wait.
static volatile sig_atomic_t EndRequested = 0;
// A job is being started or waited for: an end signal is then the wait's
// to act on; otherwise the handler ends the shell itself.
static volatile sig_atomic_t JobRunning = 0;

// Ends the shell by sig, with its default effect (safe in a handler).
[[noreturn]] static void die_by(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(STATUS_SIGNAL_BASE + sig);
}

// SIGCHLD: nothing but the wake of the wait (ppoll) it interrupts.
static void on_child(int) {}

// SIGTERM, SIGHUP. While a job runs, the wait ends it and then the shell;
// between commands nothing of the session runs but the shell: the terminal
// gets its modes back and the signal takes its default effect at once.
static void on_end(int sig)
{
    if (JobRunning) {
        EndRequested = sig;
        return;
    }
    terminal_modes_put_back(TCSANOW);
    // The prompt of the shell that started this one on a line of its own.
    if (Signals.terminal >= 0 && Signals.output_terminal && write(STDOUT_FILENO, "\r\n", 2) < 0) {
    }
    die_by(sig);
}

bool ShellInterrupted = false;

// The wait status of the command waited for last (waitpid's).
static int LastEnded = 0;

// The next program started keeps the signals the shell ignores (the kobri
// of a confined run, which must not end on a Ctrl-C held while it starts).
static bool ChildKeepsIgnored = false;

void shell_take_signals(bool terminal)
{
    if (Signals.taken)
        return;   // taken already at the start of a confined run
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < GUARDED_COUNT; i++)
        sigaction(GuardedSignals[i], terminal ? &ignore : nullptr, &Signals.entry[i]);
    // A SIGCHLD ignored by whoever started the shell would reap every
    // command unseen: waitpid would fail and each status be lost. The
    // default action, which the commands then get too, keeps them.
    sigaction(SIGCHLD, nullptr, &Signals.child_entry);
    Signals.child_reset = Signals.child_entry.sa_handler == SIG_IGN;
    if (Signals.child_reset) {
        struct sigaction fallback = ignore;
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &fallback, nullptr);
    }
    // The wait wakes on every change of a child's state, and on the end
    // signals, which a handler takes unless whoever started the shell
    // wanted them ignored (nohup); a confined run always takes them.
    struct sigaction wake = ignore;
    wake.sa_handler = on_child;
    wake.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &wake, nullptr);
    struct sigaction end = ignore;
    end.sa_handler = on_end;
    sigfillset(&end.sa_mask);
    for (int i = 0; i < END_COUNT; i++) {
        sigaction(EndSignals[i], nullptr, &Signals.end_entry[i]);
        Signals.ends_caught[i] = Signals.end_entry[i].sa_handler != SIG_IGN || shell_is_confined();
        if (Signals.ends_caught[i])
            sigaction(EndSignals[i], &end, nullptr);
    }
    Signals.terminal = terminal ? STDIN_FILENO : -1;
    Signals.output_terminal = isatty(STDOUT_FILENO) == 1;
    Signals.taken = true;
    Signals.whole_run = terminal;
    // Jobs only when the shell holds the terminal: started in the background
    // it leaves the terminal to whoever has it.
    Signals.job_control = terminal && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void shell_release_signals()
{
    if (Signals.taken && Signals.whole_run)
        for (int i = 0; i < GUARDED_COUNT; i++)
            sigaction(GuardedSignals[i], &Signals.entry[i], nullptr);
    if (Signals.taken) {
        sigaction(SIGCHLD, &Signals.child_entry, nullptr);
        for (int i = 0; i < END_COUNT; i++)
            if (Signals.ends_caught[i])
                sigaction(EndSignals[i], &Signals.end_entry[i], nullptr);
    }
    Signals.taken = false;
    Signals.whole_run = false;
    Signals.child_reset = false;
    Signals.job_control = false;
    Signals.terminal = -1;
}

bool shell_terminal_hung_up()
{
    if (Signals.terminal < 0)
        return false;
    struct pollfd watch = {Signals.terminal, 0, 0};
    return poll(&watch, 1, 0) == 1 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// 0 when dir (length bytes) holds a kobri that may be executed, its path in out.
static int kobri_at(const char *dir, long length, char *out, long size)
{
    return join_path(dir, length, "kobri", out, size) == 0 && is_regular_file(out) && access(out, X_OK) == 0
               ? 0
               : -1;
}

const char *ShellKobriInstallDir = KOBRI_INSTALL_BINDIR;

int shell_find_kobri(const ShellKobriSearch *search, char *out, long size)
{
    if (search->beside != nullptr &&
        kobri_at(search->beside, static_cast<long>(std::strlen(search->beside)), out, size) == 0)
        return 0;
    if (search->installed != nullptr && search->installed[0] != '\0' &&
        kobri_at(search->installed, static_cast<long>(std::strlen(search->installed)), out, size) == 0)
        return 0;
    // PATH last, and only its absolute directories: an empty or relative
    // entry means the current directory, the menu's, which is not where a
    // program the user trusts lives.
    for (const char *p = search->path != nullptr ? search->path : ""; *p != '\0';) {
        const char *colon = std::strchr(p, ':');
        long length = colon != nullptr ? colon - p : static_cast<long>(std::strlen(p));
        if (length > 0 && p[0] == '/' && kobri_at(p, length, out, size) == 0)
            return 0;
        p += length;
        if (*p == ':')
            p++;
    }
    return -1;
}

// The host runner's search: beside this program's real file (into self,
// SHELL_PATH_SIZE bytes), the install's directory, the environment's PATH.
static ShellKobriSearch host_kobri_search(char *self)
{
    ShellKobriSearch search = {nullptr, ShellKobriInstallDir, std::getenv("PATH")};
    // This program's file, read once: it is the same for the whole run.
    static char own[SHELL_PATH_SIZE];
    static long own_length = 0;
    if (own_length == 0)
        own_length = readlink("/proc/self/exe", own, SHELL_PATH_SIZE - 1);
    long n = own_length;
    if (n > 0 && n < SHELL_PATH_SIZE - 1) {
        std::memcpy(self, own, static_cast<size_t>(n));
        self[n] = '\0';
        char *slash = std::strrchr(self, '/');
        if (slash != nullptr) {
            *slash = '\0';
            search.beside = self;
        }
    }
    return search;
}

// How a child starts: the signals whose action it gets back as the default
// one, whether it is a job of its own (its own process group, given the
// terminal before it runs), and the descriptor its standard input comes
// from (-1: the shell's own).
struct StartPlan {
    sigset_t to_default;
    bool job;
    int input;
    bool empty_mask;   // the program gets no signal blocked, as sh's commands do
};

// What the child shares with the shell until it has started its program:
// the plan, the program, and the error of a start that failed.
struct StartShared {
    const StartPlan *plan;
    const char *program;
    char **words;
    sigset_t mask;   // the shell's mask, put back in the child before exec
    volatile int error;
};

enum {
    // The child's stack until exec: a few calls deep, no buffers; room to
    // spare for the sanitizers' runtime (only the pages used are touched).
    START_STACK_SIZE = 65536,
};
alignas(64) static unsigned char StartStack[START_STACK_SIZE];

// The child's part: it runs in the shell's memory, with every signal
// blocked, until exec. The plan's signals, among them every one the shell
// has a handler on, get the default action as exec would leave it, before
// any is let through: no handler of the shell runs here. A failure is left in
// the shared record for the shell, which waits for this child. Not
// instrumented by the sanitizers: this stack is none they know.
__attribute__((no_sanitize("address", "undefined"))) static int start_child(void *argument)
{
    StartShared *shared = static_cast<StartShared *>(argument);
    const StartPlan *plan = shared->plan;
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int sig = 1; sig < NSIG; sig++)
        if (sigismember(&plan->to_default, sig) == 1)
            sigaction(sig, &fallback, nullptr);
    int error = 0;
    if (plan->job && (setpgid(0, 0) != 0 || tcsetpgrp(STDIN_FILENO, getpgrp()) != 0))
        error = errno;
    if (error == 0 && plan->input >= 0) {
        if (plan->input == STDIN_FILENO ? fcntl(STDIN_FILENO, F_SETFD, 0) != 0
                                        : dup2(plan->input, STDIN_FILENO) < 0)
            error = errno;
    }
    if (error == 0) {
        // The shell's mask stays as it is in the record: the shell puts
        // itself back from it.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, plan->empty_mask ? &none : &shared->mask, nullptr);
        execve(shared->program, shared->words, environ);
        error = errno;
    }
    shared->error = error != 0 ? error : ECHILD;
    _exit(STATUS_NOT_RUN);
}

// Starts program (a path) with words as the plan says into *child; returns
// 0 or the error number. The child is made in the shell's memory and the
// shell waits until it has started its program (clone with CLONE_VM and
// CLONE_VFORK): nothing of the shell is copied, and the child resets only
// the signals of the plan, where the C library's posix_spawn asks for and
// sets the action of every signal, some 130 system calls a command.
static int start_program(const char *program, char **words, const StartPlan *plan, pid_t *child)
{
    StartShared shared;
    shared.plan = plan;
    shared.program = program;
    shared.words = words;
    shared.error = 0;
    sigset_t all;
    sigfillset(&all);
    if (sigprocmask(SIG_BLOCK, &all, &shared.mask) != 0)
        return errno;
    pid_t pid = clone(start_child, StartStack + sizeof StartStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &shared);
    int error = pid < 0 ? errno : 0;
    sigprocmask(SIG_SETMASK, &shared.mask, nullptr);
    if (error != 0)
        return error;
    if (shared.error != 0) {
        int how;
        while (waitpid(pid, &how, 0) < 0 && errno == EINTR) {
        }
        return shared.error;
    }
    *child = pid;
    return 0;
}

// Starts program (a path) with words as the plan says into *child; returns
// 0 or the error number. A file that is no program (no #! line) is run by
// /bin/sh with its path and the arguments, as execvp runs it.
static int spawn_program(const char *program, char **words, const StartPlan *plan, pid_t *child)
{
    int error = start_program(program, words, plan, child);
    char *script_words[MAX_WORDS + 3];
    if (error != ENOEXEC)
        return error;
    script_words[0] = const_cast<char *>("/bin/sh");
    script_words[1] = const_cast<char *>(program);
    int count = 1;
    while (words[count] != nullptr && count < MAX_WORDS + 1) {
        script_words[count + 1] = words[count];
        count++;
    }
    script_words[count + 1] = nullptr;
    return start_program("/bin/sh", script_words, plan, child);
}

// The job stopped (Ctrl-Z): the shell takes the terminal back with its own
// modes and stops its own process group as the terminal would have stopped
// it, so that a job-control shell it was started from shows its prompt.
// When that stop is dropped (an orphaned group) or once the group is
// continued (`fg`), the job gets the terminal and its modes back and is
// continued: a stopped job is never waited on for ever.
static void suspend_with_job(pid_t group)
{
    struct termios job_modes;
    bool have_modes = tcgetattr(STDIN_FILENO, &job_modes) == 0;
    tcsetpgrp(STDIN_FILENO, getpgrp());
    terminal_modes_put_back(TCSADRAIN);
    struct sigaction stop;
    struct sigaction before;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &before);
    // Delivered before kill returns: the shell stops here, or the kernel
    // drops the stop of an orphaned group. Continued in the background
    // (`bg`), the shell stops again rather than take the terminal from the
    // shell that holds it: the cycle goes on only in the foreground.
    // A confined run is never stopped: its user must not reach the shell
    // that started it, so the job is continued at once.
    for (int stops = 0; stops < MAX_STOPS && !shell_is_confined(); stops++) {
        kill(0, SIGTSTP);
        pid_t holder = tcgetpgrp(STDIN_FILENO);
        if (holder <= 0 || holder == getpgrp())
            break;
    }
    sigaction(SIGTSTP, &before, nullptr);
    tcsetpgrp(STDIN_FILENO, group);
    if (have_modes)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &job_modes);
    killpg(group, SIGCONT);
}

static void sleep_ms(long ms)
{
    struct timespec pause = {0, ms * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// The end of the session while a job runs (sig: the end signal, SIGHUP for
// a hang-up): the job's process group (group > 0), else the child alone,
// gets sig and SIGCONT (a stopped job must see it), and SIGKILL when it
// is still there after the grace; the terminal then goes back to the
// shell's group with the modes found at start, and, when the job had to be
// killed, with the attributes, the cursor and the normal screen it may
// have changed. Then the shell ends by the signal. Does not return.
[[noreturn]] static void end_with_job(int sig, pid_t child, pid_t group)
{
    pid_t target = group > 0 ? -group : child;
    kill(target, sig);
    kill(target, SIGCONT);
    bool reaped = false;
    bool killed = false;
    for (long waited = 0;; waited += END_LOOK_MS) {
        int how = 0;
        if (!reaped && waitpid(child, &how, WNOHANG) == child && !WIFSTOPPED(how) && !WIFCONTINUED(how))
            reaped = true;
        bool alive = group > 0 ? kill(-group, 0) == 0 : !reaped;
        if (!alive)
            break;
        if (waited >= END_GRACE_MS) {
            kill(target, SIGKILL);
            killed = true;
            while (!reaped && waitpid(child, &how, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        sleep_ms(END_LOOK_MS);
    }
    if (Signals.terminal >= 0) {
        if (group > 0)
            tcsetpgrp(Signals.terminal, getpgrp());
        terminal_modes_put_back(TCSANOW);
        static const char *const Restore[] = {"\x1b[0m", "\x1b[?25h", "\x1b[?1049l"};
        if (killed && Signals.output_terminal)
            for (const char *bytes : Restore)
                write_text(STDOUT_FILENO, bytes);
        // The prompt of the shell that started this one on a line of its own.
        if (Signals.output_terminal)
            write_text(STDOUT_FILENO, "\r\n");
    }
    shell_release_signals();
    die_by(sig);
}

// Waits for the child to end. A stopped child is continued: as a job
// (group > 0) after the shell has stopped with it where it can; otherwise
// at once, with the shell's whole group, so that what the child's own shell
// forked goes on too. Returns its status, 128 + n after signal n, keeps its
// wait status in LastEnded, and sets ShellInterrupted when the interrupt (Ctrl-C) ended it. An end signal, or
// the terminal hung up, meanwhile ends the job and the shell
// (end_with_job). The wait sleeps in ppoll with the wake signals let
// through only there, so none is missed between a look and the sleep.
static int wait_for(pid_t child, pid_t group)
{
    int status = STATUS_NOT_RUN;
    sigset_t wakes, outside;
    sigemptyset(&wakes);
    sigaddset(&wakes, SIGCHLD);
    for (int sig : EndSignals)
        sigaddset(&wakes, sig);
    sigprocmask(SIG_BLOCK, &wakes, &outside);
    sigset_t during = outside;
    sigdelset(&during, SIGCHLD);
    for (int i = 0; i < END_COUNT; i++)
        if (Signals.ends_caught[i])
            sigdelset(&during, EndSignals[i]);
    LastEnded = 0;
    for (;;) {
        if (EndRequested != 0)
            end_with_job(EndRequested, child, group);
        int how = 0;
        pid_t done = waitpid(child, &how, WUNTRACED | WNOHANG);
        if (done < 0 && errno == EINTR)
            continue;
        if (done == 0) {
            struct pollfd watch = {Signals.terminal, 0, 0};
            int ready = ppoll(&watch, Signals.terminal >= 0 ? 1 : 0, nullptr, &during);
            if (ready == 1 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                end_with_job(SIGHUP, child, group);
            continue;
        }
        if (done == child && WIFSTOPPED(how)) {
            if (group > 0)
                suspend_with_job(group);
            else
                kill(0, SIGCONT);
            continue;
        }
        if (done == child)
            LastEnded = how;
        if (done == child && WIFEXITED(how))
            status = WEXITSTATUS(how);
        else if (done == child && WIFSIGNALED(how)) {
            status = STATUS_SIGNAL_BASE + WTERMSIG(how);
            ShellInterrupted = WTERMSIG(how) == SIGINT;
        }
        break;
    }
    sigprocmask(SIG_SETMASK, &outside, nullptr);
    return status;
}

// ---------------------------------------------------------------------------
// A simple command, run as sh -c would run it but without sh: a line in
// which no character means anything to sh but the blank, whose first word
// is none of sh's reserved words or built-ins, is split at blanks and its
// first word looked for, started and waited for as sh does it, with the
// same messages and statuses. One program start fewer a command.

// The bytes that only sh gives a meaning to (quotes, expansions, escapes,
// operators, redirections, patterns, ~, comments); a control byte too, so
// that a message naming the word writes nothing sh would not.
static bool is_shell_byte(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7F || std::strchr("\"'`$\\;&|<>()*?[]~#{}!", c) != nullptr;
}

// The first words that sh carries out itself or reads as syntax: its
// reserved words, its built-ins (special or not: sh's echo, printf, kill,
// test and pwd differ from the programs of the same names), and those of
// shells that other systems install as sh.
static const char *const ShellOwnWords[] = {
    "!", ".", ":", "[", "[[", "]]", "{", "}", "alias", "bg", "bind", "break", "builtin", "caller", "case", "cd",
    "chdir", "command", "compgen", "complete", "compopt", "continue", "coproc", "declare", "dirs", "disown", "do",
    "done", "echo", "elif", "else", "enable", "esac", "eval", "exec", "exit", "export", "false", "fc", "fg", "fi",
    "for", "function", "getopts", "hash", "help", "history", "if", "in", "jobs", "kill", "let", "local", "logout",
    "mapfile", "popd", "printf", "pushd", "pwd", "read", "readarray", "readonly", "return", "select", "set",
    "shift", "shopt", "source", "suspend", "test", "then", "time", "times", "trap", "true", "type", "typeset",
    "ulimit", "umask", "unalias", "unset", "until", "wait", "while",
};

int shell_simple_command(const char *text, char *store, long size, char **words, int max)
{
    for (const char *p = text; *p != '\0'; p++)
        if (is_shell_byte(static_cast<unsigned char>(*p)))
            return -1;
    int count = shell_split_arguments(text, store, size, words, max);
    if (count <= 0)
        return -1;
    // NAME=VALUE: an assignment for the command after it.
    if (std::strchr(words[0], '=') != nullptr)
        return -1;
    for (const char *own : ShellOwnWords)
        if (std::strcmp(words[0], own) == 0)
            return -1;
    // A PATH entry with % in it is an option to sh's search (dir%builtin).
    const char *path = std::getenv("PATH");
    if (std::strchr(words[0], '/') == nullptr && path != nullptr && std::strchr(path, '%') != nullptr)
        return -1;
    words[count] = nullptr;
    return count;
}

// sh's search path when PATH is not set.
static const char DefaultSearchPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The next entry of a PATH value at p joined with name into out (size
// bytes): "DIR/NAME", or NAME alone for an empty entry (the current
// directory), as sh joins them. Returns where the entry after it starts,
// nullptr after the last one; *fits is false when the path is too long.
static const char *next_candidate(const char *p, const char *name, char *out, long size, bool *fits)
{
    const char *colon = std::strchr(p, ':');
    long length = colon != nullptr ? colon - p : static_cast<long>(std::strlen(p));
    long name_length = static_cast<long>(std::strlen(name));
    *fits = length + 1 + name_length + 1 <= size;
    if (*fits) {
        long n = 0;
        if (length > 0) {
            std::memcpy(out, p, static_cast<size_t>(length));
            out[length] = '/';
            n = length + 1;
        }
        std::memcpy(out + n, name, static_cast<size_t>(name_length) + 1);
    }
    return colon != nullptr ? colon + 1 : nullptr;
}

// PWD as sh hands it to its commands: kept when it names the current
// directory by an absolute path, else the current directory's path.
static void keep_pwd_true()
{
    const char *pwd = std::getenv("PWD");
    struct stat named;
    struct stat here;
    if (pwd != nullptr && pwd[0] == '/' && stat(pwd, &named) == 0 && stat(".", &here) == 0 &&
        named.st_dev == here.st_dev && named.st_ino == here.st_ino)
        return;
    char cwd[SHELL_PATH_SIZE];
    if (getcwd(cwd, sizeof cwd) != nullptr)
        setenv("PWD", cwd, 1);
}

// Starts words[0] as sh does: a name with a slash as it stands; any other
// from the first entry of PATH where it is a regular file that may be
// executed, and when that
// one cannot be started, from each entry after it. Returns 0 (the child in
// *child), the error of the starts (that of the last one other than "no
// such file"), or minus the error when no entry holds the name.
static int spawn_as_sh(char **words, const StartPlan *plan, pid_t *child)
{
    keep_pwd_true();
    const char *name = words[0];
    if (std::strchr(name, '/') != nullptr)
        return spawn_program(name, words, plan, child);
    const char *path = std::getenv("PATH");
    if (path == nullptr)
        path = DefaultSearchPath;
    char candidate[SHELL_PATH_SIZE];
    bool fits = false;
    int error = ENOENT;
    const char *first = nullptr;
    for (const char *p = path; p != nullptr && first == nullptr;) {
        const char *at = p;
        p = next_candidate(p, name, candidate, sizeof candidate, &fits);
        struct stat st;
        if (!fits || stat(candidate, &st) != 0) {
            int why = fits ? errno : ENAMETOOLONG;
            if (why != ENOENT && why != ENOTDIR)
                error = why;
            continue;
        }
        error = EACCES;   // what is told when nothing after this one serves
        if (S_ISREG(st.st_mode) && access(candidate, X_OK) == 0)
            first = at;
    }
    if (first == nullptr)
        return -error;
    error = ENOENT;
    for (const char *p = first; p != nullptr;) {
        p = next_candidate(p, name, candidate, sizeof candidate, &fits);
        if (!fits)
            continue;
        int why = spawn_program(candidate, words, plan, child);
        if (why == 0 || why == EAGAIN)
            return why;
        if (why != ENOENT && why != ENOTDIR)
            error = why;
    }
    return error;
}

// Tells that words[0] could not be started as sh tells it on standard
// error, "sh: 1: NAME: not found", and returns sh's status for it: 127
// when no entry of PATH holds the name (error below 0) or the path leads
// to no file, 126 when the file cannot be executed.
static int report_as_sh(const char *name, int error)
{
    int why = error < 0 ? -error : error;
    shell_report("sh: 1: ");
    shell_report(name);
    shell_report(": ");
    shell_report(why == ENOENT || why == ENOTDIR ? "not found" : std::strerror(why));
    shell_report("\n");
    if (error < 0 || why == ENOENT || why == ENOTDIR || why == ELOOP || why == ENAMETOOLONG)
        return STATUS_NOT_RUN;
    return STATUS_CANNOT_RUN;
}

// A command ended by a signal is told as sh tells it ("Terminated",
// "Segmentation fault (core dumped)"); the interrupt and a broken pipe are
// not told.
static void tell_signal_as_sh(int ended)
{
    if (!WIFSIGNALED(ended) || WTERMSIG(ended) == SIGINT || WTERMSIG(ended) == SIGPIPE)
        return;
    shell_report(strsignal(WTERMSIG(ended)));
    if (WCOREDUMP(ended))
        shell_report(" (core dumped)");
    shell_report("\n");
}

// Starts program (a path) with words, its standard input from input unless
// that is -1, and waits for it. Unless the shell ignores them for the whole
// run, it ignores SIGINT and SIGQUIT meanwhile, so Ctrl-C ends the command
// and not the batch; the child gets the actions the shell was started with
// (the default ones, unless whoever started the shell wanted them ignored).
// The child is started in the shell's memory, which need not be copied as
// fork would. Returns the exit status, 128 + n after signal n.
// With as_sh (a simple command the shell runs in sh's place), words[0] is
// looked for as sh looks for it (program unused), a start that fails is
// told and given its status as sh tells them, the command gets no signal
// blocked, and an end by a signal is told as sh tells it.
static int spawn_and_wait(const char *program, char **words, int input, bool as_sh = false)
{
    shell_flush_output();
    if (!Signals.taken)
        shell_take_signals(false);
    struct sigaction ignore;
    struct sigaction before[GUARDED_COUNT];
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (!Signals.whole_run) {
        sigaction(SIGINT, &ignore, &before[0]);
        sigaction(SIGQUIT, &ignore, &before[1]);
    }

    // What the shell was started with ignored stays ignored in the child
    // (an ignored signal stays so across exec); the others get their
    // default action back. The signal mask is the shell's.
    StartPlan plan;
    sigemptyset(&plan.to_default);
    for (int i = 0; i < GUARDED_COUNT; i++)
        if (Signals.entry[i].sa_handler != SIG_IGN && !(ChildKeepsIgnored && Signals.whole_run))
            sigaddset(&plan.to_default, GuardedSignals[i]);
    // The signals the shell has handlers on: the default in the child.
    sigaddset(&plan.to_default, SIGCHLD);
    for (int i = 0; i < END_COUNT; i++)
        if (Signals.ends_caught[i])
            sigaddset(&plan.to_default, EndSignals[i]);
    // A job of its own only while the shell still holds the terminal (a
    // hung-up terminal has no foreground group to give). The child takes
    // the terminal itself before it runs, so that it never reads or sets
    // modes from the background.
    plan.job = Signals.job_control && tcgetpgrp(STDIN_FILENO) == getpgrp();
    plan.input = input;
    plan.empty_mask = as_sh;
    bool job = plan.job;
    pid_t child = -1;
    JobRunning = 1;
    int error = as_sh ? spawn_as_sh(words, &plan, &child) : spawn_program(program, words, &plan, &child);

    int status = STATUS_NOT_RUN;
    if (as_sh && error != 0 && error != EAGAIN) {
        status = report_as_sh(words[0], error);
    } else if (error == EAGAIN) {
        // No process could be made (the limit of processes reached).
        shell_report("kobri-shell: cannot start a process: ");
        shell_report(std::strerror(error));
        shell_report("\n");
    } else if (error != 0) {
        shell_report("kobri-shell: cannot start ");
        shell_report_name(program);
        shell_report(": ");
        shell_report(std::strerror(error));
        shell_report("\n");
    } else {
        if (job)
            tcsetpgrp(STDIN_FILENO, child);   // as the child did: no matter who is first
        status = wait_for(child, job ? child : 0);
        if (job)
            tcsetpgrp(STDIN_FILENO, getpgrp());
        if (as_sh)
            tell_signal_as_sh(LastEnded);
    }
    JobRunning = 0;
    if (EndRequested != 0)
        raise(EndRequested);   // came while no job could be ended: the handler ends the shell

    if (!Signals.whole_run) {
        sigaction(SIGINT, &before[0], nullptr);
        sigaction(SIGQUIT, &before[1], nullptr);
    }
    // The modes found at start back on stdin where the command changed
    // them; a failure leaves them as the command left them.
    terminal_modes_put_back_changed(TCSADRAIN);
    return status;
}

// Runs /bin/sh -c command with text and a line end on its standard input.
// The text goes into the pipe before the command starts (a batch line is
// far smaller than a pipe holds), so no write can meet a closed pipe.
static int pipe_into(const char *text, const char *command, char **words)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        shell_report("kobri-shell: cannot make a pipe: ");
        shell_report(std::strerror(errno));
        shell_report("\n");
        return STATUS_NOT_RUN;
    }
    long length = static_cast<long>(std::strlen(text));
    int status = STATUS_NOT_RUN;
    if (write_all(ends[1], text, length) == length && write_all(ends[1], "\n", 1) == 1) {
        close(ends[1]);
        ends[1] = -1;
        words[0] = const_cast<char *>("sh");
        words[1] = const_cast<char *>("-c");
        words[2] = const_cast<char *>(command);
        words[3] = nullptr;
        status = spawn_and_wait("/bin/sh", words, ends[0]);
    } else {
        shell_report("kobri-shell: echo: cannot write to the pipe\n");
    }
    if (ends[1] >= 0)
        close(ends[1]);
    close(ends[0]);
    return status;
}

// The host's runner: KOBRI lines start kobri with the line's words as its
// arguments (Shift-JIS bytes as they stand, no shell); other lines go, in the
// host's encoding (the line's host forms), to /bin/sh -c on the terminal.
// Returns the exit status.
int shell_run_program(const ShellLine *line)
{
    char store[SHELL_LINE_SIZE];
    char kobri[SHELL_PATH_SIZE];
    char *words[MAX_WORDS + 2];

    if (line->kind == SHELL_LINE_KOBRI) {
        char self[SHELL_PATH_SIZE];
        ShellKobriSearch search = host_kobri_search(self);
        if (shell_find_kobri(&search, kobri, sizeof kobri) != 0) {
            shell_report("kobri-shell: no kobri beside kobri-shell, in ");
            shell_report(ShellKobriInstallDir);
            shell_report(" or in a directory of PATH\n");
            return STATUS_NOT_RUN;
        }
        // The kobri found is judged as a batch file is, its way from / and
        // its links included; then no one but the user or root can put
        // another file under that name before it starts.
        TrustResult trust;
        int fd = trust_open_path(kobri, trust_current_view(), nullptr, nullptr, 0, &trust);
        if (fd < 0) {
            char why[SHELL_WHY_SIZE];
            trust_describe(&trust, kobri, why, sizeof why);
            shell_report("kobri-shell: kobri not run, as another user could have written it: ");
            shell_report_name(why);
            shell_report("\n");
            return SHELL_STATUS_REFUSED;
        }
        close(fd);
        words[0] = const_cast<char *>("kobri");
        int count = shell_split_arguments(line->rest, store, sizeof store, words + 1, MAX_WORDS);
        if (count < 0) {
            shell_report("kobri-shell: too many arguments for kobri\n");
            return STATUS_NOT_RUN;
        }
        words[count + 1] = nullptr;
        ChildKeepsIgnored = shell_is_confined();
        int status = spawn_and_wait(kobri, words, -1);
        ChildKeepsIgnored = false;
        return status;
    }
    if (line->kind == SHELL_LINE_ECHO_PIPE)
        return pipe_into(line->host_echoed, line->host_target, words);
    char simple[SHELL_UTF8_LINE_SIZE];
    if (line->kind == SHELL_LINE_COMMAND &&
        shell_simple_command(line->host_text, simple, sizeof simple, words, MAX_WORDS) > 0)
        return spawn_and_wait(nullptr, words, -1, true);
    words[0] = const_cast<char *>("sh");
    words[1] = const_cast<char *>("-c");
    words[2] = const_cast<char *>(line->host_text);
    words[3] = nullptr;
    return spawn_and_wait("/bin/sh", words, -1);
}

int shell_run_words(const char *program, char **words)
{
    return spawn_and_wait(program, words, -1);
}
