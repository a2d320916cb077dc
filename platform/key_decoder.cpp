// The key decoder: the terminal's bytes matched against the host's key
// sequences, each key translated into the bytes that the machine's keyboard
// delivers for it, the keypad's keys in either mode as their labels, mouse
// reports and unknown sequences dropped whole, and typed text (UTF-8, or
// the EUC-JP or Shift-JIS of the locale) turned into Shift-JIS. A bracketed
// paste (ESC [200~ to ESC [201~) is text alone: its line ends, control
// bytes and sequences are dropped with the bell, so that nothing pasted
// acts as Enter, ESC or any other key. A mouse report of the SGR form (ESC
// [ < b ; x ; y M) for a press of the left button or a step of the wheel
// becomes the key 0x00 0xFF with its event queued beside the keys; every
// other report, and any malformed or cut one, is dropped whole. Pure: it
// reads no device and no global; its state, and the PC-9801 key definitions
// it follows, come in the KeyDecoder it is handed.
#include "platform/host.h"
#include "platform/utf8.h"

#include <cstring>

enum { ESC = 0x1B };

// The longest escape sequence taken from a terminal; a longer one is dropped
// in parts.
enum { SEQUENCE_MAX = 32 };

// One host key as terminals send it.
struct HostKeyRow {
    const char *bytes;
    int key;
};

static const HostKeyRow HostKeys[] = {
    // Cursor keys in normal mode: xterm, VTE terminals, tmux, screen, rxvt,
    // the Linux console.
    {"\x1b[A", HOST_UP},
    {"\x1b[B", HOST_DOWN},
    {"\x1b[C", HOST_RIGHT},
    {"\x1b[D", HOST_LEFT},
    // Cursor keys in application mode, and terminals that always send SS3.
    {"\x1bOA", HOST_UP},
    {"\x1bOB", HOST_DOWN},
    {"\x1bOC", HOST_RIGHT},
    {"\x1bOD", HOST_LEFT},
    // The VT220 editing keys: xterm, VTE terminals, tmux, screen, rxvt, the
    // Linux console.
    {"\x1b[2~", HOST_INSERT},
    {"\x1b[3~", HOST_DELETE},
    // Home and End: xterm and VTE (CSI and SS3 forms), the VT220 forms of
    // tmux, screen and the Linux console, and rxvt's.
    {"\x1b[H", HOST_HOME},
    {"\x1b[F", HOST_END},
    {"\x1bOH", HOST_HOME},
    {"\x1bOF", HOST_END},
    {"\x1b[1~", HOST_HOME},
    {"\x1b[4~", HOST_END},
    {"\x1b[7~", HOST_HOME},
    {"\x1b[8~", HOST_END},
    // Page Up and Page Down: the VT220 forms every one of those terminals sends.
    {"\x1b[5~", HOST_PAGE_UP},
    {"\x1b[6~", HOST_PAGE_DOWN},
    // Backspace: DEL from most terminals, BS from those set to send ^H.
    {"\x7f", HOST_BACKSPACE},
    {"\x08", HOST_BACKSPACE},
    // The keypad in application mode: Enter and =; LF, which tmux sends
    // for the keypad's Enter, is Enter too.
    {"\x1bOM", HOST_ENTER},
    {"\x1bOX", HOST_KEYPAD_EQUALS},
    {"\n", HOST_ENTER},
    // Ctrl-L, which no screen of the program gives a meaning: the host's
    // own key to paint the screen again.
    {"\x0c", HOST_REDRAW},
    // The brackets of a paste (the terminal sends them once the program has
    // asked for them with ESC [?2004h).
    {"\x1b[200~", HOST_PASTE_START},
    {"\x1b[201~", HOST_PASTE_END},
};

// A machine's bytes for one host key.
struct KeyBytes {
    unsigned char length;
    unsigned char bytes[2];
};

