// The floor of one menu cycle: the file work that any program in KOBRI's
// place must do, and nothing else. It reads the menu file whole, writes one
// screen given whole in one write, puts the terminal in raw mode, waits for
// one key, writes a new batch file beside the old one and puts it in the
// old one's place, puts the terminal back and exits with status 1. The new
// file takes the name as KOBRI's does, by exchanging the two names and
// removing the old file: on ext4 a rename over the old file would start
// writing the new one out and free the old one's blocks within the call,
// which made this floor slower than the program it is the floor of. Where
// the exchange is not supported, a plain rename.
//
//   kobri-floor MENU_FILE SCREEN BATCH_NAME BATCH_TEXT
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

static unsigned char Menu[65536];

int main(int argc, char **argv)
{
    if (argc != 5)
        return 64;
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 66;
    while (read(fd, Menu, sizeof Menu) > 0) {
    }
    close(fd);
    struct termios saved;
    struct termios raw;
    bool terminal = tcgetattr(0, &saved) == 0;
    if (terminal) {
        raw = saved;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    size_t screen = std::strlen(argv[2]);
    if (write(1, argv[2], screen) != static_cast<ssize_t>(screen))
        return 74;
    unsigned char key;
    if (read(0, &key, 1) != 1)
        return 74;
    char temp[4096];
    std::snprintf(temp, sizeof temp, "%s.floor", argv[3]);
    fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 73;
    size_t text = std::strlen(argv[4]);
    bool written = write(fd, argv[4], text) == static_cast<ssize_t>(text);
    if (close(fd) != 0 || !written)
        return 74;
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, argv[3], RENAME_EXCHANGE) == 0)
        unlink(temp);
    else if (rename(temp, argv[3]) != 0)
        return 74;
    if (terminal)
        tcsetattr(0, TCSANOW, &saved);
    return 1;
}
