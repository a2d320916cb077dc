// The host machine: the DOS and BIOS services of a POSIX terminal (console,
// keyboard, DOS/V cursor shape, ANSI.SYS query, PC-9801 key definitions),
// zero-filled heap blocks, files by DOS name, the environment in Shift-JIS
// and the finish that flushes the output and puts the terminal back.
// Sequences written for the DOS/V cursor shape (only on a terminal stdout
// whose TERM is not dumb):
//   ESC [?25l            hidden (a shape with CH bit 5 set, such as 2000h)
//   ESC [2 q ESC [?25h   block: a shape starting at scan line 0 or 1
//   ESC [4 q ESC [?25h   underline: a shape starting lower
//   ESC [0 q ESC [?25h   the terminal's own cursor: the shape of the start
#include "platform/host.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

MachineState HostState;

static int StdoutTerminal = 0;
static int TerminalTakesSequences = 0;   // stdout a terminal whose TERM is not dumb
static int Finished = 0;

// The environment value converted to Shift-JIS, grown as values need.
static char *EnvText = nullptr;
static size_t EnvSize = 0;

// The PC-9801 key definitions in force when a run starts, as the machine's
// own keyboard defines them: the cursor keys send control bytes, INS sends
// ESC P, DEL sends DEL. The run installs its own and puts these back.
struct Pc98DefaultRow {
    unsigned char key_number;
    unsigned char definition[6];
};
static const Pc98DefaultRow Pc98Defaults[6] = {
    {0x17, {0x1B, 'P', 0, 0, 0, 0}},   // INS: ESC P
    {0x18, {0x7F, 0, 0, 0, 0, 0}},     // DEL: DEL
    {0x19, {0x0B, 0, 0, 0, 0, 0}},     // up: VT
    {0x1A, {0x08, 0, 0, 0, 0, 0}},     // left: BS
    {0x1B, {0x0C, 0, 0, 0, 0, 0}},     // right: FF
    {0x1C, {0x0A, 0, 0, 0, 0, 0}},     // down: LF
};

// INT 2Fh AX = 1A00h: FFh (installed) unless stdout is a terminal that
// cannot take escape sequences.
static uint8_t ansi_answer()
{
    return StdoutTerminal && !TerminalTakesSequences ? 0x00 : 0xFF;
}

// Puts the PC-9801 key definitions and the cursor shape back to the start.
void reset_host_state()
{
    HostState = MachineState{};
    for (const Pc98DefaultRow &row : Pc98Defaults)
        std::memcpy(HostState.pc98_keys[row.key_number], row.definition, 6);
    HostState.ansi_answer = ansi_answer();
}

// INT 10h 01h: shows the shape just set on the terminal.
static void show_cursor_shape(uint16_t shape)
{
    if (shape & 0x2000) {
        console_host_sequence("\x1b[?25l");
    } else if (shape == START_CURSOR_SHAPE) {
        console_host_sequence("\x1b[0 q\x1b[?25h");
        console_note_shape(0);
    } else if (((shape >> 8) & 0x1F) <= 1) {
        console_host_sequence("\x1b[2 q\x1b[?25h");
        console_note_shape(1);
    } else {
        console_host_sequence("\x1b[4 q\x1b[?25h");
        console_note_shape(1);
    }
}

// 1 unless TERM is unset, empty or "dumb": a terminal that shows escape
// sequences as text.
static int term_takes_sequences()
{
    const char *term = std::getenv("TERM");
    return !(term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0);
}

// Sets AL of the result.
static void set_al(Registers *r, int value)
{
    r->ax = static_cast<uint16_t>((r->ax & 0xFF00) | (value & 0xFF));
}

// The DOS console functions of INT 21h.
static void dos_service(int function, Registers in, Registers *out)
{
    switch (function) {
    case 0x02: {
        unsigned char b = static_cast<unsigned char>(in.dx & 0xFF);
        console_write(&b, 1);
        set_al(out, b);
        break;
    }
    case 0x06:
        if ((in.dx & 0xFF) == 0xFF) {
            int b = keyboard_poll_byte();
            set_al(out, b < 0 ? 0 : b);
        } else {
            unsigned char b = static_cast<unsigned char>(in.dx & 0xFF);
            console_write(&b, 1);
            set_al(out, b);
        }
        break;
    case 0x07:
    case 0x08:
        console_flush();
        set_al(out, keyboard_wait_byte());
        break;
    case 0x09: {
        // Up to the $; a text without one ends at its NUL rather than running on.
        const char *text = static_cast<const char *>(in.ds_dx);
        if (text == nullptr)
            break;
        size_t n = 0;
        while (text[n] != '$' && text[n] != '\0')
            n++;
        console_write(reinterpret_cast<const unsigned char *>(text), static_cast<long>(n));
        set_al(out, '$');
        break;
    }
    case 0x0C: {
        console_flush();
        keyboard_discard();
        int then = in.ax & 0xFF;
        if (then == 0x06 || then == 0x07 || then == 0x08) {
            Registers next = in;
            next.ax = static_cast<uint16_t>(then << 8);
            dos_service(then, next, out);
        }
        break;
    }
    default:
        break;
    }
}

