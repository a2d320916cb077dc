#!/usr/bin/env python3
"""Accounts and groups that only a name service knows: an account and its
private group of libnss-extrausers, in a private mount namespace whose own
/etc/nsswitch.conf names the module (bind mounts made by the test; the
machine's files are never changed). kobri-shell, linked dynamically, asks
the host's lookups and knows them (its trust rule, cd ~NAME, the home of a
confined login); kobri, static, reads the files alone,
must not crash, and judges the group it cannot resolve as shared, naming
it. These are cases of the trust rule and of the confined login: when they
cannot run here (not root, no unshare, no module), the script exits 77,
which CTest shows as a skip."""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import args, case, check, main, skip, sjis  # noqa: E402

# The account of the name service: uid and gid 5151, unknown to the files.
UID = 5151
NAME = "nssonly"
SKIPPED = []


def skip_visibly(reason):
    SKIPPED.append(reason)
    skip(reason)


def module_present():
    for place in ("/lib", "/usr/lib", "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
                  "/usr/lib64", "/lib64"):
        if os.path.exists(os.path.join(place, "libnss_extrausers.so.2")):
            return True
    return False


class Namespace:
    """A scratch directory with the name service's files (passwd, group,
    shadow of extrausers) and an nsswitch.conf that names the module; run()
    runs a command inside a new mount namespace where they stand in place
    of /etc/nsswitch.conf and /var/lib/extrausers."""

    def __init__(self):
        if os.geteuid() != 0:
            skip_visibly("needs root for a private mount namespace (CI runs as root)")
        if shutil.which("unshare") is None or shutil.which("setpriv") is None:
            skip_visibly("no unshare or setpriv (util-linux)")
        if not module_present() or not os.path.isdir("/var/lib/extrausers"):
            skip_visibly("libnss-extrausers is not installed")
        self.dir = tempfile.mkdtemp(prefix="kobri-nss-")
        os.chmod(self.dir, 0o755)
        # The programs copied where the account can reach them, whatever the
        # mode of the build's directories; kobri-shell starts the kobri
        # beside it.
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        os.chmod(bin_dir, 0o755)
        self.shell = os.path.join(bin_dir, "kobri-shell")
        self.kobri = os.path.join(bin_dir, "kobri")
        shutil.copy(args().shell, self.shell)
        shutil.copy(args().kobri, self.kobri)
        for program in (self.shell, self.kobri):
            os.chmod(program, 0o755)
        self.users = os.path.join(self.dir, "extrausers")
        os.mkdir(self.users)
        home = os.path.join(self.dir, "home")
        self.home = home
        with open(os.path.join(self.users, "passwd"), "w") as f:
            f.write("%s:x:%d:%d:Only the name service:%s:/bin/sh\n" % (NAME, UID, UID, home))
        with open(os.path.join(self.users, "group"), "w") as f:
            f.write("%s:x:%d:\n" % (NAME, UID))
        with open(os.path.join(self.users, "shadow"), "w") as f:
            f.write("%s:*:19000:0:99999:7:::\n" % NAME)
        self.nsswitch = os.path.join(self.dir, "nsswitch.conf")
        with open(self.nsswitch, "w") as f:
            f.write("passwd: files extrausers\ngroup: files extrausers\nshadow: files extrausers\n")
        status, out, _ = self.run(["getent", "passwd", NAME], as_user=False)
        if status != 0 or not out.startswith(NAME.encode() + b":"):
            self.close()
            skip_visibly("the private mount namespace with extrausers could not be made (status %d)" % status)

    def run(self, argv, cwd=None, as_user=True, env=None, binds=True, argv0=None, terminal=False):
        """(status, stdout, stderr) of argv in the namespace, as the account
        (as_user) or root; binds=False: the machine's own name services;
        terminal: in a terminal of its own (script), stderr then in stdout."""
        script = ""
        if binds:
            script = ('mount --bind "$1" /etc/nsswitch.conf && mount --bind "$2" /var/lib/extrausers && ')
        prefix = ["setpriv", "--reuid=%d" % UID, "--regid=%d" % UID, "--clear-groups"] if as_user else []
        if argv0 is not None:
            prefix += ["--", "python3", "-c", "import os,sys; os.execv(sys.argv[1], sys.argv[2:])",
                       argv[0], argv0] + argv[1:]
            argv = []
        script += 'shift 2; exec "$@"'
        if terminal:
            prefix = ["script", "-q", "-e", "-c", " ".join(shlex.quote(w) for w in prefix + argv), "/dev/null"]
            argv = []
        full_env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "HOME": "/nonexistent"}
        if env:
            full_env.update(env)
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                               self.nsswitch, self.users] + prefix + argv,
                              cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=full_env, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


