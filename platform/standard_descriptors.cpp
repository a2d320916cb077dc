// Standard input, output and error that the program was started without:
// each closed one gets /dev/null before anything else is opened, so that no
// file the program opens later (its terminal, the menu file, MENU.BAT)
// takes the number 0, 1 or 2 and is read as keys or written as output.
#include "platform/host_shared.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// The three looked at in one call: poll marks a closed descriptor POLLNVAL
// and waits for nothing with a timeout of 0. Should poll fail, each is
// asked on its own.
void open_missing_standard_descriptors()
{
    struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    bool asked = poll(standard, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; fd++) {
        bool closed = asked ? (standard[fd].revents & POLLNVAL) != 0 : fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        if (!closed)
            continue;
        // The lowest free number is this one: every lower one is open.
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}
