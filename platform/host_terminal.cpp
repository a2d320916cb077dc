// The terminal's modes and the ways out of a run: raw mode saved and put
// back as a pair, the termination and crash signal handlers, the resize
// handler, and the exit backstop. Sequence written by a signal handler (on a terminal stdout that
// takes escape sequences only):
//   ESC [0m ESC [0 q ESC [?25h   attributes off, default cursor shape (only
//                                when the run changed it), shown
//   ESC [?2004l ESC [?1000l ESC [?1006l   bracketed paste and mouse reports off
//   ESC ] 112 BEL                the terminal's own cursor colour (only when
//                                the console set it)
//   ESC [?1049l                  the terminal's own screen back, when the
//                                alternate screen has been shown
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

volatile sig_atomic_t TerminationRequested = 0;
volatile sig_atomic_t ResizeRequested = 0;
volatile sig_atomic_t AlternateScreenShown = 0;
volatile sig_atomic_t CursorShapeChanged = 0;
volatile sig_atomic_t CursorColourSet = 0;

static bool StdoutTakesSequences = false;   // stdout a terminal that takes escape sequences
static int WakePipe[2] = {-1, -1};
static void (*Backstop)() = nullptr;
static bool Started = false;

// Every signal whose default action ends the process and that a handler can
// catch, from outside or from the kernel (SIGXFSZ at the file-size limit,
// SIGXCPU at the CPU limit), besides SIGPIPE (ignored, below). The real-time
// signals, which nothing sends a menu, keep their default: thirty more
// handlers would cost every start of the cycle thirty system calls.
static const int TerminationSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGIO,
};
static const int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
static struct sigaction CrashPrevious[sizeof CrashSignals / sizeof CrashSignals[0]];

