// The host's accounts and groups through the C library's reentrant lookups,
// which ask every service /etc/nsswitch.conf names, as getent does. Each
// lookup uses one fixed buffer; an entry larger than it is a failed lookup,
// never a cut one. The group judgments of the trust rule are kept for the
// process: with umask 002 nearly every file on a path asks one.
#include "shell/host_accounts.h"

#include "platform/file_trust.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>

enum {
    LOOKUP_BUFFER_SIZE = 65536,    // one passwd or group entry's strings
    MEMBER_GROUPS_MAX = 65536,     // groups of one account (the kernel's NGROUPS_MAX)
    KEPT_JUDGMENTS = 64,           // group judgments kept for the process
};

static char LookupBuffer[LOOKUP_BUFFER_SIZE];
static gid_t MemberGroups[MEMBER_GROUPS_MAX];

// Copies text into out (size bytes with NUL); false when it does not fit.
static bool copy_field(const char *text, char *out, long size)
{
    size_t length = std::strlen(text != nullptr ? text : "");
    if (out == nullptr)
        return true;
    if (size <= 0 || length >= static_cast<size_t>(size))
        return false;
    std::memcpy(out, text != nullptr ? text : "", length + 1);
    return true;
}

// The answer of a getpw*_r call: found, none, or failed.
static int lookup_answer(int error, const void *result)
{
    if (result != nullptr)
        return ACCOUNT_FOUND;
    // No entry is reported as 0, or by some services as one of these.
    if (error == 0 || error == ENOENT || error == ESRCH || error == EBADF || error == EPERM)
        return ACCOUNT_UNKNOWN;
    return ACCOUNT_FAILED;
}

// Fills account from a passwd entry; ACCOUNT_TOO_LONG when a field does not fit.
static int take_entry(const struct passwd *pw, HostAccount *account)
{
    if (!copy_field(pw->pw_name, account->name, sizeof account->name) ||
        !copy_field(pw->pw_dir, account->home, sizeof account->home) ||
        !copy_field(pw->pw_shell, account->shell, sizeof account->shell)) {
        *account = HostAccount{};
        return ACCOUNT_TOO_LONG;
    }
    account->uid = pw->pw_uid;
    account->gid = pw->pw_gid;
    return ACCOUNT_FOUND;
}

int host_account_by_name(const char *name, HostAccount *account)
{
    *account = HostAccount{};
    if (name == nullptr || name[0] == '\0' || std::strpbrk(name, ":\n") != nullptr)
        return ACCOUNT_UNKNOWN;
    struct passwd entry;
    struct passwd *found = nullptr;
    errno = 0;
    int error = getpwnam_r(name, &entry, LookupBuffer, sizeof LookupBuffer, &found);
    int answer = lookup_answer(error, found);
    return answer == ACCOUNT_FOUND ? take_entry(found, account) : answer;
}

int host_account_by_uid(uid_t uid, HostAccount *account)
{
    *account = HostAccount{};
    struct passwd entry;
    struct passwd *found = nullptr;
    errno = 0;
    int error = getpwuid_r(uid, &entry, LookupBuffer, sizeof LookupBuffer, &found);
    int answer = lookup_answer(error, found);
    return answer == ACCOUNT_FOUND ? take_entry(found, account) : answer;
}

static HostAccount Asked;

int host_account_home(const char *name, char *home, long size)
{
    if (home != nullptr && size > 0)
        home[0] = '\0';
    int answer = host_account_by_name(name, &Asked);
    if (answer == ACCOUNT_FOUND && !copy_field(Asked.home, home, size))
        answer = ACCOUNT_TOO_LONG;
    return answer;
}

int host_account_home_and_shell(uid_t uid, char *home, long home_size, char *shell, long shell_size)
{
    if (home != nullptr && home_size > 0)
        home[0] = '\0';
    if (shell != nullptr && shell_size > 0)
        shell[0] = '\0';
    int answer = host_account_by_uid(uid, &Asked);
    if (answer == ACCOUNT_FOUND &&
        (!copy_field(Asked.home, home, home_size) || !copy_field(Asked.shell, shell, shell_size))) {
        if (home != nullptr && home_size > 0)
            home[0] = '\0';
        if (shell != nullptr && shell_size > 0)
            shell[0] = '\0';
        answer = ACCOUNT_TOO_LONG;
    }
    return answer;
}

const char *host_account_answer_text(int answer)
{
    switch (answer) {
    case ACCOUNT_FOUND:
        return "found";
    case ACCOUNT_UNKNOWN:
        return "no such account";
    case ACCOUNT_TOO_LONG:
        return "its entry is too long";
    default:
        return "the account lookup failed";
    }
}

