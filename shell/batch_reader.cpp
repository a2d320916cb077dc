// Reading a batch file as the DOS command interpreter does: one line at a
// time from a byte offset, the file read anew for every line, and
// the lookup of a batch file name without regard to letter case.
// A line longer than ShellFileLine.text is cut: text keeps its first bytes (never
// half a Shift-JIS character), cut is set, and the offset still points after
// the whole line, so the line after it is read correctly. The interpreter
// refuses to run a cut line rather than run a command that was never written.
// Every read checks the open file and its directory against the trust rule
// first: a file that another user can write (or could have put there) is
// never read, also when it became so while a command ran. The first read of
// a batch file walks its path from / and keeps the directory that holds it
// open; every later read of the same file opens it again in that directory,
// never through its path, so no directory above it that changes meanwhile
// can put another file under the name. The file judged is kept open too:
// while its name in that directory still leads to it, and neither it nor
// the directory has changed since (one look at each), the next line is read
// from it without opening and judging it again.
#include "shell/shell.h"

#include "platform/file_trust.h"
#include "platform/host_shared.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { CTRL_Z = 0x1A, CR = 0x0D, LF = 0x0A, READ_CHUNK = 512 };

// Appends one byte of line text, or marks the line cut when it is full.
static void keep_byte(ShellFileLine *line, unsigned char b)
{
    if (line->length < SHELL_LINE_SIZE - 1)
        line->text[line->length++] = static_cast<char>(b);
    else
        line->cut = true;
    if (b == 0)
        line->has_nul = true;
}

// Drops a lead byte left alone at the end of a cut text, so the text holds
// whole characters only.
static void end_on_whole_character(ShellFileLine *line)
{
    long i = 0;
    while (i < line->length) {
        if (is_sjis_lead_byte(static_cast<unsigned char>(line->text[i]))) {
            if (i + 1 >= line->length) {
                line->length = i;
                break;
            }
            i += 2;
        } else {
            i++;
        }
    }
}