// Carries out one service call on the host.
Registers host_service(int interrupt, Registers in)
{
    Registers out = in;
    int ah = in.ax >> 8;
    if (interrupt == INT_DOS)
        dos_service(ah, in, &out);
    else if (machine_state_service(&HostState, interrupt, in, &out) && interrupt == INT_VIDEO && ah == 0x01)
        show_cursor_shape(in.cx);
    return out;
}

// A zero-filled block, or nullptr.
static void *host_alloc(size_t size)
{
    return std::calloc(size == 0 ? 1 : size, 1);
}

static void host_free(void *block)
{
    std::free(block);
}

// ---------------------------------------------------------------------------
// Files by DOS name.

enum { MAX_OPEN_FILES = 8 };

// An open file. A file written by replacement is written under temp_path
// and renamed to path when it is closed complete.
struct HostFile {
    int in_use;
    int fd;
    int mode;
    int failed;                // a write failed
    int replacing;             // written under temp_path
    char path[PATH_MAX];
    char temp_path[PATH_MAX];
};

static HostFile Files[MAX_OPEN_FILES];

// The host path of a DOS name: the name itself when a file of that exact
// name exists or the name holds a directory, else the entry of the current
// directory equal to it without regard to letter case (the first in byte
// order when several are), else the name as given. 0 when it is too long.
static int resolve_dos_name(const char *name, char *path)
{
    if (std::strlen(name) >= PATH_MAX)
        return 0;
    std::strcpy(path, name);
    struct stat st;
    if (std::strchr(name, '/') != nullptr || lstat(name, &st) == 0)
        return 1;
    DIR *dir = opendir(".");
    if (dir == nullptr)
        return 1;
    int found = 0;
    while (struct dirent *entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name) == 0 && (!found || std::strcmp(entry->d_name, path) < 0)) {
            std::strcpy(path, entry->d_name);   // same length as name
            found = 1;
        }
    }
    closedir(dir);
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

// The mode a new file gets: 0666 less the umask.
static mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Opens the temporary file beside path in which its replacement is
// written; -1 when the directory takes no new file.
static int open_replacement(HostFile *f, mode_t mode)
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
    int fd = mkostemp(f->temp_path, O_CLOEXEC);
    if (fd < 0)
        return -1;
    fchmod(fd, mode);
    return fd;
}

