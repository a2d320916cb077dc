// The trust rule for files the host reads or runs, as a careful login daemon
// checks a user's own files: owned by the user or root, writable by nobody
// else, reached from / through directories of the same kind. Group write is
// harmless, and allowed, when the group is the user's private group (one
// group per user, the usual set-up with umask 002); a team may also name one
// shared group whose directories and files it trusts on purpose. Write that
// an ACL grants counts as the mode bits' write does: the group bits of a file
// with an ACL show only its mask. Paths are walked one directory at a time
// with openat, each directory judged on its descriptor before anything in it
// is looked up, so what is judged is what is then read.
#include "platform/file_trust.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

const TrustDatabases HostDatabases = {"/etc/passwd", "/etc/group"};
const char TrustGroupVariable[] = "KOBRI_TRUST_GROUP";

enum {
    DB_LINE_MAX = 4096,
    DB_FIELDS = 7,
    DB_FILE_MAX = 16 << 20,    // a passwd file larger than this is not read: no group is private
    MAX_RELATED_GROUPS = 64,   // groups that are the user's primary or list the user
    MAX_LINKS = 40,            // links followed on one path, as the kernel's lookup does
    NAME_MAX_BYTES = 256,
};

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

// ---------------------------------------------------------------------------
// The account databases, read once for a user: which groups are the user's
// private ones, and which group the opt-in names. With umask 002 nearly every
// file is group-writable, so this is asked of nearly every file and
// directory; the answers are kept for the process.

struct RelatedGroup {
    unsigned long gid;
    bool is_private;
};

struct AccountCache {
    bool loaded;
    char passwd_path[PATH_MAX];
    char group_path[PATH_MAX];
    uid_t uid;
    char opt_in_name[NAME_MAX_BYTES];   // the opt-in variable's value when read
    long opt_in_gid;                    // -1 when it trusts nothing
    int related_count;
    RelatedGroup related[MAX_RELATED_GROUPS];
};

static AccountCache Accounts;

// The whole passwd file in memory (freed by the caller), or nullptr.
static char *read_whole_file(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    char *text = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < DB_FILE_MAX) {
        size_t size = static_cast<size_t>(st.st_size);
        text = static_cast<char *>(std::malloc(size + 1));
        size_t got = 0;
        while (text != nullptr && got < size) {
            ssize_t n = read(fd, text + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (text != nullptr)
            text[got] = '\0';
    }
    close(fd);
    return text;
}

// Calls take(fields, count, context) for each line of a passwd text in
// memory; a line too long for the line buffer is passed over.
static void each_passwd_line(const char *text, void (*take)(char **, int, void *), void *context)
{
    char line[DB_LINE_MAX];
    for (const char *p = text; *p != '\0';) {
        size_t length = std::strcspn(p, "\n");
        if (length < sizeof line) {
            std::memcpy(line, p, length);
            line[length] = '\0';
            char *field[DB_FIELDS];
            int count = split_fields(line, field);
            take(field, count, context);
        }
        p += length;
        if (*p == '\n')
            p++;
    }
}

struct UserLookup {
    uid_t uid;
    bool found;
    char name[NAME_MAX_BYTES];
    unsigned long gid;
};

static void take_user(char **field, int count, void *context)
{
    UserLookup *u = static_cast<UserLookup *>(context);
    unsigned long id = 0, primary = 0;
    if (u->found || count < 4 || !parse_id(field[2], &id) || !parse_id(field[3], &primary) || id != u->uid)
        return;
    u->found = true;
    std::snprintf(u->name, sizeof u->name, "%s", field[0]);
    u->gid = primary;
}

// Marks every related group that another user has as primary group as not private.
static void take_other_primary(char **field, int count, void *context)
{
    AccountCache *a = static_cast<AccountCache *>(context);
    unsigned long id = 0, primary = 0;
    if (count < 4 || !parse_id(field[2], &id) || !parse_id(field[3], &primary) || id == a->uid)
        return;
    for (int i = 0; i < a->related_count; i++) {
        if (a->related[i].gid == primary)
            a->related[i].is_private = false;
    }
}

// The related group of gid, or nullptr.
static RelatedGroup *related_group(AccountCache *a, unsigned long gid)
{
    for (int i = 0; i < a->related_count; i++) {
        if (a->related[i].gid == gid)
            return &a->related[i];
    }
    return nullptr;
}

// Reads the group file once: each group that is the user's primary group or
// lists the user is noted, private when it lists nobody else (the first line
// of a gid counts); the opt-in group is found by name.
static void read_groups(AccountCache *a, const UserLookup *user)
{
    FILE *f = std::fopen(a->group_path, "re");
    if (f == nullptr)
        return;
    char line[DB_LINE_MAX];
    bool opt_in_seen = false;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char *field[DB_FIELDS];
        unsigned long id = 0;
        if (split_fields(line, field) < 4 || !parse_id(field[2], &id))
            continue;
        bool user_member = false, other_member = false;
        for (const char *p = field[3]; *p != '\0';) {
            size_t len = std::strcspn(p, ",");
            if (len > 0) {
                if (len == std::strlen(user->name) && std::strncmp(p, user->name, len) == 0)
                    user_member = true;
                else
                    other_member = true;
            }
            p += len;
            if (*p == ',')
                p++;
        }
        bool joined = user_member || user->gid == id;
        if (!opt_in_seen && a->opt_in_name[0] != '\0' && std::strcmp(field[0], a->opt_in_name) == 0) {
            opt_in_seen = true;
            a->opt_in_gid = joined ? static_cast<long>(id) : -1;
        }
        if (joined && related_group(a, id) == nullptr && a->related_count < MAX_RELATED_GROUPS)
            a->related[a->related_count++] = RelatedGroup{id, !other_member};
    }
    std::fclose(f);
}