@case
def a_private_group_only_the_name_service_knows_is_trusted_by_the_shell_and_named_by_kobri():
    with Namespace() as ns:
        menu = os.path.join(ns.dir, "menu")
        os.mkdir(menu)
        with open(os.path.join(menu, "MENU.BAT"), "wb") as f:
            f.write(b"@echo off\r\necho the batch file was trusted\r\nKOBRI /DOSV\r\n")
        with open(os.path.join(menu, "KOBRI.DAT"), "wb") as f:
            f.write(sjis("TITLE:WT:one\r\necho one\r\n"))
        # The account's own files, writable by its private group (umask 002).
        for path in (menu, os.path.join(menu, "MENU.BAT"), os.path.join(menu, "KOBRI.DAT")):
            os.chown(path, UID, UID)
        os.chmod(menu, 0o775)
        os.chmod(os.path.join(menu, "MENU.BAT"), 0o664)
        os.chmod(os.path.join(menu, "KOBRI.DAT"), 0o664)

        status, out, err = ns.run([ns.shell, "MENU.BAT"], cwd=menu)
        said = err.decode(errors="replace")
        check(b"the batch file was trusted" in out,
              "kobri-shell refused the account's own MENU.BAT: status %d, %r" % (status, said))
        # kobri, started by the shell: the files alone, no crash, the group named.
        check(status < 128, "kobri or kobri-shell ended by signal %d: %r" % (status - 128, said))
        check("KOBRI.DAT" in said and
              "writable by group %d, which /etc/group does not name, so it counts as shared" % UID in said,
              "kobri did not judge the unresolved group as shared, naming it: status %d, %r" % (status, said))

        # kobri on its own in the same namespace: the same judgment, no crash.
        status, out, err = ns.run([ns.kobri, "/DOSV"], cwd=menu)
        said = err.decode(errors="replace") + out.decode(errors="replace")
        check(status < 128, "kobri ended by signal %d" % (status - 128))
        check("writable by group %d, which /etc/group does not name" % UID in said,
              "kobri alone: status %d, %r" % (status, said))

        # Without the name service the shell cannot tell either: refused, named.
        status, out, err = ns.run([ns.shell, "MENU.BAT"], cwd=menu, binds=False)
        said = err.decode(errors="replace")
        check(status == 126 and b"was trusted" not in out,
              "without the name service MENU.BAT ran: status %d, %r" % (status, said))
        check("writable by group %d, which the host's account lookup does not name" % UID in said,
              "the refusal does not name the group: %r" % said)


@case
def cd_to_the_home_of_an_account_only_the_name_service_knows():
    with Namespace() as ns:
        os.mkdir(ns.home)
        menu = os.path.join(ns.dir, "menu")
        os.mkdir(menu)
        where = os.path.join(ns.dir, "where")
        with open(os.path.join(menu, "MENU.BAT"), "wb") as f:
            f.write(("@echo off\r\ncd ~%s\r\npwd > %s\r\n" % (NAME, where)).encode())
        status, out, err = ns.run([ns.shell, "MENU.BAT"], cwd=menu, as_user=False)
        check(status == 0, "status %d: %r" % (status, err))
        with open(where, "rb") as f:
            landed = f.read().strip()
        check(landed == ns.home.encode(), "cd ~%s landed in %r, not %r" % (NAME, landed, ns.home))
        # An account that nobody knows: a message, never a crash.
        with open(os.path.join(menu, "MENU.BAT"), "wb") as f:
            f.write(b"@echo off\r\ncd ~nosuchaccount\r\n")
        status, out, err = ns.run([ns.shell, "MENU.BAT"], cwd=menu, as_user=False)
        check(status < 128, "kobri-shell ended by signal %d" % (status - 128))
        check(b"~nosuchaccount" in err, "no message about ~nosuchaccount: %r" % err)


@case
def a_confined_login_finds_its_home_through_the_name_service():
    with Namespace() as ns:
        # The home is root's (the confined rule), the menu in it too.
        os.mkdir(ns.home)
        with open(os.path.join(ns.home, "MENU.BAT"), "wb") as f:
            f.write(b"@echo off\r\necho the home menu of the account of the name service\r\n")
        with open(os.path.join(ns.home, "KOBRI.DAT"), "wb") as f:
            f.write(sjis("TITLE:WT:one\r\necho one\r\n"))
        os.chmod(os.path.join(ns.home, "MENU.BAT"), 0o644)
        os.chmod(os.path.join(ns.home, "KOBRI.DAT"), 0o644)
        # HOME says otherwise: the lookup, not the variable, names the home.
        # In a terminal of its own, as a confined run needs.
        status, out, err = ns.run([ns.shell], argv0="-kobri-shell", env={"HOME": "/nonexistent"}, terminal=True)
        check(b"the home menu of the account of the name service" in out,
              "the login shell did not run the home's MENU.BAT: status %d, %r" % (status, err))
        check(status == 0, "status %d: %r" % (status, err))


if __name__ == "__main__":
    try:
        main()
    except SystemExit as done:
        if done.code == 0 and SKIPPED:
            # The trust rule's group judgments guard against other users:
            # where every security case must run (CI, as root), a skip fails.
            if os.environ.get("KOBRI_E2E_NO_SKIP") == "1":
                print("FAIL: the name-service cases were skipped where every one must run", flush=True)
                sys.exit(1)
            sys.exit(77)
        raise
