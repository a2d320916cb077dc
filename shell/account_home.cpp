// The home directory of an account by its name, for ~NAME in a cd word:
// read from the account file as a file, as the trust rule reads it, since
// this program is linked statically and must not load the C library's name
// service modules. It is the one place that asks for an account by name, so
// that a build linked to use the host's account lookups changes only it.
#include "shell/shell.h"

#include <cstdio>
#include <cstring>

const char *ShellAccountFile = "/etc/passwd";

int shell_account_home(const char *name, char *out, long size)
{
    if (name[0] == '\0' || std::strchr(name, ':') != nullptr || size <= 0)
        return -1;   // a colon would read into the fields after the name
    FILE *f = std::fopen(ShellAccountFile, "re");
    if (f == nullptr)
        return -1;
    char line[SHELL_PATH_SIZE + 512];
    long name_length = static_cast<long>(std::strlen(name));
    int found = -1;
    bool line_start = true;
    while (found != 0 && std::fgets(line, sizeof line, f) != nullptr) {
        long length = static_cast<long>(std::strlen(line));
        bool whole = length > 0 && line[length - 1] == '\n';
        bool begins = line_start;
        line_start = whole;   // the rest of a longer line is no account
        if (!begins)
            continue;
        if (whole)
            line[--length] = '\0';
        // name:password:uid:gid:gecos:home:shell
        if (std::strncmp(line, name, static_cast<size_t>(name_length)) != 0 || line[name_length] != ':')
            continue;
        const char *home = line;
        for (int field = 0; field < 5 && home != nullptr; field++) {
            home = std::strchr(home, ':');
            if (home != nullptr)
                home++;
        }
        if (home == nullptr || !whole)
            continue;
        const char *end = std::strchr(home, ':');
        long home_length = end != nullptr ? end - home : static_cast<long>(std::strlen(home));
        if (home_length == 0 || home_length + 1 > size)
            continue;
        std::memcpy(out, home, static_cast<size_t>(home_length));
        out[home_length] = '\0';
        found = 0;
    }
    std::fclose(f);
    return found;
}
