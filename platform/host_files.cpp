// The host's files by DOS name: the table of open files, the lookup of a
// name without regard to letter case, the reading of a file that the user
// may trust (its encoding decided by host_file_encoding.cpp), and the
// writing of a file (MENU.BAT above all) by replacement: the new text is
// written beside the old file and takes its name only when complete, so the
// name always holds the old file or the whole new one. Under kobri-shell,
// MENU.BAT is written into the private hand-over instead (batch_channel.cpp)
// and the current directory is left as it is.
#include "platform/file_trust.h"
#include "platform/host.h"
#include "platform/host_shared.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { MAX_OPEN_FILES = 8 };

// An open file. A file written by replacement is written under temp_path
// and renamed to path when it is closed complete.
struct HostFile {
    bool in_use;
    int fd;
    int mode;
    bool failed;               // a write failed
    int error;                 // ... and its errno
    bool replacing;            // written under temp_path
    bool channel;              // MENU.BAT written into kobri-shell's hand-over
    bool menu_batch;           // MENU.BAT written in the directory (a run alone)
    // The encoding before the names: a file read touches it and the start of
    // path, a file written the starts of both names, so each touches fewer pages.
    FileEncoding encoding;     // a file read: its encoding and what is read ahead
    char path[PATH_MAX];
    char temp_path[PATH_MAX];
};

static HostFile Files[MAX_OPEN_FILES];

// The DOS names of the menu's directory that a run opens. When one of them
// must be looked up without regard to letter case, one scan of the
// directory answers for all of them (a directory of many files is read
// once a run, not once a name); the answers stand while the current
// directory is the same one and unchanged since it was scanned.
static const char *const RunNames[] = {"KOBRI.DAT", "MENU.BAT"};
enum { RUN_NAME_COUNT = 2 };

struct RunNameScan {
    bool valid;
    dev_t device;
    ino_t inode;
    struct timespec modified;
    struct timespec changed;
    char found[RUN_NAME_COUNT][NAME_MAX + 1];
};

static RunNameScan NameScan;

// The hidden files of the replacement's pattern seen by the latest scan of
// the current directory: what a process ended while it wrote MENU.BAT left.
enum { MAX_LEFTOVERS = 16, LEFTOVER_LENGTH = 16 };   // ".MENU.BAT.XXXXXX"
static char Leftovers[MAX_LEFTOVERS][LEFTOVER_LENGTH + 1];
static int LeftoverCount = 0;
static bool LeftoversKnown = false;

// 1 when name is the replacement file of MENU.BAT (any letter case) as
// mkostemp names it: '.', the name, '.', six letters or digits.
static int is_leftover_name(const char *name)
{
    if (std::strlen(name) != LEFTOVER_LENGTH || name[0] != '.' || name[9] != '.')
        return 0;
    char base[9];
    std::memcpy(base, name + 1, 8);
    base[8] = '\0';
    if (!names_equal_any_case(base, "MENU.BAT"))
        return 0;
    for (int i = 10; i < LEFTOVER_LENGTH; i++) {
        char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return 0;
    }
    return 1;
}

static void see_entry(const char *name)
{
    if (LeftoverCount < MAX_LEFTOVERS && is_leftover_name(name))
        std::memcpy(Leftovers[LeftoverCount++], name, LEFTOVER_LENGTH + 1);
}

