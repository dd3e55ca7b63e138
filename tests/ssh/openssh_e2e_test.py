#!/usr/bin/env python3
"""SSH callers end to end with Debian's OpenSSH client, each driven through a
pseudo-terminal of its own, against a `bbshost run` on a folder made by
`bbshost init --demo` (its ports moved to free ones on 127.0.0.1):

  the host key's fingerprint as the client shows it is the one init printed;
  a password login (keyboard-interactive, as ssh offers first, and plain
  "password"); a wrong password and an unknown user answered alike; a
  public-key login with a key stored by `bbshost account key add`, and a key
  not stored refused; a window resize inside the rate form; a caller cut
  off when his credit runs out; a "dumb" terminal getting plain text; a
  client of older algorithms refused by default and served by a listener
  with legacy_algorithms; the version line naming no library.

Usage: openssh_e2e_test.py BBSHOST_PROGRAM
Every wait is bounded; the host is stopped at the end whatever happens."""

import fcntl
import os
import pty
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

PROGRAM = sys.argv[1]
FAILURES = []


def check(condition, what, detail=""):
    if not condition:
        FAILURES.append(what)
        print(f"FAIL: {what}\n{detail[-3000:]}", flush=True)
    else:
        print(f"ok: {what}", flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Terminal:
    """One program on a pseudo-terminal of ROWS x COLUMNS."""

    def __init__(self, args, rows=24, columns=80, env=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if env:
                os.environ.update(env)
            os.execvp(args[0], args)
        self.resize(rows, columns)
        self.out = b""
        self.mark = 0  # expect() looks from here on

    def resize(self, rows, columns):
        # The kernel tells the program (SIGWINCH); ssh sends window-change.
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def read_for(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if not self._read(end - time.time()):
                return False
        return True

    def _read(self, wait):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, min(wait, 0.2)))
        if ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return False
            if not data:
                return False
            self.out += data
        return True

    def expect(self, pattern, timeout=10.0):
        """Waits for PATTERN (a regex on bytes) after the mark; moves the mark past it."""
        regex = re.compile(pattern.encode() if isinstance(pattern, str) else pattern)
        end = time.time() + timeout
        while True:
            found = regex.search(self.out, self.mark)
            if found:
                self.mark = found.end()
                return found
            if time.time() > end or not self._read(end - time.time()):
                found = regex.search(self.out, self.mark)
                if found:
                    self.mark = found.end()
                return found

    def send(self, text):
        os.write(self.fd, text.encode())

    def text(self):
        return self.out.decode(errors="replace")

    def wait_end(self, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end and self._read(end - time.time()):
            pass
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def main():
    work = tempfile.mkdtemp(prefix="bbshost-openssh-")
    folder = os.path.join(work, "data")
    init = subprocess.run([PROGRAM, "init", "--demo", folder], capture_output=True, text=True, timeout=60)
    check(init.returncode == 0, "init --demo", init.stderr)
    printed = re.search(r"SSH host key fingerprint: (SHA256:\S+)", init.stdout)
    check(printed is not None, "init prints the host key's fingerprint", init.stdout)
    passwords = dict(re.findall(r"^  (\S+)\s+\S+\s+-?\d+\s+(\S+)$", init.stdout, re.M))
    check({"SYSOP", "Anna", "Gus"} <= passwords.keys(), "init prints the passwords", init.stdout)

    config_path = os.path.join(folder, "bbshost.toml")
    config = open(config_path).read()
    ssh_port = free_port()
    config = config.replace("port = 2323", f"port = {free_port()}").replace("port = 2324", f"port = {free_port()}")
    config = config.replace("port = 2222", f"port = {ssh_port}").replace("port = 8080", f"port = {free_port()}")
    # A second ssh listener that also offers the older algorithms.
    legacy_port = free_port()
    config = config.replace("[limits]", f"[[listener]]\nkind = \"ssh\"\nport = {legacy_port}\ngroup = 1\n"
                                        "channels = 2\nlegacy_algorithms = true\n\n[limits]", 1)
    open(config_path, "w").write(config)

    log_path = os.path.join(work, "host.log")
    log = open(log_path, "w")
    # A Monday morning, the clock a minute a second: Gus's credit lasts a few seconds.
    host = subprocess.Popen([PROGRAM, "run", folder, "--clock", "2026-12-21 10:00:00", "--speed", "60"],
                            stdout=log, stderr=subprocess.STDOUT)
    try:
        end = time.time() + 30
        while time.time() < end and "serving" not in open(log_path).read():
            time.sleep(0.05)
        host_log = open(log_path).read()
        check("serving" in host_log, "the host starts", host_log)
        check(printed is not None and printed.group(1) in host_log, "the start-up log names the host key", host_log)
        run_cases(work, folder, ssh_port, passwords, printed.group(1) if printed else "")
        legacy_cases(work, ssh_port, legacy_port, passwords)
    finally:
        host.send_signal(signal.SIGTERM)
        try:
            status = host.wait(timeout=30)
        except subprocess.TimeoutExpired:
            host.kill()
            status = None
        log.close()
        # A clean stop (under the sanitizers: no leak, no fault on the way out).
        check(status == 0, "the host stops with status 0", open(log_path).read())
    print(open(log_path).read()[-2000:])
    if FAILURES:
        print(f"{len(FAILURES)} failure(s): {FAILURES}")
        return 1
    return 0


def ssh_args(work, port, user, *options, known_hosts=None):
    args = ["ssh", "-F", "/dev/null", "-p", str(port), "-o", "ConnectTimeout=10",
            "-o", "UserKnownHostsFile=" + (known_hosts or os.path.join(work, "known_hosts")),
            "-o", "StrictHostKeyChecking=" + ("ask" if known_hosts else "no"),
            "-o", "NumberOfPasswordPrompts=1", "-o", "IdentitiesOnly=yes", "-o", "IdentityFile=/dev/null"]
    for option in options:
        args += ["-o", option]
    return args + [f"{user}@127.0.0.1"]


def run_cases(work, folder, port, passwords, fingerprint):
    # The fingerprint the client is shown is the one init printed.
    t = Terminal(ssh_args(work, port, "SYSOP", known_hosts=os.path.join(work, "fresh_known_hosts")))
    shown = t.expect(r"ED25519 key fingerprint is (SHA256:\S+)\.")
    check(shown is not None and shown.group(1).decode() == fingerprint, "ssh shows init's fingerprint", t.text())
    t.expect(r"\(yes/no")
    t.send("yes\n")
    # OpenSSH offers keyboard-interactive first: one "Password: " prompt.
    check(t.expect(r"Password: ") is not None, "keyboard-interactive asks the password", t.text())
    t.send(passwords.get("SYSOP", "") + "\n")
    check(t.expect(r"\x1b\[1;36mbbshost\x1b\[0m  channel 8, group 1") is not None,
          "an xterm gets the ANSI greeting, on the ssh listener's channel", t.text())
    check(t.expect(r"Choice \(") is not None, "SYSOP reaches the host menu", t.text())
    t.send("g\r")
    check(t.expect(r"Goodbye, SYSOP") is not None, "goodbye", t.text())
    t.wait_end()

    # A password login with the "password" method.
    t = Terminal(ssh_args(work, port, "Anna", "PreferredAuthentications=password"))
    check(t.expect(r"Anna@127\.0\.0\.1's password: ") is not None, "the password method asks", t.text())
    t.send(passwords.get("Anna", "") + "\n")
    check(t.expect(r"Choice \(") is not None, "Anna logs in with her password", t.text())
    t.send("a\r")
    check(t.expect(r"User id:  Anna") is not None, "Anna's account", t.text())
    t.send("g\r")
    t.wait_end()

    # A wrong password and an unknown user get the same answer, after the pause.
    answers = {}
    for user, password in (("Anna", "not her password"), ("Nobody", "whatever")):
        t = Terminal(ssh_args(work, port, user, "PreferredAuthentications=password"))
        t.expect(r"password: ")
        started = time.time()
        t.send(password + "\n")
        found = t.expect(r"Permission denied[^\r\n]*", timeout=15)
        answers[user] = (found.group(0).decode() if found else None, time.time() - started)
        t.wait_end()
    check(answers["Anna"][0] is not None and answers["Anna"][0] == answers["Nobody"][0],
          "wrong password and unknown user: the same refusal", str(answers))
    check(all(elapsed >= 0.9 for _, elapsed in answers.values()), "both answered after the pause", str(answers))

    # A public-key login with a key the sysop stored; a key not stored is refused.
    key = os.path.join(work, "id_anna")
    other = os.path.join(work, "id_other")
    for path in (key, other):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test key", "-f", path], check=True)
    added = subprocess.run([PROGRAM, "account", "key", "add", folder, "Anna", key + ".pub"], capture_output=True,
                           text=True, timeout=30)
    check(added.returncode == 0 and "added ssh-ed25519 key SHA256:" in added.stdout, "account key add",
          added.stdout + added.stderr)
    t = Terminal(ssh_args(work, port, "Anna", "IdentityFile=" + key, "PreferredAuthentications=publickey"))
    check(t.expect(r"Choice \(") is not None, "Anna logs in with her key, no password", t.text())
    check("password" not in t.text().lower(), "no password asked with the key", t.text())
    t.send("g\r")
    t.wait_end()
    t = Terminal(ssh_args(work, port, "Anna", "IdentityFile=" + other, "PreferredAuthentications=publickey"))
    check(t.expect(r"Permission denied \(publickey") is not None, "a key not stored is refused", t.text())
    t.wait_end()

    # A resize inside the rate form: too small says so, large enough draws it again.
    t = Terminal(ssh_args(work, port, "SYSOP", "PreferredAuthentications=password"), rows=24, columns=80)
    t.expect(r"password: ")
    t.send(passwords.get("SYSOP", "") + "\n")
    check(t.expect(r"Choice \(") is not None, "SYSOP logs in for the form", t.text())
    t.send("v r a\r")
    check(t.expect(r"Rate Schedule") is not None, "the rate form opens", t.text())
    t.resize(20, 60)
    check(t.expect(r"Forms need an 80x24 window; yours is 60x20") is not None,
          "a window too small for the form is told so", t.text())
    t.resize(30, 100)
    check(t.expect(r"Rate Schedule") is not None, "the form is drawn again when the window is large enough",
          t.text())
    t.send("\x18")  # Ctrl-X leaves the form
    check(t.expect(r"\(A, D, E, L, S, R, P, X\): ") is not None, "back in the rate menu", t.text())
    t.send("x\r")
    t.expect(r"Choice \(")
    t.send("g\r")
    t.wait_end()

    # Gus's 120 credits run out and the call is cut off.
    t = Terminal(ssh_args(work, port, "Gus", "PreferredAuthentications=password"))
    t.expect(r"password: ")
    t.send(passwords.get("Gus", "") + "\n")
    check(t.expect(r"Choice \(") is not None, "Gus logs in", t.text())
    check(t.expect(r"Your credit is used up\.", timeout=40) is not None, "Gus is told his credit is used up",
          t.text())
    check(t.expect(r"Connection to 127\.0\.0\.1 closed", timeout=10) is not None, "and the call ends", t.text())
    t.wait_end()

    # A dumb terminal gets the greeting without escape sequences.
    t = Terminal(ssh_args(work, port, "Anna", "PreferredAuthentications=password"), env={"TERM": "dumb"})
    t.expect(r"password: ")
    t.send(passwords.get("Anna", "") + "\n")
    greeting = t.expect(r"bbshost  channel \d+, group 1")
    check(greeting is not None and b"\x1b[1;36m" not in t.out, "TERM=dumb: plain text", t.text())
    t.send("g\r")
    t.wait_end()


def legacy_cases(work, port, legacy_port, passwords):
    # A client that knows only older algorithms: refused by default, served
    # where legacy_algorithms is on.
    old = ["KexAlgorithms=diffie-hellman-group14-sha256", "Ciphers=aes128-ctr", "MACs=hmac-sha2-256",
           "PreferredAuthentications=password"]
    banner = socket.create_connection(("127.0.0.1", port), timeout=10).recv(64)
    check(banner.startswith(b"SSH-2.0-bbshost"), "the version line names the host only", repr(banner))
    t = Terminal(ssh_args(work, port, "Anna", *old))
    check(t.expect(r"no matching (key exchange method|cipher) found") is not None,
          "older algorithms are refused by default", t.text())
    t.wait_end()
    t = Terminal(ssh_args(work, legacy_port, "Anna", *old))
    t.expect(r"password: ")
    t.send(passwords.get("Anna", "") + "\n")
    check(t.expect(r"Choice \(") is not None, "legacy_algorithms serves the older client", t.text())
    t.send("g\r")
    t.wait_end()


if __name__ == "__main__":
    sys.exit(main())
