// The host's own command-line options: a first argument that begins with
// '-' is never a machine switch (those begin with '/'). --help (also -h, -?,
// -help and DOS's own /?) and --version (also -V) answer on stdout before
// the machine starts; any other such argument is refused.
#include "platform/host_shared.h"
#include "platform/platform.h"

#include "kobri_version.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

static const char Usage[] =
    "Usage: kobri [SWITCH]\n"
    "       kobri --check [--] [FILE]...\n"
    "       kobri --help | --version\n"
    "\n"
    "Shows the menu of KOBRI.DAT in the current directory on an 80 x 25 screen\n"
    "and writes the chosen entry's commands to MENU.BAT, whose last line starts\n"
    "the menu again. kobri-shell runs that file: run the menu cycle with\n"
    "'kobri-shell MENU.BAT' in a directory whose MENU.BAT holds the line\n"
    "'KOBRI /DOSV' (or another switch).\n"
    "\n"
    "Switches (any letter case; only the first argument counts):\n"
    "  /FM11 /FM16 /FMR /FMT /PC98 /DOSV   the machine whose keys, cursor and\n"
    "                                       colours are used; /FMT when none\n"
    "Options:\n"
    "  --check [FILE]...  check menu files (KOBRI.DAT when none) and report\n"
    "                  every problem in line order as FILE:LINE: error|warning:\n"
    "                  ...; exit 0 nothing found, 1 warnings only, 2 errors\n"
    "  -h, --help      show this help and exit (also -?, -help and /?)\n"
    "  -V, --version   show the version and the licence, and exit\n"
    "\n"
    "Exit status: 1 to 40 the chosen entry; 99 quit, or stopped by an error;\n"
    "64 an unknown option; 74 an answer or report that could not be written.\n"
    "Keys: the arrow keys and Enter, or an entry's number and Enter; ESC quits.\n"
    "See kobri(1), kobri.dat(5) and kobri-shell(1).\n";

static const char Version[] = "kobri " KOBRI_VERSION "\n";

// Writes a message to stderr. Where stderr cannot take it there is nowhere
// else to say it: the exit status tells.
static void complain(const char *text)
{
    write_text(STDERR_FILENO, text);
}

// Writes an argument to stderr with every control byte as \xNN, so that
// what was typed is shown and never acts on the terminal.
static void complain_visibly(const char *text)
{
    static const char Hex[] = "0123456789abcdef";
    for (const char *p = text; *p != '\0'; p++) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b == 0x7F) {
            char shown[5] = {'\\', 'x', Hex[b >> 4], Hex[b & 15], '\0'};
            complain(shown);
        } else {
            char shown[2] = {*p, '\0'};
            complain(shown);
        }
    }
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

int host_option(int argc, char **argv)
{
    open_missing_standard_descriptors();
    if (argc < 2)
        return HOST_OPTION_NONE;
    if (one_of(argv[1], HelpWords, sizeof HelpWords / sizeof HelpWords[0]))
        return answer(Usage);
    if (one_of(argv[1], VersionWords, sizeof VersionWords / sizeof VersionWords[0]))
        return answer(Version, LicenceNotice);
    if (argv[1][0] != '-')
        return HOST_OPTION_NONE;
    complain("kobri: unknown option '");
    complain_visibly(argv[1]);
    complain("'\nTry 'kobri --help'.\n");
    return STATUS_USAGE;
}