// Removes the leftovers of the current directory: each only when it is a
// regular file of the user's own, not a link (never followed), and no live
// writer holds its lock (a run writing MENU.BAT at this moment, in another
// terminal, locks its file until it is complete). Judged on the file opened
// inside the directory held open, then removed by name there.
static void remove_leftovers()
{
    if (!LeftoversKnown) {
        LeftoverCount = 0;
        find_names_any_case_seeing(".", nullptr, 0, 0, nullptr, see_entry);
    }
    LeftoversKnown = false;
    if (LeftoverCount == 0)
        return;
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    uid_t uid = trust_current_view()->uid;
    for (int i = 0; i < LeftoverCount; i++) {
        struct stat named, opened;
        if (fstatat(dir, Leftovers[i], &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != uid)
            continue;
        int fd = openat(dir, Leftovers[i], O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == uid &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dir, Leftovers[i], 0);
        close(fd);
    }
    close(dir);
    LeftoverCount = 0;
}

static bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Looks name up in the current directory without regard to letter case into
// path (PATH_MAX bytes), which keeps the name when nothing matches.
static void find_in_current_directory(const char *name, char *path)
{
    int index = -1;
    for (int i = 0; i < RUN_NAME_COUNT; i++) {
        if (names_equal_any_case(name, RunNames[i]))
            index = i;
    }
    struct stat dir;
    if (index < 0 || stat(".", &dir) != 0) {
        find_name_any_case(".", name, 0, path, PATH_MAX);
        return;
    }
    // The directory is looked at before it is read, so that a change made
    // while it is read shows at the next look.
    RunNameScan *scan = &NameScan;
    bool same = scan->valid && scan->device == dir.st_dev && scan->inode == dir.st_ino &&
                same_time(scan->modified, dir.st_mtim) && same_time(scan->changed, dir.st_ctim);
    if (!same) {
        LeftoverCount = 0;
        scan->valid = find_names_any_case_seeing(".", RunNames, RUN_NAME_COUNT, 0, scan->found, see_entry) == 0;
        LeftoversKnown = scan->valid;
        scan->device = dir.st_dev;
        scan->inode = dir.st_ino;
        scan->modified = dir.st_mtim;
        scan->changed = dir.st_ctim;
    }
    if (scan->valid && scan->found[index][0] != '\0')
        std::strcpy(path, scan->found[index]);
}

// What the lookup of the last name found at the name itself, kept for the
// open that follows at once (one lstat, not two).
static struct stat ResolvedStat;
static bool ResolvedFound = false;

// The host path of a DOS name: the name itself when a file of that exact
// name exists or the name holds a directory, else the entry of the current
// directory equal to it without regard to letter case (the first in byte
// order when several are), else the name as given. 0 when it is too long.
static int resolve_dos_name(const char *name, char *path)
{
    ResolvedFound = false;
    if (std::strlen(name) >= PATH_MAX)
        return 0;
    std::strcpy(path, name);
    if (lstat(name, &ResolvedStat) == 0) {
        ResolvedFound = true;
        return 1;
    }
    // Not found, or the directory unreadable: path keeps the name as given.
    // A name with a directory part is looked up in that directory.
    const char *slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        find_in_current_directory(name, path);
        return 1;
    }
    size_t dir_length = static_cast<size_t>(slash - name);
    char dir[PATH_MAX];
    std::memcpy(dir, name, dir_length);
    dir[dir_length] = '\0';
    if (dir_length == 0)
        std::strcpy(dir, "/");
    if (slash[1] != '\0')
        find_name_any_case(dir, slash + 1, 0, path + dir_length + 1, PATH_MAX - static_cast<long>(dir_length) - 1);
    return 1;
}

// A free slot of the file table, or -1.
static int free_slot()
{
    for (int i = 0; i < MAX_OPEN_FILES; i++) {
        if (!Files[i].in_use)
            return i;
    }
    return -1;
}

