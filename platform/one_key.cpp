// One key read from a terminal as a prompt such as kobri-shell's pause wants
// it: without waiting for Enter, unechoed, the modes put back at once, and
// an escape sequence (an arrow key) taken whole as one key.
#include "platform/host_shared.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

enum { ESC = 0x1B };

// Reads one byte from fd, again after a signal; returns 1, or 0 at its end
// or on an error.
static int read_byte(int fd, unsigned char *b)
{
    for (;;) {
        long n = read(fd, b, 1);
        if (n == 1)
            return 1;
        if (n == 0 || errno != EINTR)
            return 0;
    }
}

// Takes the bytes of an escape sequence that follow its ESC, as long as they
// come within the wait: an arrow key is one key, not three.
static void drain_sequence(int fd)
{
    struct pollfd ready = {fd, POLLIN, 0};
    unsigned char b = 0;
    while (poll(&ready, 1, ESCAPE_WAIT_MS) == 1 && (ready.revents & POLLIN) != 0 && read_byte(fd, &b)) {
    }
}

int read_one_key(int fd)
{
    struct termios saved;
    bool terminal = tcgetattr(fd, &saved) == 0;
    if (terminal) {
        struct termios keys = saved;
        modes_for_keys(&keys);
        terminal = tcsetattr(fd, TCSANOW, &keys) == 0;
    }
    unsigned char key = 0;
    int got = read_byte(fd, &key);
    if (got && key == ESC && terminal)
        drain_sequence(fd);
    if (terminal)
        tcsetattr(fd, TCSANOW, &saved);
    return got;
}
