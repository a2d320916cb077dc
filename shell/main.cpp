// The entry of kobri-shell: `kobri-shell [FILE]` runs the batch file FILE
// (MENU.BAT when none is named) and ends with the status of its last command;
// --help and --version answer and run nothing.
#include "shell/host_accounts.h"
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <csignal>
#include <cstring>

// The keys' signals held back from the first instruction of a login shell
// or a confined run on: the dynamic loader and the C library's start run
// before main, and a Ctrl-C typed then would end the session. Blocked, not
// ignored, so that the actions the shell was started with stay those its
// commands get; main lets them through once the shell ignores them.
static sigset_t StartMask;
static bool HeldAtStart = false;

__attribute__((constructor(101))) static void hold_keys_at_start(int argc, char **argv, char **)
{
    bool login = argc >= 1 && argv != nullptr && argv[0] != nullptr && argv[0][0] == '-';
    bool confined = argc >= 2 && argv != nullptr && argv[1] != nullptr && std::strcmp(argv[1], "--confined") == 0;
    if (!login && !confined)
        return;
    sigset_t keys;
    sigemptyset(&keys);
    sigaddset(&keys, SIGINT);
    sigaddset(&keys, SIGQUIT);
    sigaddset(&keys, SIGTSTP);
    HeldAtStart = sigprocmask(SIG_BLOCK, &keys, &StartMask) == 0;
}

int main(int argc, char **argv)
{
    open_missing_standard_descriptors();
    // Groups judged as the host's name services know them, before any judgment.
    host_accounts_install_trust();
    // Lines shown and handed on in the locale's encoding.
    shell_use_host_encoding(host_locale_encoding());
    const char *name = nullptr;
    int status = shell_confined_options(argc, argv, &name);
    // A confined run ignores the keys' signals by now: one held back since
    // the start is dropped, and the mask is the one the shell was given.
    if (HeldAtStart)
        sigprocmask(SIG_SETMASK, &StartMask, nullptr);
    if (status == SHELL_NOT_CONFINED)
        status = shell_options(argc, argv, &name);
    if (status < 0)
        status = shell_run_batch_file(name);
    shell_flush_output();
    return status;
}