// The umask of the process.
static mode_t current_umask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Opens the temporary file beside path in which its replacement is
// written (mode 0600 until it is given its own); -1 when the directory
// takes no new file.
static int open_replacement(HostFile *f)
{
    const char *slash = std::strrchr(f->path, '/');
    int dir_length = slash != nullptr ? static_cast<int>(slash - f->path + 1) : 0;
    size_t base_length = std::strlen(f->path + dir_length);
    static const char Suffix[] = ".XXXXXX";
    // dir/.name.XXXXXX: hidden beside the file it replaces.
    if (dir_length + 1 + base_length + sizeof Suffix > sizeof f->temp_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char *t = f->temp_path;
    std::memcpy(t, f->path, dir_length);
    t += dir_length;
    *t++ = '.';
    std::memcpy(t, f->path + dir_length, base_length);
    std::memcpy(t + base_length, Suffix, sizeof Suffix);
    return mkostemp(f->temp_path, O_CLOEXEC);
}

// Notes why path is refused as the user's own file.
static void note_untrusted(const TrustResult *trust, const char *path)
{
    char text[sizeof trust->directory + PATH_MAX + 200];
    trust_describe(trust, path, text, sizeof text);
    // The account begins with the path and ": ", which the note keeps apart.
    size_t skip = std::strlen(path) + 2;
    host_note_refusal(path, 0, std::strlen(text) >= skip ? text + skip : text);
}

// Opens path for reading: a regular file that the user may trust (see
// file_trust.h: every directory on its way and the file itself, judged on
// the descriptor read), its encoding decided; the descriptor, or -1. What is
// no regular file is never opened (opening a device can act on it), and the
// open never waits (a FIFO without a writer would block it). A directory is
// refused as on DOS, without a refusal note, and so is a file that is not
// there or cannot be opened; the reason is kept for the check of a file.
static int open_for_reading(HostFile *f)
{
    host_begin_read(f->path);
    TrustResult trust{};
    int fd = trust_open_path(f->path, trust_current_view(), nullptr, nullptr, 0, &trust);
    if (fd < 0) {
        int error = errno != 0 ? errno : ENOENT;
        bool directory = trust.reason == TRUST_NOT_REGULAR && !trust.in_directory && S_ISDIR(trust.mode);
        if (trust.reason == TRUST_MISSING || directory)
            host_note_open_error(directory ? EISDIR : error);
        else
            note_untrusted(&trust, f->path);
        return -1;
    }
    // A UTF-16 file is told by its bytes before its encoding is decided,
    // and a Shift-JIS file must hold only bytes that form its characters.
    if (!text_form_not_utf16(fd, f->path) || !encoding_decide(&f->encoding, fd, f->path) ||
        (!f->encoding.utf8 && !text_form_sjis_exact(fd, f->path))) {
        close(fd);
        return -1;
    }
    return fd;
}

// Opens path for writing by replacement: the descriptor of the new file
// beside it, or -1. Only a regular file at the name, or none, is replaced.
// A link there is never followed (it may lead into another user's files),
// and a device, FIFO or socket is never written to: they are refused, as a
// file without any write permission is (read-only, as the DOS attribute
// is, even for a user whom the host would let write it). Nothing is ever
// written in place: a directory that takes no new file refuses the write,
// as a full one does, and the old file stays whole.
static int open_for_writing(HostFile *f)
{
    // What a run ended while writing here left goes first. The new file is
    // locked until it is complete (below), so that no other run takes it
    // for a leftover.
    if (std::strchr(f->path, '/') == nullptr)
        remove_leftovers();
    struct stat old;
    bool existing;
    if (ResolvedFound) {
        old = ResolvedStat;   // the name as given, found by the lookup a moment ago
        existing = true;
    } else {
        existing = lstat(f->path, &old) == 0;
        if (!existing && errno != ENOENT)
            return -1;
    }
    if (existing && !S_ISREG(old.st_mode)) {
        errno = BATCH_NOT_REGULAR;
        return -1;
    }
    if (existing && (old.st_mode & 0222) == 0) {
        errno = EACCES;
        return -1;
    }
    int fd = open_replacement(f);
    if (fd < 0)
        return -1;
    flock(fd, LOCK_EX | LOCK_NB);
    // The new file keeps the old one's read and write bits that the trust
    // rule allows for the group it now has; a first file gets 0666 less the
    // umask, less what the rule would refuse (so a umask of 002 or 000 does
    // not leave a file that kobri-shell then refuses).
    mode_t mode = 0600;
    struct stat now;
    if (fstat(fd, &now) == 0)
        mode = existing ? trust_replacement_mode(old.st_mode, now.st_gid, trust_current_view()->uid, &HostDatabases)
                        : trust_new_file_mode(current_umask(), now.st_gid, trust_current_view()->uid, &HostDatabases);
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(f->temp_path);
        return -1;
    }
    f->replacing = true;
    return fd;
}

// Opens a file by DOS name. Reading takes only a file that the user may
// trust, in Shift-JIS or UTF-8; writing leaves either the old file or the
// whole new one: the new text is written beside it and replaces it at a
// complete close.
int host_file_open(const char *name, int mode)
{
    int slot = free_slot();
    if (slot < 0)
        return -1;
    HostFile *f = &Files[slot];
    // The paths are written before they are read: only the fields are reset,
    // not the whole slot.
    f->in_use = false;
    f->fd = -1;
    f->mode = 0;
    f->failed = false;
    f->error = 0;
    f->replacing = false;
    f->channel = false;
    f->menu_batch = false;
    f->path[0] = '\0';
    f->temp_path[0] = '\0';
    if (mode == FILE_WRITE)
        host_note_file_written(0);
    else
        host_begin_read(name);   // the account of this file, even if it is never found
    if (!resolve_dos_name(name, f->path)) {
        if (mode == FILE_WRITE)
            host_note_batch_failure(ENAMETOOLONG, 0);
        return -1;
    }
    f->channel = mode == FILE_WRITE && names_equal_any_case(name, "MENU.BAT") && batch_channel() >= 0;
    f->menu_batch = mode == FILE_WRITE && !f->channel && names_equal_any_case(name, "MENU.BAT");
    if (f->menu_batch)
        host_note_batch_before(f->path);
    errno = 0;
    if (f->channel)
        f->fd = batch_channel_begin();
    else
        f->fd = mode == FILE_READ ? open_for_reading(f) : open_for_writing(f);
    if (f->fd < 0) {
        if (mode == FILE_WRITE) {
            host_note_batch_failure(errno != 0 ? errno : EIO, 0);
        }
        return -1;
    }
    f->mode = mode;
    f->in_use = true;
    return slot;
}

