// The console's output buffer: bytes held on their way to the terminal (or
// the file or pipe of standard output), written out when the buffer fills
// and whenever the program waits for a key or ends.
#include "platform/host.h"
#include "platform/host_shared.h"

// Writes out everything held. A terminal that has gone away or a reader that
// has closed the pipe cannot take the bytes: they are dropped, as nothing
// else can be done with them. Kept out of line: out_append, which runs for
// every character shown, then stays small enough to be inlined.
void out_flush(OutBuffer *out)
{
    if (out->written != nullptr && out->fill > 0)
        *out->written = 1;
    write_all(out->fd, out->bytes, out->fill);
    out->fill = 0;
}
