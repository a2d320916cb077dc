// The state that every machine keeps the same way, and the service calls
// that only read or set it: the BIOS cursor shape (INT 10h 01h, 03h), the
// ANSI.SYS answer (INT 2Fh AX = 1A00h) and the PC-9801 key definitions
// (INT DCh CL = 0Ch, 0Dh). The host and the test machine both call these.
#include "platform/platform.h"

#include <cstring>

// Carries out a call on the state; 1 when it was one of these services.
int machine_state_service(MachineState *state, int interrupt, Registers in, Registers *out)
{
    int ah = in.ax >> 8;
    if (interrupt == INT_VIDEO) {
        if (ah == 0x03) {
            out->cx = state->cursor_shape;
            out->dx = 0;
        } else if (ah == 0x01) {
            state->cursor_shape = in.cx;
        }
        return 1;
    }
    if (interrupt == INT_MULTIPLEX) {
        if (in.ax == 0x1A00)
            out->ax = static_cast<uint16_t>((out->ax & 0xFF00) | state->ansi_answer);
        return 1;
    }
    if (interrupt == INT_PC98_KEYS) {
        // A key number beyond the table or no buffer: nothing is read or set.
        unsigned char *buffer = static_cast<unsigned char *>(in.ds_dx);
        if (buffer != nullptr && in.ax < 256) {
            if ((in.cx & 0xFF) == 0x0C)
                std::memcpy(buffer, state->pc98_keys[in.ax], 6);
            else if ((in.cx & 0xFF) == 0x0D)
                std::memcpy(state->pc98_keys[in.ax], buffer, 6);
        }
        return 1;
    }
    return 0;
}
