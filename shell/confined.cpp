// Confined mode: kobri-shell for an account that may run the entries of
// root's menu and nothing else, started by sshd's ForceCommand as
// `kobri-shell --confined MENU.BAT` or as the account's login shell (argv[0]
// beginning with '-'; the menu is then the MENU.BAT of the home directory).
// It asks more than the trust rule: every batch file, KOBRI.DAT and every
// directory above them must be root's and writable by root alone, since the
// account must not change what runs; no command line of a caller (-c, or
// the command an ssh client asked for) is run; no key ends or stops the
// shell. The lines kobri hands over are told apart: kobri-shell reads the
// chosen entry from KOBRI.DAT itself (the entry's number is kobri's exit
// status) and puts each handed line beside the entry's stored line at its
// place (after the first line, "echo off" and "cls"; the last is the line
// "MENU.BAT"). A line equal to the administrator's own runs as usual; the
// text of a parameter line, which the user typed, runs as plain words
// without the host's shell, only with the program its stored line names,
// and a text holding a character that /bin/sh gives a meaning is refused.
#include "shell/shell.h"

#include "platform/host_entry.h"
#include "platform/host_shared.h"
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

enum {
    MAX_HANDED_LINES = 64,    // lines of a handed-over batch file that are told apart
    HANDED_SIZE = 65536,      // bytes of it looked at (kobri writes a few kilobytes at most)
    HANDED_CHUNK = 4096,      // bytes of it read at a time
    ENTRY_LINES = 30,         // command lines of an entry, as kobri stores them
    STORED_SIZE = 256,        // one stored line with its NUL (kobri's lines are shorter)
    MENU_LINE_SIZE = 255,     // one read of KOBRI.DAT, as kobri reads it
    MAX_WORDS = SHELL_LINE_SIZE / 2 + 2,
};

static bool Confined = false;

// The MENU.BAT of the home directory, for a login shell.
static char HomeMenu[SHELL_PATH_SIZE];

// The batch file handed over last: where each line starts, and the chosen
// entry's command lines from KOBRI.DAT.
struct HandedBatch {
    long start[MAX_HANDED_LINES];
    int count;                           // lines found
    int stored_count;                    // command lines of the chosen entry
    char stored[ENTRY_LINES][STORED_SIZE];
};
static HandedBatch Handed;
// The callers' records, one per call frame (filled only in a confined run).
static HandedBatch Kept[SHELL_CALL_DEPTH];

// The batch file last found to pass the root rule.
static char Checked[SHELL_PATH_SIZE];

// The DOS file services answer from the host's files (set up at the first
// read of KOBRI.DAT).
static bool HostFiles = false;

bool shell_is_confined()
{
    return Confined;
}

// Refuses a caller's request: the account runs its menu and nothing else.
static int refuse(const char *what, const char *detail)
{
    shell_report("kobri-shell: this account runs a menu and nothing else: ");
    shell_report(what);
    if (detail != nullptr)
        shell_report_name(detail);
    shell_report("\n");
    return SHELL_STATUS_MISSING;
}

// The entry of the user uid in /etc/passwd (read as a file, as the trust
// rule reads it: a static program has no name service), split into its
// seven fields (name:password:uid:gid:gecos:home:shell; a missing one
// nullptr) inside line (size bytes). False when there is none.
static bool passwd_entry(uid_t uid, char *line, int size, char **field)
{
    bool found = false;
    FILE *f = std::fopen("/etc/passwd", "re");
    while (f != nullptr && !found && std::fgets(line, size, f) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        for (int i = 0; i < 7; i++)
            field[i] = nullptr;
        int count = 0;
        for (char *p = line; count < 7; count++) {
            field[count] = p;
            p = std::strchr(p, ':');
            if (p == nullptr)
                break;
            *p++ = '\0';
        }
        char *end = nullptr;
        found = count >= 6 && field[2][0] != '\0' && std::strtoul(field[2], &end, 10) == uid && *end == '\0';
    }
    if (f != nullptr)
        std::fclose(f);
    return found;
}

