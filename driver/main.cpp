// The program's entry: a check of a menu file (--check) on the host's files
// alone, else the host's own options (those that begin with '-'), else one
// run on the host machine with the hint for a run outside the menu cycle and
// the messages it showed, again after its screen is gone; then the exit with its
// status.
#include "driver/driver.h"
#include "platform/host_entry.h"
#include "platform/platform.h"

// kobri --help: the program's command line.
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

// The line after a run outside the menu cycle that chose an entry: MENU.BAT
// now holds the entry's commands, and only a command interpreter reading
// that file runs them, which the user at a shell prompt may not know.
static const char CycleHint[] =
    "\nkobri: the commands went to MENU.BAT; run the menu cycle with: kobri-shell\n";

int main(int argc, char **argv)
{
    int status;
    if (is_check_request(argc, argv)) {
        // The check reports through DOS's write to a handle, which only the
        // host's files-only machine answers.
        use_host_files();
        status = run_menu_check(argc, argv);
    } else {
        status = host_option(argc, argv, Usage);
        if (status == HOST_OPTION_NONE) {
            // The host keyboard delivers the keys of the machine that the
            // first argument names, parsed as the profile parses it.
            use_host_machine(argc > 1 ? parse_machine_option(argv)
                                      : static_cast<int16_t>(MACHINE_FMT));
            status = run_kobri(argc, argv);
            // An entry was chosen: the host shows the hint at the exit when its
            // commands reached MENU.BAT and the run is outside the menu cycle.
            if (ErrorCode == 0 && status != EXIT_QUIT)
                host_ask_cycle_hint(CycleHint);
            // Every message the run showed, again after its screen is gone:
            // as shown and in English, with the way to the lines that caused
            // a fault of the menu file.
            host_ask_error_lines();
        }
    }
    platform_exit(status);
}