// The accounts of user uid in db, read when they are not those already held.
static const AccountCache *accounts_for(const TrustDatabases *db, uid_t uid)
{
    const char *opt_in = std::getenv(TrustGroupVariable);
    if (opt_in == nullptr)
        opt_in = "";
    AccountCache *a = &Accounts;
    if (a->loaded && a->uid == uid && std::strcmp(a->passwd_path, db->passwd) == 0 &&
        std::strcmp(a->group_path, db->group) == 0 && std::strcmp(a->opt_in_name, opt_in) == 0)
        return a;
    *a = AccountCache{};
    a->loaded = true;
    a->uid = uid;
    a->opt_in_gid = -1;
    std::snprintf(a->passwd_path, sizeof a->passwd_path, "%s", db->passwd);
    std::snprintf(a->group_path, sizeof a->group_path, "%s", db->group);
    std::snprintf(a->opt_in_name, sizeof a->opt_in_name, "%s", opt_in);
    char *passwd = read_whole_file(db->passwd);
    if (passwd == nullptr)
        return a;
    UserLookup user = {};
    user.uid = uid;
    each_passwd_line(passwd, take_user, &user);
    if (user.found) {
        read_groups(a, &user);
        each_passwd_line(passwd, take_other_primary, a);
    }
    std::free(passwd);
    return a;
}

// The lookups installed for the host's databases, or nullptr: the files.
static const TrustAccountLookups *Lookups = nullptr;

void trust_use_account_lookups(const TrustAccountLookups *lookups)
{
    Lookups = lookups;
}

// The installed lookups when db is the host's own, else nullptr.
static const TrustAccountLookups *lookups_for(const TrustDatabases *db)
{
    return db == &HostDatabases ? Lookups : nullptr;
}

bool trust_group_is_private(gid_t gid, uid_t uid, const TrustDatabases *db)
{
    if (const TrustAccountLookups *l = lookups_for(db))
        return l->group_is_private(gid, uid);
    const RelatedGroup *g = related_group(const_cast<AccountCache *>(accounts_for(db, uid)), gid);
    return g != nullptr && g->is_private;
}

long trust_opt_in_group(uid_t uid, const TrustDatabases *db)
{
    // Without the variable nothing is read: most runs never need the
    // databases at all (no file or directory on the way has group write).
    const char *name = std::getenv(TrustGroupVariable);
    if (name == nullptr || *name == '\0')
        return -1;
    if (const TrustAccountLookups *l = lookups_for(db))
        return l->group_of_member(name, uid);
    return accounts_for(db, uid)->opt_in_gid;
}

// The name of group gid into r->group_name for a message, from the
// lookups or the first line of the group file with that gid; "" and the
// databases' name in r->group_source when they do not know it.
static void name_group(TrustResult *r, gid_t gid, const TrustDatabases *db)
{
    r->group_name[0] = '\0';
    if (const TrustAccountLookups *l = lookups_for(db)) {
        r->group_source = l->source;
        if (!l->group_name(gid, r->group_name, sizeof r->group_name))
            r->group_name[0] = '\0';
        return;
    }
    r->group_source = db->group;
    FILE *f = std::fopen(db->group, "re");
    char line[DB_LINE_MAX];
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
        char *field[DB_FIELDS];
        unsigned long id = 0;
        if (split_fields(line, field) >= 3 && parse_id(field[2], &id) && id == gid) {
            std::snprintf(r->group_name, sizeof r->group_name, "%s", field[0]);
            break;
        }
    }
    if (f != nullptr)
        std::fclose(f);
}

