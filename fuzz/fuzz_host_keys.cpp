// Fuzzes the host keyboard's translation of terminal bytes on every machine
// profile. Input: the profile (bit 3 on the PC-9801: the definitions a run
// installs instead of the layer's defaults at start; bit 4: the mouse's
// reports on, so that they become the mouse key), a seed for the points
// at which the bytes arrive and the waits expire, then the terminal bytes.
// Properties:
// - what is delivered is a row of whole units: a key of the profile as it
//   sends it, or a typed character (an ASCII byte other than NUL, a
//   half-width katakana, a Shift-JIS pair); no stray prefix or lead byte;
// - bytes that arrive in parts give what they give at once (no wait expired);
// - a complete escape sequence gives its key or nothing, and does not change
//   what the bytes around it give: an unknown sequence is dropped whole;
//   but for a paste's start, after which the text up to the paste's end
//   delivers no control byte and no key at all;
// - the matcher never reads past the bytes it is given (exact heap copies),
//   its decisions do not change as more bytes arrive, and an expired wait
//   always decides;
// - once the input ends nothing is held back.
#include "fuzz_support.h"

#include "platform/host.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The machine whose keys the decoder delivers in this run, and whether
// mouse reports become the mouse key.
int16_t FuzzedMachine = MACHINE_FMT;
bool FuzzedMouse = false;

const std::string PasteStart = "\x1b[200~";
const std::string PasteEnd = "\x1b[201~";

enum { MAX_INPUT = 900, MATCH_WINDOW = 40, MATCH_OFFSETS = 24, SEQUENCES_CHECKED = 4 };

// When the bytes arrive: chunk lengths, and whether the wait expires after each.
struct Arrival {
    std::vector<size_t> chunks;
    std::vector<int> expire;
};

// A small xorshift generator for arrival plans.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

Arrival plan(size_t length, uint8_t seed, bool with_expiry)
{
    Arrival a;
    Random r(seed);
    size_t widest = 1 + seed % 12;
    for (size_t done = 0; done < length;) {
        size_t n = 1 + r.next() % widest;
        if (n > length - done)
            n = length - done;
        a.chunks.push_back(n);
        a.expire.push_back(with_expiry && r.next() % 4 == 0);
        done += n;
    }
    return a;
}

// Runs the decoder until it holds back bytes or has none left, taking every
// decoded byte.
void run_and_take(KeyDecoder *d, int wait_expired, std::string *out)
{
    for (int guard = 0; guard < 4 * DECODER_RAW_SIZE; guard++) {
        int outcome = decoder_run(d, wait_expired);
        for (int b = decoder_take(d); b >= 0; b = decoder_take(d))
            out->push_back(static_cast<char>(b));
        if (outcome == MATCH_PARTIAL || d->raw_fill == 0)
            return;
    }
}

// The machine bytes for terminal bytes arriving as planned; the input ends
// after the last chunk. *held is set when bytes were still held at the end.
std::string decode(const std::string &bytes, const Arrival &a, bool *held = nullptr)
{
    KeyDecoder *d = new KeyDecoder;
    decoder_reset(d, 1, FuzzedMachine, HostState.pc98_keys);
    decoder_set_mouse(d, FuzzedMouse);
    std::string out;
    size_t pos = 0;
    for (size_t i = 0; i < a.chunks.size(); i++) {
        decoder_feed(d, reinterpret_cast<const unsigned char *>(bytes.data() + pos),
                     static_cast<long>(a.chunks[i]));
        pos += a.chunks[i];
        run_and_take(d, a.expire[i], &out);
    }
    run_and_take(d, 1, &out);
    if (held != nullptr)
        *held = d->raw_fill != 0;
    delete d;
    return out;
}

// The bytes as one arrival with no wait expiring until the input ends.
std::string decode_whole(const std::string &bytes)
{
    Arrival a;
    if (!bytes.empty()) {
        a.chunks.push_back(bytes.size());
        a.expire.push_back(0);
    }
    return decode(bytes, a);
}

