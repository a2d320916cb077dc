"""KOBRI_TRUST_GROUP against users outside the team, with real accounts
made for the case (useradd, groupadd; removed after): the victim, a member
of the team, runs a batch file of the team's group through kobri-shell.
One who has left the team rewrote a team batch file; one never in it made a
menu of the team's group in a setgid, sticky drop directory. Both are
refused, naming the file, and nothing of theirs runs; a member's file in
the same places runs."""

import os
import shutil
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WorkDir, args, case, check, main, run, skip

REFUSED = b"kobri-shell: not run, as another user could have written it: "


class Team:
    """A group and three accounts: victim and member in the group, outsider
    not; all removed at the end."""

    def __init__(self):
        if os.geteuid() != 0:
            skip("not root: cannot make accounts")
        for tool in ("useradd", "userdel", "groupadd", "groupdel", "gpasswd", "setpriv"):
            if shutil.which(tool) is None:
                skip("no %s" % tool)
        tag = uuid.uuid4().hex[:6]
        self.group = "kteam%s" % tag
        self.users = {role: "k%s%s" % (role[:3], tag) for role in ("victim", "member", "outsider")}
        self.made = []

    def __enter__(self):
        import grp
        import pwd
        subprocess.run(["groupadd", self.group], check=True)
        self.gid = grp.getgrnam(self.group).gr_gid
        for role, name in self.users.items():
            subprocess.run(["useradd", "-M", "-d", "/nonexistent", "-s", "/bin/sh", name], check=True)
            self.made.append(name)
            if role != "outsider":
                subprocess.run(["gpasswd", "-a", name, self.group], check=True, stdout=subprocess.DEVNULL)
        self.uid = {role: pwd.getpwnam(name).pw_uid for role, name in self.users.items()}
        return self

    def __exit__(self, *exc):
        for name in self.made:
            subprocess.run(["userdel", name], stderr=subprocess.DEVNULL)
        subprocess.run(["groupdel", self.group], stderr=subprocess.DEVNULL)

    def as_victim(self, argv, cwd):
        words = ["setpriv", "--reuid=%d" % self.uid["victim"], "--regid=%d" % self.uid["victim"],
                 "--groups=%d" % self.gid]
        return run(words + argv, cwd, env={"KOBRI_TRUST_GROUP": self.group})


@case
def only_current_members_write_for_the_team():
    with WorkDir() as work, Team() as team:
        os.chmod(work.dir, 0o755)
        # The team's directory, and a sticky setgid drop directory of the
        # team that every user may write.
        shared = work.path("shared")
        drop = work.path("drop")
        os.mkdir(shared)
        os.mkdir(drop)
        os.chown(shared, 0, team.gid)
        os.chmod(shared, 0o2775)
        os.chown(drop, 0, team.gid)
        os.chmod(drop, 0o3777)
        out = work.path("out")
        os.mkdir(out)
        os.chmod(out, 0o777)

        def batch(path, owner, text):
            with open(path, "wb") as f:
                f.write(text)
            os.chown(path, team.uid[owner], team.gid)
            os.chmod(path, 0o664)

        # (what, the author, the file run, the member leaves first, refused)
        cases = [("a member's team file", "member", "shared/RUN.BAT", False, False),
                 ("one who left the team", "member", "shared/LEFT.BAT", True, True),
                 ("one never in the team, in the drop directory", "outsider", "drop/m/MENU.BAT", False, True),
                 ("a member, in the drop directory", "member", "drop/n/MENU.BAT", False, True)]
        for what, author, name, leaves, refused in cases:
            path = work.path(name)
            if os.path.dirname(name).startswith("drop/"):
                os.mkdir(os.path.dirname(path))
                os.chown(os.path.dirname(path), team.uid[author], team.gid)
                os.chmod(os.path.dirname(path), 0o2775)
            mark = os.path.join(out, name.replace("/", "_"))
            batch(path, author, b"@echo off\r\ntouch %s\r\n" % mark.encode())
            if leaves:
                subprocess.run(["gpasswd", "-d", team.users[author], team.group], check=True,
                               stdout=subprocess.DEVNULL)
            status, stdout, err = team.as_victim([args().shell, path], work.dir)
            if refused:
                check(status == 126 and REFUSED in err and os.path.basename(name).encode() in err,
                      "%s: status %d, %r" % (what, status, err))
                check(not os.path.exists(mark), "%s: the file ran" % what)
            else:
                check(status == 0 and os.path.exists(mark), "%s: status %d, %r" % (what, status, err))
            if leaves:
                subprocess.run(["gpasswd", "-a", team.users[author], team.group], check=True,
                               stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main(security=True)
