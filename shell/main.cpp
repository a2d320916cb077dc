// The entry of kobri-shell: `kobri-shell [FILE]` runs the batch file FILE
// (MENU.BAT when none is named) and ends with the status of its last command;
// --help and --version answer and run nothing.
#include "shell/host_accounts.h"
#include "shell/shell.h"

#include "platform/host_shared.h"

int main(int argc, char **argv)
{
    open_missing_standard_descriptors();
    // Groups judged as the host's name services know them, before any judgment.
    host_accounts_install_trust();
    // Lines shown and handed on in the locale's encoding.
    shell_use_host_encoding(host_locale_encoding());
    const char *name = nullptr;
    int status = shell_confined_options(argc, argv, &name);
    if (status == SHELL_NOT_CONFINED)
        status = shell_options(argc, argv, &name);
    if (status < 0)
        status = shell_run_batch_file(name);
    shell_flush_output();
    return status;
}
