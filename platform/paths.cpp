// Paths of the host: a directory and a name joined, and whether a path
// names a regular file. Used for the host's files and by kobri-shell.
#include "platform/host_shared.h"

#include <cstring>
#include <sys/stat.h>

int join_path(const char *dir, long dir_length, const char *name, char *out, long size)
{
    long name_length = static_cast<long>(std::strlen(name));
    int slash = dir_length == 0 || dir[dir_length - 1] != '/';
    if (dir_length + slash + name_length + 1 > size)
        return -1;
    std::memmove(out, dir, static_cast<size_t>(dir_length));
    if (slash)
        out[dir_length] = '/';
    std::memcpy(out + dir_length + slash, name, static_cast<size_t>(name_length) + 1);
    return 0;
}

int is_regular_file(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}
