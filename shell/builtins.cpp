// The built-ins that reach past the shell's own state: echo's text written
// to a file (> creates or empties it, >> appends, as DOS and sh both do),
// pause, which shows its prompt and waits for one key, and cd with the
// shell's logical current directory. What the text pipes into is started by
// spawn.cpp.
#include "shell/shell.h"

#include "platform/host_shared.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char PausePrompt[] = "Press any key to continue . . . ";

// Writes the text and a line end to the file, with the mode bits that the
// umask allows, as sh makes a file for > (never executable).
int shell_echo_to_file(const char *utf8_text, const char *utf8_file, bool append)
{
    shell_flush_output();   // the file may be the terminal
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : O_TRUNC);
    int fd = -1;
    do
        fd = open(utf8_file, flags, 0666);
    while (fd < 0 && errno == EINTR);
    int status = 1;
    const char *reason = nullptr;
    if (fd < 0) {
        reason = std::strerror(errno);
    } else {
        long length = static_cast<long>(std::strlen(utf8_text));
        if (write_all(fd, utf8_text, length) == length && write_all(fd, "\n", 1) == 1)
            status = 0;
        else
            reason = std::strerror(errno);
        if (close(fd) != 0 && status == 0) {
            status = 1;
            reason = std::strerror(errno);
        }
    }
    if (status != 0) {
        shell_report("kobri-shell: echo: cannot write ");
        shell_report_name(utf8_file);
        shell_report(": ");
        shell_report(reason);
        shell_report("\n");
    }
    return status;
}

// On a terminal, the key is read without waiting for Enter and without being
// shown; Ctrl-C is a key like the others, as the shell does not end on it.
// The modes are put back at once.
void shell_pause(void (*write)(void *context, const char *, long), void *context)
{
    write(context, PausePrompt, static_cast<long>(sizeof PausePrompt - 1));
    shell_flush_output();
    read_one_key(STDIN_FILENO);
    write(context, "\n", 1);
}

// ---------------------------------------------------------------------------
// cd as sh has it. The shell keeps its current directory as a path in PWD
// (logical): cd DIR appends DIR to it and takes off the last component for
// each .., so that cd .. after cd LINK comes back where it was, not to the
// link target's parent; -P enters the directory as the system resolves it
// and keeps its real path. PWD and OLDPWD are exported for every command
// and for kobri's %PWD%. CDPATH is not used: an exported one, meant for an
// interactive shell, would send a menu's cd tools elsewhere.

// 1 when path names the current directory (the same file as ".").
static int names_current_directory(const char *path)
{
    struct stat at;
    struct stat here;
    return stat(path, &at) == 0 && stat(".", &here) == 0 && at.st_dev == here.st_dev && at.st_ino == here.st_ino;
}

// The absolute path in canonical form, its . and empty components dropped
// and each .. taking off the component before it, into out (size bytes).
// Returns 0, or -1 when it does not fit.
static int canonical_path(const char *path, char *out, long size)
{
    long length = 0;
    const char *p = path;
    while (*p != '\0') {
        while (*p == '/')
            p++;
        const char *end = p;
        while (*end != '\0' && *end != '/')
            end++;
        long n = end - p;
        if (n == 0 || (n == 1 && p[0] == '.')) {
            // nothing
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (length > 0 && out[length - 1] != '/')
                length--;
            if (length > 0)
                length--;   // the slash before it
        } else {
            if (length + 1 + n + 1 > size)
                return -1;
            out[length++] = '/';
            std::memcpy(out + length, p, static_cast<size_t>(n));
            length += n;
        }
        p = end;
    }
    if (length == 0) {
        if (size < 2)
            return -1;
        out[length++] = '/';
    }
    out[length] = '\0';
    return 0;
}

int shell_logical_directory(char *out, long size)
{
    const char *pwd = std::getenv("PWD");
    char canonical[SHELL_PATH_SIZE];
    if (pwd != nullptr && pwd[0] == '/' && canonical_path(pwd, canonical, sizeof canonical) == 0 &&
        std::strcmp(canonical, pwd) == 0 && static_cast<long>(std::strlen(pwd)) < size &&
        names_current_directory(pwd)) {
        std::memcpy(out, pwd, std::strlen(pwd) + 1);
        return 0;
    }
    return getcwd(out, static_cast<size_t>(size)) != nullptr ? 0 : -1;
}

void shell_note_start_directory(const char *dir)
{
    char canonical[SHELL_PATH_SIZE];
    char here[SHELL_PATH_SIZE];
    if (dir != nullptr && dir[0] == '/' && canonical_path(dir, canonical, sizeof canonical) == 0 &&
        names_current_directory(canonical)) {
        setenv("PWD", canonical, 1);
        return;
    }
    if (dir == nullptr && shell_logical_directory(here, sizeof here) == 0) {
        setenv("PWD", here, 1);
        return;
    }
    if (getcwd(here, sizeof here) != nullptr)
        setenv("PWD", here, 1);
}

