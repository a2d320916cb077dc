// Standard input, output and error that the program was started without:
// each closed one gets /dev/null before anything else is opened, so that no
// file the program opens later (its terminal, the menu file, MENU.BAT)
// takes the number 0, 1 or 2 and is read as keys or written as output.
#include "platform/host_shared.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void open_missing_standard_descriptors()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one: every lower one is open.
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}