// Whether name is listed in a group file's member field (members, commas).
static bool lists_member(const char *members, const char *name)
{
    size_t name_length = std::strlen(name);
    for (const char *p = members; *p != '\0';) {
        size_t length = std::strcspn(p, ",");
        if (length == name_length && name_length > 0 && std::strncmp(p, name, length) == 0)
            return true;
        p += length;
        if (*p == ',')
            p++;
    }
    return false;
}

bool trust_group_has_member(gid_t gid, uid_t uid, const TrustDatabases *db)
{
    if (const TrustAccountLookups *l = lookups_for(db)) {
        char name[NAME_MAX_BYTES];
        return l->group_name(gid, name, sizeof name) && l->group_of_member(name, uid) == static_cast<long>(gid);
    }
    char *passwd = read_whole_file(db->passwd);
    if (passwd == nullptr)
        return false;
    UserLookup user = {};
    user.uid = uid;
    each_passwd_line(passwd, take_user, &user);
    std::free(passwd);
    if (!user.found)
        return false;
    if (user.gid == gid)
        return true;
    FILE *f = std::fopen(db->group, "re");
    if (f == nullptr)
        return false;
    char line[DB_LINE_MAX];
    bool member = false;
    while (!member && std::fgets(line, sizeof line, f) != nullptr) {
        char *field[DB_FIELDS];
        unsigned long id = 0;
        if (split_fields(line, field) >= 4 && parse_id(field[2], &id) && id == gid)
            member = lists_member(field[3], user.name);
    }
    std::fclose(f);
    return member;
}

static const TrustView RootAloneView = {0, -1, &HostDatabases, true};
static bool UseRootAlone = false;

const TrustView *trust_root_alone_view()
{
    return &RootAloneView;
}

void trust_use_root_alone()
{
    UseRootAlone = true;
}

const TrustView *trust_current_view()
{
    static TrustView view;
    static bool made = false;
    if (UseRootAlone)
        return &RootAloneView;
    if (!made) {
        view.uid = geteuid();
        view.db = &HostDatabases;
        view.trusted_group = trust_opt_in_group(view.uid, view.db);
        view.root_alone = false;
        made = true;
    }
    return &view;
}

// ---------------------------------------------------------------------------
// The verdict on one stat record and one ACL.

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
    if (shared && (st->st_uid == uid || st->st_uid == 0 || trust_group_has_member(st->st_gid, st->st_uid, db)))
        return TRUST_OK;
    if (st->st_uid != uid && st->st_uid != 0)
        return TRUST_FOREIGN_OWNER;
    if ((st->st_mode & S_IWGRP) != 0 && !trust_group_is_private(st->st_gid, uid, db))
        return TRUST_GROUP_WRITABLE;
    return TRUST_OK;
}

// Whether a group's write is harmless for the view: the group trusted on
// purpose, or the user's private group.
static bool group_write_harmless(unsigned long gid, const TrustView *view)
{
    if (view->root_alone)
        return false;
    return (view->trusted_group >= 0 && gid == static_cast<unsigned long>(view->trusted_group)) ||
           trust_group_is_private(static_cast<gid_t>(gid), view->uid, view->db);
}

// The binary form of an ACL in its extended attribute: a little-endian
// version word (2), then entries of a 16-bit tag, 16-bit permissions and a
// 32-bit id.
enum {
    ACL_VERSION = 2,
    ACL_HEADER_SIZE = 4,
    ACL_ENTRY_SIZE = 8,
    ACL_TAG_USER_OBJ = 0x01,
    ACL_TAG_USER = 0x02,
    ACL_TAG_GROUP_OBJ = 0x04,
    ACL_TAG_GROUP = 0x08,
    ACL_TAG_MASK = 0x10,
    ACL_TAG_OTHER = 0x20,
    ACL_PERM_WRITE = 0x02,
};

static unsigned long little_endian(const unsigned char *p, int bytes)
{
    unsigned long value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = (value << 8) | p[i];
    return value;
}

