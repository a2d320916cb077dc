// kobri-shell's own output: the bytes of echo, cls and the prompt to
// standard output, and its messages to standard error.
#include "shell/shell.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

// Writes bytes to standard output, on after a signal and after a part write.
void shell_write_output(const char *bytes, long length)
{
    while (length > 0) {
        long n = write(STDOUT_FILENO, bytes, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;   // a closed or broken output: nothing more can be shown
        bytes += n;
        length -= n;
    }
}

// Writes a NUL-ended text to standard error, the shell's own messages.
void shell_report(const char *text)
{
    long length = static_cast<long>(std::strlen(text));
    while (length > 0) {
        long n = write(STDERR_FILENO, text, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;   // nowhere left to say it
        text += n;
        length -= n;
    }
}