// The machines' bytes for HOST_UP to HOST_DELETE, in that order. Backspace
// is BS 0x08 on every machine.
static const KeyBytes Fm11Keys[6] = {
    {1, {0x05}}, {1, {0x18}}, {1, {0x13}}, {1, {0x04}},   // up, down, left, right
    {1, {0x16}}, {1, {0x7F}},                             // INS, DEL
};
static const KeyBytes Fm16Keys[6] = {   // FM-16beta, FMR, FM TOWNS
    {1, {0x1E}}, {1, {0x1F}}, {1, {0x1D}}, {1, {0x1C}},
    {2, {ESC, 'P'}}, {2, {ESC, 'V'}},
};
static const KeyBytes DosvKeys[6] = {
    {2, {0x00, 'H'}}, {2, {0x00, 'P'}}, {2, {0x00, 'K'}}, {2, {0x00, 'M'}},
    {2, {0x00, 'R'}}, {2, {0x00, 'S'}},
};
// The PC-9801 key numbers whose current definitions the keys send.
static const unsigned char Pc98KeyNumbers[6] = {
    0x19, 0x1C, 0x1A, 0x1B,   // up, down, left, right
    0x17, 0x18,               // INS, DEL
};

// The length of the CSI or SS3 sequence at bytes (ESC and its introducer
// already checked), 0 while it is not complete. A byte that cannot belong to
// a sequence ends it before that byte; one grown to SEQUENCE_MAX ends there.
static long sequence_length(const unsigned char *bytes, long n)
{
    // The Linux console's function keys: ESC [ [ and one letter.
    if (bytes[1] == '[' && n >= 3 && bytes[2] == '[')
        return n >= 4 ? 4 : 0;
    for (long i = 2; i < n; i++) {
        unsigned char c = bytes[i];
        if (c >= 0x40 && c <= 0x7E)
            return i + 1;
        if (c < 0x20 || c > 0x3F)
            return i;
        if (i + 1 >= SEQUENCE_MAX)
            return i + 1;
    }
    return 0;
}

// Matches the start of the terminal's bytes against the host key table.
int match_host_key(const unsigned char *bytes, long n, int wait_expired, int *key, long *used)
{
    *key = HOST_NONE;
    *used = 0;
    if (n <= 0)
        return MATCH_NONE;
    for (const HostKeyRow &row : HostKeys) {
        long length = static_cast<long>(std::strlen(row.bytes));
        if (n >= length && std::memcmp(bytes, row.bytes, static_cast<size_t>(length)) == 0) {
            *key = row.key;
            *used = length;
            return MATCH_KEY;
        }
    }
    if (bytes[0] != ESC)
        return MATCH_NONE;
    if (n == 1)
        return wait_expired ? MATCH_NONE : MATCH_PARTIAL;
    if (bytes[1] != '[' && bytes[1] != 'O')
        return MATCH_NONE;   // ESC and an ordinary byte: ESC, then the byte
    if (bytes[1] == 'O' && n >= 3 && bytes[2] >= 'j' && bytes[2] <= 'y') {
        // The keypad's other keys in application mode: ESC O j to y.
        *key = HOST_KEYPAD_FIRST + (bytes[2] - 'j');
        *used = 3;
        return MATCH_KEY;
    }
    long length;
    if (bytes[1] == '[' && n >= 3 && bytes[2] == 'M') {
        // A mouse report of the first encoding, ESC [ M and three bytes of
        // any value (button, column, row), never typed text.
        length = n >= 6 ? 6 : 0;
    } else {
        length = sequence_length(bytes, n);
    }
    if (length == 0) {
        if (!wait_expired)
            return MATCH_PARTIAL;
        length = n;   // cut short by the wait: dropped all the same
    }
    // A sequence no row names is dropped whole, never delivered as letters.
    *key = HOST_DROP;
    *used = length;
    return MATCH_KEY;
}

