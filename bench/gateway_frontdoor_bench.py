#!/usr/bin/env python3
"""Benchmarks of vartoki-gateway's front door, on loopback.

    bench/gateway_frontdoor_bench.py [BUILD_DIR] [JOBS] [PARTS]

PARTS: slow,headers,jobs (default all three).

- slow: the latency of an authenticated GET /v1/registers alone, and while 200
  slow clients hold connections (half-way through their heads, a header byte
  every half second), from one address and from ten (127.0.0.10-19);
- headers: the gateway's peak memory (VmHWM) while 4 clients send 128 MiB of
  headers each in 8 KiB lines, without a token;
- jobs: the gateway's memory every 250 jobs over 2,000 (JOBS) jobs: reads,
  sends with uploads, the jobs' event streams replayed and listings, 8 at a
  time on simulated registers (goal: flat after the first few hundred).
"""

import http.client
import json
import os
import socket
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gateway"))
build = sys.argv[1] if len(sys.argv) > 1 else "build"
jobs_total = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
parts = sys.argv[3].split(",") if len(sys.argv) > 3 else ["slow", "headers", "jobs"]
os.environ["VARTOKI_BIN"] = os.path.join(build, "src", "frontends")
import gwtest  # noqa: E402

gwtest.GATEWAY = os.path.join(build, "src", "frontends", "vartoki-gateway")
REGISTERS = "".join("[r%d]\nport = sim:fast,number=%d\nnumber = %d\n\n" % (n, n, n) for n in range(1, 9))
PRICES = "".join(" 5901234000017,     4.59,Chleb żytni     ,\n" for _ in range(40))


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def latencies(gw, count=50):
    """Milliseconds of authenticated GETs, each on a connection of its own."""
    found = []
    for _ in range(count):
        start = time.monotonic()
        connection = http.client.HTTPConnection("127.0.0.1", gw.port, timeout=60)
        connection.request("GET", "/v1/registers", headers={"Authorization": "Bearer " + gwtest.TOKEN})
        response = connection.getresponse()
        response.read()
        connection.close()
        assert response.status == 200, response.status
        found.append((time.monotonic() - start) * 1000)
    found.sort()
    return "median %.2f ms, p95 %.2f ms, max %.2f ms" % (statistics.median(found), found[int(len(found) * 0.95)],
                                                        found[-1])


class SlowClients:
    def __init__(self, port, count, sources):
        self.port = port
        self.sources = sources
        self.sockets = []
        self.stop = threading.Event()
        for i in range(count):
            self.sockets.append(self.connect(i))
        self.thread = threading.Thread(target=self.trickle, daemon=True)
        self.thread.start()

    def connect(self, i):
        s = socket.create_connection(("127.0.0.1", self.port), source_address=(self.sources[i % len(self.sources)], 0))
        s.sendall(b"GET /v1/registers HTTP/1.1\r\nHost: x\r\n")
        return s

    def trickle(self):
        # A client that is cut off comes back at once, as an attacker would.
        while not self.stop.wait(0.5):
            for i, s in enumerate(self.sockets):
                try:
                    s.send(b"X")
                except OSError:
                    s.close()
                    try:
                        self.sockets[i] = self.connect(i)
                    except OSError:
                        pass

    def close(self):
        self.stop.set()
        self.thread.join()
        for s in self.sockets:
            s.close()


def big_headers(port, total):
    line = b"X-Filler: " + b"a" * (8192 - 12) + b"\r\n"
    s = socket.create_connection(("127.0.0.1", port))
    sent = 0
    try:
        s.sendall(b"GET /v1/registers HTTP/1.1\r\nHost: x\r\n")
        while sent < total:
            s.sendall(line * 16)
            sent += len(line) * 16
        s.sendall(b"\r\n")
        s.recv(4096)
    except OSError:
        pass
    finally:
        s.close()
    return sent


def one_round(gw, register, n):
    if n % 2:
        job = gw.run_job(register, "/XU/T31/AADE/Fart.txt")
    else:
        job = gw.run_job(register, "/XD/T31/AADE/Fa.txt", files={"a.txt": {"text": PRICES}})
    assert job["hex"] == "0000", job
    assert gw.events(job["id"])[-1][1] == "end"
    if n % 10 == 0:
        gw.call("GET", "/v1/jobs?limit=100")


def main():
    with tempfile.TemporaryDirectory(prefix="vartoki-gw-bench-") as folder:
        gw = gwtest.Gateway(folder, REGISTERS, ["--keep-jobs", "1000"]).start()
        try:
            pid = gw.proc.pid
            if "slow" in parts:
                slow_part(gw)
            if "headers" in parts:
                headers_part(gw, pid)
            if "jobs" in parts:
                jobs_part(gw, pid)
        finally:
            gw.stop()


def slow_part(gw):
    print("slow: alone: %s" % latencies(gw))
    for sources in (["127.0.0.1"], ["127.0.0.%d" % n for n in range(10, 20)]):
        slow = SlowClients(gw.port, 200, sources)
        try:
            print("slow: 200 slow clients from %d address(es): %s" % (len(sources), latencies(gw)))
        finally:
            slow.close()


def headers_part(gw, pid):
    before = status_kib(pid, "VmRSS")
    senders = [threading.Thread(target=big_headers, args=(gw.port, 128 << 20)) for _ in range(4)]
    start = time.monotonic()
    for t in senders:
        t.start()
    for t in senders:
        t.join()
    print("headers: 4 x 128 MiB of headers: RSS %d KiB before, peak %d KiB (VmHWM), all cut off in %.2f s"
          % (before, status_kib(pid, "VmHWM"), time.monotonic() - start))


def jobs_part(gw, pid):
    done = 0
    lock = threading.Lock()
    samples = []

    def worker(register):
        nonlocal done
        while True:
            with lock:
                if done >= jobs_total:
                    return
                done += 1
                n = done
                if n % 250 == 0:
                    samples.append((n, status_kib(pid, "VmRSS"), threads(pid)))
            one_round(gw, register, n)

    start = time.monotonic()
    workers = [threading.Thread(target=worker, args=("r%d" % n,)) for n in range(1, 9)]
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    samples.append((jobs_total, status_kib(pid, "VmRSS"), threads(pid)))
    print("jobs: %d jobs in %.1f s; RSS KiB (threads) by jobs: %s" % (
        jobs_total, time.monotonic() - start,
        ", ".join("%d: %d (%d)" % sample for sample in samples)))


if __name__ == "__main__":
    main()
