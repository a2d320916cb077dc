// kobri-shell's own output: the bytes of echo, cls and the prompt to
// standard output, and its messages to standard error. The output is held
// and written in one piece when anything else is to happen on the terminal
// (a program started, a key awaited, a message to standard error, a file
// written by echo, the end of the batch): the lines between two commands
// reach the terminal in one write, not in one write a piece, each of which
// wakes whoever reads the terminal.
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <cstring>
#include <unistd.h>

enum {
    // Output held at most; more is written out first.
    OUTPUT_HELD_SIZE = 4096,
};
static char OutputHeld[OUTPUT_HELD_SIZE];
static long OutputHeldLength = 0;

// Writes the held output; a closed or broken output takes nothing more,
// and nothing more can be shown.
void shell_flush_output()
{
    if (OutputHeldLength > 0)
        write_all(STDOUT_FILENO, OutputHeld, OutputHeldLength);
    OutputHeldLength = 0;
}

// Holds bytes for standard output; what does not fit is written out, the
// held bytes first.
void shell_write_output(void *, const char *bytes, long length)
{
    if (length <= 0)
        return;
    if (OutputHeldLength + length > OUTPUT_HELD_SIZE)
        shell_flush_output();
    if (length > OUTPUT_HELD_SIZE) {
        write_all(STDOUT_FILENO, bytes, length);
        return;
    }
    std::memcpy(OutputHeld + OutputHeldLength, bytes, static_cast<size_t>(length));
    OutputHeldLength += length;
}

// Writes a NUL-ended text to standard error, the shell's own messages,
// after the output held (both may go to one terminal); with nowhere left to
// say it, nothing is said.
void shell_report(const char *text)
{
    shell_flush_output();
    write_text(STDERR_FILENO, text);
}

// Writes bytes to standard error as they stand.
static void report_bytes(void *, const char *bytes, long length)
{
    shell_flush_output();
    write_all(STDERR_FILENO, bytes, length);
}

// Writes a name or text from outside the shell to standard error, its
// control bytes shown visibly.
void shell_report_name(const char *text)
{
    shell_write_visible(report_bytes, nullptr, text, static_cast<long>(std::strlen(text)));
}