// The bytes machine delivers for a host key; their count.
int machine_key_bytes(int machine, const unsigned char (*pc98_keys)[6], int key, unsigned char *out)
{
    if (key == HOST_BACKSPACE) {
        out[0] = 0x08;
        return 1;
    }
    if (key == HOST_HOME || key == HOST_END || key == HOST_PAGE_UP || key == HOST_PAGE_DOWN) {
        // The PC's extended keys on every machine: no other machine has an
        // End or a page key, and none of them gives these bytes another
        // meaning.
        out[0] = 0x00;
        out[1] = key == HOST_HOME ? 'G' : key == HOST_END ? 'O' : key == HOST_PAGE_UP ? 'I' : 'Q';
        return 2;
    }
    if (key == HOST_ENTER || key == HOST_KEYPAD_EQUALS || (key >= HOST_KEYPAD_FIRST && key <= HOST_KEYPAD_LAST)) {
        // '*' + , - . / 0 to 9 follow one another in ASCII as the keys do.
        out[0] = static_cast<unsigned char>(key == HOST_ENTER           ? '\r'
                                            : key == HOST_KEYPAD_EQUALS ? '='
                                                                        : '*' + (key - HOST_KEYPAD_FIRST));
        return 1;
    }
    if (key < HOST_UP || key > HOST_DELETE)
        return 0;
    int index = key - HOST_UP;
    if (machine == MACHINE_PC98) {
        // The key sends its current definition up to the first NUL.
        if (pc98_keys == nullptr)
            return 0;
        const unsigned char *definition = pc98_keys[Pc98KeyNumbers[index]];
        int length = 0;
        while (length < 6 && definition[length] != 0) {
            out[length] = definition[length];
            length++;
        }
        return length;
    }
    const KeyBytes *table = Fm16Keys;   // FM-16beta, FMR, FM TOWNS and any other
    if (machine == MACHINE_FM11)
        table = Fm11Keys;
    else if (machine == MACHINE_DOSV)
        table = DosvKeys;
    std::memcpy(out, table[index].bytes, table[index].length);
    return table[index].length;
}

// Empties the decoder and sets whether it translates, and for which machine.
void decoder_reset(KeyDecoder *d, bool translate, int machine, const unsigned char (*pc98_keys)[6])
{
    std::memset(d, 0, sizeof *d);
    d->translate = translate;
    d->machine = machine;
    d->pc98_keys = pc98_keys;
}

void decoder_set_encoding(KeyDecoder *d, int encoding)
{
    d->encoding = encoding;
}

void decoder_set_mouse(KeyDecoder *d, bool mouse)
{
    d->mouse_on = mouse;
}

// Room for more terminal bytes.
long decoder_room(const KeyDecoder *d)
{
    return DECODER_RAW_SIZE - d->raw_fill;
}

// Appends terminal bytes; what does not fit is left out (callers read no
// more than decoder_room).
void decoder_feed(KeyDecoder *d, const unsigned char *bytes, long n)
{
    if (n > decoder_room(d))
        n = decoder_room(d);
    std::memcpy(d->raw + d->raw_fill, bytes, static_cast<size_t>(n));
    d->raw_fill += n;
}

// Room left for decoded machine bytes, after moving them to the front.
static long key_room(KeyDecoder *d)
{
    if (d->key_head > 0) {
        std::memmove(d->keys, d->keys + d->key_head, static_cast<size_t>(d->key_fill - d->key_head));
        d->key_fill -= d->key_head;
        d->key_head = 0;
    }
    return DECODER_KEY_SIZE - d->key_fill;
}

// Queues machine bytes (the caller made sure there is room).
static void push_keys(KeyDecoder *d, const unsigned char *bytes, long n)
{
    std::memcpy(d->keys + d->key_fill, bytes, static_cast<size_t>(n));
    d->key_fill += n;
}

