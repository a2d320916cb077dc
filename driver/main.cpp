// The program's entry: the host's own "--" options, else the host machine,
// one run, the hint for a run outside the menu cycle, and the exit with its
// status.
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char **argv)
{
    int status = host_option(argc, argv);
    if (status == HOST_OPTION_NONE) {
        use_host_machine();
        status = run_kobri(argc, argv);
        // An entry was chosen and its commands written for the interpreter.
        if (ErrorCode == 0 && status != 99)
            host_ask_cycle_hint();
    }
    platform_exit(status);
}