TrustReason trust_judge_acl(const unsigned char *value, size_t size, bool is_default,
                            const struct stat *st, const TrustView *view, bool *group,
                            unsigned long *id)
{
    if (size < ACL_HEADER_SIZE || (size - ACL_HEADER_SIZE) % ACL_ENTRY_SIZE != 0 ||
        little_endian(value, 4) != ACL_VERSION)
        return TRUST_ACL_UNREADABLE;
    size_t count = (size - ACL_HEADER_SIZE) / ACL_ENTRY_SIZE;
    unsigned long mask = 07;
    for (size_t i = 0; i < count; i++) {
        const unsigned char *e = value + ACL_HEADER_SIZE + i * ACL_ENTRY_SIZE;
        if (little_endian(e, 2) == ACL_TAG_MASK)
            mask = little_endian(e + 2, 2);
    }
    TrustReason fails = is_default ? TRUST_DEFAULT_ACL : TRUST_ACL_WRITABLE;
    for (size_t i = 0; i < count; i++) {
        const unsigned char *e = value + ACL_HEADER_SIZE + i * ACL_ENTRY_SIZE;
        unsigned long tag = little_endian(e, 2);
        unsigned long perm = little_endian(e + 2, 2);
        unsigned long who = little_endian(e + 4, 4);
        bool writes = (perm & mask & ACL_PERM_WRITE) != 0;
        switch (tag) {
        case ACL_TAG_USER_OBJ:
        case ACL_TAG_MASK:
            break;
        case ACL_TAG_USER:
            if (writes && who != view->uid) {
                *group = false;
                *id = who;
                return fails;
            }
            break;
        case ACL_TAG_GROUP:
        case ACL_TAG_GROUP_OBJ: {
            unsigned long gid = tag == ACL_TAG_GROUP ? who : st->st_gid;
            if (writes && !group_write_harmless(gid, view)) {
                *group = true;
                *id = gid;
                return fails;
            }
            break;
        }
        case ACL_TAG_OTHER:
            // The access ACL's other entry is the mode's, judged already;
            // a default one gives every user write on new files.
            if (is_default && (perm & ACL_PERM_WRITE) != 0) {
                *group = false;
                *id = static_cast<unsigned long>(-1);
                return fails;
            }
            break;
        default:
            return TRUST_ACL_UNREADABLE;
        }
    }
    return TRUST_OK;
}

// ---------------------------------------------------------------------------
// Judging what a descriptor holds.

static unsigned char AclValue[ACL_HEADER_SIZE + 1024 * ACL_ENTRY_SIZE];

// Reads the ACL attribute name of fd into AclValue: its size, 0 when it has
// none (or the file system keeps no ACLs), -1 when it cannot be read. A
// descriptor opened only as a path (a directory the user may search but not
// read) is read through its /proc name.
static long read_acl(int fd, const char *name)
{
    ssize_t n = fgetxattr(fd, name, AclValue, sizeof AclValue);
    if (n < 0 && errno == EBADF) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        n = getxattr(proc, name, AclValue, sizeof AclValue);
    }
    if (n >= 0)
        return static_cast<long>(n);
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP)
        return 0;
    return -1;
}

// Notes what st describes as what failed, with the reason.
static TrustReason note_failure(TrustResult *r, const struct stat *st, TrustReason reason)
{
    r->reason = reason;
    r->mode = st->st_mode;
    r->owner = st->st_uid;
    r->group = st->st_gid;
    return reason;
}

// The rule of root alone on one stat record: root's, no group or other
// write (what an ACL adds is judged apart).
static TrustReason judge_root_alone(const struct stat *st, bool directory)
{
    if (directory ? !S_ISDIR(st->st_mode) : !S_ISREG(st->st_mode))
        return directory ? TRUST_NOT_DIRECTORY : TRUST_NOT_REGULAR;
    if (st->st_uid != 0)
        return TRUST_FOREIGN_OWNER;
    if ((st->st_mode & S_IWOTH) != 0)
        return TRUST_WORLD_WRITABLE;
    if ((st->st_mode & S_IWGRP) != 0)
        return TRUST_GROUP_WRITABLE;
    return TRUST_OK;
}

