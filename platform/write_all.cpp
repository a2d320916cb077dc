// Writing the whole of a buffer to a descriptor, for the host console, the
// host's files and kobri-shell's output alike.
#include "platform/host_shared.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

// Writes n bytes; the count written, less than n only after a failed write.
long write_all(int fd, const void *bytes, long n)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    long done = 0;
    while (done < n) {
        ssize_t written = write(fd, p + done, static_cast<size_t>(n - done));
        if (written > 0) {
            done += written;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready = {fd, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else {
            break;
        }
    }
    return done;
}

bool write_text(int fd, const char *text)
{
    long length = static_cast<long>(std::strlen(text));
    return write_all(fd, text, length) == length;
}