// Takes n terminal bytes off the front.
static void consume_raw(KeyDecoder *d, long n)
{
    if (n >= d->raw_fill) {
        d->raw_fill = 0;
        return;
    }
    std::memmove(d->raw, d->raw + n, static_cast<size_t>(d->raw_fill - n));
    d->raw_fill -= n;
}

// Typed text at the front of the raw bytes in Shift-JIS or EUC-JP (a byte
// of 0x80 or more): a defined character as its Shift-JIS bytes, anything
// else dropped; MATCH_PARTIAL while a character waits for its second byte.
static int decode_legacy_text(KeyDecoder *d, int wait_expired)
{
    const unsigned char *p = d->raw;
    unsigned char sjis[2];
    long length = 1;
    int n = 0;
    if (d->encoding == CONSOLE_SJIS) {
        if (is_sjis_lead_byte(p[0])) {
            length = 2;
            if (d->raw_fill >= 2 && is_sjis_trail_byte(p[1]) && sjis_pair_columns(p[0], p[1]) != 0) {
                sjis[0] = p[0];
                sjis[1] = p[1];
                n = 2;
            } else if (d->raw_fill >= 2 && !is_sjis_trail_byte(p[1])) {
                length = 1;   // no trail: the lead alone is dropped
            }
        } else if (p[0] >= 0xA1 && p[0] <= 0xDF) {
            sjis[0] = p[0];
            n = 1;
        }
    } else {
        // EUC-JP: SS2 and a half-width katakana, two bytes of JIS X 0208,
        // SS3 and two bytes of JIS X 0212 (which has no Shift-JIS form).
        length = p[0] == 0x8F ? 3 : p[0] == 0x8E || (p[0] >= 0xA1 && p[0] <= 0xFE) ? 2 : 1;
        if (d->raw_fill >= length && length == 2) {
            if (p[0] == 0x8E && p[1] >= 0xA1 && p[1] <= 0xDF) {
                sjis[0] = p[1];
                n = 1;
            } else if (p[0] != 0x8E && eucjp_pair_to_sjis(p[0], p[1], sjis) == 2 &&
                       sjis_pair_columns(sjis[0], sjis[1]) != 0) {
                n = 2;
            } else if (p[1] < 0xA1) {
                length = 1;   // the first byte alone is no character: dropped
            }
        }
    }
    if (length > d->raw_fill) {
        if (!wait_expired)
            return MATCH_PARTIAL;
        length = d->raw_fill;   // cut short: dropped
        n = 0;
    }
    push_keys(d, sjis, n);
    consume_raw(d, length);
    return MATCH_NONE;
}

// Typed text at the front of the raw bytes: ASCII as it is, a UTF-8
// character as its Shift-JIS bytes or nothing when it has none (then the
// bell rings); a byte that
// starts no valid character is dropped. Returns MATCH_PARTIAL when the
// character is not complete yet and the wait has not expired.
static int decode_text(KeyDecoder *d, int wait_expired)
{
    const unsigned char *p = d->raw;
    if (p[0] < 0x80) {
        // A typed NUL (Ctrl-@) is dropped: no machine's keyboard sends it on
        // its own, and read_key would take it for the prefix of an extended
        // key and swallow the key after it.
        if (p[0] != 0)
            push_keys(d, p, 1);
        consume_raw(d, 1);
        return MATCH_NONE;
    }
    if (d->encoding == CONSOLE_SJIS || d->encoding == CONSOLE_EUCJP)
        return decode_legacy_text(d, wait_expired);
    long length = utf8_length(p[0]);
    long valid = 1;
    while (valid < length && valid < d->raw_fill && (p[valid] & 0xC0) == 0x80)
        valid++;
    if (length == 0 || (valid < length && valid < d->raw_fill)) {
        consume_raw(d, valid);   // not UTF-8: dropped
        return MATCH_NONE;
    }
    if (valid < length) {
        if (!wait_expired)
            return MATCH_PARTIAL;
        consume_raw(d, valid);   // a character cut short: dropped
        return MATCH_NONE;
    }
    char sjis[3];
    long n = utf8_to_sjis(reinterpret_cast<const char *>(p), length, sjis, sizeof sjis);
    // A character whose form reads back as another one (the wave dash, the
    // yen sign) would reach the command changed: refused as one without a form.
    if (n > 0 && sjis_form_reads_back_as(sjis, static_cast<int>(n)) != decode_utf8(p, static_cast<int>(length)))
        n = 0;
    if (n == 0)
        d->refused = true;   // no Shift-JIS form: nothing is delivered, the bell rings
    push_keys(d, reinterpret_cast<const unsigned char *>(sjis), n);
    consume_raw(d, length);
    return MATCH_NONE;
}

