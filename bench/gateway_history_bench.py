#!/usr/bin/env python3
"""What the gateway's memory and cost do with large jobs and with many kept jobs.

    bench/gateway_history_bench.py [BUILD_DIR] [--big N] [--kept N] [--baseline PROGRAM]

With --baseline, every figure is measured for that gateway program too (an
earlier build), one after the other in the same run, beside this build's.

On registers of the simulated clock (sim:fast, synthetic tables):
- big: one read of N lines (default 100,000) and a replay of its whole event
  stream; the gateway's peak RSS (VmHWM) before, after the job, after the replay;
- sequential: 80 reads of 10,000 lines one after another; RSS after them;
- kept: the gateway's cost per job (CPU and wall time, 16 registers at once)
  with 10 kept jobs and with N kept (default 10,000), and its peak RSS once N
  jobs are kept. Goal: the cost does not depend on the number kept.
"""

import argparse
import http.client
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gateway"))
parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--big", type=int, default=100000)
parser.add_argument("--kept", type=int, default=10000)
parser.add_argument("--gateway", help="the gateway program (default: BUILD/src/frontends/vartoki-gateway)")
parser.add_argument("--baseline", help="an earlier gateway program to measure beside it")
options = parser.parse_args()
os.environ["VARTOKI_BIN"] = os.path.join(options.build, "src", "frontends")
import gwtest  # noqa: E402

gwtest.GATEWAY = options.gateway or os.path.join(options.build, "src", "frontends", "vartoki-gateway")
READ = "/XU/T31/AADE/Fart.txt"
STATUS = "/?"


def registers(count, synthetic):
    return "".join("[r%d]\nport = sim:fast,number=%d,synthetic=%d\nnumber = %d\n\n" % (n, n, synthetic, n)
                   for n in range(1, count + 1))


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def count_events(gw, job_id):
    """Reads a job's whole event stream; the number of events."""
    connection = http.client.HTTPConnection("127.0.0.1", gw.port, timeout=600)
    connection.request("GET", "/v1/jobs/%s/events" % job_id, headers={"Authorization": "Bearer " + gwtest.TOKEN})
    response = connection.getresponse()
    assert response.status == 200, response.status
    count = 0
    while True:
        line = response.readline()
        if not line:
            break
        if line.startswith(b"event: "):
            count += 1
    connection.close()
    return count


def big(folder):
    os.makedirs(folder)
    gw = gwtest.Gateway(folder, registers(1, options.big)).start()
    try:
        pid = gw.proc.pid
        gw.run_job("r1", STATUS)
        idle = status_kib(pid, "VmHWM")
        cpu = cpu_seconds(pid)
        start = time.time()
        job = gw.run_job("r1", READ, wait=300)
        took = time.time() - start
        cpu = cpu_seconds(pid) - cpu
        assert job["hex"] == "0000", job
        after_job = status_kib(pid, "VmHWM")
        events = count_events(gw, job["id"])
        after_replay = status_kib(pid, "VmHWM")
        print("big: a read of %d lines in %.2f s (%.2f s CPU), %d events; peak RSS %d KiB idle, %d KiB after "
              "the job (%+d), %d KiB after its replay (%+d); RSS now %d KiB"
              % (options.big, took, cpu, events, idle, after_job, after_job - idle, after_replay,
                 after_replay - idle, status_kib(pid, "VmRSS")))
    finally:
        gw.stop()


def sequential(folder):
    os.makedirs(folder)
    gw = gwtest.Gateway(folder, registers(1, 10000)).start()
    try:
        pid = gw.proc.pid
        gw.run_job("r1", STATUS)
        before = status_kib(pid, "VmRSS")
        cpu = cpu_seconds(pid)
        for _ in range(80):
            assert gw.run_job("r1", READ)["hex"] == "0000"
        cpu = cpu_seconds(pid) - cpu
        print("sequential: 80 reads of 10,000 lines: RSS %d KiB before, %d KiB after (goal < 50 MiB), "
              "peak %d KiB; %.1f ms CPU a read" % (before, status_kib(pid, "VmRSS"), status_kib(pid, "VmHWM"),
                                                   cpu * 1000 / 80))
    finally:
        gw.stop()


def run_many(gw, names, count):
    """count status jobs, spread over the registers, each register's one after another."""
    left = [count]
    guard = threading.Lock()

    def worker(name):
        while True:
            with guard:
                if left[0] == 0:
                    return
                left[0] -= 1
            try:
                gw.run_job(name, STATUS)
            except AssertionError:
                # With fewer kept than registers a job may be gone before its answer: it ran all the same.
                pass

    threads = [threading.Thread(target=worker, args=(n,)) for n in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def kept(folder, keep, fill):
    os.makedirs(folder)
    gw = gwtest.Gateway(folder, registers(16, 10), ["--keep-jobs", str(keep)]).start()
    try:
        pid = gw.proc.pid
        names = ["r%d" % n for n in range(1, 17)]
        run_many(gw, names, fill)
        hwm = status_kib(pid, "VmHWM")
        measured = 2000
        cpu = cpu_seconds(pid)
        start = time.time()
        run_many(gw, names, measured)
        wall = time.time() - start
        cpu = cpu_seconds(pid) - cpu
        return measured / wall, cpu * 1000 / measured, hwm
    finally:
        gw.stop()


def main():
    programs = [("this build", gwtest.GATEWAY)] + ([("baseline", options.baseline)] if options.baseline else [])
    for name, program in programs:
        print("== %s: %s" % (name, program))
        gwtest.GATEWAY = program
        measure()


def measure():
    with tempfile.TemporaryDirectory(prefix="vartoki-gw-history-") as folder:
        big(os.path.join(folder, "big"))
        sequential(os.path.join(folder, "seq"))
        few = kept(os.path.join(folder, "few"), 10, 100)
        many = kept(os.path.join(folder, "many"), options.kept, options.kept)
        print("kept: 16 registers at once, status jobs: with 10 kept %.0f jobs/s, %.3f ms CPU a job; with %d kept "
              "%.0f jobs/s, %.3f ms CPU a job (ratio %.2f, goal 1.0); peak RSS with %d kept %d KiB"
              % (few[0], few[1], options.kept, many[0], many[1], many[1] / few[1], options.kept, many[2]))


if __name__ == "__main__":
    main()
