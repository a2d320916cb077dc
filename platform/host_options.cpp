// The host's own command-line options: a first argument that begins with
// '-' is never a machine switch (those begin with '/'). --help (also -h, -?,
// -help and DOS's own /?) and --version (also -V) answer on stdout before
// the machine starts; any other such argument is refused.
#include "platform/host_entry.h"
#include "platform/host_shared.h"
#include "platform/platform.h"

#include "kobri_version.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

static const char Version[] = "kobri " KOBRI_VERSION "\n";

// Writes a message to stderr. Where stderr cannot take it there is nowhere
// else to say it: the exit status tells.
static void complain(const char *text)
{
    write_text(STDERR_FILENO, text);
}

// write_visibly's writer: the bytes to stderr.
static void complain_bytes(void *, const char *bytes, long length)
{
    write_all(STDERR_FILENO, bytes, length);
}

// Writes an argument to stderr with every byte that would act on a terminal
// as \xNN, so that what was typed is shown and never acts on the terminal.
static void complain_visibly(const char *text)
{
    write_visibly(complain_bytes, nullptr, text, static_cast<long>(std::strlen(text)), VISIBLE_HEX);
}

// The answer to a --help or --version: the text (and more, unless nullptr)
// on stdout, and 0, or 74 with a message when stdout does not take it (a
// full disk, a closed pipe).
static int answer(const char *text, const char *more = nullptr)
{
    if (write_text(STDOUT_FILENO, text) && (more == nullptr || write_text(STDOUT_FILENO, more)))
        return 0;
    const char *reason = std::strerror(errno);
    complain("kobri: cannot write to standard output: ");
    complain(reason);
    complain("\n");
    return STATUS_OUTPUT_FAILED;
}

// The exit status of a host option in the first argument, or HOST_OPTION_NONE
// when the first argument is none and the menu runs.
// The spellings of the two answers.
static const char *const HelpWords[] = {"--help", "-h", "-?", "-help", "/?"};
static const char *const VersionWords[] = {"--version", "-V"};

// 1 when text is one of the n words.
static int one_of(const char *text, const char *const *words, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (std::strcmp(text, words[i]) == 0)
            return 1;
    }
    return 0;
}

int host_option(int argc, char **argv, const char *usage)
{
    open_missing_standard_descriptors();
    if (argc < 2)
        return HOST_OPTION_NONE;
    if (one_of(argv[1], HelpWords, sizeof HelpWords / sizeof HelpWords[0]))
        return answer(usage);
    if (one_of(argv[1], VersionWords, sizeof VersionWords / sizeof VersionWords[0]))
        return answer(Version, LicenceNotice);
    if (argv[1][0] != '-')
        return HOST_OPTION_NONE;
    complain("kobri: unknown option '");
    complain_visibly(argv[1]);
    complain("'\nTry 'kobri --help'.\n");
    return STATUS_USAGE;
}
