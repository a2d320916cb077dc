// kobri-shell's own output: the bytes of echo, cls and the prompt to
// standard output, and its messages to standard error.
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <cstring>
#include <unistd.h>

// Writes bytes to standard output; a closed or broken output takes nothing
// more, and nothing more can be shown.
void shell_write_output(void *, const char *bytes, long length)
{
    write_all(STDOUT_FILENO, bytes, length);
}

// Writes a NUL-ended text to standard error, the shell's own messages;
// with nowhere left to say it, nothing is said.
void shell_report(const char *text)
{
    write_text(STDERR_FILENO, text);
}

// Writes bytes to standard error as they stand.
static void report_bytes(void *, const char *bytes, long length)
{
    write_all(STDERR_FILENO, bytes, length);
}

// Writes a name or text from outside the shell to standard error, its
// control bytes shown visibly.
void shell_report_name(const char *text)
{
    shell_write_visible(report_bytes, nullptr, text, static_cast<long>(std::strlen(text)));
}