// Opens a file by DOS name. Writing leaves either the old file or the whole
// new one: the new text is written beside it and replaces it at a complete
// close. A file that exists but cannot be written (read-only, a directory)
// is not opened, as DOS would refuse it.
static int host_file_open(const char *name, int mode)
{
    int slot = free_slot();
    if (slot < 0)
        return -1;
    HostFile *f = &Files[slot];
    // The paths are written before they are read: only the fields are reset,
    // not the whole 8 KB of the slot.
    f->in_use = 0;
    f->fd = -1;
    f->mode = 0;
    f->failed = 0;
    f->replacing = 0;
    f->path[0] = '\0';
    f->temp_path[0] = '\0';
    if (!resolve_dos_name(name, f->path))
        return -1;

    if (mode == FILE_READ) {
        int fd = open(f->path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return -1;
        struct stat st;
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            close(fd);
            return -1;
        }
        f->fd = fd;
    } else {
        mode_t file_mode = 0;
        int in_place = 0;
        int existing = open(f->path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (existing >= 0) {
            struct stat st;
            int known = fstat(existing, &st) == 0;
            close(existing);
            // A file without any write permission is read-only, as the DOS
            // attribute is, even for a user whom the host would let write it.
            if (!known || (st.st_mode & 0222) == 0)
                return -1;
            file_mode = st.st_mode & 07777;
            // A device or a pipe is written to, never replaced by a file.
            in_place = !S_ISREG(st.st_mode);
            // A link keeps pointing where it did: the file it names is replaced.
            char target[PATH_MAX];
            struct stat link;
            if (lstat(f->path, &link) == 0 && S_ISLNK(link.st_mode) && realpath(f->path, target) != nullptr)
                std::strcpy(f->path, target);
        } else if (errno == ENOENT) {
            file_mode = new_file_mode();
        } else {
            return -1;
        }
        int fd = in_place ? -1 : open_replacement(f, file_mode);
        if (fd >= 0) {
            f->replacing = 1;
        } else {
            // The directory takes no new file because it may not be written
            // (or the name is no plain file): the file is written in place.
            // A directory that is full (no space, no inode, over quota) would
            // lose the old file in place as well, so that is a failure.
            if (!in_place && errno != EACCES && errno != EPERM && errno != EROFS && errno != ENAMETOOLONG)
                return -1;
            fd = open(f->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0)
                return -1;
        }
        f->fd = fd;
    }
    f->mode = mode;
    f->in_use = 1;
    return slot;
}

// The open file of a handle, or nullptr.
static HostFile *file_of(int handle)
{
    if (handle < 0 || handle >= MAX_OPEN_FILES || !Files[handle].in_use)
        return nullptr;
    return &Files[handle];
}

// Reads up to size bytes; the count, 0 at the end, -1 on error.
static long host_file_read(int handle, unsigned char *buffer, long size)
{
    HostFile *f = file_of(handle);
    if (f == nullptr || f->mode != FILE_READ)
        return -1;
    for (;;) {
        ssize_t n = read(f->fd, buffer, static_cast<size_t>(size));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -1;
    }
}

// Back to the start of the file.
static int host_file_rewind(int handle)
{
    HostFile *f = file_of(handle);
    if (f == nullptr)
        return -1;
    return lseek(f->fd, 0, SEEK_SET) == 0 ? 0 : -1;
}

// Writes size bytes; the count, or -1 when a write fails.
static long host_file_write(int handle, const unsigned char *buffer, long size)
{
    HostFile *f = file_of(handle);
    if (f == nullptr || f->mode != FILE_WRITE)
        return -1;
    long done = 0;
    while (done < size) {
        ssize_t n = write(f->fd, buffer + done, static_cast<size_t>(size - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            f->failed = 1;
            return -1;
        }
    }
    return done;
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
static int host_file_close(int handle)
{
    HostFile *f = file_of(handle);
    if (f == nullptr)
        return -1;
    int ok = !f->failed;
    if (close(f->fd) != 0 && f->mode == FILE_WRITE)
        ok = 0;
    if (f->replacing) {
        if (ok && put_replacement(f) != 0)
            ok = 0;
        if (!ok)
            unlink(f->temp_path);
    }
    f->in_use = 0;
    return ok ? 0 : -1;
}

// The Shift-JIS value of a variable, or nullptr. A value whose converted
// form cannot be held (no memory for it) counts as not defined.
static const char *host_env_lookup(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr)
        return nullptr;
    size_t length = std::strlen(value);
    // Each UTF-8 byte gives at most two Shift-JIS bytes.
    size_t needed = 2 * length + 1;
    if (needed > EnvSize) {
        char *grown = static_cast<char *>(std::realloc(EnvText, needed));
        if (grown == nullptr)
            return nullptr;
        EnvText = grown;
        EnvSize = needed;
    }
    utf8_to_sjis(value, static_cast<long>(length), EnvText, static_cast<long>(EnvSize));
    return EnvText;
}

// Writes out the output, restores the terminal and lets go of the
// environment buffer; the exit backstop calls it again harmlessly.
static void host_finish()
{
    if (Finished)
        return;
    Finished = 1;
    console_finish();
    terminal_restore();
    std::free(EnvText);
    EnvText = nullptr;
    EnvSize = 0;
}

const Machine HostMachineTable = {
    host_service,    host_alloc,       host_free,       host_file_open,  host_file_read,
    host_file_rewind, host_file_write, host_file_close, host_env_lookup, host_finish,
};

// Makes the host machine current as a machine of the kind given: console,
// raw-mode keyboard with that machine's keys, signals and the
// restore-on-exit backstop.
void use_host_machine(int machine)
{
    int stdin_tty = isatty(STDIN_FILENO);
    StdoutTerminal = isatty(STDOUT_FILENO);
    TerminalTakesSequences = StdoutTerminal && term_takes_sequences();
    Finished = 0;
    reset_host_state();
    console_start(STDOUT_FILENO, StdoutTerminal, TerminalTakesSequences);
    int wake_fd = terminal_start(stdin_tty, TerminalTakesSequences, host_finish);
    keyboard_start(STDIN_FILENO, stdin_tty, wake_fd, machine);
    CurrentMachine = &HostMachineTable;
}
