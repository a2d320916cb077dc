// The host machine for a run that only reads files and reports, such as the
// check of a menu file: the host's files, heap and environment, no console
// and no keyboard. The terminal is never put into raw mode or written to by
// the console; the one output is DOS's write to a handle.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <unistd.h>

// INT 21h 40h: CX bytes at DS:DX to handle BX (1 or 2), as they stand. Every
// other service does nothing: a key read gets ESC, as at the end of input.
static Registers file_only_service(int interrupt, Registers in)
{
    Registers out = in;
    int ah = in.ax >> 8;
    if (interrupt != INT_DOS)
        return out;
    if (ah == 0x40 && (in.bx == STDOUT_FILENO || in.bx == STDERR_FILENO) && in.ds_dx != nullptr) {
        out.ax = static_cast<uint16_t>(write_all(in.bx, in.ds_dx, in.cx));
    } else if (ah == 0x07 || ah == 0x08) {
        out.ax = static_cast<uint16_t>((in.ax & 0xFF00) | 0x1B);
    } else if (ah == 0x06) {
        out.ax = in.ax & 0xFF00;
    }
    return out;
}

// Nothing was started, so nothing is put back.
static void file_only_finish()
{
}

static Machine FileOnlyMachine;

// The host machine's files, heap and environment, with the services above.
void use_host_files()
{
    open_missing_standard_descriptors();
    FileOnlyMachine = HostMachineTable;
    FileOnlyMachine.service = file_only_service;
    FileOnlyMachine.finish = file_only_finish;
    CurrentMachine = &FileOnlyMachine;
}
