// The terminal modes found at start, kept so that they can be put back: by
// the host machine after its raw mode (also from a signal handler), and by
// kobri-shell after every command.
#include "platform/host_shared.h"

#include <csignal>
#include <cstring>

static struct termios SavedModes;
static int ModesFd = -1;
static volatile sig_atomic_t ModesSaved = 0;

// Saves the modes of fd; 1 when it is a terminal.
int terminal_modes_save(int fd, struct termios *copy)
{
    if (tcgetattr(fd, &SavedModes) != 0)
        return 0;
    ModesFd = fd;
    ModesSaved = 1;
    if (copy != nullptr)
        *copy = SavedModes;
    return 1;
}

// The saved modes back on their terminal; a failure leaves the modes as
// they are, with nothing else to be done about it.
void terminal_modes_put_back(int when)
{
    if (ModesSaved)
        tcsetattr(ModesFd, when, &SavedModes);
}

// The saved modes back on their terminal only when they differ from the
// modes it has: one look instead of the three calls of a set, after a
// command that left the modes as it found them.
void terminal_modes_put_back_changed(int when)
{
    if (!ModesSaved)
        return;
    struct termios now;
    if (tcgetattr(ModesFd, &now) == 0 && now.c_iflag == SavedModes.c_iflag && now.c_oflag == SavedModes.c_oflag &&
        now.c_cflag == SavedModes.c_cflag && now.c_lflag == SavedModes.c_lflag &&
        cfgetispeed(&now) == cfgetispeed(&SavedModes) && cfgetospeed(&now) == cfgetospeed(&SavedModes) &&
        std::memcmp(now.c_cc, SavedModes.c_cc, sizeof now.c_cc) == 0)
        return;
    tcsetattr(ModesFd, when, &SavedModes);
}

// No saved modes any more.
void terminal_modes_forget()
{
    ModesSaved = 0;
}

void modes_for_keys(struct termios *modes)
{
    modes->c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    // A read returns as soon as one byte is there, however long that takes.
    modes->c_cc[VMIN] = 1;
    modes->c_cc[VTIME] = 0;
}