// ---------------------------------------------------------------------------
// Groups.

// Whether the account (name, primary gid) belongs to group gid, by the
// groups the host gives it at login (getgrouplist); false when that cannot
// be told.
static bool member_of(const HostAccount *account, gid_t gid)
{
    if (account->gid == gid)
        return true;
    int count = MEMBER_GROUPS_MAX;
    if (getgrouplist(account->name, account->gid, MemberGroups, &count) < 0)
        return false;
    for (int i = 0; i < count; i++) {
        if (MemberGroups[i] == gid)
            return true;
    }
    return false;
}

// Whether another account than uid has gid as its primary group, by the
// whole list the host gives (as `getent passwd`): true also when the list
// cannot be read to its end.
static bool other_primary(gid_t gid, uid_t uid)
{
    bool other = false;
    bool failed = false;
    setpwent();
    for (;;) {
        struct passwd entry;
        struct passwd *found = nullptr;
        int error = getpwent_r(&entry, LookupBuffer, sizeof LookupBuffer, &found);
        if (error != 0 || found == nullptr) {
            failed = error != 0 && error != ENOENT;
            break;
        }
        if (found->pw_gid == gid && found->pw_uid != uid) {
            other = true;
            break;
        }
    }
    endpwent();
    return other || failed;
}

// The judgment itself, without the ones kept.
static bool judge_private(gid_t gid, uid_t uid)
{
    HostAccount account;
    if (host_account_by_uid(uid, &account) != ACCOUNT_FOUND)
        return false;
    struct group entry;
    struct group *group = nullptr;
    errno = 0;
    if (getgrgid_r(gid, &entry, LookupBuffer, sizeof LookupBuffer, &group) != 0 || group == nullptr)
        return false;   // a group the host cannot name counts as shared
    char group_name[ACCOUNT_NAME_SIZE];
    if (!copy_field(group->gr_name, group_name, sizeof group_name))
        return false;
    bool listed = false;
    for (char **member = group->gr_mem; member != nullptr && *member != nullptr; member++) {
        if (std::strcmp(*member, account.name) != 0)
            return false;   // another member
        listed = true;
    }
    if (!listed && !member_of(&account, gid))
        return false;
    if (other_primary(gid, uid))
        return false;
    // A group named after another account is that account's: some services
    // do not list every account, but each answers for a name.
    HostAccount namesake;
    int answer = host_account_by_name(group_name, &namesake);
    if (answer == ACCOUNT_FAILED || (answer == ACCOUNT_FOUND && namesake.uid != uid))
        return false;
    return true;
}

struct KeptJudgment {
    gid_t gid;
    uid_t uid;
    bool is_private;
};
static KeptJudgment Kept[KEPT_JUDGMENTS];
static int KeptCount = 0;

bool host_group_is_private(gid_t gid, uid_t uid)
{
    for (int i = 0; i < KeptCount; i++) {
        if (Kept[i].gid == gid && Kept[i].uid == uid)
            return Kept[i].is_private;
    }
    bool is_private = judge_private(gid, uid);
    if (KeptCount < KEPT_JUDGMENTS)
        Kept[KeptCount++] = KeptJudgment{gid, uid, is_private};
    return is_private;
}

long host_group_of_member(const char *name, uid_t uid)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    struct group entry;
    struct group *group = nullptr;
    errno = 0;
    if (getgrnam_r(name, &entry, LookupBuffer, sizeof LookupBuffer, &group) != 0 || group == nullptr)
        return -1;
    gid_t gid = group->gr_gid;
    HostAccount account;
    if (host_account_by_uid(uid, &account) != ACCOUNT_FOUND || !member_of(&account, gid))
        return -1;
    return static_cast<long>(gid);
}

bool host_group_name(gid_t gid, char *out, long size)
{
    if (out != nullptr && size > 0)
        out[0] = '\0';
    struct group entry;
    struct group *group = nullptr;
    errno = 0;
    if (getgrgid_r(gid, &entry, LookupBuffer, sizeof LookupBuffer, &group) != 0 || group == nullptr)
        return false;
    if (!copy_field(group->gr_name, out, size)) {
        if (out != nullptr && size > 0)
            out[0] = '\0';
        return false;
    }
    return true;
}

static const TrustAccountLookups HostLookups = {
    host_group_is_private,
    host_group_of_member,
    host_group_name,
    "the host's account lookup",
};

void host_accounts_install_trust()
{
    trust_use_account_lookups(&HostLookups);
}
