// The built-ins that reach past the shell's own state: echo's text written
// to a file (> creates or empties it, >> appends, as DOS and sh both do), and
// pause, which shows its prompt and waits for one key. What the text pipes
// into is started by spawn.cpp.
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static const char PausePrompt[] = "Press any key to continue . . . ";

// Writes the text and a line end to the file, with the mode bits that the
// umask allows, as sh makes a file for > (never executable).
int shell_echo_to_file(const char *utf8_text, const char *utf8_file, bool append)
{
    shell_flush_output();   // the file may be the terminal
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

// On a terminal, the key is read without waiting for Enter and without being
// shown; Ctrl-C is a key like the others, as the shell does not end on it.
// The modes are put back at once.
void shell_pause(void (*write)(void *context, const char *, long), void *context)
{
    write(context, PausePrompt, static_cast<long>(sizeof PausePrompt - 1));
    shell_flush_output();
    read_one_key(STDIN_FILENO);
    write(context, "\n", 1);
}
