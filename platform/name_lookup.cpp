// A DOS name in a directory of the host, whose file names have a letter
// case: the entry equal to the name without regard to letter case, chosen
// the same way however the directory happens to list its entries. Used for
// the host's files and for kobri-shell's batch files.
#include "platform/host_shared.h"

#include <climits>
#include <cstring>
#include <dirent.h>

// The ASCII capital of c; other bytes unchanged.
static unsigned char ascii_upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// 1 when the names are equal, ASCII letters compared without case.
int names_equal_any_case(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        if (ascii_upper(static_cast<unsigned char>(*a)) != ascii_upper(static_cast<unsigned char>(*b)))
            return 0;
    }
    return *a == *b;
}

// 1 when the entry name of dir is a regular file.
static int is_regular_entry(const char *dir, const char *name)
{
    static char path[PATH_MAX];
    return join_path(dir, static_cast<long>(std::strlen(dir)), name, path, sizeof path) == 0 &&
           is_regular_file(path);
}

// For each of count names, the first entry in byte order equal to it without
// regard to case, all from one scan of dir: found[i] gets the entry's name,
// or an empty text when none matches. Returns -1 when dir cannot be read.
int find_names_any_case(const char *dir, const char *const *names, int count, int regular_only,
                        char (*found)[NAME_MAX + 1])
{
    return find_names_any_case_seeing(dir, names, count, regular_only, found, nullptr);
}

int find_names_any_case_seeing(const char *dir, const char *const *names, int count, int regular_only,
                               char (*found)[NAME_MAX + 1], void (*seen)(const char *name))
{
    for (int i = 0; i < count; i++)
        found[i][0] = '\0';
    DIR *listing = opendir(dir);
    if (listing == nullptr)
        return -1;
    while (struct dirent *entry = readdir(listing)) {
        if (seen != nullptr)
            seen(entry->d_name);
        for (int i = 0; i < count; i++) {
            if (!names_equal_any_case(entry->d_name, names[i]))
                continue;
            if (found[i][0] != '\0' && std::strcmp(entry->d_name, found[i]) >= 0)
                continue;
            if (regular_only && !is_regular_entry(dir, entry->d_name))
                continue;
            size_t length = std::strlen(entry->d_name);   // at most NAME_MAX
            std::memcpy(found[i], entry->d_name, length + 1);
        }
    }
    closedir(listing);
    return 0;
}

// The first entry in byte order equal to name without regard to case.
int find_name_any_case(const char *dir, const char *name, int regular_only, char *found, long size)
{
    static char best[1][NAME_MAX + 1];
    if (find_names_any_case(dir, &name, 1, regular_only, best) != 0 || best[0][0] == '\0')
        return -1;
    long length = static_cast<long>(std::strlen(best[0]));
    if (length + 1 > size)
        return -1;
    std::memcpy(found, best[0], static_cast<size_t>(length) + 1);
    return 0;
}
