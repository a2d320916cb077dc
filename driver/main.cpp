// The program's entry: the host machine, one run, and the exit with its status.
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char **argv)
{
    use_host_machine();
    platform_exit(run_kobri(argc, argv));
}
