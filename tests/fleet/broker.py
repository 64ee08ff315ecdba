"""A real mosquitto for the fleet's tests, on a free port of 127.0.0.1.

Its configuration is made from the shipped example (docs/examples/fleet): the
same authentication, access rules, persistence and queue limits, with the
listener moved to loopback (plain, or TLS with a CA of the test's own) and the
files into the test's folder. It can be killed with SIGKILL and started again
on the same port and persistence folder.

    broker = Broker(folder, {"head-office": "pw1", "shop1": "pw2"})
    broker.start()
    ... broker.port, broker.url, broker.kill(), broker.start(), broker.log() ...
    broker.stop()
"""

import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("VARTOKI_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(SOURCE, "docs", "examples", "fleet")
MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
MOSQUITTO_PASSWD = shutil.which("mosquitto_passwd") or "/usr/bin/mosquitto_passwd"
START_SECONDS = 60

# The example's lines that name the production's files and listeners; the
# test writes its own instead.
_LOCAL = re.compile(r"^\s*(listener|certfile|keyfile|cafile|capath|tls_version|require_certificate|"
                    r"use_identity_as_username|use_username_as_clientid|password_file|acl_file|"
                    r"persistence_location|pid_file|log_dest|user)\b")


def available():
    """Why the broker cannot run here, or None."""
    if not os.path.exists(MOSQUITTO):
        return "mosquitto is not installed (apt-get install mosquitto)"
    if not os.path.exists(MOSQUITTO_PASSWD):
        return "mosquitto_passwd is not installed (apt-get install mosquitto)"
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _make_ca(folder):
    """A CA and a broker certificate for 127.0.0.1 and localhost (openssl)."""
    ca_key, ca_crt = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.crt")
    key, csr, crt = (os.path.join(folder, n) for n in ("broker.key", "broker.csr", "broker.crt"))
    ext = os.path.join(folder, "broker.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_crt, "-days", "2",
        "-subj", "/CN=vartoki test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial", "-out", crt,
        "-days", "2", "-extfile", ext)
    return ca_crt, crt, key


class Broker:
    def __init__(self, folder, users, tls=False, extra=""):
        """users: user name -> password (the shops' and the head office's)."""
        self.folder = folder
        self.users = dict(users)
        self.tls = tls
        self.extra = extra
        self.port = free_port()
        self.proc = None
        self.data = os.path.join(folder, "persistence")
        self.conf = os.path.join(folder, "mosquitto.conf")
        self.passwd = os.path.join(folder, "passwd")
        self.acl = os.path.join(folder, "acl")
        self.logfile = os.path.join(folder, "mosquitto.log")
        self.ca = None
        os.makedirs(self.data, exist_ok=True)
        self._write()

    @property
    def url(self):
        return ("mqtts://127.0.0.1:%d" if self.tls else "mqtt://127.0.0.1:%d") % self.port

    def _write(self):
        shutil.copyfile(os.path.join(EXAMPLES, "vartoki-fleet.acl"), self.acl)
        open(self.passwd, "w").close()
        for user, password in self.users.items():
            subprocess.run([MOSQUITTO_PASSWD, "-b", self.passwd, user, password], check=True,
                           capture_output=True)
        os.chmod(self.passwd, 0o600)
        lines = []
        with open(os.path.join(EXAMPLES, "vartoki-fleet.conf")) as f:
            for line in f:
                if not _LOCAL.match(line):
                    lines.append(line.rstrip("\n"))
        lines += ["password_file " + self.passwd, "acl_file " + self.acl,
                  "persistence_location " + self.data + "/", "log_dest stderr", "log_type all",
                  # Run as the test's own user (mosquitto started as root would
                  # otherwise turn to the user mosquitto, who cannot read the folder).
                  "user " + pwd.getpwuid(os.getuid()).pw_name,
                  "listener %d 127.0.0.1" % self.port, "use_username_as_clientid true"]
        if self.tls:
            self.ca, crt, key = _make_ca(self.folder)
            lines += ["certfile " + crt, "keyfile " + key, "tls_version tlsv1.2"]
        if self.extra:
            lines.append(self.extra)
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def start(self):
        """Starts the broker and waits until it takes connections."""
        log = open(self.logfile, "a")
        self.proc = subprocess.Popen([MOSQUITTO, "-c", self.conf], stdout=log, stderr=log)
        log.close()
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("mosquitto ended at its start:\n" + self.log())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return self
            except OSError:
                time.sleep(0.05)
        raise AssertionError("mosquitto did not listen on port %d:\n%s" % (self.port, self.log()))

    def kill(self):
        """SIGKILL: what it had not saved is lost, as in a crash."""
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(60)
        self.proc = None

    def stop(self):
        """SIGTERM: the broker saves its sessions and queues, then ends."""
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(60)
        self.proc = None

    def restart(self):
        self.stop()
        return self.start()

    def log(self):
        try:
            with open(self.logfile, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_log(self, pattern, seconds=60):
        """Waits for a line of the broker's log that matches pattern; the match."""
        deadline = time.monotonic() + seconds
        regex = re.compile(pattern)
        while time.monotonic() < deadline:
            found = regex.search(self.log())
            if found:
                return found
            time.sleep(0.05)
        raise AssertionError("no line of the broker's log matches %r:\n%s" % (pattern, self.log()[-4000:]))


def main():
    """A broker for a test in another language: broker.py FOLDER [--tls] USER:PASSWORD...

    Prints "ready PORT" (and with --tls "ca PATH") once it listens, then takes
    commands on its standard input, one a line: kill, stop, start; it ends the
    broker at the end of its input."""
    import sys
    args = sys.argv[1:]
    tls = "--tls" in args
    args = [a for a in args if a != "--tls"]
    broker = Broker(args[0], dict(a.split(":", 1) for a in args[1:]), tls=tls)
    broker.start()
    print("ready %d" % broker.port, flush=True)
    if tls:
        print("ca " + broker.ca, flush=True)
    try:
        for line in sys.stdin:
            command = line.strip()
            if command == "kill":
                broker.kill()
            elif command == "stop":
                broker.stop()
            elif command == "start":
                broker.start()
            print("done " + command, flush=True)
    finally:
        broker.stop()


if __name__ == "__main__":
    main()
