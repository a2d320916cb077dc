// The entry of kobri-shell: `kobri-shell [FILE]` runs the batch file FILE
// (MENU.BAT when none is named) and ends with the status of its last command.
#include "shell/shell.h"

#include <cstring>
#include <unistd.h>

static const char Usage[] = "usage: kobri-shell [FILE]   (FILE defaults to MENU.BAT)\n";

int main(int argc, char **argv)
{
    if (argc > 2) {
        if (write(STDERR_FILENO, Usage, sizeof Usage - 1) < 0) {
            // nowhere to say it; the status tells
        }
        return 2;
    }
    return shell_run_batch_file(argc == 2 ? argv[1] : "MENU.BAT");
}
