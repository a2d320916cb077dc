// The trust rule for files the host reads or runs, as a careful login daemon
// checks a user's own files: owned by the user or root, writable by nobody
// else, in a directory of the same kind. Group write is harmless, and
// allowed, when the group is the user's private group (one group per user,
// the usual set-up with umask 002); a team may also name one shared group
// whose directories and files it trusts on purpose.
#include "platform/file_trust.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const TrustDatabases HostDatabases = {"/etc/passwd", "/etc/group"};
const char TrustGroupVariable[] = "KOBRI_TRUST_GROUP";

enum { DB_LINE_MAX = 4096, DB_FIELDS = 7 };

// Splits a database line at its colons into at most DB_FIELDS fields, in
// place; returns the number of fields. The line's newline is removed.
static int split_fields(char *line, char **field)
{
    line[std::strcspn(line, "\n")] = '\0';
    int count = 0;
    field[count++] = line;
    for (char *p = line; *p != '\0' && count < DB_FIELDS; p++) {
        if (*p == ':') {
            *p = '\0';
            field[count++] = p + 1;
        }
    }
    return count;
}

// Reads a decimal id; returns false for anything else.
static bool parse_id(const char *text, unsigned long *id)
{
    if (*text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    *id = std::strtoul(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// What the account databases say of a user and a group.
struct AccountView {
    bool user_found;
    char user_name[256];
    unsigned long user_gid;
    bool other_primary;      // another user has the group as primary group
    bool group_found;
    bool other_member;       // the group lists a member other than the user
    bool user_member;        // the group lists the user
    char group_name[256];
    unsigned long group_gid;
};

// Looks up user uid in the passwd database and notes whether another user
// has gid as primary group. A line too long for the buffer is passed over in
// pieces, none of which parses as an account.
static void read_passwd(const TrustDatabases *db, uid_t uid, unsigned long gid, AccountView *view)
{
    FILE *f = std::fopen(db->passwd, "re");
    if (f == nullptr)
        return;
    char line[DB_LINE_MAX];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char *field[DB_FIELDS];
        unsigned long id = 0, primary = 0;
        if (split_fields(line, field) < 4 || !parse_id(field[2], &id) || !parse_id(field[3], &primary))
            continue;
        if (id == uid && !view->user_found) {
            view->user_found = true;
            std::snprintf(view->user_name, sizeof view->user_name, "%s", field[0]);
            view->user_gid = primary;
        } else if (id != uid && primary == gid) {
            view->other_primary = true;
        }
    }
    std::fclose(f);
}

// Finds a group by gid, or by name when name is not null, and reads its
// member list as seen from the user.
static void read_group(const TrustDatabases *db, unsigned long gid, const char *name, AccountView *view)
{
    FILE *f = std::fopen(db->group, "re");
    if (f == nullptr)
        return;
    char line[DB_LINE_MAX];
    while (!view->group_found && std::fgets(line, sizeof line, f) != nullptr) {
        char *field[DB_FIELDS];
        unsigned long id = 0;
        if (split_fields(line, field) < 4 || !parse_id(field[2], &id))
            continue;
        if (name != nullptr ? std::strcmp(field[0], name) != 0 : id != gid)
            continue;
        view->group_found = true;
        view->group_gid = id;
        std::snprintf(view->group_name, sizeof view->group_name, "%s", field[0]);
        const char *p = field[3];
        while (*p != '\0') {
            size_t len = std::strcspn(p, ",");
            bool is_user = view->user_found && len == std::strlen(view->user_name) &&
                           std::strncmp(p, view->user_name, len) == 0;
            if (len > 0) {
                if (is_user)
                    view->user_member = true;
                else
                    view->other_member = true;
            }
            p += len;
            if (*p == ',')
                p++;
        }
    }
    std::fclose(f);
}

bool trust_group_is_private(gid_t gid, uid_t uid, const TrustDatabases *db)
{
    AccountView view = {};
    read_passwd(db, uid, gid, &view);
    if (!view.user_found)
        return false;
    read_group(db, gid, nullptr, &view);
    // The group must exist and hold the user and nobody else, whether as a
    // primary group or through its member list.
    if (!view.group_found || view.other_primary || view.other_member)
        return false;
    return view.user_gid == gid || view.user_member;
}

long trust_opt_in_group(uid_t uid, const TrustDatabases *db)
{
    const char *name = std::getenv(TrustGroupVariable);
    if (name == nullptr || *name == '\0')
        return -1;
    AccountView view = {};
    read_passwd(db, uid, static_cast<unsigned long>(-1), &view);
    if (!view.user_found)
        return -1;
    read_group(db, 0, name, &view);
    if (!view.group_found)
        return -1;
    if (view.user_gid != view.group_gid && !view.user_member)
        return -1;
    return static_cast<long>(view.group_gid);
}

TrustReason trust_judge(const struct stat *st, bool directory, uid_t uid,
                        long trusted_group, const TrustDatabases *db)
{
    if (directory ? !S_ISDIR(st->st_mode) : !S_ISREG(st->st_mode))
        return directory ? TRUST_NOT_DIRECTORY : TRUST_NOT_REGULAR;
    // A world-writable directory is refused even when sticky: another user
    // may put a file of their own into it under the name the user runs.
    if ((st->st_mode & S_IWOTH) != 0)
        return TRUST_WORLD_WRITABLE;
    bool shared = trusted_group >= 0 && st->st_gid == static_cast<gid_t>(trusted_group);
    if (shared)
        return TRUST_OK;
    if (st->st_uid != uid && st->st_uid != 0)
        return TRUST_FOREIGN_OWNER;
    if ((st->st_mode & S_IWGRP) != 0 && !trust_group_is_private(st->st_gid, uid, db))
        return TRUST_GROUP_WRITABLE;
    return TRUST_OK;
}

// Copies the directory part of path ("." when it has none) into out, cut to
// out_size; returns false when it had to be cut (then it cannot be examined).
static bool directory_of(const char *path, char *out, size_t out_size)
{
    const char *slash = std::strrchr(path, '/');
    size_t n = 0;
    const char *from = ".";
    if (slash != nullptr) {
        from = path;
        n = static_cast<size_t>(slash - path);
        if (n == 0)
            n = 1;                                  // the root directory
    } else {
        n = 1;
    }
    if (n >= out_size) {
        std::snprintf(out, out_size, "%.*s", static_cast<int>(out_size - 1), from);
        return false;
    }
    std::memcpy(out, from, n);
    out[n] = '\0';
    return true;
}

// Judges what st describes into r, noting what was seen; true when trusted.
static bool judge_into(TrustResult *r, const struct stat *st, bool directory, uid_t uid, long shared)
{
    r->in_directory = directory;
    r->mode = st->st_mode;
    r->owner = st->st_uid;
    r->group = st->st_gid;
    r->reason = trust_judge(st, directory, uid, shared, &HostDatabases);
    return r->reason == TRUST_OK;
}

bool trust_open_file(int fd, const char *path, TrustResult *result)
{
    TrustResult local = {};
    TrustResult *r = result != nullptr ? result : &local;
    *r = TrustResult{};
    uid_t uid = geteuid();
    long shared = trust_opt_in_group(uid, &HostDatabases);

    struct stat st;
    if (fstat(fd, &st) != 0) {
        r->reason = TRUST_NO_STAT;
        return false;
    }
    if (!judge_into(r, &st, false, uid, shared))
        return false;
    if (!directory_of(path, r->directory, sizeof r->directory) || stat(r->directory, &st) != 0) {
        r->in_directory = true;
        r->reason = TRUST_NO_STAT;
        return false;
    }
    if (!judge_into(r, &st, true, uid, shared))
        return false;
    r->in_directory = false;
    return true;
}

size_t trust_describe(const TrustResult *result, const char *path, char *out, size_t out_size)
{
    if (out_size == 0)
        return 0;
    char what[4096 + 64];
    if (result->in_directory)
        std::snprintf(what, sizeof what, "%s: its directory %s", path, result->directory);
    else
        std::snprintf(what, sizeof what, "%s", path);
    unsigned mode = static_cast<unsigned>(result->mode & 07777);
    int n = 0;
    switch (result->reason) {
    case TRUST_OK:
        n = std::snprintf(out, out_size, "%s: trusted", what);
        break;
    case TRUST_NOT_REGULAR:
        n = std::snprintf(out, out_size, "%s: not a regular file", what);
        break;
    case TRUST_NOT_DIRECTORY:
        n = std::snprintf(out, out_size, "%s: not a directory", what);
        break;
    case TRUST_FOREIGN_OWNER:
        n = std::snprintf(out, out_size, "%s: owned by uid %lu, neither you nor root", what,
                          static_cast<unsigned long>(result->owner));
        break;
    case TRUST_WORLD_WRITABLE:
        n = std::snprintf(out, out_size, "%s: writable by every user (mode %04o)", what, mode);
        break;
    case TRUST_GROUP_WRITABLE:
        n = std::snprintf(out, out_size,
                          "%s: writable by group %lu, which has other members (mode %04o; "
                          "%s=GROUP trusts a shared group)",
                          what, static_cast<unsigned long>(result->group), mode, TrustGroupVariable);
        break;
    case TRUST_NO_STAT:
        n = std::snprintf(out, out_size, "%s: cannot be examined", what);
        break;
    }
    if (n < 0)
        n = 0;
    return static_cast<size_t>(n) < out_size ? static_cast<size_t>(n) : out_size - 1;
}

mode_t trust_replacement_mode(mode_t old_mode, gid_t gid, uid_t uid, const TrustDatabases *db)
{
    mode_t mode = old_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH);
    if ((mode & S_IWGRP) != 0 && !trust_group_is_private(gid, uid, db))
        mode &= ~static_cast<mode_t>(S_IWGRP);
    return mode;
}
