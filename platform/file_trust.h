// Whether a file that the host reads or runs may be trusted as the user's own:
// a regular file owned by the user or by root that nobody else can write,
// reached from / through directories that pass the same test, links followed
// only to judge the directories they lead to. Both programs use it: KOBRI for
// its menu file, kobri-shell for every batch file it runs and for the kobri
// program it starts. The file is judged on the descriptor that is then read,
// and the directory that holds it is kept open, so that the file can be
// opened again there without looking its path up a second time.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// Why a file or a directory on its way is refused; TRUST_OK when it is not.
enum TrustReason {
    TRUST_OK = 0,
    TRUST_NOT_REGULAR,       // a device, FIFO, socket or directory where a file belongs
    TRUST_NOT_DIRECTORY,     // the place that holds the file is no directory
    TRUST_FOREIGN_OWNER,     // owned by another user than the user or root
    TRUST_WORLD_WRITABLE,    // every user may write it
    TRUST_GROUP_WRITABLE,    // its group may write it and has other members
    TRUST_NO_STAT,           // it could not be examined at all
    TRUST_ACL_WRITABLE,      // an ACL entry lets another user or group write it
    TRUST_DEFAULT_ACL,       // a directory's default ACL lets others write new files
    TRUST_ACL_UNREADABLE,    // it has an ACL that cannot be read exactly
    TRUST_MISSING,           // it, or a directory on its way, is not there or cannot be opened
    TRUST_TOO_MANY_LINKS     // more links on the way than a path lookup follows
};

// The verdict on one file: the reason, what failed (the file, a directory on
// its way, or a link lying in such a directory) and what was seen.
struct TrustResult {
    TrustReason reason;
    bool in_directory;       // a directory on the way failed (the one named in directory)
    bool in_link;            // a link on the way, named in directory, lies where it may not
    bool on_the_way;         // the directory named is above the one that holds the file
    char directory[4096];    // that directory or link, as an absolute path (cut to fit)
    mode_t mode;             // mode of what failed
    uid_t owner;             // owner of what failed
    gid_t group;             // group of what failed
    bool acl_group;          // TRUST_ACL_WRITABLE, TRUST_DEFAULT_ACL: acl_id is a group
    unsigned long acl_id;    // the user or group that the ACL entry lets write
    bool root_alone;         // judged by the rule of root alone (TrustView.root_alone)
    // TRUST_GROUP_WRITABLE: the group's name, "" when the databases the
    // judgment read do not know the group (it then counts as shared).
    char group_name[256];
    const char *group_source;   // what was asked: the group file's path, or the lookups' name
};

// Where the account databases are read from; tests point them elsewhere.
struct TrustDatabases {
    const char *passwd;      // "/etc/passwd" format
    const char *group;       // "/etc/group" format
};

// The account databases of the host.
extern const TrustDatabases HostDatabases;

// The host's own account lookups, which a program may install for the
// judgments of groups on the host's databases (HostDatabases): kobri-shell
// installs those that ask every name service the host has. Without them the
// two files are read, and a group they do not hold counts as shared.
struct TrustAccountLookups {
    // True when gid is the private group of the account of uid.
    bool (*group_is_private)(gid_t gid, uid_t uid);
    // The gid of the group named name when the account of uid belongs to it, else -1.
    long (*group_of_member)(const char *name, uid_t uid);
    // The name of group gid into out (size bytes); false when it is not known.
    bool (*group_name)(gid_t gid, char *out, long size);
    // What a message calls these lookups ("the host's account lookup").
    const char *source;
};

// Installs lookups (nullptr: the files again) for every later judgment.
void trust_use_account_lookups(const TrustAccountLookups *lookups);

// The name of the environment variable that names a group whose shared
// directories and files are trusted on purpose.
extern const char TrustGroupVariable[];

// Who judges: the user, the group trusted on purpose (-1 for none) and the
// account databases that say which groups are the user's private ones.
// root_alone is the stricter rule of a menu that confines its user: owned by
// root, written by nobody else (no group write, private or not, no
// ACL write); only a sticky world-writable directory may stand above.
struct TrustView {
    uid_t uid;
    long trusted_group;
    const TrustDatabases *db;
    bool root_alone;
};

