"""A vartoki-gateway of its own for each test, and a client of Python's standard library."""

import http.client
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

BIN = os.environ.get("VARTOKI_BIN") or sys.exit(
    "VARTOKI_BIN is not set: it names the folder of the built programs (ctest sets it)")
GATEWAY = os.path.join(BIN, "vartoki-gateway")
TOKEN = "test-token-0123456789abcdef"
OTHER_TOKEN = "other-token-0123456789abcdef"

# Two simulated registers, one that never acknowledges a message (a send
# there repeats until it is stopped), and one on the simulated clock (sim:fast).
REGISTERS = """[till1]
port = sim
number = 1
title = Kasa 1

[till2]
port = sim:number=2
number = 2

[stuck]
port = sim:number=3,no-ack
number = 3

[fast]
port = sim:fast,number=4
number = 4
"""



class SimServer:
    """A simulated register on an RFC 2217 port of its own (vartoki-ecr-sim)."""

    def __init__(self, options):
        self.proc = subprocess.Popen([os.path.join(BIN, "vartoki-ecr-sim"), "--listen", "127.0.0.1:0",
                                      "--options", options], stderr=subprocess.PIPE, text=True)
        line = self.proc.stderr.readline()
        found = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not found:
            self.proc.kill()
            raise AssertionError("the simulator did not start: " + line)
        self.port = int(found.group(1))
        threading.Thread(target=self.proc.stderr.read, daemon=True).start()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)


class Gateway:
    """One gateway process: start, call, read events, stop."""

    def __init__(self, folder, registers=REGISTERS, args=(), tokens=(TOKEN, OTHER_TOKEN)):
        self.folder = folder
        self.registers = os.path.join(folder, "registers.ini")
        self.tokens = os.path.join(folder, "tokens")
        self.state = os.path.join(folder, "state")
        self.args = list(args)
        self.errors = []
        self.proc = None
        self.port = None
        self.env = None  # the program's environment; None: the test's
        with open(self.registers, "w") as f:
            f.write(registers)
        if tokens and not os.path.exists(self.tokens):
            fd = os.open(self.tokens, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, "w") as f:
                f.write("# test tokens\n" + "\n".join(tokens) + "\n")

    def command(self, listen="127.0.0.1:0"):
        return [GATEWAY, "--registers", self.registers, "--tokens", self.tokens, "--state-dir", self.state,
                "--listen", listen] + self.args

    def start(self, listen="127.0.0.1:0"):
        self.errors = []
        self.proc = subprocess.Popen(self.command(listen), stderr=subprocess.PIPE, text=True, env=self.env)
        for line in self.proc.stderr:
            self.errors.append(line)
            found = re.search(r"listening on https?://.*:(\d+) ", line)
            if found:
                self.port = int(found.group(1))
                break
        else:
            self.proc.wait()
            raise AssertionError("the gateway did not start: " + "".join(self.errors))
        self.drain = threading.Thread(target=self._drain, daemon=True)
        self.drain.start()
        return self

    def _drain(self):
        for line in self.proc.stderr:
            self.errors.append(line)

    def stop(self, sig=signal.SIGTERM, timeout=30):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
            self.proc.wait(timeout)
        if self.proc and self.proc.returncode is not None:
            self.drain.join(5)
            self.proc.stderr.close()
            # A sanitizer build's findings fail the test that made the gateway.
            found = [line for line in self.errors if "Sanitizer" in line or "runtime error:" in line]
            assert not found, "".join(self.errors)
        return self.proc.returncode

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def call(self, method, path, body=None, token=TOKEN, headers=None, raw=False):
        """(status, JSON or bytes, headers) of one request."""
        data = None
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method)
        if token is not None:
            request.add_header("Authorization", "Bearer " + token)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        for name, value in (headers or {}).items():
            request.add_header(name, value)
        try:
            with urllib.request.urlopen(request, timeout=120) as response:
                status, payload, got = response.status, response.read(), response.headers
        except urllib.error.HTTPError as error:
            status, payload, got = error.code, error.read(), error.headers
        if raw:
            return status, payload, got
        return status, json.loads(payload) if payload else None, got

    def post_job(self, register, params, **fields):
        fields["params"] = params
        return self.call("POST", "/v1/registers/%s/jobs" % register, fields)

    def run_job(self, register, params, **fields):
        fields.setdefault("wait", 120)
        status, job, _ = self.post_job(register, params, **fields)
        assert status in (200, 201), (status, job)
        assert job["state"] in ("done", "cancelled"), job
        return job

    def post_stuck(self, **fields):
        """A send to the register that acknowledges nothing: it repeats until it is stopped."""
        fields["files"] = {"a.txt": {"text": " 5901234000017,     4.59,Chleb żytni     ,\n"}}
        return self.post_job("stuck", "/XD/T31/AADE/Fa.txt", **fields)

    def events(self, job_id, last_id=None, until=None, token=TOKEN):
        """The events of a job until the stream closes (or until(event) is true): (id, name, data)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        headers = {"Authorization": "Bearer " + token}
        if last_id is not None:
            headers["Last-Event-ID"] = str(last_id)
        connection.request("GET", "/v1/jobs/%s/events" % job_id, headers=headers)
        response = connection.getresponse()
        if response.status != 200:
            raise AssertionError("events: %d %s" % (response.status, response.read()))
        assert response.getheader("Content-Type").startswith("text/event-stream")
        found = []
        current = {}
        while True:
            line = response.readline()
            if not line:
                break
            line = line.decode().rstrip("\n")
            if line == "":
                if "event" in current:
                    event = (int(current["id"]), current["event"], json.loads(current["data"]))
                    found.append(event)
                    if until and until(event):
                        break
                current = {}
            elif not line.startswith(":"):
                name, _, value = line.partition(": ")
                current[name] = value
        connection.close()
        return found

    def wait_state(self, job_id, state):
        """Follows the job's events until it reaches state (no polling)."""
        self.events(job_id, until=lambda e: e[1] == "state" and e[2]["state"] == state)


class GatewayCase(unittest.TestCase):
    """A gateway started for each test in a scratch folder."""

    registers = REGISTERS
    args = ()

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vartoki-gw-")
        self.gw = Gateway(self.scratch.name, self.registers, self.args).start()

    def tearDown(self):
        self.gw.stop()
        self.scratch.cleanup()
