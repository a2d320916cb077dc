// DOS text-mode files over the machine's raw file access: on reading, CR LF
// becomes LF and a Ctrl-Z ends the file; on writing, each LF becomes CR LF.
// Lines are handed out as fgets would, never more than the caller's size.
#include "platform/platform.h"

#include <cstdint>
#include <cstring>

enum { CTRL_Z = 0x1A, CR = 0x0D, LF = 0x0A };

// Opens name; returns 0 on success, -1 when it cannot be opened.
int text_open(TextFile *file, const char *name, int mode)
{
    std::memset(file, 0, sizeof *file);
    file->mode = mode;
    file->handle = CurrentMachine->file_open(name, mode);
    return file->handle < 0 ? -1 : 0;
}

// Refills the read buffer, keeping the bytes not yet handed out; returns the
// number of bytes now held after pos.
static long refill(TextFile *file)
{
    if (file->at_end)
        return file->fill - file->pos;
    // pos never passes fill; said here so that the compiler knows it too.
    long kept = file->fill > file->pos ? file->fill - file->pos : 0;
    std::memmove(file->buffer, file->buffer + file->pos, static_cast<size_t>(kept));
    file->pos = 0;
    file->fill = kept;
    long got = CurrentMachine->file_read(file->handle, file->buffer + kept, TEXT_BUFFER_SIZE - kept);
    if (got < 0) {
        file->failed = 1;
        file->at_end = 1;
    } else if (got == 0) {
        file->at_end = 1;
    } else {
        file->fill += got;
    }
    return file->fill - file->pos;
}

// 1 for the bytes that end a run of plain bytes: LF, CR and Ctrl-Z.
static inline int stops_run(unsigned char b)
{
    return b == LF || b == CR || b == CTRL_Z;
}

// Copies n bytes (fewer than 8) from bytes to out in at most two moves of
// the same width, overlapping where n is not a power of two: nothing outside
// the n bytes is written.
static inline void copy_short(char *out, const unsigned char *bytes, long n)
{
    if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else if (n >= 2) {
        uint16_t head, tail;
        std::memcpy(&head, bytes, 2);
        std::memcpy(&tail, bytes + n - 2, 2);
        std::memcpy(out, &head, 2);
        std::memcpy(out + n - 2, &tail, 2);
    } else if (n == 1) {
        out[0] = static_cast<char>(bytes[0]);
    }
}

// Copies the run at bytes (n of them) that holds no line end, CR or Ctrl-Z
// to out, and returns its length: the bytes a line takes as they stand.
// Eight bytes go at a time while none of them is below 0x1B (the three stop
// bytes are, and so are only tabs and other control bytes besides them).
static long copy_plain_run(char *out, const unsigned char *bytes, long n)
{
    const uint64_t Ones = 0x0101010101010101ull;
    const uint64_t Highs = 0x8080808080808080ull;
    long k = 0;
    while (k + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, bytes + k, 8);
        uint64_t low = (word - Ones * 0x1B) & ~word & Highs;
        if (low != 0) {
            // A byte below 0x1B among the eight: the lowest marked one is
            // the first such byte (the marks above it can be false ones).
            long end = k + 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            long first = k + __builtin_ctzll(low) / 8;
#else
            long first = k;
#endif
            copy_short(out + k, bytes + k, first - k);
            for (k = first; k < end; k++) {
                if (stops_run(bytes[k]))
                    return k;
                out[k] = static_cast<char>(bytes[k]);
            }
            continue;
        }
        std::memcpy(out + k, &word, 8);
        k += 8;
    }
    for (; k < n && !stops_run(bytes[k]); k++)
        out[k] = static_cast<char>(bytes[k]);
    return k;
}

// Reads one line, fgets style: at most size - 1 bytes, up to and including LF;
// returns the number of bytes stored before the NUL put after them (NUL bytes
// of the file among them), 0 at the end of the file or on a read error.
// Runs of plain bytes are copied out of the buffer at once; CR LF becomes LF
// (also when the buffer ends between the two), a lone CR stays a CR, and a
// Ctrl-Z ends the file: nothing after it is ever read.
int text_read_line(TextFile *file, char *line, int size)
{
    if (size <= 0)
        return 0;
    long count = 0;
    long limit = size - 1;
    while (count < limit) {
        if (file->pos >= file->fill && refill(file) == 0)
            break;
        const unsigned char *start = file->buffer + file->pos;
        long held = file->fill - file->pos;
        long span = held < limit - count ? held : limit - count;
        long run = copy_plain_run(line + count, start, span);
        count += run;
        file->pos += run;
        if (run == span)
            continue;   // the buffer is used up, or the line is full
        unsigned char b = start[run];
        if (b == CTRL_Z) {
            file->at_end = 1;
            file->fill = file->pos;
            break;
        }
        file->pos++;
        if (b == CR) {
            if (file->pos >= file->fill)
                refill(file);
            if (file->pos >= file->fill || file->buffer[file->pos] != LF) {
                line[count++] = static_cast<char>(CR);
                continue;
            }
            file->pos++;
        }
        line[count++] = static_cast<char>(LF);
        break;
    }
    line[count] = '\0';
    return static_cast<int>(count);
}

// Goes back to the start of a file opened for reading.
int text_rewind(TextFile *file)
{
    file->at_end = 0;
    file->failed = 0;
    file->fill = 0;
    file->pos = 0;
    return CurrentMachine->file_rewind(file->handle);
}

// Writes out the write buffer; a short or failed write marks the file failed.
static void flush_writes(TextFile *file)
{
    long done = 0;
    while (done < file->fill && !file->failed) {
        long n = CurrentMachine->file_write(file->handle, file->buffer + done, file->fill - done);
        if (n <= 0)
            file->failed = 1;
        else
            done += n;
    }
    file->fill = 0;
}

// Writes a NUL-ended text, each LF as CR LF.
void text_write(TextFile *file, const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; p++) {
        if (file->fill + 2 > TEXT_BUFFER_SIZE)
            flush_writes(file);
        if (*p == LF)
            file->buffer[file->fill++] = CR;
        file->buffer[file->fill++] = *p;
    }
}

// Closes the file; returns 0 only when everything written reached it.
int text_close(TextFile *file)
{
    if (file->handle < 0)
        return -1;
    if (file->mode == FILE_WRITE)
        flush_writes(file);
    int closed = CurrentMachine->file_close(file->handle);
    file->handle = -1;
    return (closed != 0 || file->failed) ? -1 : 0;
}
