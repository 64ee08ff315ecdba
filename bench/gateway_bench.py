#!/usr/bin/env python3
"""Benchmarks of vartoki-gateway against simulated registers.

    bench/gateway_bench.py [BUILD_DIR]

- parallel: one table read on each of 16 registers at once, against one read
  alone (goal: within 1.02 of it);
- overhead: the gateway's own time per job, from the request to the job's
  start and from its end to the answer (goal: under 5 ms);
- cpu: the gateway process's CPU while the 16 reads run, in % of one core
  (the process also runs the jobs and the simulated registers);
- soak: 1,000 jobs through the gateway: its memory and open files after 100
  and after 1,000 (goal: no growth).
"""

import json
import os
import resource
import subprocess
import statistics
import sys
import tempfile
import threading
import time
import urllib.request
from datetime import datetime

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gateway"))
build = sys.argv[1] if len(sys.argv) > 1 else "build"
os.environ["VARTOKI_BIN"] = os.path.join(build, "src", "frontends")
import gwtest  # noqa: E402

gwtest.GATEWAY = os.path.join(build, "src", "frontends", "vartoki-gateway")
READ = "/XU/T31/AADE/Fart.txt"
REGISTERS = "".join("[r%d]\nport = sim:number=%d\nnumber = %d\n\n" % (n, n, n) for n in range(1, 17))


def stamp(text):
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").timestamp()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def open_files(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def timed_job(gw, register, params, results):
    sent = time.time()
    job = gw.run_job(register, params)
    answered = time.time()
    results.append((sent, answered, job))


def run_at_once(gw, registers, params):
    results = []
    threads = [threading.Thread(target=timed_job, args=(gw, r, params, results)) for r in registers]
    start = time.time()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.time() - start, results


def main():
    with tempfile.TemporaryDirectory(prefix="vartoki-gw-bench-") as folder:
        gw = gwtest.Gateway(folder, REGISTERS, ["--keep-jobs", "100"]).start()
        try:
            registers = ["r%d" % n for n in range(1, 17)]
            run_at_once(gw, registers, READ)  # every register once, so each is warm
            singles, parallels, overheads, cpus = [], [], [], []
            starts, ends, alone = [], [], []
            for _ in range(3):
                wall, results = run_at_once(gw, ["r1"], READ)
                singles.append(wall)
                for sent, answered, job in results:
                    alone.append(((stamp(job["started"]) - sent) + (answered - stamp(job["ended"]))) * 1000)
                before = cpu_seconds(gw.proc.pid)
                wall, results = run_at_once(gw, registers, READ)
                cpus.append(100 * (cpu_seconds(gw.proc.pid) - before) / wall)
                parallels.append(wall)
                for sent, answered, job in results:
                    assert job["hex"] == "0000", job
                    starts.append((stamp(job["started"]) - sent) * 1000)
                    ends.append((answered - stamp(job["ended"])) * 1000)
                    overheads.append(starts[-1] + ends[-1])
            single, parallel = statistics.median(singles), statistics.median(parallels)
            print("parallel: one read %.3f s, 16 reads at once %.3f s, ratio %.4f (goal <= 1.02)"
                  % (single, parallel, parallel / single))
            # What the client itself takes for a request and its answer, measured on a small GET.
            rounds = []
            for _ in range(20):
                sent = time.time()
                gw.call("GET", "/v1/jobs/1")
                rounds.append((time.time() - sent) * 1000)
            print("overhead of one job alone: request to start + end to answer, median %.2f ms, as the client "
                  "sees it; a GET of a job takes this client %.2f ms (goal < 5 ms)"
                  % (statistics.median(alone), statistics.median(rounds)))
            print("overhead with 16 at once: median %.2f ms (request to start %.2f, end to answer %.2f), max %.2f ms"
                  % (statistics.median(overheads), statistics.median(starts), statistics.median(ends), max(overheads)))
            # The same 16 reads by 16 vartoki commands: what the jobs themselves take.
            cli = os.path.abspath(os.path.join(build, "src", "frontends", "vartoki"))
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.time()
            procs = [subprocess.Popen([cli, "--plain", "--port", "sim:number=%d" % n, "/P1/E%d" % n + READ],
                                      cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                     for n in range(1, 17)]
            for p in procs:
                p.wait()
            wall = time.time() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            jobs_cpu = 100 * ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) / wall
            print("cpu: the gateway process during 16 reads: %.2f %% of one core (median of 3); 16 vartoki "
                  "commands doing the same reads: %.2f %%; the gateway's own share: %.2f %% (goal < 1 %%)"
                  % (statistics.median(cpus), jobs_cpu, statistics.median(cpus) - jobs_cpu))

            # The same with curl, on jobs that run almost nothing ("/?"): the answer's time less the job's.
            own = []
            for _ in range(20):
                run = subprocess.run(["curl", "-s", "-o", os.path.join(folder, "job.json"), "-w", "%{time_total}",
                                      "-H", "Authorization: Bearer " + gwtest.TOKEN, "-d",
                                      '{"params": "/?", "wait": 60}', gw.url + "/v1/registers/r1/jobs"],
                                     capture_output=True, text=True, check=True)
                with open(os.path.join(folder, "job.json")) as f:
                    job = json.load(f)
                own.append(float(run.stdout) * 1000 - (stamp(job["ended"]) - stamp(job["started"])) * 1000)
            print("overhead with curl: a job's request and answer less the job's own time, median %.2f ms, "
                  "max %.2f ms over 20 jobs (goal < 5 ms)" % (statistics.median(own), max(own)))

            soak_registers = registers[:8]
            def soak(count):
                done = 0
                while done < count:
                    run_at_once(gw, soak_registers, "/?")
                    done += len(soak_registers)
            soak(104)
            rss100, fds100 = rss_kib(gw.proc.pid), open_files(gw.proc.pid)
            start = time.time()
            soak(1000)
            took = time.time() - start
            rss1000, fds1000 = rss_kib(gw.proc.pid), open_files(gw.proc.pid)
            print("soak: 1,000 jobs in %.1f s; memory %d KiB after 100, %d KiB after 1,100 (%+d KiB); "
                  "open files %d and %d" % (took, rss100, rss1000, rss1000 - rss100, fds100, fds1000))
        finally:
            gw.stop()


if __name__ == "__main__":
    main()