// Judges a file (directory false) or a directory on its open descriptor,
// with its access ACL, and a directory's default ACL when with_default is
// set; a sticky world-writable directory of root or the user passes as
// passable (*passable set) when passable is given. Fills r on failure.
static TrustReason judge_descriptor(int fd, const struct stat *st, bool directory, bool with_default,
                                    const TrustView *view, TrustResult *r, bool *passable)
{
    struct stat seen = *st;
    if (passable != nullptr) {
        *passable = false;
        if (directory && S_ISDIR(st->st_mode) && (st->st_mode & S_IWOTH) != 0 && (st->st_mode & S_ISVTX) != 0 &&
            (st->st_uid == 0 || st->st_uid == view->uid)) {
            // Nobody can remove or rename what another user put there, so
            // it may lead on to a directory that passes.
            seen.st_mode &= ~static_cast<mode_t>(S_IWOTH | S_IWGRP);
            *passable = true;
        }
    }
    // With an ACL the group bits of the mode are its mask, which bounds what
    // every entry but the owner's and the others' grants: without the group
    // write bit no entry lets anyone write, and the ACL is not read at all
    // (one system call less on each directory of the way).
    long size = (st->st_mode & S_IWGRP) != 0 ? read_acl(fd, "system.posix_acl_access") : 0;
    if (size < 0)
        return note_failure(r, st, TRUST_ACL_UNREADABLE);
    // With an ACL the group bits show its mask: its entries say who writes.
    if (size > 0)
        seen.st_mode &= ~static_cast<mode_t>(S_IWGRP);
    r->root_alone = view->root_alone;
    TrustReason reason = view->root_alone ? judge_root_alone(&seen, directory)
                                          : trust_judge(&seen, directory, view->uid, view->trusted_group, view->db);
    if (reason == TRUST_GROUP_WRITABLE && !view->root_alone)
        name_group(r, st->st_gid, view->db);
    if (reason != TRUST_OK)
        return note_failure(r, st, reason);
    if (size > 0) {
        reason = trust_judge_acl(AclValue, static_cast<size_t>(size), false, st, view, &r->acl_group, &r->acl_id);
        if (reason != TRUST_OK)
            return note_failure(r, st, reason);
    }
    if (!with_default)
        return TRUST_OK;
    size = read_acl(fd, "system.posix_acl_default");
    if (size < 0)
        return note_failure(r, st, TRUST_ACL_UNREADABLE);
    if (size > 0) {
        reason = trust_judge_acl(AclValue, static_cast<size_t>(size), true, st, view, &r->acl_group, &r->acl_id);
        if (reason != TRUST_OK)
            return note_failure(r, st, reason);
    }
    return TRUST_OK;
}

// fstat and judge_descriptor in one; TRUST_NO_STAT when fstat fails.
static TrustReason judge_open(int fd, bool directory, bool with_default, const TrustView *view, TrustResult *r,
                              bool *passable)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        r->reason = TRUST_NO_STAT;
        return TRUST_NO_STAT;
    }
    return judge_descriptor(fd, &st, directory, with_default, view, r, passable);
}

// Judges the open file fd (st: what fstat said of it) and the directory
// dir_fd that holds it, into r; true when both may be trusted.
static bool judge_file_in(int dir_fd, int fd, const struct stat *st, const TrustView *view, TrustResult *r)
{
    if (judge_descriptor(fd, st, false, false, view, r, nullptr) != TRUST_OK)
        return false;
    bool passable = false;
    TrustReason reason = judge_open(dir_fd, true, true, view, r, &passable);
    if (reason == TRUST_OK && passable)
        reason = TRUST_WORLD_WRITABLE;   // such a directory holds only directories
    if (reason == TRUST_OK)
        return true;
    r->reason = reason;
    r->in_directory = true;
    return false;
}

bool trust_check_descriptors(int dir_fd, int fd, const TrustView *view, TrustResult *result)
{
    TrustResult local = {};
    TrustResult *r = result != nullptr ? result : &local;
    *r = TrustResult{};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        r->reason = TRUST_NO_STAT;
        return false;
    }
    return judge_file_in(dir_fd, fd, &st, view, r);
}

static const int ReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

int trust_reopen(int dir_fd, const char *name, const TrustView *view, TrustResult *result)
{
    TrustResult local = {};
    TrustResult *r = result != nullptr ? result : &local;
    *r = TrustResult{};
    int fd = openat(dir_fd, name, ReadFlags);
    if (fd < 0) {
        r->reason = TRUST_MISSING;
        return -1;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r->reason = TRUST_NOT_REGULAR;
        r->mode = st.st_mode;
        close(fd);
        return -1;
    }
    if (!judge_file_in(dir_fd, fd, &st, view, r)) {
        close(fd);
        return -1;
    }
    return fd;
}

// ---------------------------------------------------------------------------
// The walk from / to a file.

// The state of one walk: the directory reached (held open) and its real
// path, and what is left of the path to walk.
struct Walk {
    int dir;                       // the directory reached
    char where[PATH_MAX];          // its path from /, "" for / itself
    size_t where_length;
    struct stat dir_stat;          // what it was when judged
    bool passable_only;            // it is a sticky world-writable directory
    char rest[2 * PATH_MAX];       // the components still to walk
    int links;                     // links followed so far
};

static Walk Walking;

