#!/usr/bin/env python3
"""What counting the line's statistics costs: a 10,000-record read and send of
file 31 on sim:fast (simulated time, so the wall time is the module's own work),
run by this build's vartoki and by one of a tree without the counters, side by
side and alternately, each job several times; the median wall and CPU times and
their ratio. Goal: with / without within the noise (about 1.02).

  line_stats_bench.py --before DIR [--after DIR] [--records N] [--runs N]

DIR holds the vartoki program (build/src/frontends of each tree)."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(program, args, cwd):
    start = time.monotonic()
    proc = subprocess.Popen([program, "--plain", *args], cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s %s failed with status %d" % (program, " ".join(args), os.waitstatus_to_exitcode(status)))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True, help="folder of the vartoki without the counters")
    parser.add_argument("--after", default=os.path.join(HERE, "..", "build", "src", "frontends"))
    parser.add_argument("--records", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=7)
    opts = parser.parse_args()
    programs = {"without": os.path.join(opts.before, "vartoki"), "with": os.path.join(opts.after, "vartoki")}
    with tempfile.TemporaryDirectory(prefix="vartoki-bench-") as folder:
        # The file to send: the synthetic register's records, read once.
        read = ["--port", "sim:fast,synthetic=%d" % opts.records, "/XU/P1/B115200/T31/AADE/Fbig.txt"]
        run(programs["with"], read, folder)
        jobs = {
            "read": ["--port", "sim:fast,synthetic=%d" % opts.records, "/XU/P1/B115200/T31/AADE/Fout.txt"],
            "send": ["--port", "sim:fast,synthetic=%d" % opts.records, "/XD/P1/B115200/T31/AADE/Fbig.txt"],
        }
        print("%d records on sim:fast, median of %d runs each, alternately" % (opts.records, opts.runs))
        print("%-5s %12s %12s %8s %12s %12s %8s" % ("job", "wall without", "wall with", "ratio",
                                                  "CPU without", "CPU with", "ratio"))
        for name, args in jobs.items():
            times = {"without": [], "with": []}
            for _ in range(opts.runs):
                for which in ("without", "with"):
                    times[which].append(run(programs[which], args, folder))
            wall = {k: statistics.median(t[0] for t in v) for k, v in times.items()}
            cpu = {k: statistics.median(t[1] for t in v) for k, v in times.items()}
            print("%-5s %11.3fs %11.3fs %8.3f %11.3fs %11.3fs %8.3f" % (
                name, wall["without"], wall["with"], wall["with"] / wall["without"],
                cpu["without"], cpu["with"], cpu["with"] / cpu["without"]))


if __name__ == "__main__":
    main()
