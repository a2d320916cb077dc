// Key decoding: every key press as one signed 16-bit KeyCode, read from the
// DOS console input services (07h waits without echo, 06h with DL = FFh asks
// for a waiting byte without waiting), and the discarding of type-ahead (0Ch).
#include "input/input.h"

#include "platform/platform.h"

// One byte from the console, waiting for it (INT 21h 07h, no echo).
static unsigned char read_byte_waiting()
{
    Registers r{};
    r.ax = 0x0700;
    return static_cast<unsigned char>(call_service(INT_DOS, r).ax & 0xFF);
}

// One byte if one is already waiting, else 0 (INT 21h 06h, DL = FFh).
static unsigned char read_byte_if_waiting()
{
    Registers r{};
    r.ax = 0x0600;
    r.dx = 0x00FF;
    return static_cast<unsigned char>(call_service(INT_DOS, r).ax & 0xFF);
}

MouseEvent LastMouse = {};

// The event of a mouse key, from the host's mouse service (INT 33h AX = 0003h).
static void read_mouse_event()
{
    Registers r{};
    r.ax = 0x0003;
    Registers out = call_service(INT_MOUSE, r);
    LastMouse.kind = static_cast<int16_t>(out.bx);
    LastMouse.column = static_cast<int16_t>(out.cx);
    LastMouse.row = static_cast<int16_t>(out.dx);
}

// A 16-bit pattern as the signed KeyCode that holds it.
static int16_t key_code(unsigned pattern)
{
    return static_cast<int16_t>(static_cast<uint16_t>(pattern));
}

// Waits for one key and returns it: a single byte as itself, ESC and a
// waiting byte x as 0xFF00 + x, a prefix byte (0x00 or 0x80) and t as
// 0x8000 + t, a lead byte L and the next byte T as L * 256 + T. The host's
// mouse key has its event read at once, so that each key takes its own.
int16_t read_key()
{
    unsigned char b = read_byte_waiting();
    if (b == KEY_ESC) {
        // A waiting 0 counts as none; it has been consumed all the same.
        unsigned char x = read_byte_if_waiting();
        return x != 0 ? key_code(0xFF00u + x) : static_cast<int16_t>(KEY_ESC);
    }
    if (is_sjis_lead_byte(b)) {
        // The second byte is taken as it comes, valid trail byte or not.
        unsigned char t = read_byte_waiting();
        return key_code(b * 256u + t);
    }
    if (b == 0x00 || b == 0x80) {
        unsigned char t = read_byte_waiting();
        if (t == MOUSE_KEY_SCAN) {
            // Only the host's 0x00 0xFF has an event; on a PC-9801 the
            // prefix 0x80 and 0xFF would be no mouse at all.
            if (b == 0x00)
                read_mouse_event();
            else
                LastMouse = MouseEvent{};
        }
        return key_code(0x8000u + t);
    }
    return b;
}

// Empties the type-ahead buffer (INT 21h 0Ch, AL = 00h: nothing is read).
void flush_keyboard()
{
    Registers r{};
    r.ax = 0x0C00;
    call_service(INT_DOS, r);
}