// Reads one chunk at offset, trying again after a signal; returns the count,
// 0 at the end of the file, -1 on a read error.
static long read_chunk(int fd, unsigned char *chunk, long size, long offset)
{
    for (;;) {
        long n = pread(fd, chunk, static_cast<size_t>(size), offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// The batch file read last: its path, the directory that holds it (held
// open since its path was judged) and its name there; and the file itself,
// kept open after it was judged with what it and its directory were then,
// for as long as nothing could have changed either.
static struct {
    int dir;
    char path[SHELL_PATH_SIZE];
    char name[SHELL_PATH_SIZE];
    int file;
    struct stat file_stat;
    struct stat dir_stat;
} Held = {-1, "", "", -1, {}, {}};

// Lets the held file go.
static void forget_held_file()
{
    if (Held.file >= 0)
        close(Held.file);
    Held.file = -1;
}

// Lets the held directory and file go.
static void forget_held()
{
    forget_held_file();
    if (Held.dir >= 0)
        close(Held.dir);
    Held.dir = -1;
    Held.path[0] = '\0';
}

// 1 when two records of one file say the same: the same file (device,
// inode), owner, mode, size and times. Any change of its bytes, its mode,
// its owner or its ACL sets its change time; a link, a rename or a removal
// in a directory sets the directory's.
static bool same_record(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino && a->st_mode == b->st_mode && a->st_uid == b->st_uid &&
           a->st_gid == b->st_gid && a->st_nlink == b->st_nlink && a->st_size == b->st_size &&
           a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec &&
           a->st_ctim.tv_sec == b->st_ctim.tv_sec && a->st_ctim.tv_nsec == b->st_ctim.tv_nsec;
}

// 1 when a change to what st describes, made from now on, must show in its
// times: its change time lies before the clock tick now, so a change now
// gets a later one. (The held file's bytes are read as they are; what must
// show is a change of its mode, owner or ACL, or of the directory's.) Times in whole seconds come from a file system that
// keeps them so coarsely (2 s on FAT); finer ones may still be kept in steps
// of up to 10 ms.
static bool settled(const struct stat *st, const struct timespec *now)
{
    long long margin_ns = st->st_ctim.tv_nsec == 0 ? 2000000000LL : 10000000LL;
    long long changed = static_cast<long long>(st->st_ctim.tv_sec) * 1000000000LL + st->st_ctim.tv_nsec;
    long long at = static_cast<long long>(now->tv_sec) * 1000000000LL + now->tv_nsec;
    return changed + margin_ns < at;
}

// Keeps fd, the batch file just judged in the held directory, open for the
// next reads, with its and the directory's records, when both are settled;
// returns whether it is kept (the caller closes it otherwise).
static bool hold_file(int fd)
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || fstat(fd, &Held.file_stat) != 0 ||
        fstat(Held.dir, &Held.dir_stat) != 0 || !settled(&Held.file_stat, &now) || !settled(&Held.dir_stat, &now))
        return false;
    Held.file = fd;
    return true;
}

// 1 when the held file is still what was judged: its name in the held
// directory leads to it, unchanged, and the directory is unchanged too.
// One look at each, in place of opening and judging the file again.
static bool held_file_unchanged()
{
    struct stat named;
    struct stat dir;
    return Held.file >= 0 && fstatat(Held.dir, Held.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_record(&named, &Held.file_stat) && fstat(Held.dir, &dir) == 0 && same_record(&dir, &Held.dir_stat);
}

// Done with a descriptor open_batch_file gave: closed unless it is held.
static void release_batch_file(int fd)
{
    if (fd >= 0 && fd != Held.file)
        close(fd);
}

// Opens the batch file at path for one read, judged by the trust rule: in
// the held directory when path is the file read last, else (and when the
// name is gone from there) by a walk of the whole path, whose directory is
// then held. The file is opened without waiting, so that a FIFO put in its
// place is found to be no file instead of holding the shell until a writer
// comes. Returns the descriptor, -1 when the file is missing or no regular
// file, -2 (why filled, size bytes) when it fails the rule.
static int open_batch_file(const char *path, char *why, long size)
{
    TrustResult trust;
    const TrustView *view = trust_current_view();
    int fd = -1;
    if (Held.dir >= 0 && std::strcmp(Held.path, path) == 0) {
        if (held_file_unchanged())
            return Held.file;
        forget_held_file();
        fd = trust_reopen(Held.dir, Held.name, view, &trust);
        if (fd < 0 && trust.reason != TRUST_MISSING && trust.reason != TRUST_NOT_REGULAR) {
            trust_describe(&trust, path, why, size);
            return -2;
        }
    }
    if (fd < 0) {
        forget_held();
        int dir = -1;
        fd = trust_open_path(path, view, &dir, Held.name, sizeof Held.name, &trust);
        if (fd < 0) {
            if (trust.reason == TRUST_MISSING || (trust.reason == TRUST_NOT_REGULAR && !trust.in_directory))
                return -1;
            trust_describe(&trust, path, why, size);
            return -2;
        }
        if (std::strlen(path) < sizeof Held.path) {
            Held.dir = dir;
            std::memcpy(Held.path, path, std::strlen(path) + 1);
        } else {
            close(dir);
            return fd;
        }
    }
    hold_file(fd);
    return fd;
}

int shell_enter_batch_directory(const char *path)
{
    char why[SHELL_WHY_SIZE];   // not said here: the first read of path says it
    int fd = open_batch_file(path, why, sizeof why);
    if (fd < 0)
        return -1;
    release_batch_file(fd);
    return fchdir(Held.dir);
}

// Empties line for a read at offset.
static void start_line(ShellFileLine *line, long offset)
{
    line->text[0] = '\0';
    line->length = 0;
    line->next_offset = offset;
    line->cut = false;
    line->has_nul = false;
    line->why[0] = '\0';
    line->error = 0;
}

static int read_line_at(int fd, long offset, ShellFileLine *line);

// Reads the line at offset: LF ends it and the run of CRs right before the
// LF (CR CR LF in a file converted twice) is dropped with it; a CR followed
// by anything else stays in the text. Ctrl-Z or the end of the file ends the
// batch.
int shell_read_line(const char *path, long offset, ShellFileLine *line)
{
    start_line(line, offset);
    if (offset < 0)
        return SHELL_READ_END;

    errno = 0;
    int fd = open_batch_file(path, line->why, sizeof line->why);
    if (fd == -2)
        return SHELL_READ_REFUSED;
    if (fd < 0) {
        // A name that is no regular file (a directory, a FIFO) is missing
        // as a batch file, as on DOS; any other failure keeps its reason.
        line->error = errno == 0 || errno == EISDIR || errno == ENXIO ? ENOENT : errno;
        return SHELL_READ_MISSING;
    }
    int got = read_line_at(fd, offset, line);
    release_batch_file(fd);
    return got;
}

int shell_read_line_from(int fd, long offset, ShellFileLine *line)
{
    start_line(line, offset);
    if (offset < 0)
        return SHELL_READ_END;
    return read_line_at(fd, offset, line);
}

// The line at offset of the open file fd, read as shell_read_line describes.
static int read_line_at(int fd, long offset, ShellFileLine *line)
{
    unsigned char chunk[READ_CHUNK];
    long pos = offset;         // offset of the next byte not yet taken
    long pending_cr = 0;       // CRs seen in a row that may still turn out to end the line
    int finished = 0;          // LF, Ctrl-Z or the end of the file was met
    int failed = 0;
    while (!finished) {
        long n = read_chunk(fd, chunk, READ_CHUNK, pos);
        if (n < 0) {
            line->error = errno != 0 ? errno : EIO;
            failed = 1;
            break;
        }
        if (n == 0)
            break;
        for (long i = 0; i < n && !finished; i++) {
            unsigned char b = chunk[i];
            if (b == CTRL_Z) {
                // The batch ends at the Ctrl-Z; the offset stays on it, so
                // reading on from there ends the batch as well.
                finished = 1;
                break;
            }
            pos++;
            if (b == LF) {
                finished = 1;
            } else if (b == CR) {
                pending_cr++;
            } else {
                for (; pending_cr > 0; pending_cr--)
                    keep_byte(line, CR);
                keep_byte(line, b);
            }
        }
    }
    // CRs left pending ended the line (the file's last line); they are dropped.
    if (failed)
        return SHELL_READ_MISSING;
    if (pos == offset)
        return SHELL_READ_END;
    if (line->cut)
        end_on_whole_character(line);
    line->text[line->length] = '\0';
    line->next_offset = pos;
    return SHELL_READ_LINE;
}

// The last name found in another letter case: in which directory, for
// which name, the directory's record when it was read, and the entry.
static struct {
    char dir[SHELL_PATH_SIZE];
    char wanted[SHELL_PATH_SIZE];
    struct stat dir_stat;
    char found[SHELL_PATH_SIZE];
} KeptLookup = {"", "", {}, ""};

// find_name_any_case for regular files into found (SHELL_PATH_SIZE bytes),
// with the answer kept: the same name asked again in the same directory,
// unchanged since it was read (no entry added, removed or renamed), is
// answered without reading the directory again. A menu directory of many
// files is then read once a cycle (by kobri), not once more for every
// MENU.BAT that brings the menu back.
static int find_any_case_kept(const char *dir, const char *wanted, char *found)
{
    struct stat now;
    struct timespec clock_now;
    bool known = stat(dir, &now) == 0;
    if (known && std::strcmp(KeptLookup.dir, dir) == 0 && std::strcmp(KeptLookup.wanted, wanted) == 0 &&
        same_record(&now, &KeptLookup.dir_stat)) {
        std::memcpy(found, KeptLookup.found, std::strlen(KeptLookup.found) + 1);
        return 0;
    }
    KeptLookup.dir[0] = '\0';
    if (find_name_any_case(dir, wanted, 1, found, SHELL_PATH_SIZE) != 0)
        return -1;
    // Kept only when a change made after the read must show in the record.
    if (known && clock_gettime(CLOCK_REALTIME, &clock_now) == 0 && settled(&now, &clock_now) &&
        std::strlen(dir) < sizeof KeptLookup.dir && std::strlen(wanted) < sizeof KeptLookup.wanted) {
        std::memcpy(KeptLookup.dir, dir, std::strlen(dir) + 1);
        std::memcpy(KeptLookup.wanted, wanted, std::strlen(wanted) + 1);
        std::memcpy(KeptLookup.found, found, std::strlen(found) + 1);
        KeptLookup.dir_stat = now;
    }
    return 0;
}

// Finds the batch file name means; the exact spelling wins over other letter
// cases, and among several other spellings the first in byte order, so that
// the choice does not depend on the order of the directory.
int shell_find_batch_file(const char *name, char *path, long size)
{
    char dir[SHELL_PATH_SIZE];
    char wanted[SHELL_PATH_SIZE];
    char best[SHELL_PATH_SIZE];
    char candidate[SHELL_PATH_SIZE];

    // The directory part, made absolute so that a later cd does not move it.
    const char *slash = std::strrchr(name, '/');
    const char *base = slash != nullptr ? slash + 1 : name;
    long base_length = static_cast<long>(std::strlen(base));
    if (base_length == 0 || base_length + 5 > SHELL_PATH_SIZE)
        return -1;
    if (name[0] == '/') {
        long dir_length = static_cast<long>(base - name);
        if (dir_length + 1 > SHELL_PATH_SIZE)
            return -1;
        std::memcpy(dir, name, static_cast<size_t>(dir_length));
        dir[dir_length] = '\0';
    } else {
        if (getcwd(dir, sizeof dir) == nullptr)
            return -1;
        if (slash != nullptr) {
            long here = static_cast<long>(std::strlen(dir));
            long part = static_cast<long>(base - name);
            if (here + 1 + part + 1 > SHELL_PATH_SIZE)
                return -1;
            dir[here] = '/';
            std::memcpy(dir + here + 1, name, static_cast<size_t>(part));
            dir[here + 1 + part] = '\0';
        }
    }

    // The file name looked for: the name itself when it ends in .BAT.
    std::memcpy(wanted, base, static_cast<size_t>(base_length) + 1);
    if (base_length < 4 || !names_equal_any_case(base + base_length - 4, ".BAT"))
        std::memcpy(wanted + base_length, ".BAT", 5);

    long dir_length = static_cast<long>(std::strlen(dir));
    if (join_path(dir, dir_length, wanted, candidate, SHELL_PATH_SIZE) == 0 && is_regular_file(candidate)) {
        if (static_cast<long>(std::strlen(candidate)) + 1 > size)
            return -1;
        std::memcpy(path, candidate, std::strlen(candidate) + 1);
        return 0;
    }

    if (find_any_case_kept(dir[0] != '\0' ? dir : "/", wanted, best) != 0 ||
        join_path(dir, dir_length, best, candidate, SHELL_PATH_SIZE) != 0)
        return -1;
    if (static_cast<long>(std::strlen(candidate)) + 1 > size)
        return -1;
    std::memcpy(path, candidate, std::strlen(candidate) + 1);
    return 0;
}