// 1 when bytes, arriving at once with the wait not expired, leave nothing held.
bool decided_alone(const std::string &bytes)
{
    KeyDecoder *d = new KeyDecoder;
    decoder_reset(d, 1, FuzzedMachine, HostState.pc98_keys);
    decoder_set_mouse(d, FuzzedMouse);
    std::string out;
    decoder_feed(d, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<long>(bytes.size()));
    run_and_take(d, 0, &out);
    bool decided = d->raw_fill == 0;
    delete d;
    return decided;
}

// The profile's keys as it sends them.
std::vector<std::string> profile_keys()
{
    std::vector<std::string> keys;
    for (int key = HOST_UP; key <= HOST_KEYPAD_LAST; key++) {
        unsigned char bytes[6];
        int n = machine_key_bytes(FuzzedMachine, HostState.pc98_keys, key, bytes);
        if (n > 0)
            keys.emplace_back(reinterpret_cast<const char *>(bytes), n);
    }
    if (FuzzedMouse)
        keys.emplace_back("\0\xff", 2);
    return keys;
}

// 1 when the delivered bytes are a row of whole keys and typed characters.
bool whole_units(const std::string &out, const std::vector<std::string> &keys)
{
    size_t p = 0;
    while (p < out.size()) {
        size_t best = 0;
        for (const std::string &k : keys)
            if (k.size() > best && out.compare(p, k.size(), k) == 0)
                best = k.size();
        if (best > 0) {
            p += best;
            continue;
        }
        unsigned char b = static_cast<unsigned char>(out[p]);
        if ((b >= 0x01 && b <= 0x7F) || (b >= 0xA1 && b <= 0xDF)) {
            p++;
        } else if (is_sjis_lead_byte(b) && p + 1 < out.size() && is_sjis_trail_byte(static_cast<unsigned char>(out[p + 1]))) {
            p += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The length of the complete escape sequence at bytes[i] (ESC [ or ESC O,
// parameter and intermediate bytes, one final byte; the Linux console's
// ESC [ [ letter; a mouse report ESC [ M and three bytes), or 0 when none is
// complete there.
size_t complete_sequence(const std::string &bytes, size_t i)
{
    if (i + 2 >= bytes.size() || bytes[i] != '\x1b' || (bytes[i + 1] != '[' && bytes[i + 1] != 'O'))
        return 0;
    if (bytes[i + 1] == '[' && bytes[i + 2] == '[')
        return i + 3 < bytes.size() ? 4 : 0;
    // A mouse report: ESC [ M and three bytes of any value.
    if (bytes[i + 1] == '[' && bytes[i + 2] == 'M')
        return i + 5 < bytes.size() ? 6 : 0;
    size_t j = i + 2;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x20 &&
           static_cast<unsigned char>(bytes[j]) <= 0x3F)
        j++;
    if (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x40 &&
        static_cast<unsigned char>(bytes[j]) <= 0x7E)
        return j + 1 - i;
    return 0;
}

// One answer of the matcher.
struct Match {
    int outcome;
    int key;
    long used;
    bool operator==(const Match &o) const { return outcome == o.outcome && key == o.key && used == o.used; }
};

// The matcher on an exact heap copy of n bytes, so that a read past them is caught.
Match match(const std::string &bytes, size_t from, size_t n, int wait_expired)
{
    unsigned char *copy = static_cast<unsigned char *>(std::malloc(n == 0 ? 1 : n));
    std::memcpy(copy, bytes.data() + from, n);
    Match m{};
    m.outcome = match_host_key(copy, static_cast<long>(n), wait_expired, &m.key, &m.used);
    std::free(copy);
    return m;
}

// The matcher's contract at the start of the bytes and at each ESC in them
// (elsewhere it decides on the first byte alone).
void check_matcher(const std::string &bytes)
{
    int offsets = 0;
    for (size_t from = 0; from < bytes.size() && offsets < MATCH_OFFSETS; from++) {
        if (from > 0 && bytes[from] != '\x1b')
            continue;
        offsets++;
        size_t window = std::min<size_t>(bytes.size() - from, MATCH_WINDOW);
        Match before{};
        bool decided = false;
        for (size_t n = 1; n <= window; n++) {
            Match waiting = match(bytes, from, n, 0);
            Match expired = match(bytes, from, n, 1);
            for (const Match &r : {waiting, expired}) {
                FUZZ_CHECK(r.outcome == MATCH_NONE || r.outcome == MATCH_PARTIAL || r.outcome == MATCH_KEY,
                           "matcher outcome unknown");
                if (r.outcome == MATCH_KEY)
                    FUZZ_CHECK(r.used >= 1 && r.used <= static_cast<long>(n) && r.key >= HOST_UP &&
                                   r.key <= HOST_DROP,
                               "matched key uses no byte, more bytes than given, or no key");
                else
                    FUZZ_CHECK(r.used == 0, "no key matched but bytes used");
            }
            FUZZ_CHECK(expired.outcome != MATCH_PARTIAL, "an expired wait left the match undecided");
            if (waiting.outcome != MATCH_PARTIAL)
                FUZZ_CHECK(expired == waiting, "the wait decided bytes that were already decided");
            if (decided)
                FUZZ_CHECK(waiting == before, "a decided match changed as more bytes arrived");
            if (waiting.outcome != MATCH_PARTIAL) {
                before = waiting;
                decided = true;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    uint8_t profile = in.byte();
    uint8_t seed = in.byte();
    std::string bytes = in.take(MAX_INPUT);

    use_test_machine();
    reset_run_state();
    FuzzedMachine = MachineSwitches[profile % 6].machine;
    FuzzedMouse = (profile & 16) != 0;
    reset_host_state();
    if (FuzzedMachine == MACHINE_PC98 && (profile & 8) != 0) {
        for (const Pc98KeyRow &row : Pc98KeyTable)
            std::memcpy(HostState.pc98_keys[row.key_number], row.definition, 6);
    }
    std::vector<std::string> keys = profile_keys();

    check_matcher(bytes);

    std::string whole = decode_whole(bytes);
    FUZZ_CHECK(whole.size() <= 6 * bytes.size(), "more delivered than the input can give");
    FUZZ_CHECK(whole_units(whole, keys), "delivered bytes are not whole keys and characters");
    FUZZ_CHECK(decode(bytes, plan(bytes.size(), seed, false)) == whole,
               "bytes arriving in parts give other keys than at once");

    bool held = false;
    std::string expiring = decode(bytes, plan(bytes.size(), seed, true), &held);
    FUZZ_CHECK(!held, "bytes held back after the input ended");
    FUZZ_CHECK(whole_units(expiring, keys), "delivered bytes (waits expiring) are not whole keys and characters");

    // Each complete escape sequence gives its key or nothing and leaves what
    // stands around it as it would be without it.
    int checked = 0;
    for (size_t i = 0; i < bytes.size() && checked < SEQUENCES_CHECKED; i++) {
        size_t n = complete_sequence(bytes, i);
        if (n == 0)
            continue;
        std::string before = bytes.substr(0, i);
        if (before.find(PasteStart) != std::string::npos)
            break;   // inside a paste a sequence is dropped: checked below at its start
        if (!decided_alone(before))
            continue;
        checked++;
        std::string sequence = bytes.substr(i, n);
        std::string after = bytes.substr(i + n);
        if (sequence == PasteStart) {
            // A paste: text alone up to its end, never a key or a control byte.
            std::string pasted = decode_whole(sequence + after.substr(0, after.find(PasteEnd)));
            for (unsigned char b : pasted)
                FUZZ_CHECK(b >= 0x20 && b != 0x7F, "a paste delivered a control byte or a key");
            break;
        }
        std::string alone = decode_whole(sequence);
        bool is_key = alone.empty();
        for (const std::string &k : keys)
            is_key = is_key || alone == k;
        FUZZ_CHECK(is_key, "an escape sequence delivered stray bytes");
        FUZZ_CHECK(alone.find('[') == std::string::npos, "an escape sequence delivered its [");
        FUZZ_CHECK(decode_whole(before + sequence + after) ==
                       decode_whole(before) + alone + decode_whole(after),
                   "an escape sequence changed what the bytes around it give");
        i += n - 1;
    }
    return 0;
}