// The home directory of the user uid from /etc/passwd, else $HOME as login,
// su and sshd set it; into out. False when there is none.
static bool home_directory(uid_t uid, char *out, long size)
{
    char line[SHELL_PATH_SIZE + 512];
    char *field[7];
    bool found = passwd_entry(uid, line, sizeof line, field);
    if (found)
        std::snprintf(out, static_cast<size_t>(size), "%s", field[5]);
    const char *home = std::getenv("HOME");
    if (!found && home != nullptr)
        std::snprintf(out, static_cast<size_t>(size), "%s", home);
    return (found || home != nullptr) && out[0] == '/';
}

// True when the user's login shell in /etc/passwd is this program: -c then
// comes from su or sshd asking the menu's account to run a command.
static bool account_runs_this_shell()
{
    char line[SHELL_PATH_SIZE + 512];
    char *field[7];
    char self[PATH_MAX];
    char theirs[PATH_MAX];
    return realpath("/proc/self/exe", self) != nullptr && passwd_entry(getuid(), line, sizeof line, field) &&
           field[6] != nullptr && realpath(field[6], theirs) != nullptr && std::strcmp(theirs, self) == 0;
}

int shell_confined_options(int argc, char **argv, const char **name)
{
    bool login = argc >= 1 && argv[0] != nullptr && argv[0][0] == '-';
    bool flag = argc >= 2 && std::strcmp(argv[1], "--confined") == 0;
    if (login || flag) {
        Confined = true;
        // At once: no key typed while the session starts ends or stops it.
        shell_take_signals(true);
    }
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-c") == 0 && (Confined || account_runs_this_shell()))
            return refuse("no command is run: -c ", i + 1 < argc ? argv[i + 1] : "");
        if (std::strcmp(argv[i], "-c") == 0) {
            // An ordinary run: kobri-shell is no shell for commands.
            shell_report("kobri-shell: -c is not taken: kobri-shell runs batch files, one line at a "
                         "time (kobri-shell FILE.BAT); a command is run by a shell: sh -c ");
            shell_report_name(i + 1 < argc ? argv[i + 1] : "COMMAND");
            shell_report("\n");
            return SHELL_STATUS_MISSING;
        }
    }
    if (!Confined)
        return SHELL_NOT_CONFINED;
    if (flag && argc != 3)
        return refuse("kobri-shell --confined takes one argument, the menu's MENU.BAT", nullptr);
    if (!flag && argc != 1)
        return refuse("a login shell takes no arguments", nullptr);
    const char *asked = std::getenv("SSH_ORIGINAL_COMMAND");
    if (asked != nullptr && *asked != '\0')
        return refuse("the command asked for is not run: ", asked);
    if (flag) {
        *name = argv[2];
        return -1;
    }
    char home[SHELL_PATH_SIZE];
    if (!home_directory(getuid(), home, sizeof home) ||
        std::snprintf(HomeMenu, sizeof HomeMenu, "%s/MENU.BAT", home) >= static_cast<int>(sizeof HomeMenu)) {
        shell_report("kobri-shell: this account has no home directory that holds its menu\n");
        return SHELL_STATUS_MISSING;
    }
    *name = HomeMenu;
    return -1;
}

// 1 when an access ACL of path lets some user other than root, or some
// group, write it (the permission bits cannot show that).
static int acl_lets_others_write(const char *path)
{
    unsigned char acl[1024];
    long size = lgetxattr(path, "system.posix_acl_access", acl, sizeof acl);
    if (size < 0)
        return errno != ENODATA && errno != ENOTSUP;   // unreadable: counted against
    // A version word, then entries of a 16-bit tag, 16-bit permissions and a
    // 32-bit id (little-endian): user 2, group object 4, group 8, mask 16.
    unsigned mask = 7;
    for (long at = 4; at + 8 <= size; at += 8) {
        if ((acl[at] | acl[at + 1] << 8) == 0x10)
            mask = acl[at + 2];
    }
    for (long at = 4; at + 8 <= size; at += 8) {
        unsigned tag = acl[at] | acl[at + 1] << 8;
        unsigned write = acl[at + 2] & mask & 2;
        unsigned long id = acl[at + 4] | acl[at + 5] << 8 | acl[at + 6] << 16 |
                           static_cast<unsigned long>(acl[at + 7]) << 24;
        if (write && ((tag == 2 && id != 0) || tag == 4 || tag == 8))
            return 1;
    }
    return 0;
}

