// The English line after a run whose machine was told that the console
// takes no escape sequences (the ANSI.SYS query answered "not installed"):
// the program's own message says only that ANSI.SYS is missing, which on
// the host means the terminal's TERM.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static int NoSequencesNoted = 0;

void host_note_no_sequences()
{
    NoSequencesNoted = 1;
}

void host_forget_no_sequences()
{
    NoSequencesNoted = 0;
}

// The line for TERM (nullptr: unset) into out (size bytes, NUL-ended); its
// length. Control bytes of TERM are kept as '?', so that the line never
// acts on the terminal.
int host_no_sequences_line(const char *term, char *out, int size)
{
    char shown[64];
    int n = 0;
    for (const char *p = term; p != nullptr && *p != '\0' && n < static_cast<int>(sizeof shown) - 1; p++)
        shown[n++] = static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F ? '?' : *p;
    shown[n] = '\0';
    int length;
    if (term == nullptr || term[0] == '\0')
        length = std::snprintf(out, static_cast<size_t>(size),
                               "kobri: error 10: TERM is not set, so the terminal is taken to take no escape "
                               "sequences, which the screen needs; set TERM to the terminal's type\n");
    else
        length = std::snprintf(out, static_cast<size_t>(size),
                               "kobri: error 10: the terminal (TERM=%s) takes no escape sequences, which the "
                               "screen needs; run kobri in a terminal that does, or set TERM to its type\n",
                               shown);
    return length < size ? length : size - 1;
}

// After the terminal is put back: the line on stderr, once, when noted.
void host_write_no_sequences_line()
{
    if (!NoSequencesNoted)
        return;
    NoSequencesNoted = 0;
    char line[320];
    int n = host_no_sequences_line(std::getenv("TERM"), line, sizeof line);
    write_all(STDERR_FILENO, line, n);
}
