// The program's entry: a check of a menu file (--check) on the host's files
// alone, else the host's own "--" options, else one run on the host machine
// with the hint for a run outside the menu cycle; then the exit with its
// status.
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char **argv)
{
    int status;
    if (is_check_request(argc, argv)) {
        use_host_files();
        status = run_menu_check(argc, argv);
    } else {
        status = host_option(argc, argv);
        if (status == HOST_OPTION_NONE) {
            // The host keyboard delivers the keys of the machine that the
            // first argument names, parsed as the profile parses it.
            use_host_machine(argc > 1 ? parse_machine_option(argv)
                                      : static_cast<int16_t>(MACHINE_FMT));
            status = run_kobri(argc, argv);
            // An entry was chosen: the host shows the hint at the exit when its
            // commands reached MENU.BAT and the run is outside the menu cycle.
            if (ErrorCode == 0 && status != EXIT_QUIT)
                host_ask_cycle_hint();
            // A run stopped by an error: the messages shown, in English, with
            // the way to the lines that caused them.
            if (ErrorCode != 0)
                host_ask_error_lines();
        }
    }
    platform_exit(status);
}
