// The program's entry: a check of a menu file (--check) on the host's files
// alone, or one run on the host machine; then the exit with its status.
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char **argv)
{
    int status;
    if (is_check_request(argc, argv)) {
        use_host_files();
        status = run_menu_check(argc, argv);
    } else {
        use_host_machine();
        status = run_kobri(argc, argv);
    }
    platform_exit(status);
}
