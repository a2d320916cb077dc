// The private hand-over of the menu batch file. Under kobri-shell, the
// MENU.BAT that the program writes does not go into the menu's directory:
// kobri-shell hands down an unnamed file in memory (its descriptor number in
// the environment), the program writes the batch file there byte for byte,
// and at its exit seals it so that no process can change it any more; the
// shell reads on from the sealed file only. No other process can reach the
// file by a name, the menu's directory is never written (it may be root's
// and read-only), and a file the user puts anywhere changes nothing.
//
// The descriptor is taken only when it is an unnamed regular file that can
// still be sealed and is empty: a stale variable can never make the program
// write into some other file of the process.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char BatchChannelVariable[] = "KOBRI_BATCH_FD";

// Everything that seals the batch file for good: no write, no growth, no
// shrinking, and no change of the seals themselves.
const int BatchChannelSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

static bool Taken = false;      // the variable has been looked at
static int Channel = -1;        // the hand-over's descriptor, or -1
static bool Complete = false;   // the latest batch file written there is whole

// The descriptor named by text when it is a hand-over: a decimal number of
// an open, empty, unnamed regular file that takes writes and seals. -1 when not.
static int channel_from(const char *text)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return -1;
    char *end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (*end != '\0' || number < 3 || number > 65535)
        return -1;
    int fd = static_cast<int>(number);
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    int seals = fcntl(fd, F_GET_SEALS);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDWR || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 0 || st.st_size != 0 || seals < 0 || (seals & (F_SEAL_SEAL | F_SEAL_WRITE)) != 0)
        return -1;
    return fd;
}

int batch_channel()
{
    if (!Taken) {
        Taken = true;
        Channel = channel_from(std::getenv(BatchChannelVariable));
        if (Channel >= 0)
            fcntl(Channel, F_SETFD, FD_CLOEXEC);
        // Meant for this program alone: nothing it starts sees it.
        unsetenv(BatchChannelVariable);
    }
    return Channel;
}

int batch_handed_over()
{
    return batch_channel() >= 0;
}

int batch_channel_begin()
{
    int fd = batch_channel();
    Complete = false;
    if (fd < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
        return -1;
    return fd;
}

void batch_channel_end(bool whole)
{
    int fd = batch_channel();
    if (fd < 0)
        return;
    // What a failed write left there is dropped; the shell then finds no
    // batch file handed over and reads on where it was, as it does when a
    // replaced MENU.BAT keeps its old text. Bytes put there past the end
    // of a whole file (by no writer of ours) are cut off as well.
    off_t end = whole ? lseek(fd, 0, SEEK_CUR) : 0;
    if (end < 0 || ftruncate(fd, end) != 0)
        whole = false;
    Complete = whole;
}

void batch_channel_seal()
{
    // Async-signal-safe: fcntl alone.
    if (Channel >= 0 && Complete)
        fcntl(Channel, F_ADD_SEALS, BatchChannelSeals);
}
