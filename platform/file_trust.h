// Whether a file that the host reads or runs may be trusted as the user's own:
// a regular file owned by the user or by root that nobody else can write, in
// a directory that passes the same test. Both programs use it: KOBRI for its
// menu file, kobri-shell for every batch file it runs.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// Why a file or its directory is refused; TRUST_OK when it is not.
enum TrustReason {
    TRUST_OK = 0,
    TRUST_NOT_REGULAR,       // a device, FIFO, socket or directory where a file belongs
    TRUST_NOT_DIRECTORY,     // the place that holds the file is no directory
    TRUST_FOREIGN_OWNER,     // owned by another user than the user or root
    TRUST_WORLD_WRITABLE,    // every user may write it
    TRUST_GROUP_WRITABLE,    // its group may write it and has other members
    TRUST_NO_STAT            // it could not be examined at all
};

// The verdict on one file: the reason, whether the directory rather than the
// file itself failed, and what was seen.
struct TrustResult {
    TrustReason reason;
    bool in_directory;       // the directory holding the file failed
    char directory[4096];    // that directory, as it was examined (cut to fit)
    mode_t mode;             // mode of what failed
    uid_t owner;             // owner of what failed
    gid_t group;             // group of what failed
};

// Where the account databases are read from; tests point them elsewhere.
struct TrustDatabases {
    const char *passwd;      // "/etc/passwd" format
    const char *group;       // "/etc/group" format
};

// The account databases of the host.
extern const TrustDatabases HostDatabases;

// The name of the environment variable that names a group whose shared
// directories and files are trusted on purpose.
extern const char TrustGroupVariable[];

// Judges one stat record for the user uid; directory = true when it is the
// directory that holds the file. trusted_group is the gid named by the
// opt-in, or -1 for none. Returns TRUST_OK or the first rule it breaks.
TrustReason trust_judge(const struct stat *st, bool directory, uid_t uid,
                        long trusted_group, const TrustDatabases *db);

// True when group gid is the private group of user uid: no user but uid has
// it as primary group, and it lists no member but that user.
bool trust_group_is_private(gid_t gid, uid_t uid, const TrustDatabases *db);

// The gid named by the opt-in variable when the user belongs to that group,
// else -1 (an unknown group, or one the user is not in, trusts nothing).
long trust_opt_in_group(uid_t uid, const TrustDatabases *db);

// Checks the open file fd, found at path, and the directory that holds it,
// for the current user. Returns true when both may be trusted; result says
// why not (result may be null).
bool trust_open_file(int fd, const char *path, TrustResult *result);

// Writes a one-line English account of a refusal of path into out (cut to
// out_size, always NUL-ended), e.g. "KOBRI.DAT: writable by every user (mode
// 0666)"; returns its length.
size_t trust_describe(const TrustResult *result, const char *path, char *out, size_t out_size);

// The permission bits a replacement of a file of mode old_mode, group gid,
// may keep for user uid: its read and write bits only, never execute,
// setuid, setgid or sticky, never written by others, group write only for
// the user's private group.
mode_t trust_replacement_mode(mode_t old_mode, gid_t gid, uid_t uid, const TrustDatabases *db);
