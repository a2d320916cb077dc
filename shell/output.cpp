// kobri-shell's own output: the bytes of echo, cls and the prompt to
// standard output, and its messages to standard error.
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <cstring>
#include <unistd.h>

// Writes bytes to standard output; a closed or broken output takes nothing
// more, and nothing more can be shown.
void shell_write_output(const char *bytes, long length)
{
    write_all(STDOUT_FILENO, bytes, length);
}

// Writes a NUL-ended text to standard error, the shell's own messages;
// with nowhere left to say it, nothing is said.
void shell_report(const char *text)
{
    write_all(STDERR_FILENO, text, static_cast<long>(std::strlen(text)));
}
