// The built-ins that reach past the shell's own state: echo's text written
// to a file (> creates or empties it, >> appends, as DOS and sh both do), and
// pause, which shows its prompt and waits for one key. What the text pipes
// into is started by spawn.cpp.
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

static const char PausePrompt[] = "Press any key to continue . . . ";

enum { ESC = 0x1B };

// Writes the text and a line end to the file, with the mode bits that the
// umask allows, as sh makes a file for > (never executable).
int shell_echo_to_file(const char *utf8_text, const char *utf8_file, bool append)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : O_TRUNC);
    int fd = -1;
    do
        fd = open(utf8_file, flags, 0666);
    while (fd < 0 && errno == EINTR);
    int status = 1;
    const char *reason = nullptr;
    if (fd < 0) {
        reason = std::strerror(errno);
    } else {
        long length = static_cast<long>(std::strlen(utf8_text));
        if (write_all(fd, utf8_text, length) == length && write_all(fd, "\n", 1) == 1)
            status = 0;
        else
            reason = std::strerror(errno);
        if (close(fd) != 0 && status == 0) {
            status = 1;
            reason = std::strerror(errno);
        }
    }
    if (status != 0) {
        shell_report("kobri-shell: echo: cannot write ");
        shell_report_name(utf8_file);
        shell_report(": ");
        shell_report(reason);
        shell_report("\n");
    }
    return status;
}

// Reads one byte from standard input, again after a signal; returns 1, or 0
// at its end or on an error.
static int read_byte(unsigned char *b)
{
    for (;;) {
        long n = read(STDIN_FILENO, b, 1);
        if (n == 1)
            return 1;
        if (n == 0 || errno != EINTR)
            return 0;
    }
}

// Takes the bytes of an escape sequence that follow its ESC, as long as they
// come within the host keyboard's wait: an arrow key is one key, not three.
static void drain_sequence()
{
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    unsigned char b = 0;
    while (poll(&ready, 1, ESCAPE_WAIT_MS) == 1 && (ready.revents & POLLIN) != 0 && read_byte(&b)) {
    }
}

// On a terminal, the key is read without waiting for Enter and without being
// shown; Ctrl-C is a key like the others, as the shell does not end on it.
// The modes are put back at once.
void shell_pause(void (*write)(const char *, long))
{
    write(PausePrompt, static_cast<long>(sizeof PausePrompt - 1));
    struct termios saved;
    bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        struct termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminal = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    unsigned char key = 0;
    if (read_byte(&key) && key == ESC && terminal)
        drain_sequence();
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    write("\n", 1);
}
