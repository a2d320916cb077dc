// Confined mode: kobri-shell for an account that may run the entries of
// root's menu and nothing else: whenever the real user's login shell is
// kobri-shell, however it was started (login, su, sshd; the menu is then the
// MENU.BAT of the home directory), and when started as `kobri-shell
// --confined MENU.BAT` (sshd's ForceCommand). It needs the session's own
// terminal, whose hang-up ends everything the session started, and gives
// every command a fixed environment. It asks more than the trust rule: the
// trust walk judges every batch file, KOBRI.DAT, program and every directory
// above them by its rule of root alone, since the account must not change
// what runs; no command line of a caller (-c, or the command an ssh client
// asked for) is run; no key ends or stops the shell. The lines kobri hands over are told apart: kobri-shell reads the
// chosen entry from KOBRI.DAT itself (the entry's number is kobri's exit
// status) and puts each handed line beside the entry's stored line at its
// place (after the first line and "echo off": a handed file has no "cls";
// the last is the line "MENU.BAT"). A line equal to the administrator's own runs as usual; the
// text of a parameter line, which the user typed, runs as plain words
// without the host's shell, only with the program its stored line names,
// and a text holding a character that /bin/sh gives a meaning is refused.
#include "shell/host_accounts.h"
#include "shell/shell.h"

#include "platform/file_trust.h"
#include "platform/host_entry.h"
#include "platform/host_shared.h"
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <termios.h>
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

// The account of the real user: its name, home directory and login shell.
struct Account {
    bool found;
    char name[256];
    char home[SHELL_PATH_SIZE];
    char shell[SHELL_PATH_SIZE];
};

// The one place that asks the host for the account of uid: the host's own
// lookups (the files and any directory service). The answer is kept in
// lookup: a failed lookup (a service down) is no account.
static int RealUserLookup = ACCOUNT_UNKNOWN;

static void look_up_account(uid_t uid, Account *account)
{
    *account = Account{};
    static HostAccount found;
    RealUserLookup = host_account_by_uid(uid, &found);
    if (RealUserLookup != ACCOUNT_FOUND)
        return;
    account->found = true;
    std::snprintf(account->name, sizeof account->name, "%s", found.name);
    std::snprintf(account->home, sizeof account->home, "%s", found.home);
    std::snprintf(account->shell, sizeof account->shell, "%s", found.shell);
}

static Account RealUser;

// True when the login shell of the account is this program: the same file
// as the one running, or any program named kobri-shell (a copy, another
// install), since a login shell is set by the administrator and confining
// an account more than meant is the safe mistake.
static bool login_shell_is_ours(const Account *account)
{
    if (!account->found || account->shell[0] == '\0')
        return false;
    const char *slash = std::strrchr(account->shell, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : account->shell, "kobri-shell") == 0)
        return true;
    char self[PATH_MAX];
    char theirs[PATH_MAX];
    long n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || realpath(account->shell, theirs) == nullptr)
        return false;
    self[n] = '\0';
    slash = std::strrchr(theirs, '/');
    return std::strcmp(self, theirs) == 0 || std::strcmp(slash != nullptr ? slash + 1 : theirs, "kobri-shell") == 0;
}

// The fixed search path of every command of a confined run.
const char ShellConfinedPath[] = "/usr/local/bin:/usr/bin:/bin";

// A confined run starts every command with a known environment: PATH the
// fixed one, HOME, USER, LOGNAME and SHELL from the account (else as they
// came), TERM, LANG, LC_*, TZ as they came, and nothing else. Whatever the
// session's start put there (a PATH of the user's own, LD_*, BASH_ENV, ENV,
// IFS, KOBRI_TRUST_GROUP) is gone before anything reads it.
static void keep_known_environment()
{
    enum { KEPT_MAX = 64, KEPT_SIZE = 1024 };
    static char kept[KEPT_MAX][KEPT_SIZE];
    int count = 0;
    static const char *const Named[] = {"TERM=", "LANG=", "TZ=", "HOME=", "USER=", "LOGNAME=", "SHELL="};
    for (char **e = environ; e != nullptr && *e != nullptr && count < KEPT_MAX; e++) {
        bool keep = std::strncmp(*e, "LC_", 3) == 0 && std::strchr(*e, '=') != nullptr;
        for (const char *name : Named)
            keep = keep || std::strncmp(*e, name, std::strlen(name)) == 0;
        if (keep && std::strlen(*e) < KEPT_SIZE)
            std::snprintf(kept[count++], KEPT_SIZE, "%s", *e);
    }
    clearenv();
    for (int i = 0; i < count; i++) {
        char *equals = std::strchr(kept[i], '=');
        *equals = '\0';
        setenv(kept[i], equals + 1, 1);
    }
    setenv("PATH", ShellConfinedPath, 1);
    if (RealUser.found) {
        setenv("HOME", RealUser.home, 1);
        setenv("USER", RealUser.name, 1);
        setenv("LOGNAME", RealUser.name, 1);
        setenv("SHELL", RealUser.shell, 1);
    }
}