// The view of the process's effective user, with the opt-in variable read
// and the account databases consulted once per process; the view of root
// alone once trust_use_root_alone has been called.
const TrustView *trust_current_view();

// The rule of root alone (uid 0, no group trusted, no private group).
const TrustView *trust_root_alone_view();

// Makes trust_current_view the rule of root alone for the rest of the
// process: every file a confined run reads or runs is judged by it.
void trust_use_root_alone();

// True when user uid belongs to group gid now: its primary group, or a
// member the group file lists by the user's name.
bool trust_group_has_member(gid_t gid, uid_t uid, const TrustDatabases *db);

// Judges one stat record for the user uid; directory = true for a directory
// on the way to a file. trusted_group is the gid named by the opt-in, or -1
// for none: a file or directory of that group passes only when its owner is
// the user, root or a member of the group now (one removed from the team
// keeps no write to what it made). Returns TRUST_OK or the first rule it
// breaks. The mode bits alone: trust_judge_acl adds what an ACL says.
TrustReason trust_judge(const struct stat *st, bool directory, uid_t uid,
                        long trusted_group, const TrustDatabases *db);

// Judges an ACL in the extended attribute's binary form (value, size bytes)
// of what st describes: an access ACL (is_default false) counts the write
// its named entries and its group entry let through the mask; a default ACL
// counts the write it would give on new files. Sets *group and *id to the
// entry that fails. TRUST_OK, TRUST_ACL_WRITABLE, TRUST_DEFAULT_ACL or
// TRUST_ACL_UNREADABLE (a value that is no ACL of the documented format).
TrustReason trust_judge_acl(const unsigned char *value, size_t size, bool is_default,
                            const struct stat *st, const TrustView *view, bool *group,
                            unsigned long *id);

// True when group gid is the private group of user uid: no user but uid has
// it as primary group, and it lists no member but that user.
bool trust_group_is_private(gid_t gid, uid_t uid, const TrustDatabases *db);

// The gid named by the opt-in variable when the user belongs to that group,
// else -1 (an unknown group, or one the user is not in, trusts nothing).
long trust_opt_in_group(uid_t uid, const TrustDatabases *db);

// Opens path for reading (read-only, never waiting, close-on-exec) after
// judging every directory from / to it (a relative path from the current
// directory's real path) and the file itself on the descriptor returned.
// A link is followed only to judge where it leads, and what is no regular
// file is never opened. On success returns the descriptor and, when
// dir_fd is not null, the directory that holds the file, held open, in
// *dir_fd, and its final name in name (name_size bytes, when name is not
// null): trust_reopen opens it there again. Returns -1 with result saying
// why (result may be null); TRUST_MISSING when the file is not there.
int trust_open_path(const char *path, const TrustView *view, int *dir_fd, char *name,
                    size_t name_size, TrustResult *result);

// Opens name again in the directory held by trust_open_path (dir_fd), never
// through a link put at the name, and judges the file and the directory on
// their descriptors; the descriptor, or -1 with result saying why.
int trust_reopen(int dir_fd, const char *name, const TrustView *view, TrustResult *result);

// Judges an open file fd and the directory that holds it, held as dir_fd,
// on their descriptors (the directory's own way from / is judged when it is
// first opened, by trust_open_path). True when both may be trusted.
bool trust_check_descriptors(int dir_fd, int fd, const TrustView *view, TrustResult *result);

// Writes a one-line English account of a refusal of path into out (cut to
// out_size, always NUL-ended), e.g. "KOBRI.DAT: writable by every user (mode
// 0666)"; returns its length.
size_t trust_describe(const TrustResult *result, const char *path, char *out, size_t out_size);

// The permission bits a replacement of a file of mode old_mode, group gid,
// may keep for user uid: its read and write bits only, never execute,
// setuid, setgid or sticky, never written by others, group write only for
// the user's private group.
mode_t trust_replacement_mode(mode_t old_mode, gid_t gid, uid_t uid, const TrustDatabases *db);

// The mode of a first file of a name (no file there before): 0666 less the
// umask, then only the bits trust_replacement_mode keeps for the group the
// file gets (gid), so a umask of 002 or 000 leaves no file the rule refuses.
mode_t trust_new_file_mode(mode_t umask_bits, gid_t gid, uid_t uid, const TrustDatabases *db);
