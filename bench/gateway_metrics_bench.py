#!/usr/bin/env python3
"""How fast vartoki-gateway answers GET /metrics and GET /v1/registers with 64
registers and 1,000 kept jobs (goal for /metrics: under 10 ms).

    bench/gateway_metrics_bench.py [BUILD_DIR]

The jobs are status reads on simulated registers on the simulated clock, 16
at a time; then each endpoint is asked 200 times on one kept-alive connection
and the median and the 95th percentile are printed.
"""

import http.client
import os
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gateway"))
build = sys.argv[1] if len(sys.argv) > 1 else "build"
os.environ["VARTOKI_BIN"] = os.path.join(build, "src", "frontends")
import gwtest  # noqa: E402

gwtest.GATEWAY = os.path.join(build, "src", "frontends", "vartoki-gateway")
REGISTERS = "".join("[r%d]\nport = sim:fast,number=%d\nnumber = %d\n\n" % (n, n, n) for n in range(1, 65))
JOBS = 1000


def fill(gw):
    count = iter(range(JOBS))
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                n = next(count, None)
            if n is None:
                return
            params = "/XS" if n % 5 else "/XU/T31/AADE/Fart.txt"
            gw.run_job("r%d" % (n % 64 + 1), params)

    threads = [threading.Thread(target=worker) for _ in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def timed(port, path, times=200):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    spent = []
    size = 0
    for _ in range(times):
        start = time.perf_counter()
        connection.request("GET", path, headers={"Authorization": "Bearer " + gwtest.TOKEN})
        response = connection.getresponse()
        size = len(response.read())
        spent.append((time.perf_counter() - start) * 1000)
        assert response.status == 200, response.status
    connection.close()
    spent.sort()
    return statistics.median(spent), spent[int(len(spent) * 0.95)], size


def main():
    with tempfile.TemporaryDirectory(prefix="vartoki-metrics-bench-") as folder:
        gw = gwtest.Gateway(folder, REGISTERS, ["--keep-jobs", str(JOBS)]).start()
        try:
            fill(gw)
            kept = len(gw.call("GET", "/v1/jobs?limit=1000")[1])
            print("%d registers, %d jobs kept" % (64, kept))
            for path in ("/metrics", "/v1/registers"):
                median, p95, size = timed(gw.port, path)
                print("%-14s median %6.2f ms  p95 %6.2f ms  (%d bytes)" % (path, median, p95, size))
        finally:
            gw.stop()


if __name__ == "__main__":
    main()