// True when standard input is the session's own terminal: the one whose
// hang-up ends the session and everything it started.
static bool on_own_terminal()
{
    return isatty(STDIN_FILENO) && tcgetsid(STDIN_FILENO) == getsid(0);
}

static bool root_alone_path(const char *path, char *why, long size);

// One finding of the check: "kobri-shell: check: WHAT PATH: ok" or the
// refusal; true when it passed.
static bool report_check(const char *what, const char *path, bool passed, const char *why)
{
    shell_report("kobri-shell: check: ");
    shell_report(what);
    shell_report(" ");
    shell_report_name(path);
    shell_report(passed ? ": ok\n" : ": NOT OK: ");
    if (!passed) {
        shell_report_name(why);
        shell_report("\n");
    }
    return passed;
}

// One file by the confined rule, reported.
static bool check_roots(const char *what, const char *path)
{
    char why[SHELL_PATH_SIZE + 256];
    bool passed = root_alone_path(path, why, sizeof why);
    return report_check(what, path, passed, why);
}

// True when /etc/shells lists a kobri-shell (any path ending so).
static bool listed_in_shells()
{
    char line[SHELL_PATH_SIZE];
    bool listed = false;
    FILE *f = std::fopen("/etc/shells", "re");
    while (f != nullptr && !listed && std::fgets(line, sizeof line, f) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        const char *slash = std::strrchr(line, '/');
        listed = line[0] != '#' && std::strcmp(slash != nullptr ? slash + 1 : line, "kobri-shell") == 0;
    }
    if (f != nullptr)
        std::fclose(f);
    return listed;
}

// kobri-shell --confined FILE --check [USER]: runs nothing of the menu and
// reports what a login would meet: FILE, its directory's KOBRI.DAT (and
// every directory on their way) by the confined rule, the kobri a KOBRI
// line would start and this program by the same rule, kobri --check on the
// menu, and for USER whether its login shell is kobri-shell, its home the
// menu's directory, and kobri-shell left out of /etc/shells. Status 0 only
// when every finding is ok, else 1.
static int check_set_up(const char *file, const char *user)
{
    bool all = true;
    char dir[SHELL_PATH_SIZE];
    char path[SHELL_PATH_SIZE + 16];
    if (realpath(file, dir) == nullptr) {
        report_check("MENU.BAT", file, false, std::strerror(errno));
        return SHELL_STATUS_MISSING;
    }
    all = check_roots("MENU.BAT", dir) && all;
    char *slash = std::strrchr(dir, '/');
    slash[slash == dir ? 1 : 0] = '\0';
    std::snprintf(path, sizeof path, "%s/KOBRI.DAT", dir);
    all = check_roots("KOBRI.DAT", path) && all;
    char self[SHELL_PATH_SIZE];
    long n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    all = check_roots("kobri-shell", self) && all;
    char *self_slash = std::strrchr(self, '/');
    if (self_slash != nullptr)
        *self_slash = '\0';
    ShellKobriSearch search = {self_slash != nullptr ? self : nullptr, ShellKobriInstallDir, std::getenv("PATH")};
    char kobri[SHELL_PATH_SIZE];
    if (shell_find_kobri(&search, kobri, sizeof kobri) != 0) {
        all = report_check("kobri", "(none)", false, "no kobri beside kobri-shell, installed or on PATH");
    } else {
        all = check_roots("kobri", kobri) && all;
        // The menu's lines as kobri reads them, in the menu's directory.
        char *words[] = {const_cast<char *>("kobri"), const_cast<char *>("--check"), nullptr};
        int status = chdir(dir) == 0 ? shell_run_words(kobri, words) : 127;
        // Warnings (status 1) leave the menu working; an error ends a login.
        all = report_check("kobri --check in", dir, status == 0 || status == 1, "it reported errors") && all;
    }
    if (user != nullptr) {
        HostAccount found;
        int answer = host_account_by_name(user, &found);
        if (answer != ACCOUNT_FOUND) {
            all = report_check("account", user, false, host_account_answer_text(answer));
        } else {
            Account account = {};
            account.found = true;
            std::snprintf(account.shell, sizeof account.shell, "%s", found.shell);
            bool ours = login_shell_is_ours(&account);
            all = report_check("the login shell of", user, ours, "it is not kobri-shell (su, login and ssh "
                                                                "are then not confined by the account)") && all;
            char home[SHELL_PATH_SIZE];
            bool at_menu = realpath(found.home, home) != nullptr && std::strcmp(home, dir) == 0;
            if (ours)
                all = report_check("the home of", user, at_menu, "it is not the menu's directory, so a login "
                                                                 "runs another MENU.BAT") && all;
        }
        all = report_check("kobri-shell left out of", "/etc/shells", !listed_in_shells(),
                           "listed there, su -s gives the account any shell") && all;
    }
    shell_report(all ? "kobri-shell: check: a login would work\n" : "kobri-shell: check: a login would NOT work\n");
    return all ? 0 : SHELL_STATUS_MISSING;
}