// Judges one thing of a path: root's and writable by root alone; a directory
// above (not the last) may be writable by all when it is sticky, as /tmp
// is, since nobody but root may then rename or remove root's entries.
// Writes why it fails into why; true when it passes.
static bool root_alone(const char *path, bool above, char *why, long size)
{
    struct stat st;
    if (lstat(path, &st) != 0) {
        std::snprintf(why, static_cast<size_t>(size), "%s: %s", path, std::strerror(errno));
        return false;
    }
    bool sticky = above && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (st.st_uid != 0) {
        std::snprintf(why, static_cast<size_t>(size), "%s: owned by uid %lu, not by root", path,
                      static_cast<unsigned long>(st.st_uid));
        return false;
    }
    if (S_ISLNK(st.st_mode) || sticky)
        return true;   // a link's own mode means nothing; its target is judged too
    if ((st.st_mode & 022) != 0) {
        std::snprintf(why, static_cast<size_t>(size), "%s: writable by others than root (mode %04o)", path,
                      static_cast<unsigned>(st.st_mode & 07777));
        return false;
    }
    if (acl_lets_others_write(path)) {
        std::snprintf(why, static_cast<size_t>(size), "%s: an ACL lets others than root write it", path);
        return false;
    }
    return true;
}

// Judges path and every directory above it, by the path as written and by
// the path its links lead to; true when all pass.
static bool root_alone_path(const char *path, char *why, long size)
{
    char walk[PATH_MAX];
    char real[PATH_MAX];
    if (realpath(path, real) == nullptr) {
        std::snprintf(why, static_cast<size_t>(size), "%s: %s", path, std::strerror(errno));
        return false;
    }
    const char *forms[] = {path, real};
    for (const char *form : forms) {
        if (form[0] != '/' || std::strlen(form) >= sizeof walk) {
            std::snprintf(why, static_cast<size_t>(size), "%s: not an absolute path", form);
            return false;
        }
        std::strcpy(walk, form);
        bool above = false;
        for (;;) {
            if (walk[0] != '\0' && !root_alone(walk, above, why, size))
                return false;
            char *slash = std::strrchr(walk, '/');
            if (slash == nullptr || std::strcmp(walk, "/") == 0)
                break;
            if (slash == walk)
                slash[1] = '\0';
            else
                *slash = '\0';
            above = true;
        }
    }
    return true;
}

// Says that the confined menu cannot be run, and why.
static void report_not_roots(const char *why)
{
    shell_report("kobri-shell: not run: a menu that confines its user must be root's and writable "
                 "by root alone, with every directory above it: ");
    shell_report_name(why);
    shell_report("\n");
}

// The KOBRI.DAT that kobri started in dir would read (the exact name, else
// one in another letter case), judged by the root rule.
static bool menu_file_is_roots(const char *dir)
{
    char found[SHELL_PATH_SIZE];
    char path[SHELL_PATH_SIZE + 16];
    char why[SHELL_PATH_SIZE + 128];
    std::snprintf(path, sizeof path, "%s/KOBRI.DAT", dir);
    struct stat st;
    if (lstat(path, &st) != 0 && find_name_any_case(dir, "KOBRI.DAT", 0, found, sizeof found) == 0)
        std::snprintf(path, sizeof path, "%s/%s", dir, found);
    if (root_alone_path(path, why, sizeof why))
        return true;
    report_not_roots(why);
    return false;
}

bool shell_confined_batch_file(const char *path)
{
    char why[SHELL_PATH_SIZE + 128];
    if (std::strcmp(path, Checked) == 0)
        return true;   // root's, so nobody else can have changed it since
    if (!root_alone_path(path, why, sizeof why)) {
        report_not_roots(why);
        return false;
    }
    std::snprintf(Checked, sizeof Checked, "%s", path);
    return true;
}

