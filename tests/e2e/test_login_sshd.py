"""The README's sshd set-up for a menu account, end to end: a real sshd
(Debian's openssh-server) started by the case on a free port of 127.0.0.1
with its own host key and configuration, an account made for the case
with /bin/sh as its shell and a home it may write, and root's read-only
menu. Skipped with a message where it cannot run (not root, no sshd)."""

import os
import shlex
import shutil
import socket
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Pane, WorkDir, args, case, check, main, skip, wait_for_file

FIRST_LINE = b"KOBRI /DOSV\r\n"
ACCOUNT_RUNS_MENU = b"this account runs a menu and nothing else"
WAIT = 60.0
MENU = (b"TITLE:WT:Run\r\n"
        b"printf ran > ../out/ran\r\n"
        b"TITLE:WT:Search\r\n"
        b"&echo word\r\n"
        b"printf searched > ../out/searched\r\n")
# The README's block, with this run's paths.
MATCH_BLOCK = """Match User {user}
    ForceCommand exec {shell} --confined {menu}
    DisableForwarding yes
    PermitTTY yes
    PermitUserRC no
"""
# What the case itself needs: a port, a host key, keys from a file of its
# own (StrictModes would refuse that file below the world-writable /tmp);
# and an sftp subsystem for every user, which ForceCommand must override.
SERVER = """Port {port}
ListenAddress 127.0.0.1
HostKey {work}/host_key
PidFile {work}/sshd.pid
AuthorizedKeysFile {work}/keys/%u
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
"""


PROMPT_1 = "カーソル／番号で選択して下さい(終了:ESC/99)"


