// The home directory of an account by its name, for ~NAME in a cd word: as
// the host's account lookups answer it (`getent passwd NAME`), directory
// services included. It is the one place that asks for an account by name.
#include "shell/shell.h"
#include "shell/host_accounts.h"

#include <cstring>

int (*ShellAccountHomeLookup)(const char *name, char *home, long size) = host_account_home;

int shell_account_home(const char *name, char *out, long size)
{
    if (name[0] == '\0' || std::strchr(name, ':') != nullptr || size <= 0)
        return -1;   // no account's name
    if (ShellAccountHomeLookup(name, out, size) != ACCOUNT_FOUND || out[0] == '\0')
        return -1;   // unknown, not looked up, too long, or an account with no home
    return 0;
}