bool shell_confined_start(const char *path)
{
    char dir[SHELL_PATH_SIZE];
    std::snprintf(dir, sizeof dir, "%s", path);
    char *slash = std::strrchr(dir, '/');
    if (slash != nullptr)
        slash[slash == dir ? 1 : 0] = '\0';
    return shell_confined_batch_file(path) && menu_file_is_roots(dir);
}

bool shell_confined_menu_here()
{
    char here[SHELL_PATH_SIZE];
    if (getcwd(here, sizeof here) == nullptr) {
        report_not_roots("the current directory: cannot be named");
        return false;
    }
    return menu_file_is_roots(here);
}

// A line of KOBRI.DAT as kobri stores it: without the blanks and tabs before
// it, its line end and the tabs and blanks after it, tabs turned into blanks.
static char *prepared(char *line)
{
    while (*line == ' ' || *line == '\t')
        line++;
    long length = static_cast<long>(std::strlen(line));
    if (length > 0 && line[length - 1] == '\n') {
        length--;
        while (length > 0 && line[length - 1] == '\r')
            length--;
    }
    while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t' || line[length - 1] == '\n'))
        length--;
    line[length] = '\0';
    for (char *p = line; *p != '\0'; p++) {
        if (*p == '\t')
            *p = ' ';
    }
    return line;
}

// The command lines of entry number (from 1) of the KOBRI.DAT in the current
// directory, read as kobri reads it, into Handed.stored.
static void read_entry(int number)
{
    TextFile menu;
    Handed.stored_count = 0;
    if (number < 1)
        return;
    if (!HostFiles) {
        use_host_files();
        HostFiles = true;
    }
    if (text_open(&menu, "KOBRI.DAT", FILE_READ) != 0)
        return;
    char line[MENU_LINE_SIZE];
    int entry = 0;
    while (text_read_line(&menu, line, sizeof line) > 0) {
        char *text = prepared(line);
        if (std::strncmp(text, "MAINTITLE:", 10) == 0) {
            continue;   // a main title, or ignored after the first entry
        } else if (std::strncmp(text, "TITLE:", 6) == 0) {
            entry++;
        } else if (entry == number && Handed.stored_count < ENTRY_LINES) {
            std::snprintf(Handed.stored[Handed.stored_count++], STORED_SIZE, "%s", text);
        }
    }
    if (menu.failed)
        Handed.stored_count = 0;   // not the file kobri read: nothing is matched
    text_close(&menu);
}

void shell_confined_note_handover(int status)
{
    // Each line start among its first HANDED_SIZE bytes, up to a Ctrl-Z
    // that begins a line, read a chunk at a time.
    Handed.count = 0;
    int fd = shell_handover_fd();
    char chunk[HANDED_CHUNK];
    bool line_start = true;
    bool ended = fd < 0;
    for (long base = 0; !ended && base < HANDED_SIZE;) {
        long want = HANDED_SIZE - base < HANDED_CHUNK ? HANDED_SIZE - base : static_cast<long>(HANDED_CHUNK);
        long got = pread(fd, chunk, static_cast<size_t>(want), base);
        if (got <= 0)
            break;
        for (long i = 0; i < got && !ended; i++) {
            if (line_start) {
                ended = chunk[i] == 0x1A || Handed.count >= MAX_HANDED_LINES;
                if (!ended)
                    Handed.start[Handed.count++] = base + i;
            }
            line_start = chunk[i] == '\n';
        }
        base += got;
    }
    read_entry(status);
}

// Refuses a handed line: the message, a key to read it by, and the menu
// again (the batch goes on at its last line, MENU.BAT, when it has one).
static void refuse_line(ShellState *state, int index, const char *what, const char *detail, const char *after)
{
    shell_report("kobri-shell: not run: ");
    shell_report(what);
    shell_report_name(detail);
    shell_report(after);
    shell_report("\n");
    state->pause(state->write_output, state->output_context);
    state->status = SHELL_STATUS_MISSING;
    int last = Handed.count - 1;
    state->offset = index >= 0 && index < last ? Handed.start[last] : -1;
}

// The characters to which /bin/sh gives a meaning in a parameter line.
static const char HostSyntax[] = ";|&$`<>(){}*?[]~\"'\\\n";

