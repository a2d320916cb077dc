// The program's entry: the host machine, one run, and the exit with its status.
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char **argv)
{
    // The host keyboard delivers the keys of the machine that the first
    // argument names, parsed as the profile parses it.
    use_host_machine(argc > 1 ? parse_machine_option(argv) : static_cast<int16_t>(MACHINE_FMT));
    platform_exit(run_kobri(argc, argv));
}
