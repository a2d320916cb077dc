// The encoding of the host's text as the locale names it, decided in one
// place for both programs: kobri's console and keyboard, and kobri-shell's
// output and the command lines it hands on.
#include "platform/host.h"
#include "platform/host_shared.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

static_assert(static_cast<int>(HOST_TEXT_UTF8) == CONSOLE_UTF8 && static_cast<int>(HOST_TEXT_SJIS) == CONSOLE_SJIS &&
                  static_cast<int>(HOST_TEXT_EUCJP) == CONSOLE_EUCJP,
              "the host's text encodings are the console's");

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty names
// it. A name with its codeset (ja_JP.SJIS, C.UTF-8) is read as it stands,
// so that no locale files are loaded at start, and C or POSIX alone is
// UTF-8 as well; only a name without one (ja_JP, an alias) asks the C
// library which codeset it means, the C locale that the rest of the program
// assumes put back afterwards.
int host_locale_encoding()
{
    const char *name = nullptr;
    static const char *const Variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *variable : Variables) {
        name = std::getenv(variable);
        if (name != nullptr && name[0] != '\0')
            break;
        name = nullptr;
    }
    if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        return CONSOLE_UTF8;
    const char *dot = std::strchr(name, '.');
    if (dot != nullptr)
        return console_encoding_for(dot + 1);
    int encoding = CONSOLE_UTF8;
    if (std::setlocale(LC_CTYPE, "") != nullptr)
        encoding = console_encoding_for(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, "C");
    return encoding;
}

int host_text_character(const unsigned char *p, int encoding, char *out, int *taken)
{
    bool pair = is_sjis_lead_byte(p[0]) && p[1] != 0 && is_sjis_trail_byte(p[1]);
    *taken = pair ? 2 : 1;
    char utf8[8];
    int n = pair ? sjis_pair_to_utf8(p[0], p[1], utf8) : sjis_single_to_utf8(p[0], utf8);
    if (n == 0 || encoding == CONSOLE_UTF8) {
        std::memcpy(out, utf8, static_cast<size_t>(n));
        return n;
    }
    if (encoding == CONSOLE_SJIS || p[0] < 0x80) {
        std::memcpy(out, p, static_cast<size_t>(*taken));
        return *taken;
    }
    if (!pair) {
        // Half-width katakana: after SS2 in EUC-JP.
        out[0] = static_cast<char>(0x8E);
        out[1] = static_cast<char>(p[0]);
        return 2;
    }
    return sjis_pair_to_eucjp(p[0], p[1], out) == 2 ? 2 : -1;
}

long host_text_to_sjis(const char *text, long length, int encoding, char *out, long size)
{
    if (encoding == CONSOLE_UTF8) {
        Utf8Stop stop;
        long n = utf8_to_sjis_exact(text, length, out, size, &stop);
        return stop.at >= 0 || n >= size ? -1 : n;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    long n = 0;
    for (long i = 0; i < length;) {
        unsigned char sjis[2] = {p[i], 0};
        int width = 1;   // Shift-JIS bytes it gives
        int used = 1;    // bytes of text it takes
        bool pair_follows = i + 1 < length;
        if (p[i] == 0) {
            return -1;
        } else if (encoding == CONSOLE_SJIS) {
            // The bytes as they are, each a character that code page 932 has.
            unsigned char held[3] = {p[i], pair_follows ? p[i + 1] : static_cast<unsigned char>(0), 0};
            char form[8];
            if (host_text_character(held, CONSOLE_SJIS, form, &width) <= 0)
                return -1;
            sjis[1] = held[1];
            used = width;
        } else if (p[i] == 0x8E) {
            // EUC-JP: SS2 and a half-width katakana.
            if (!pair_follows || p[i + 1] < 0xA1 || p[i + 1] > 0xDF)
                return -1;
            sjis[0] = p[i + 1];
            used = 2;
        } else if (p[i] >= 0x80) {
            // Two bytes of JIS X 0208 that come back the same from code page
            // 932's pair; JIS X 0212 (after SS3) and the rows it lacks have no place.
            char back[2];
            if (!pair_follows || eucjp_pair_to_sjis(p[i], p[i + 1], sjis) != 2 ||
                sjis_pair_to_eucjp(sjis[0], sjis[1], back) != 2 || static_cast<unsigned char>(back[0]) != p[i] ||
                static_cast<unsigned char>(back[1]) != p[i + 1])
                return -1;
            width = 2;
            used = 2;
        }
        if (n + width >= size)
            return -1;
        std::memcpy(out + n, sjis, static_cast<size_t>(width));
        n += width;
        i += used;
    }
    if (n >= size)
        return -1;
    out[n] = '\0';
    return n;
}