// 1 for a parameter or intermediate byte of a CSI sequence (0x20 to 0x3F).
static int is_parameter_byte(unsigned char c)
{
    return c >= 0x20 && c <= 0x3F;
}

// Drops one byte of the tail of an overlong sequence; returns 1 when a byte
// was dropped, 0 when the tail has ended and the byte is decoded as usual.
static int skip_sequence_tail(KeyDecoder *d)
{
    unsigned char c = d->raw[0];
    if (!is_parameter_byte(c))
        d->skipping = false;
    if (is_parameter_byte(c) || (c >= 0x40 && c <= 0x7E)) {
        consume_raw(d, 1);
        return 1;
    }
    return 0;
}

// The event of an SGR mouse report, ESC [ < b ; x ; y M, in its used bytes:
// MOUSE_NONE unless it is whole and well formed (three numbers of at most
// four digits) and reports a press of the left button or a wheel step
// without a modifier held; releases, motion and the other buttons are none.
static int mouse_report(const unsigned char *bytes, long used, HostMouseEvent *event)
{
    if (used < 9 || bytes[1] != '[' || bytes[2] != '<' || bytes[used - 1] != 'M')
        return MOUSE_NONE;
    int numbers[3] = {0, 0, 0};
    int count = 0;
    int digits = 0;
    for (long i = 3; i < used - 1; i++) {
        unsigned char c = bytes[i];
        if (c >= '0' && c <= '9' && digits < 4) {
            numbers[count] = numbers[count] * 10 + (c - '0');
            digits++;
        } else if (c == ';' && digits > 0 && count < 2) {
            count++;
            digits = 0;
        } else {
            return MOUSE_NONE;
        }
    }
    if (count != 2 || digits == 0 || numbers[1] < 1 || numbers[2] < 1)
        return MOUSE_NONE;
    int kind = numbers[0] == 0 ? MOUSE_CLICK : numbers[0] == 64 ? MOUSE_WHEEL_UP
             : numbers[0] == 65 ? MOUSE_WHEEL_DOWN : MOUSE_NONE;
    event->kind = kind;
    event->column = numbers[1];
    event->row = numbers[2];
    return kind;
}

// Queues a mouse event and its key, 0x00 0xFF; a report that finds the
// queue full is dropped.
static void push_mouse(KeyDecoder *d, const HostMouseEvent &event)
{
    if (d->mouse_count == DECODER_MOUSE_EVENTS)
        return;
    d->mouse[(d->mouse_head + d->mouse_count) % DECODER_MOUSE_EVENTS] = event;
    d->mouse_count++;
    const unsigned char key[2] = {0x00, MOUSE_KEY_SCAN};
    push_keys(d, key, 2);
}

bool decoder_take_mouse(KeyDecoder *d, HostMouseEvent *event)
{
    if (d->mouse_count == 0)
        return false;
    *event = d->mouse[d->mouse_head];
    d->mouse_head = (d->mouse_head + 1) % DECODER_MOUSE_EVENTS;
    d->mouse_count--;
    return true;
}

