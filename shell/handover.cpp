// The private hand-over of MENU.BAT between kobri-shell and kobri. For a KOBRI
// line of the MENU.BAT being run, the shell makes an unnamed file in memory
// and hands its descriptor down to that kobri alone (the number in the
// environment of that one program); kobri writes the batch file there, byte
// for byte as it would write MENU.BAT, and seals it at its exit. The shell
// then reads on after the first line of that sealed file (the KOBRI line
// kobri wrote, whatever the length of the one that started it), not
// in the menu's directory: no file that the user or anyone else can write by
// name decides what runs, and the menu's directory may be read-only. A file
// that is not sealed (kobri stopped before its exit, or could not write the
// whole batch file) is dropped, and the shell reads on where it was, as it
// does when a MENU.BAT could not be replaced.
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int Offered = -1;   // the file handed to the kobri being run, or -1
static int Current = -1;   // the sealed batch file read on from, or -1

// 1 when path is the MENU.BAT (any letter case) of the current directory,
// the file that kobri started there would replace.
static int is_menu_of_current_directory(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr || !names_equal_any_case(slash + 1, "MENU.BAT"))
        return 0;
    char dir[SHELL_PATH_SIZE];
    long length = slash == path ? 1 : slash - path;
    std::memcpy(dir, path, static_cast<size_t>(length));
    dir[length] = '\0';
    struct stat there;
    struct stat here;
    return stat(dir, &there) == 0 && stat(".", &here) == 0 && there.st_dev == here.st_dev &&
           there.st_ino == here.st_ino;
}

bool shell_handover_offer(const ShellState *state)
{
    shell_handover_withdraw();
    if (!state->from_channel && !is_menu_of_current_directory(state->path))
        return false;
    int fd = memfd_create("MENU.BAT", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return false;   // kobri then writes MENU.BAT in the directory, as run alone
    char number[16];
    std::snprintf(number, sizeof number, "%d", fd);
    // Open in the one program started next, and named to it alone.
    if (fcntl(fd, F_SETFD, 0) != 0 || setenv(BatchChannelVariable, number, 1) != 0) {
        close(fd);
        unsetenv(BatchChannelVariable);
        return false;
    }
    Offered = fd;
    return true;
}

void shell_handover_withdraw()
{
    unsetenv(BatchChannelVariable);
    if (Offered >= 0)
        close(Offered);
    Offered = -1;
}

bool shell_handover_collect()
{
    unsetenv(BatchChannelVariable);
    if (Offered < 0)
        return false;
    int fd = Offered;
    Offered = -1;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & BatchChannelSeals) != BatchChannelSeals) {
        close(fd);
        return false;
    }
    shell_handover_drop();
    Current = fd;
    return true;
}

int shell_handover_fd()
{
    return Current;
}

long shell_handover_after_first_line()
{
    char piece[256];
    long at = 0;
    for (;;) {
        ssize_t n = pread(Current, piece, sizeof piece, at);
        if (n <= 0)
            return at;
        const void *lf = std::memchr(piece, '\n', static_cast<size_t>(n));
        if (lf != nullptr)
            return at + (static_cast<const char *>(lf) - piece) + 1;
        at += n;
    }
}

void shell_handover_drop()
{
    if (Current >= 0)
        close(Current);
    Current = -1;
}

int shell_handover_detach()
{
    int fd = Current;
    Current = -1;
    return fd;
}

void shell_handover_attach(int fd)
{
    shell_handover_drop();
    Current = fd;
}