// Finds the program word names: a word with a slash as it stands, else in
// the absolute directories of PATH. 0, or -1 when there is none.
static int find_program(const char *word, char *out, long size)
{
    struct stat st;
    if (std::strchr(word, '/') != nullptr) {
        std::snprintf(out, static_cast<size_t>(size), "%s", word);
        return 0;
    }
    const char *path = std::getenv("PATH");
    for (const char *p = path != nullptr ? path : "/usr/bin:/bin"; *p != '\0';) {
        const char *colon = std::strchr(p, ':');
        long length = colon != nullptr ? colon - p : static_cast<long>(std::strlen(p));
        if (length > 0 && p[0] == '/' &&
            std::snprintf(out, static_cast<size_t>(size), "%.*s/%s", static_cast<int>(length), p, word) < size &&
            stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0)
            return 0;
        p += length;
        if (*p == ':')
            p++;
    }
    return -1;
}

// A parameter line as the user edited it (text, in the host's encoding):
// plain words, the stored line's program, no character of the host's shell.
static void run_typed(ShellState *state, int index, const char *text, const char *stored)
{
    char program_wanted[SHELL_UTF8_LINE_SIZE];
    char store[SHELL_UTF8_LINE_SIZE];
    char wanted_store[SHELL_UTF8_LINE_SIZE];
    char program[SHELL_PATH_SIZE];
    char *words[MAX_WORDS + 1];
    char *wanted[MAX_WORDS + 1];
    sjis_to_utf8(stored, program_wanted, sizeof program_wanted);
    const char *bad = std::strpbrk(text, HostSyntax);
    if (bad != nullptr) {
        char shown[4] = {'\'', *bad, '\'', '\0'};
        refuse_line(state, index, "the parameter line holds ", shown,
                    ", and a parameter line of this menu runs as plain words, without a shell");
        return;
    }
    int count = shell_split_arguments(text, store, sizeof store, words, MAX_WORDS);
    int wanted_count = shell_split_arguments(program_wanted, wanted_store, sizeof wanted_store, wanted, MAX_WORDS);
    if (count <= 0 || wanted_count < 1 || std::strcmp(words[0], wanted[0]) != 0) {
        refuse_line(state, index, "this parameter line runs ", wanted_count >= 1 ? wanted[0] : "no program",
                    " and may change only the words after it");
        return;
    }
    words[count] = nullptr;
    if (find_program(words[0], program, sizeof program) != 0) {
        shell_report("kobri-shell: ");
        shell_report_name(words[0]);
        shell_report(": command not found\n");
        state->status = 127;
        return;
    }
    state->status = shell_run_words(program, words);
}

bool shell_confined_line(ShellState *state, long at, const ShellFileLine *line)
{
    int index = -1;
    for (int i = 0; i < Handed.count; i++) {
        if (Handed.start[i] == at)
            index = i;
    }
    int last = Handed.count - 1;
    const char *text = line->text;
    if (index == 0 || (index == 1 && std::strcmp(text, "echo off") == 0) ||
        (index == 2 && std::strcmp(text, "cls") == 0) ||
        (index == last && last >= 3 && std::strcmp(text, "MENU.BAT") == 0))
        return false;   // kobri's own lines
    int k = index - 3;
    if (index < 3 || index >= last || k >= Handed.stored_count) {
        refuse_line(state, index, "not a line of this menu: ", line->host, "");
        return true;
    }
    const char *stored = Handed.stored[k];
    if (stored[0] != '&') {
        if (std::strcmp(text, stored) == 0)
            return false;   // the administrator's own line
        refuse_line(state, index, "not a line of this menu: ", line->host, "");
        return true;
    }
    run_typed(state, index, line->host, stored + 1);
    return true;
}

void shell_confined_keep(int depth)
{
    if (depth >= 0 && depth < SHELL_CALL_DEPTH)
        Kept[depth] = Handed;
}

void shell_confined_take_back(int depth)
{
    if (depth >= 0 && depth < SHELL_CALL_DEPTH)
        Handed = Kept[depth];
}