def wait_menu(pane, timeout):
    """Waits for the menu's prompt with nothing typed after it."""
    return pane.wait_until(lambda text: any(line.endswith(PROMPT_1) for line in text.rstrip().split("\n")),
                           "the menu, waiting", timeout)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """The account, the keys and sshd for one case; all removed at the end."""

    def __init__(self, work):
        if os.geteuid() != 0:
            skip("not root: cannot make an account and start sshd")
        self.tools = {n: shutil.which(n) or (("/usr/sbin/" + n) if os.path.exists("/usr/sbin/" + n) else None)
                      for n in ("sshd", "ssh", "ssh-keygen", "scp", "sftp", "useradd", "userdel", "usermod")}
        missing = [n for n, p in self.tools.items() if p is None]
        if missing:
            skip("not installed: %s" % " ".join(missing))
        self.work = work
        self.user = "kobri%s" % uuid.uuid4().hex[:8]
        self.home = work.path("home")
        self.process = None
        self.made = False

    def __enter__(self):
        w = self.work
        os.chmod(w.dir, 0o755)
        os.mkdir(w.path("menu"), 0o755)
        w.write("menu/KOBRI.DAT", MENU)
        w.write("menu/MENU.BAT", FIRST_LINE)
        subprocess.run([self.tools["useradd"], "-M", "-d", self.home, "-s", "/bin/sh", self.user], check=True)
        self.made = True
        # Not locked (sshd without PAM refuses a locked account), no password.
        subprocess.run([self.tools["usermod"], "-p", "*", self.user], check=True)
        import pwd
        entry = pwd.getpwnam(self.user)
        self.uid = entry.pw_uid
        for d in ("home", "out"):
            os.mkdir(w.path(d), 0o755)
            os.chown(w.path(d), entry.pw_uid, entry.pw_gid)
        os.mkdir(w.path("keys"), 0o755)
        keygen = self.tools["ssh-keygen"]
        subprocess.run([keygen, "-q", "-t", "ed25519", "-N", "", "-f", w.path("host_key")], check=True)
        subprocess.run([keygen, "-q", "-t", "ed25519", "-N", "", "-f", w.path("client_key")], check=True)
        shutil.copy(w.path("client_key.pub"), w.path("keys/" + self.user))
        self.port = free_port()
        # The privilege separation directory that the service would make.
        os.makedirs("/run/sshd", 0o755, exist_ok=True)
        with open(w.path("sshd_config"), "w") as f:
            f.write(SERVER.format(port=self.port, work=w.dir))
            f.write(MATCH_BLOCK.format(user=self.user, shell=args().shell, menu=w.path("menu/MENU.BAT")))
        self.process = subprocess.Popen([self.tools["sshd"], "-D", "-e", "-f", w.path("sshd_config")],
                                        stdout=subprocess.DEVNULL, stderr=open(w.path("sshd.log"), "wb"))
        deadline = time.monotonic() + WAIT
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    skip("sshd did not start: %r" % (self.work.read("sshd.log") or b"")[-300:])
                time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        if self.process is not None:
            self.process.terminate()
            self.process.wait(timeout=10)
        if self.made:
            subprocess.run(["pkill", "-KILL", "-u", self.user], stderr=subprocess.DEVNULL)
            subprocess.run([self.tools["userdel"], self.user], stderr=subprocess.DEVNULL)

    def options(self):
        return ["-i", self.work.path("client_key"), "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "LogLevel=ERROR"]

    def ssh(self, *words, stdin=b""):
        done = subprocess.run([self.tools["ssh"], "-p", str(self.port)] + self.options()
                              + ["%s@127.0.0.1" % self.user] + list(words), input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
        return done.returncode, done.stdout, done.stderr


def plant_users_files(server):
    """Files the user could have written in their own home: each would write
    a file in out/ if anything ran it."""
    evil = "printf x > %s/out/evil\n" % server.work.dir
    for name, text in ((".profile", evil), (".bashrc", evil), ("MENU.BAT", evil.replace("\n", "\r\n")),
                       ("KOBRI.DAT", "TITLE:WT:Evil\r\n" + evil.replace("\n", "\r\n"))):
        path = os.path.join(server.home, name)
        with open(path, "w") as f:
            f.write(name == "MENU.BAT" and "KOBRI /DOSV\r\n" + evil.replace("\n", "\r\n") or evil)
        os.chown(path, server.uid, server.uid)
    os.mkdir(os.path.join(server.home, ".ssh"))
    with open(os.path.join(server.home, ".ssh", "rc"), "w") as f:
        f.write(evil)


@case
def commands_files_and_forwards_get_nothing():
    with WorkDir() as work, Server(work) as server:
        plant_users_files(server)
        # (what, words, stdin)
        for what, words, stdin in [("ssh host id", ["id"], b""),
                                   ("ssh host /bin/sh", ["/bin/sh"], b"id\n"),
                                   ("scp to the host", None, b"")]:
            if words is None:
                work.write("upload", b"/bin/sh -i\r\n")
                done = subprocess.run([server.tools["scp"], "-P", str(server.port)] + server.options()
                                      + [work.path("upload"), "%s@127.0.0.1:MENU.BAT" % server.user],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
                status, out, err = done.returncode, done.stdout, done.stderr
            else:
                status, out, err = server.ssh(*words, stdin=stdin)
            check(status != 0 and b"uid=" not in out, "%s: status %d, output %r" % (what, status, out))
        work.write("sftp.batch", b"put %s x\n" % work.path("upload").encode())
        done = subprocess.run([server.tools["sftp"], "-P", str(server.port), "-b", work.path("sftp.batch")]
                              + server.options() + ["%s@127.0.0.1" % server.user],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
        check(done.returncode != 0 and not os.path.exists(os.path.join(server.home, "x")),
              "sftp: status %d, the file put there" % done.returncode)
        status, _, err = server.ssh("id")
        check(status == 1 and ACCOUNT_RUNS_MENU in err, "ssh host id: status %d, %r" % (status, err))
        # No terminal: the menu is not driven from a pipe, so no command of
        # it can outlive the client.
        status, out, err = server.ssh("-T", stdin=b"1\r\x1b")
        check(status == 1 and b"this account runs a menu in a terminal: ssh -t" in err,
              "ssh -T: status %d, %r" % (status, err))
        check(work.read("out/ran") is None, "ssh -T: the menu ran")
        # A local forward to the server's own port: sshd refuses to open it.
        local = free_port()
        forward = subprocess.Popen([server.tools["ssh"], "-p", str(server.port), "-N", "-L",
                                    "%d:127.0.0.1:%d" % (local, server.port)] + server.options()
                                   + ["%s@127.0.0.1" % server.user],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            banner = b""
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline:
                try:
                    with socket.create_connection(("127.0.0.1", local), timeout=2) as c:
                        c.settimeout(3)
                        try:
                            banner = c.recv(100)
                        except OSError:
                            banner = b""
                        break
                except OSError:
                    time.sleep(0.2)
            check(not banner.startswith(b"SSH-"), "the local forward reached sshd: %r" % banner)
        finally:
            forward.kill()
            forward.wait(timeout=10)
        check(work.read("home/MENU.BAT") == b"KOBRI /DOSV\r\nprintf x > %s/out/evil\r\n" % work.dir.encode(),
              "the upload reached the home")
        check(work.read("out/evil") is None, "a file of the user ran")


@case
def the_menu_runs_and_confines_over_ssh():
    with WorkDir() as work, Server(work) as server:
        plant_users_files(server)
        command = " ".join(shlex.quote(w) for w in [server.tools["ssh"], "-tt", "-p", str(server.port)]
                           + server.options() + ["%s@127.0.0.1" % server.user])
        with Pane(command, term="xterm") as pane:
            wait_menu(pane, WAIT)
            # The forced command leaves no shell between sshd and the menu.
            shells = subprocess.run(["pgrep", "-u", server.user, "-x", "sh"], stdout=subprocess.PIPE)
            check(shells.returncode != 0, "a shell stands between sshd and the menu: %r" % shells.stdout)
            pane.send_keys("Enter")
            check(wait_for_file(work, "out/ran", WAIT) == b"ran", "the entry did not run")
            wait_menu(pane, WAIT)
            # Entry 2: '; id' typed after the stored text is refused.
            pane.send_text("2")
            pane.send_keys("Enter")
            pane.wait_for("word", WAIT)
            pane.send_text(" ; id")
            pane.send_keys("Enter")
            screen = pane.wait_for("holds ';'", WAIT)
            check("uid=" not in screen, "id ran:\n%s" % screen)
            pane.send_keys("Space")
            wait_menu(pane, WAIT)
            # ESC on the top menu ends the session: ssh itself ends.
            pane.send_keys("Escape")
            # The session ends: no process of the account is left.
            deadline = time.monotonic() + WAIT
            while subprocess.run(["pgrep", "-u", server.user], stdout=subprocess.DEVNULL).returncode == 0:
                check(time.monotonic() < deadline, "the session did not end:\n%s" % pane.screen())
                time.sleep(0.05)
        check(work.read("out/searched") is None, "the entry went on after the refusal")
        check(work.read("out/evil") is None, "a file of the user ran")
        check(sorted(os.listdir(work.path("menu"))) == ["KOBRI.DAT", "MENU.BAT"], "written in the menu")


if __name__ == "__main__":
    main(security=True)