// Notes in r that the directory (or link, when link) at where + "/" + name
// failed, naming it; holder: it is the directory that holds the file.
static void name_failure(TrustResult *r, const Walk *w, const char *name, bool link, bool holder)
{
    r->in_directory = true;
    r->in_link = link;
    r->on_the_way = !holder;
    // The directory's path, then "/" and the name when there is one; cut to fit.
    const char *parts[3] = {w->where_length == 0 && name == nullptr ? "/" : w->where, name != nullptr ? "/" : "",
                            name != nullptr ? name : ""};
    size_t n = 0;
    for (const char *part : parts) {
        for (; *part != '\0' && n + 1 < sizeof r->directory; part++)
            r->directory[n++] = *part;
    }
    r->directory[n] = '\0';
}

// Opens and judges / as the walk's directory; false (r filled) when it fails.
static bool start_at_root(Walk *w, const TrustView *view, TrustResult *r)
{
    if (w->dir >= 0)
        close(w->dir);
    w->where[0] = '\0';
    w->where_length = 0;
    w->dir = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (w->dir < 0) {
        r->reason = TRUST_MISSING;
        return false;
    }
    if (fstat(w->dir, &w->dir_stat) != 0 ||
        judge_descriptor(w->dir, &w->dir_stat, true, false, view, r, &w->passable_only) != TRUST_OK) {
        if (r->reason == TRUST_OK)
            r->reason = TRUST_NO_STAT;
        name_failure(r, w, nullptr, false, false);
        return false;
    }
    return true;
}

// Puts the target of the link name (in the walk's directory) in front of
// what is left to walk; an absolute target starts again at /.
static bool follow_link(Walk *w, const char *name, const TrustView *view, TrustResult *r)
{
    if (++w->links > MAX_LINKS) {
        r->reason = TRUST_TOO_MANY_LINKS;
        return false;
    }
    char target[PATH_MAX];
    ssize_t n = readlinkat(w->dir, name, target, sizeof target - 1);
    if (n <= 0) {
        r->reason = TRUST_MISSING;
        return false;
    }
    target[n] = '\0';
    size_t rest_length = std::strlen(w->rest);
    if (static_cast<size_t>(n) + 1 + rest_length + 1 > sizeof w->rest) {
        r->reason = TRUST_NO_STAT;
        return false;
    }
    std::memmove(w->rest + n + 1, w->rest, rest_length + 1);
    std::memcpy(w->rest, target, static_cast<size_t>(n));
    w->rest[n] = rest_length > 0 ? '/' : '\0';
    if (target[0] == '/')
        return start_at_root(w, view, r);
    return true;
}

// Takes the next component off what is left to walk into name; false when
// nothing is left. *last is set when no component follows it.
static bool next_component(Walk *w, char *name, size_t size, bool *last)
{
    char *p = w->rest;
    while (*p == '/')
        p++;
    if (*p == '\0')
        return false;
    size_t length = std::strcspn(p, "/");
    if (length >= size)
        length = size - 1;   // longer than any name: the lookup fails
    std::memcpy(name, p, length);
    name[length] = '\0';
    char *after = p + std::strcspn(p, "/");
    while (*after == '/')
        after++;
    *last = *after == '\0';
    std::memmove(w->rest, after, std::strlen(after) + 1);
    return true;
}

// Enters the directory name of the walk's directory, judging it; false
// with r filled when it fails or cannot be entered.
static bool enter_directory(Walk *w, const char *name, bool holder, const TrustView *view, TrustResult *r)
{
    if (std::strcmp(name, ".") == 0)
        return true;
    int next = openat(w->dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == EACCES)
        next = openat(w->dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
        r->reason = TRUST_MISSING;
        return false;
    }
    struct stat st;
    bool passable = false;
    TrustReason reason = TRUST_NO_STAT;
    // Below a sticky world-writable directory anyone may have made the
    // next one: a match of the group trusted on purpose is not enough there.
    TrustView below = *view;
    if (w->passable_only)
        below.trusted_group = -1;
    if (fstat(next, &st) == 0) {
        reason = judge_descriptor(next, &st, true, false, &below, r, &passable);
        // Below a sticky world-writable directory only a directory that
        // passes outright may stand.
        if (reason == TRUST_OK && passable && w->passable_only)
            reason = note_failure(r, &st, TRUST_WORLD_WRITABLE);
    }
    if (reason != TRUST_OK) {
        r->reason = reason;
        name_failure(r, w, name, false, holder);
        close(next);
        return false;
    }
    close(w->dir);
    w->dir = next;
    w->dir_stat = st;
    w->passable_only = passable;
    if (std::strcmp(name, "..") == 0) {
        while (w->where_length > 0 && w->where[w->where_length - 1] != '/')
            w->where_length--;
        if (w->where_length > 0)
            w->where_length--;
        w->where[w->where_length] = '\0';
    } else {
        size_t n = std::strlen(name);
        if (w->where_length + 1 + n < sizeof w->where) {
            w->where[w->where_length++] = '/';
            std::memcpy(w->where + w->where_length, name, n + 1);
            w->where_length += n;
        }
    }
    return true;
}