int shell_confined_options(int argc, char **argv, const char **name)
{
    bool login = argc >= 1 && argv[0] != nullptr && argv[0][0] == '-';
    bool flag = argc >= 2 && std::strcmp(argv[1], "--confined") == 0;
    look_up_account(getuid(), &RealUser);
    bool by_account = login_shell_is_ours(&RealUser);
    // What an ssh client asked for, read before the environment is made.
    static char asked[SHELL_LINE_SIZE];
    const char *original = std::getenv("SSH_ORIGINAL_COMMAND");
    std::snprintf(asked, sizeof asked, "%s", original != nullptr ? original : "");
    if (login || flag || by_account) {
        Confined = true;
        // At once: no key typed while the session starts ends or stops it.
        shell_take_signals(true);
        keep_known_environment();
        // Every file read or run from now on is judged as root's alone.
        trust_use_root_alone();
    }
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-c") == 0 && Confined)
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
    if (flag && (argc == 4 || argc == 5) && std::strcmp(argv[3], "--check") == 0 && !by_account && !login)
        return check_set_up(argv[2], argc == 5 ? argv[4] : nullptr);
    if (flag && argc != 3)
        return refuse("kobri-shell --confined takes one argument, the menu's MENU.BAT", nullptr);
    if (!flag && argc != 1)
        return refuse(login ? "a login shell takes no arguments" : "this account's shell takes no arguments",
                      nullptr);
    if (asked[0] != '\0')
        return refuse("the command asked for is not run: ", asked);
    if (!on_own_terminal()) {
        shell_report("kobri-shell: this account runs a menu in a terminal: ssh -t\n");
        return SHELL_STATUS_MISSING;
    }
    if (flag) {
        *name = argv[2];
        return -1;
    }
    // $HOME as login, su and sshd set it only for an account the lookups do
    // not have; after a failed lookup nothing is taken in its place.
    const char *home = RealUser.found ? RealUser.home
                       : RealUserLookup == ACCOUNT_UNKNOWN ? std::getenv("HOME")
                                                           : nullptr;
    if (home == nullptr || home[0] != '/' ||
        std::snprintf(HomeMenu, sizeof HomeMenu, "%s/MENU.BAT", home) >= static_cast<int>(sizeof HomeMenu)) {
        shell_report("kobri-shell: this account has no home directory that holds its menu\n");
        return SHELL_STATUS_MISSING;
    }
    *name = HomeMenu;
    return -1;
}

// Judges path and every directory from / to it, links followed only to
// judge where they lead, by the trust walk's rule of root alone, on the
// descriptors it opens; writes why it fails into why. True when all pass.
static bool root_alone_path(const char *path, char *why, long size)
{
    TrustResult result;
    int fd = trust_open_path(path, trust_root_alone_view(), nullptr, nullptr, 0, &result);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    trust_describe(&result, path, why, static_cast<size_t>(size));
    return false;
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
    // The stored line in the host's encoding, as the typed text is; a stored
    // line without one matches no typed text.
    long bad_at = -1;
    int bad_length = 0;
    if (shell_convert_exactly(stored, program_wanted, sizeof program_wanted, &bad_at, &bad_length) < 0)
        program_wanted[0] = '\0';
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
        (index == last && last >= 2 && std::strcmp(text, "MENU.BAT") == 0))
        return false;   // kobri's own lines
    int k = index - 2;
    if (index < 2 || index >= last || k >= Handed.stored_count) {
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