// The open file of a handle, or nullptr.
static HostFile *file_of(int handle)
{
    if (handle < 0 || handle >= MAX_OPEN_FILES || !Files[handle].in_use)
        return nullptr;
    return &Files[handle];
}

// Reads up to size bytes (at least 2) as the program sees the file; the
// count, 0 at the end, -1 on error.
long host_file_read(int handle, unsigned char *buffer, long size)
{
    HostFile *f = file_of(handle);
    if (f == nullptr || f->mode != FILE_READ)
        return -1;
    return encoding_read(&f->encoding, f->fd, f->path, buffer, size);
}

// Back to the start of the file.
int host_file_rewind(int handle)
{
    HostFile *f = file_of(handle);
    if (f == nullptr || f->mode != FILE_READ)
        return -1;
    return encoding_rewind(&f->encoding, f->fd) ? 0 : -1;
}

// Writes size bytes; the count, or -1 when a write fails.
long host_file_write(int handle, const unsigned char *buffer, long size)
{
    HostFile *f = file_of(handle);
    if (f == nullptr || f->mode != FILE_WRITE)
        return -1;
    // A file-size limit makes the write fail (EFBIG) rather than end the
    // program halfway through the file with the terminal raw; SIGXFSZ from
    // outside, at any other moment, ends the run as the others do.
    file_size_signal_hold(1);
    long written = write_all(f->fd, buffer, size);
    file_size_signal_hold(0);
    if (written != size) {
        if (!f->failed)
            f->error = errno != 0 ? errno : EIO;
        f->failed = true;
        return -1;
    }
    return size;
}

// From a signal handler, before the process ends: the replacements being
// written are removed (unlink alone, async-signal-safe), so that the old
// files stay as they were and nothing is left beside them.
void host_files_abandon()
{
    for (HostFile &f : Files) {
        if (f.in_use && f.replacing && f.temp_path[0] != '\0')
            unlink(f.temp_path);
    }
}

// Puts the complete replacement in temp_path under the file's name; 0 when
// done. The two names are exchanged in one step, so the name always holds
// either the old file or the whole new one, whatever ends the process; the
// old file, now under the temporary name, is then removed. An exchange is
// used rather than renaming over the old file because on ext4 a rename over
// a file starts writing the new one out and frees the old one's blocks
// inside the call (on a disk mounted with online discard, a synchronous
// discard): a millisecond or more of every menu cycle. After the exchange,
// the new file is written out in the background as any other, and an old
// file that was itself written by a recent cycle has no blocks to free yet.
// The price: after a power loss within the write-back delay the name can
// hold an empty file, where ext4 would have written the new text out before
// a rename over the old file; an empty MENU.BAT ends the batch without
// running anything, and its first line has to be written again by hand.
// Where there is no old file, or the file system cannot exchange names, the
// rename is used. A process ended between the exchange and the removal
// leaves the old file under the hidden temporary name, never a partial
// MENU.BAT. What cannot be removed (a directory put there since the open,
// which a rename would not have replaced either) is exchanged back, and the
// replacement fails.
static int put_replacement(const HostFile *f)
{
    if (renameat2(AT_FDCWD, f->temp_path, AT_FDCWD, f->path, RENAME_EXCHANGE) != 0)
        return rename(f->temp_path, f->path);
    if (unlink(f->temp_path) == 0)
        return 0;
    renameat2(AT_FDCWD, f->temp_path, AT_FDCWD, f->path, RENAME_EXCHANGE);
    return -1;
}

// Closes; 0 when everything written reached the file. A replacement takes
// the file's name only when every write and the close succeeded; otherwise
// it is removed and the old file stays as it was. The file is not synced to
// the disk first: that would only guard against a power loss (the machine's
// own DOS never did that either) and would cost every menu cycle a wait for
// the disk.
int host_file_close(int handle)
{
    HostFile *f = file_of(handle);
    if (f == nullptr)
        return -1;
    int ok = !f->failed;
    int error = f->error;
    if (f->channel)
        batch_channel_end(ok);   // the hand-over stays open until the exit
    else if (close(f->fd) != 0 && f->mode == FILE_WRITE && ok) {
        ok = 0;
        error = errno;
    }
    if (f->replacing) {
        if (ok && put_replacement(f) != 0) {
            ok = 0;
            error = errno;
        }
        if (!ok)
            unlink(f->temp_path);
    }
    if (f->mode == FILE_WRITE) {
        host_note_file_written(ok);
        if (!ok)
            host_note_batch_failure(error != 0 ? error : EIO, 1);
    }
    if (ok && f->menu_batch)
        host_note_batch_after(f->path);
    f->in_use = false;
    return ok ? 0 : -1;
}