// A link that lies in a sticky world-writable directory is refused: another
// user may have put it there.
static void refuse_link(Walk *w, const char *name, TrustResult *r)
{
    note_failure(r, &w->dir_stat, TRUST_WORLD_WRITABLE);
    name_failure(r, w, name, true, false);
}

// True when name in the walk's directory is a symbolic link.
static bool is_link(const Walk *w, const char *name)
{
    struct stat st;
    return fstatat(w->dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The last component, name, in the walk's directory: 1 when it is a link to
// follow, 0 with *fd open and judged, -1 with r filled when it fails.
static int open_last(Walk *w, const char *name, const TrustView *view, TrustResult *r, int *fd)
{
    struct stat st;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        r->reason = TRUST_NOT_REGULAR;
        r->mode = S_IFDIR;
        return -1;
    }
    if (fstatat(w->dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        r->reason = TRUST_MISSING;
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        if (w->passable_only) {
            refuse_link(w, name, r);
            return -1;
        }
        return 1;
    }
    if (w->passable_only) {
        note_failure(r, &w->dir_stat, TRUST_WORLD_WRITABLE);
        name_failure(r, w, nullptr, false, true);
        return -1;
    }
    // What is no regular file is never opened: opening a device can act on it.
    if (!S_ISREG(st.st_mode)) {
        note_failure(r, &st, TRUST_NOT_REGULAR);
        return -1;
    }
    // New files in the directory that holds this one: its default ACL.
    long size = read_acl(w->dir, "system.posix_acl_default");
    TrustReason reason = size < 0 ? TRUST_ACL_UNREADABLE : TRUST_OK;
    if (size > 0)
        reason = trust_judge_acl(AclValue, static_cast<size_t>(size), true, &w->dir_stat, view, &r->acl_group,
                                 &r->acl_id);
    if (reason != TRUST_OK) {
        note_failure(r, &w->dir_stat, reason);
        name_failure(r, w, nullptr, false, true);
        return -1;
    }
    *fd = openat(w->dir, name, ReadFlags);
    if (*fd < 0) {
        r->reason = TRUST_MISSING;
        return -1;
    }
    if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        judge_descriptor(*fd, &st, false, false, view, r, nullptr) != TRUST_OK) {
        if (r->reason == TRUST_OK)
            note_failure(r, &st, TRUST_NOT_REGULAR);
        close(*fd);
        *fd = -1;
        return -1;
    }
    return 0;
}

int trust_open_path(const char *path, const TrustView *view, int *dir_fd, char *name, size_t name_size,
                    TrustResult *result)
{
    TrustResult local = {};
    TrustResult *r = result != nullptr ? result : &local;
    *r = TrustResult{};
    if (dir_fd != nullptr)
        *dir_fd = -1;
    Walk *w = &Walking;
    w->dir = -1;
    w->links = 0;
    int fd = -1;
    size_t length = std::strlen(path);
    bool ready = false;
    if (path[0] == '/') {
        ready = length < sizeof w->rest;
        if (ready)
            std::memcpy(w->rest, path, length + 1);
    } else if (getcwd(w->rest, PATH_MAX) != nullptr) {
        // A relative path: from the current directory's real path.
        size_t here = std::strlen(w->rest);
        ready = here + 1 + length < sizeof w->rest;
        if (ready) {
            w->rest[here] = '/';
            std::memcpy(w->rest + here + 1, path, length + 1);
        }
    }
    if (!ready) {
        r->reason = TRUST_NO_STAT;
        return -1;
    }
    bool walking = start_at_root(w, view, r);
    char component[NAME_MAX_BYTES];
    bool last = false;
    while (walking && fd < 0) {
        if (!next_component(w, component, sizeof component, &last)) {
            r->reason = TRUST_NOT_REGULAR;   // the path names a directory
            r->mode = S_IFDIR;
            walking = false;
        } else if (!last) {
            bool holder = std::strchr(w->rest, '/') == nullptr;
            if (!enter_directory(w, component, holder, view, r)) {
                walking = r->reason == TRUST_MISSING && is_link(w, component);
                if (walking && w->passable_only) {
                    refuse_link(w, component, r);
                    walking = false;
                } else if (walking) {
                    *r = TrustResult{};
                    walking = follow_link(w, component, view, r);
                }
            }
        } else {
            int got = open_last(w, component, view, r, &fd);
            walking = got == 1 && follow_link(w, component, view, r);
        }
    }
    if (fd >= 0 && name != nullptr) {
        if (std::strlen(component) < name_size) {
            std::memcpy(name, component, std::strlen(component) + 1);
        } else {
            close(fd);
            fd = -1;
            r->reason = TRUST_NO_STAT;
        }
    }
    r->root_alone = view->root_alone;
    if (fd >= 0 && dir_fd != nullptr) {
        *dir_fd = w->dir;
    } else if (w->dir >= 0) {
        close(w->dir);
    }
    w->dir = -1;
    return fd;
}

// ---------------------------------------------------------------------------
// Accounts of a refusal, and the modes of files the host writes.

size_t trust_describe(const TrustResult *result, const char *path, char *out, size_t out_size)
{
    if (out_size == 0)
        return 0;
    char what[2 * 4096 + 64];
    if (result->in_link)
        std::snprintf(what, sizeof what, "%s: the link %s", path, result->directory);
    else if (result->in_directory && result->on_the_way)
        std::snprintf(what, sizeof what, "%s: the directory %s on its way", path, result->directory);
    else if (result->in_directory)
        std::snprintf(what, sizeof what, "%s: its directory %s", path, result->directory);
    else
        std::snprintf(what, sizeof what, "%s", path);
    unsigned mode = static_cast<unsigned>(result->mode & 07777);
    const char *whom = result->acl_group ? "group" : "uid";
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
        n = std::snprintf(out, out_size, result->root_alone ? "%s: owned by uid %lu, not by root"
                                                            : "%s: owned by uid %lu, neither you nor root",
                          what, static_cast<unsigned long>(result->owner));
        break;
    case TRUST_WORLD_WRITABLE:
        if (result->in_link)
            n = std::snprintf(out, out_size, "%s: lies in a directory writable by every user (mode %04o)", what,
                              mode);
        else
            n = std::snprintf(out, out_size, "%s: writable by every user (mode %04o)", what, mode);
        break;
    case TRUST_GROUP_WRITABLE:
        if (result->root_alone) {
            n = std::snprintf(out, out_size, "%s: writable by group %lu (mode %04o)", what,
                              static_cast<unsigned long>(result->group), mode);
            break;
        }
        if (result->group_name[0] != '\0')
            n = std::snprintf(out, out_size,
                              "%s: writable by group %lu (%s), which has other members (mode %04o; "
                              "%s=GROUP trusts a shared group)",
                              what, static_cast<unsigned long>(result->group), result->group_name, mode,
                              TrustGroupVariable);
        else
            // No group of that number to trust by name: the write must go.
            n = std::snprintf(out, out_size,
                              "%s: writable by group %lu, which %s does not name, so it counts as shared "
                              "(mode %04o; chmod g-w takes the group's write away)",
                              what, static_cast<unsigned long>(result->group),
                              result->group_source != nullptr ? result->group_source : "the group file", mode);
        break;
    case TRUST_NO_STAT:
        n = std::snprintf(out, out_size, "%s: cannot be examined", what);
        break;
    case TRUST_ACL_WRITABLE:
        n = std::snprintf(out, out_size, "%s: writable by %s %lu through its ACL", what, whom, result->acl_id);
        break;
    case TRUST_DEFAULT_ACL:
        if (result->acl_id == static_cast<unsigned long>(-1))
            n = std::snprintf(out, out_size, "%s: its default ACL lets every user write new files", what);
        else
            n = std::snprintf(out, out_size, "%s: its default ACL lets %s %lu write new files", what, whom,
                              result->acl_id);
        break;
    case TRUST_ACL_UNREADABLE:
        n = std::snprintf(out, out_size, "%s: has an ACL that cannot be read", what);
        break;
    case TRUST_MISSING:
        n = std::snprintf(out, out_size, "%s: not found", what);
        break;
    case TRUST_TOO_MANY_LINKS:
        n = std::snprintf(out, out_size, "%s: too many links on its way", what);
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

mode_t trust_new_file_mode(mode_t umask_bits, gid_t gid, uid_t uid, const TrustDatabases *db)
{
    return trust_replacement_mode(0666 & ~umask_bits, gid, uid, db);
}