// Says why cd did not move: "kobri-shell: cd: WORD: WHY", or with the
// directory the word became: "kobri-shell: cd: WORD (DIR): WHY".
static int report_cd(const char *word, const char *target, const char *why)
{
    shell_report("kobri-shell: cd: ");
    shell_report_name(word);
    if (target != nullptr && std::strcmp(target, word) != 0) {
        shell_report(" (");
        shell_report_name(target);
        shell_report(")");
    }
    if (word[0] != '\0')
        shell_report(": ");
    shell_report_name(why);
    shell_report("\n");
    return 1;
}

int shell_cd(const char *rest, void (*write)(void *context, const char *, long), void *context)
{
    char word[SHELL_UTF8_LINE_SIZE];
    while (shell_is_blank(*rest))
        rest++;
    long length = static_cast<long>(std::strlen(rest));
    while (length > 0 && shell_is_blank(rest[length - 1]))
        length--;
    if (length >= SHELL_UTF8_LINE_SIZE)
        length = SHELL_UTF8_LINE_SIZE - 1;   // a batch line is never longer than this
    std::memcpy(word, rest, static_cast<size_t>(length));
    word[length] = '\0';

    // The fields, kept in static storage: some 8 kilobytes.
    // In a Shift-JIS locale the word holds the menu's own bytes, whose
    // second byte of a pair may be a backslash or a quote.
    static ShellFields fields;
    if (shell_expand_words(word, shell_host_encoding() == HOST_TEXT_SJIS, &fields) != 0)
        return report_cd(word, nullptr, fields.why);
    bool physical = false;
    int first = 0;
    for (; first < fields.count; first++) {
        const char *f = fields.field[first];
        if (f[0] != '-' || f[1] == '\0')
            break;
        if (std::strcmp(f, "--") == 0) {
            first++;
            break;
        }
        for (const char *o = f + 1; *o != '\0'; o++) {
            if (*o != 'P' && *o != 'L') {
                char why[64];
                std::snprintf(why, sizeof why, "-%c is no option of cd (it takes -L and -P)", *o);
                return report_cd(word, nullptr, why);
            }
            physical = *o == 'P';
        }
    }
    int operands = fields.count - first;
    if (operands > 1) {
        char why[64];
        std::snprintf(why, sizeof why, "expands to %d words", operands);
        return report_cd(word, nullptr, why);
    }
    // No word at all, or options alone: HOME, as sh has it. A word that
    // expands to nothing is an error: cd $UNSET going home would run the
    // entry's next lines there.
    const char *target = nullptr;
    bool back = false;
    if (operands == 0 && fields.words > fields.count)
        return report_cd(word, nullptr, "expands to nothing");
    if (operands == 0) {
        target = std::getenv("HOME");
        if (target == nullptr || target[0] == '\0')
            return report_cd(word, nullptr, "HOME is not set");
    } else {
        target = fields.field[first];
        if (target[0] == '\0')
            return report_cd(word, nullptr, "expands to nothing");
        if (std::strcmp(target, "-") == 0) {
            target = std::getenv("OLDPWD");
            back = true;
            if (target == nullptr || target[0] == '\0')
                return report_cd(word, nullptr, "OLDPWD is not set");
        }
    }

    char before[SHELL_PATH_SIZE];
    if (shell_logical_directory(before, sizeof before) != 0)
        before[0] = '\0';
    char path[SHELL_PATH_SIZE];
    char joined[2 * SHELL_PATH_SIZE];
    const char *enter = target;
    if (!physical) {
        // The logical path: PWD and the word, canonical.
        if (target[0] == '/')
            std::snprintf(joined, sizeof joined, "%s", target);
        else if (before[0] == '/')
            std::snprintf(joined, sizeof joined, "%s/%s", before, target);
        else
            return report_cd(word, target, "the current directory has no name");
        if (canonical_path(joined, path, sizeof path) != 0)
            return report_cd(word, target, std::strerror(ENAMETOOLONG));
        enter = path;
    }
    if (chdir(enter) != 0)
        return report_cd(word, target, std::strerror(errno));
    char now[SHELL_PATH_SIZE];
    if (!physical)
        std::snprintf(now, sizeof now, "%s", path);
    else if (getcwd(now, sizeof now) == nullptr)
        std::snprintf(now, sizeof now, "%s", enter);
    if (before[0] != '\0')
        setenv("OLDPWD", before, 1);
    setenv("PWD", now, 1);
    if (back) {
        shell_write_visible(write, context, now, static_cast<long>(std::strlen(now)));
        write(context, "\n", 1);
    }
    return 0;
}
