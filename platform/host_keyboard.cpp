// The host keyboard: terminal bytes read in raw mode one at a time and handed
// to the key decoder, a lone ESC told from a key's sequence by a short wait,
// and the DOS console's waiting read, poll and discard over it. A stdin that
// is not a terminal delivers its bytes as they stand. A resize of the
// terminal, noticed while keys are awaited, and a typed Ctrl-L have the
// console paint the screen again.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

enum { ESC = 0x1B };

static KeyDecoder Keys;
static int KeyFd = 0;
static bool KeyTerminal = false;
static int WakeFd = -1;
static bool InputEnded = false;   // end of file, a closed terminal or a read error

enum { READ_GOT, READ_TIMEOUT, READ_ENDED };

// Empties the wake-up descriptor of the bytes SIGWINCH wrote into it. A
// termination's byte may go with them: its flag stays set all the same.
static void drain_wake()
{
    unsigned char drained[16];
    while (WakeFd >= 0 && read(WakeFd, drained, sizeof drained) > 0) {
    }
}

// After SIGWINCH: the screen painted again for the new size.
static void take_resize()
{
    ResizeRequested = 0;
    drain_wake();
    console_redraw();
}

// Decodes what the terminal sent; a Ctrl-L among it paints the screen again.
static int decode(int wait_expired)
{
    int outcome = decoder_run(&Keys, wait_expired);
    if (Keys.redraw) {
        Keys.redraw = false;
        console_redraw();
    }
    if (Keys.refused) {
        Keys.refused = false;
        console_bell();
    }
    return outcome;
}

// Waits up to timeout ms (-1: without limit) for terminal bytes and feeds
// them to the decoder. READ_ENDED at the end of input or once a termination
// signal has come.
static int read_more(int timeout)
{
    for (;;) {
        if (TerminationRequested)
            return READ_ENDED;
        if (ResizeRequested) {
            take_resize();
            continue;
        }
        pollfd p[2] = {{KeyFd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
        int ready = poll(p, WakeFd >= 0 ? 2 : 1, timeout);
        if (TerminationRequested)
            return READ_ENDED;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            InputEnded = true;
            return READ_ENDED;
        }
        if (ready == 0)
            return READ_TIMEOUT;
        if (p[0].revents == 0) {
            drain_wake();   // woken for a resize only; the flag is looked at above
            continue;
        }
        if (decoder_room(&Keys) == 0)
            return READ_GOT;
        // One byte at a time, as the DOS console reads: whatever this run does
        // not use stays in the terminal or the script for the program after it.
        unsigned char byte;
        ssize_t n = read(KeyFd, &byte, 1);
        if (n > 0) {
            decoder_feed(&Keys, &byte, 1);
            return READ_GOT;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0: the end of the script; EIO: the terminal has closed.
        InputEnded = true;
        return READ_ENDED;
    }
}

// Starts the keyboard on fd; terminal = 1 for raw-mode translation into the
// keys of machine.
void keyboard_start(int fd, int terminal, int wake_fd, int machine, const unsigned char (*pc98_keys)[6])
{
    KeyFd = fd;
    KeyTerminal = terminal;
    WakeFd = wake_fd;
    InputEnded = false;
    decoder_reset(&Keys, terminal, machine, pc98_keys);
}

void keyboard_set_encoding(int encoding)
{
    decoder_set_encoding(&Keys, encoding);
}

void keyboard_set_mouse(int mouse)
{
    decoder_set_mouse(&Keys, mouse);
}

// INT 21h 07h: the next machine byte, waiting; ESC once the input has ended.
int keyboard_wait_byte()
{
    for (;;) {
        if (TerminationRequested)
            return ESC;
        int b = decoder_take(&Keys);
        if (b >= 0)
            return b;
        if (InputEnded) {
            // Bytes held back at the end are taken as if the wait had expired.
            if (Keys.raw_fill > 0) {
                decode(1);
                continue;
            }
            return ESC;
        }
        if (decode(0) == MATCH_PARTIAL && Keys.key_fill == Keys.key_head) {
            if (read_more(ESCAPE_WAIT_MS) == READ_TIMEOUT)
                decode(1);
        } else if (Keys.key_fill == Keys.key_head) {
            read_more(-1);
        }
    }
}

// INT 21h 06h DL = FFh: a machine byte already there, else -1.
int keyboard_poll_byte()
{
    if (TerminationRequested)
        return -1;
    decode(InputEnded);
    int b = decoder_take(&Keys);
    if (b >= 0 || InputEnded)
        return b;
    if (read_more(0) != READ_GOT)
        return TerminationRequested ? -1 : decoder_take(&Keys);
    decode(InputEnded);
    return decoder_take(&Keys);
}

bool keyboard_mouse_event(HostMouseEvent *event)
{
    return decoder_take_mouse(&Keys, event);
}

// INT 21h 0Ch: on a terminal, drops the decoded keys and the terminal's
// pending input; a script keeps every byte it has not yet delivered.
void keyboard_discard()
{
    if (!KeyTerminal)
        return;
    decoder_discard(&Keys);
    tcflush(KeyFd, TCIFLUSH);   // fails harmlessly when fd is no terminal
}