// A dropped sequence that stopped on a parameter byte (longer than the
// matcher holds, or cut short by the wait) still has a tail to come: it is
// dropped too, up to and with its final byte. The Linux console's ESC [ [ x
// is whole at four bytes whatever x is, and so is a mouse report ESC [ M at
// six.
static void note_sequence_tail(KeyDecoder *d, int key, long used)
{
    if (key == HOST_DROP && used >= 3 && is_parameter_byte(d->raw[used - 1]) &&
        !(d->raw[1] == '[' && (d->raw[2] == '[' || d->raw[2] == 'M')))
        d->skipping = true;
}

// Inside a paste: the end bracket ends it; any other key or sequence, and
// every control byte, is dropped with the bell; text is decoded as typed.
static int decode_pasted(KeyDecoder *d, int wait_expired)
{
    int key = HOST_NONE;
    long used = 0;
    int outcome = match_host_key(d->raw, d->raw_fill, wait_expired, &key, &used);
    if (outcome == MATCH_PARTIAL)
        return MATCH_PARTIAL;
    if (outcome == MATCH_KEY) {
        if (key == HOST_PASTE_END)
            d->pasting = false;
        else if (key != HOST_PASTE_START)
            d->refused = true;
        note_sequence_tail(d, key, used);
        consume_raw(d, used);
        return MATCH_NONE;
    }
    if (d->raw[0] < 0x20 || d->raw[0] == 0x7F) {
        d->refused = true;   // a line end, a tab, ESC and the like: never a key
        consume_raw(d, 1);
        return MATCH_NONE;
    }
    return decode_text(d, wait_expired);
}

// Decodes what it can; MATCH_PARTIAL when bytes wait for more.
int decoder_run(KeyDecoder *d, int wait_expired)
{
    // A key gives at most 6 bytes: decoding goes on while that much room is left.
    while (d->raw_fill > 0 && key_room(d) >= 8) {
        if (!d->translate) {
            long n = d->raw_fill < key_room(d) ? d->raw_fill : key_room(d);
            push_keys(d, d->raw, n);
            consume_raw(d, n);
            continue;
        }
        if (d->skipping && skip_sequence_tail(d))
            continue;
        if (d->pasting) {
            if (decode_pasted(d, wait_expired) == MATCH_PARTIAL)
                return MATCH_PARTIAL;
            continue;
        }
        int key = HOST_NONE;
        long used = 0;
        int outcome = match_host_key(d->raw, d->raw_fill, wait_expired, &key, &used);
        if (outcome == MATCH_PARTIAL)
            return MATCH_PARTIAL;
        if (outcome == MATCH_KEY) {
            unsigned char bytes[6];
            push_keys(d, bytes, machine_key_bytes(d->machine, d->pc98_keys, key, bytes));
            if (key == HOST_REDRAW)
                d->redraw = true;
            if (key == HOST_PASTE_START)
                d->pasting = true;
            HostMouseEvent event;
            if (key == HOST_DROP && d->mouse_on && mouse_report(d->raw, used, &event) != MOUSE_NONE)
                push_mouse(d, event);
            note_sequence_tail(d, key, used);
            consume_raw(d, used);
        } else if (decode_text(d, wait_expired) == MATCH_PARTIAL) {
            return MATCH_PARTIAL;
        }
    }
    return MATCH_NONE;
}

// The next decoded machine byte, or -1.
int decoder_take(KeyDecoder *d)
{
    if (d->key_head >= d->key_fill)
        return -1;
    return d->keys[d->key_head++];
}

// Forgets every byte held, raw and decoded.
void decoder_discard(KeyDecoder *d)
{
    d->skipping = false;
    d->pasting = false;   // the rest of a paste goes with the terminal's pending input
    d->mouse_head = 0;
    d->mouse_count = 0;
    d->redraw = false;
    d->refused = false;
    d->raw_fill = 0;
    d->key_head = 0;
    d->key_fill = 0;
}
