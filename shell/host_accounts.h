// The host's accounts and groups as the host's own lookups know them (what
// `getent passwd` and `getent group` answer): the files, and every directory
// service that /etc/nsswitch.conf names (sss, ldap, systemd's dynamic users,
// extrausers). kobri-shell is linked dynamically for this: the C library
// loads those modules, which a static program cannot do safely. kobri stays
// static and reads the files alone (platform/file_trust.cpp).
#pragma once

#include <sys/types.h>

// What a lookup found.
enum {
    ACCOUNT_FOUND = 0,      // the account is known; the answer is filled
    ACCOUNT_UNKNOWN = 1,    // no such account (the lookups answered, and none has it)
    ACCOUNT_FAILED = 2,     // the lookup itself failed (a service down, an error): nothing is known
    ACCOUNT_TOO_LONG = 3,   // known, but a field does not fit the caller's room: nothing is filled
};

enum {
    ACCOUNT_NAME_SIZE = 256,    // an account's or a group's name with its NUL
    ACCOUNT_PATH_SIZE = 4096,   // a home directory or a login shell with its NUL
};

// One account.
struct HostAccount {
    char name[ACCOUNT_NAME_SIZE];
    uid_t uid;
    gid_t gid;                          // the primary group
    char home[ACCOUNT_PATH_SIZE];       // the home directory, as the database holds it
    char shell[ACCOUNT_PATH_SIZE];      // the login shell, "" when the database holds none
};

// The account named name (as `getent passwd NAME`; a name of digits is a
// name, never a uid, as for ~NAME). ACCOUNT_FOUND with *account filled, or
// ACCOUNT_UNKNOWN, ACCOUNT_FAILED, ACCOUNT_TOO_LONG. An empty name, or one
// that holds a ':' or a newline, is no account's.
int host_account_by_name(const char *name, HostAccount *account);
// The account of uid (as `getent passwd UID`), as above.
int host_account_by_uid(uid_t uid, HostAccount *account);
// The home directory of the account named name into home (size bytes with
// its NUL): what ~NAME means. Answers as host_account_by_name; home is ""
// unless ACCOUNT_FOUND.
int host_account_home(const char *name, char *home, long size);
// The home directory and the login shell of the account of uid, each into
// its room (either may be nullptr when not wanted); as above.
int host_account_home_and_shell(uid_t uid, char *home, long home_size, char *shell, long shell_size);
// A short English text for an answer that is not ACCOUNT_FOUND, for
// messages: "no such account", "the account lookup failed", ...
const char *host_account_answer_text(int answer);

// The judgments of the trust rule, from the host's lookups:
// true when group gid is the private group of the account of uid: it is the
// account's primary group or lists the account, it lists no other member,
// no other account has it as primary group (as `getent passwd` lists them),
// and no other account bears its name. A group or account that cannot be
// looked up is no private group.
bool host_group_is_private(gid_t gid, uid_t uid);
// The gid of the group named name when the account of uid belongs to it
// (its primary group or, as `id` says, a supplementary one); else -1.
long host_group_of_member(const char *name, uid_t uid);
// The name of group gid into out (size bytes with its NUL); false, with out
// "", when the host does not know the group.
bool host_group_name(gid_t gid, char *out, long size);

// Makes the trust rule judge groups by the lookups above for the host's
// databases (for kobri-shell, once at its start).
void host_accounts_install_trust();