// Raw mode for stdin, the original modes saved first.
static void enter_raw_mode()
{
    struct termios raw;
    if (!terminal_modes_save(STDIN_FILENO, &raw))
        return;
    // Input: Enter stays CR 13, Ctrl-S and Ctrl-Q are keys (the FM-11 left
    // key is Ctrl-S), all eight bits kept for UTF-8, no break or parity
    // handling.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | INPCK);
    raw.c_cflag |= CS8;
    // Local: no echo, no line editing, no signal keys (Ctrl-C is the byte 3),
    // no literal-next (Ctrl-V is the FM-11 INS key); each byte at once.
    modes_for_keys(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// Puts the terminal modes back as they were at start.
void terminal_restore()
{
    terminal_modes_put_back(TCSANOW);
    terminal_modes_forget();
}

// The restore a signal handler can do: the fixed restoring sequences,
// tcsetattr and the removal of a MENU.BAT being written, all
// async-signal-safe. A write to a terminal that has gone away
// fails and is ignored: there is nothing left to restore on it.
static void restore_from_handler()
{
    static const char *const Restore[] = {RestoreAttributes, RestoreShape, RestoreCursor,
                                          RestorePaste,      RestoreMouse, RestoreCursorColour};
    if (StdoutTakesSequences) {
        for (const char *bytes : Restore) {
            if ((bytes == RestoreShape && !CursorShapeChanged) || (bytes == RestoreCursorColour && !CursorColourSet))
                continue;
            size_t length = 0;
            while (bytes[length] != '\0')
                length++;
            if (write(STDOUT_FILENO, bytes, length) < 0)
                break;
        }
    }
    if (StdoutTakesSequences && AlternateScreenShown &&
        write(STDOUT_FILENO, LeaveAlternateScreen, sizeof LeaveAlternateScreen - 1) < 0) {
    }
    terminal_modes_put_back(TCSANOW);
    host_files_abandon();
}

// Lets sig through again so that raising it takes effect when the handler
// returns.
static void unblock(int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// SIGTERM, SIGHUP, SIGINT, SIGQUIT and the other termination signals
// above. The first one only sets the flag and
// wakes the keyboard, which then acts as at the end of input: the program
// unwinds as after the user's ESC and leaves through its own exit path, with
// MENU.BAT written whole. A second one means the program is not getting
// there: the terminal is restored and the signal takes its default effect.
static void on_termination(int sig)
{
    if (!TerminationRequested) {
        int saved_errno = errno;
        TerminationRequested = 1;
        if (WakePipe[1] >= 0 && write(WakePipe[1], "x", 1) < 0) {
        }
        errno = saved_errno;
        return;
    }
    restore_from_handler();
    signal(sig, SIG_DFL);
    unblock(sig);
    raise(sig);
}

// SIGWINCH: the flag, and the keyboard woken, which then has the screen
// painted again for the terminal's new size.
static void on_resize(int)
{
    int saved_errno = errno;
    ResizeRequested = 1;
    if (WakePipe[1] >= 0 && write(WakePipe[1], "w", 1) < 0) {
    }
    errno = saved_errno;
}

// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: the terminal is restored and the
// action in place before ours (the default, or a sanitizer's report) takes
// over: a fault runs the faulting instruction again into it, a sent or
// raised signal is raised again.
static void on_crash(int sig, siginfo_t *info, void *)
{
    restore_from_handler();
    for (size_t i = 0; i < sizeof CrashSignals / sizeof CrashSignals[0]; i++) {
        if (CrashSignals[i] == sig)
            sigaction(sig, &CrashPrevious[i], nullptr);
    }
    if (sig == SIGABRT || info == nullptr || info->si_code <= 0) {
        unblock(sig);
        raise(sig);
    }
}

// At process exit: the host machine's finish, when the program's own exit
// path did not run it.
static void exit_backstop()
{
    if (Backstop != nullptr)
        Backstop();
}

// Installs the termination handler for sig. A signal found ignored stays
// ignored, but for SIGTERM and SIGHUP: the keyboard's signals so (a menu
// that confines its user starts the program so, and a Ctrl-C held while the
// program starts then ends nothing), and any other whose sender was told
// that it ends nothing.
static void take_termination_signal(int sig, const struct sigaction *action)
{
    // Installed and the action found looked at in one call; one found
    // ignored is put back (a second call only then).
    struct sigaction found;
    if (sigaction(sig, action, &found) == 0 && found.sa_handler == SIG_IGN && sig != SIGTERM && sig != SIGHUP)
        sigaction(sig, &found, nullptr);
}

static int FileSizeHolds = 0;
static struct sigaction FileSizePrevious;

void file_size_signal_hold(int hold)
{
    if (hold) {
        if (FileSizeHolds++ == 0) {
            struct sigaction ignore = {};
            sigemptyset(&ignore.sa_mask);
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGXFSZ, &ignore, &FileSizePrevious);
        }
    } else if (FileSizeHolds > 0 && --FileSizeHolds == 0) {
        sigaction(SIGXFSZ, &FileSizePrevious, nullptr);
    }
}

// Installs the handlers, the backstop and raw mode; returns the wake-up
// descriptor of the keyboard.
int terminal_start(int stdin_tty, int stdout_sequences, void (*backstop)())
{
    StdoutTakesSequences = stdout_sequences;
    Backstop = backstop;
    if (!Started) {
        Started = true;
        if (pipe2(WakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            WakePipe[0] = WakePipe[1] = -1;

        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a read or poll waiting for a key returns at once.
        action.sa_handler = on_termination;
        action.sa_flags = 0;
        for (int sig : TerminationSignals)
            take_termination_signal(sig, &action);
        if (stdout_sequences) {
            action.sa_handler = on_resize;
            sigaction(SIGWINCH, &action, nullptr);
        }

        struct sigaction crash = {};
        sigemptyset(&crash.sa_mask);
        crash.sa_sigaction = on_crash;
        crash.sa_flags = SA_SIGINFO;
        for (size_t i = 0; i < sizeof CrashSignals / sizeof CrashSignals[0]; i++)
            sigaction(CrashSignals[i], &crash, &CrashPrevious[i]);

        // A reader of stdout that goes away (kobri | head) must not end the
        // run on the spot with the keyboard still in raw mode: with SIGPIPE
        // ignored the write fails, its bytes are dropped, and the program
        // finishes through its exit path with the terminal restored.
        signal(SIGPIPE, SIG_IGN);

        std::atexit(exit_backstop);
    }
    if (stdin_tty)
        enter_raw_mode();
    return WakePipe[0];
}
