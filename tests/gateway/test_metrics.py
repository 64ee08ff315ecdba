"""The gateway's metrics (GET /metrics) and its registers' health, with real jobs on simulated registers;
promtool (Debian's prometheus package) checks the exposition and the example alert rules."""

import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from gwtest import TOKEN, Gateway, GatewayCase

READ = "/XU/T31/AADE/Fart.txt"
SOURCE = os.environ.get("VARTOKI_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
RULES = os.path.join(SOURCE, "docs", "examples", "prometheus", "vartoki-alerts.yml")

# A register for each health: all on the simulated clock, each with the fault that gives its health.
REGISTERS = """[good]
port = sim:fast,number=1
number = 1

[refusing]
port = sim:fast,number=2,eot
number = 2

[away]
port = sim:fast,number=3,ignore-select
number = 3

[noisy]
port = sim:fast,number=4,nak-all
number = 4

[stuck]
port = sim:number=5,no-ack
number = 5

[repeating]
port = sim:fast,number=6,nak-select=2
number = 6
"""

SAMPLE = re.compile(r'^([a-z_]+)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-z_]+)="((?:[^"\\]|\\.)*)"')


def samples(text):
    """{(name, frozenset of (label, value))): value} of an exposition."""
    found = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE.match(line)
        assert match, "not a sample line: " + line
        found[(match.group(1), frozenset(LABEL.findall(match.group(2) or "")))] = float(match.group(3))
    return found


def value(found, name, **labels):
    return found.get((name, frozenset(labels.items())), 0.0)


def promtool(*args, stdin=None):
    tool = shutil.which("promtool")
    if not tool:
        raise unittest.SkipTest("promtool is not installed (Debian's prometheus package): the check is left out")
    return subprocess.run([tool, *args], input=stdin, capture_output=True, text=True, timeout=60)


class MetricsTest(GatewayCase):
    registers = REGISTERS
    args = ("--max-body", "1024", "--max-streams", "1")

    def scrape(self):
        status, text, headers = self.gw.call("GET", "/metrics", raw=True)
        self.assertEqual(status, 200, text)
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"), headers["Content-Type"])
        return text.decode()

    def test_jobs_are_counted_by_register_operation_and_code(self):
        good = self.gw.run_job("good", READ)
        bad = self.gw.run_job("refusing", READ)
        self.assertEqual((good["code"], bad["hex"]), (0, "2000"))
        found = samples(self.scrape())
        operation = [dict(labels)["operation"] for (name, labels) in found
                     if name == "vartoki_gateway_jobs_finished_total"][0]
        self.assertNotEqual(operation, "unknown")
        self.assertEqual(value(found, "vartoki_gateway_jobs_finished_total", register="good",
                               operation=operation, code="0000"), 1)
        self.assertEqual(value(found, "vartoki_gateway_jobs_finished_total", register="refusing",
                               operation=operation, code="2000"), 1)
        self.assertEqual(sum(v for (name, _), v in found.items() if name == "vartoki_gateway_jobs_finished_total"), 2)
        for register in ("good", "refusing"):
            self.assertEqual(value(found, "vartoki_gateway_job_duration_seconds_count", register=register), 1)
        # Every register has its series from the start.
        self.assertEqual(value(found, "vartoki_gateway_job_duration_seconds_count", register="away"), 0)
        self.assertIn(("vartoki_gateway_queue_depth", frozenset({("register", "away")})), found)

    def test_refusals_streams_queue_and_connections(self):
        self.assertEqual(self.gw.call("GET", "/metrics", token=None, raw=True)[0], 401)
        self.assertEqual(self.gw.call("GET", "/metrics", token="not-a-token", raw=True)[0], 401)
        self.assertEqual(self.gw.call("POST", "/v1/registers/good/jobs", body=b"x" * 4096, raw=True)[0], 413)
        s = socket.create_connection(("127.0.0.1", self.gw.port))
        s.sendall(b"GET /v1/registers HTTP/1.1\r\nHost: x\r\n" + b"X: y\r\n" * 150 + b"\r\n")
        self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 431 "))
        s.close()
        # A running job with its stream open, a second stream refused, a job waiting behind it.
        status, job, _ = self.gw.post_stuck()
        self.assertEqual(status, 201, job)
        queued = self.gw.post_stuck()[1]
        stream = socket.create_connection(("127.0.0.1", self.gw.port))
        stream.settimeout(60)
        stream.sendall(("GET /v1/jobs/%s/events HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer %s\r\n\r\n"
                        % (job["id"], TOKEN)).encode())
        seen = b""
        while b'"running"' not in seen:
            chunk = stream.recv(65536)
            self.assertTrue(chunk, seen)
            seen += chunk
        self.assertTrue(seen.startswith(b"HTTP/1.1 200 "), seen[:100])
        self.assertEqual(self.gw.call("GET", "/v1/jobs/%s/events" % job["id"], raw=True)[0], 429)
        found = samples(self.scrape())
        for reason, count in (("401", 2), ("413", 1), ("429", 1), ("431", 1)):
            self.assertEqual(value(found, "vartoki_gateway_refusals_total", reason=reason), count, reason)
        self.assertEqual(value(found, "vartoki_gateway_event_streams_open"), 1)
        self.assertEqual(value(found, "vartoki_gateway_jobs_running", register="stuck"), 1)
        self.assertEqual(value(found, "vartoki_gateway_queue_depth", register="stuck"), 1)
        # The open stream and the scrape's own connection, at least.
        self.assertGreaterEqual(value(found, "vartoki_gateway_connections_open"), 2)
        self.assertGreaterEqual(value(found, "vartoki_gateway_connections_total"), 8)
        for job_id in (queued["id"], job["id"]):
            self.gw.call("POST", "/v1/jobs/%s/stop" % job_id, body={})
        while stream.recv(65536):
            pass
        stream.close()
        found = samples(self.scrape())
        self.assertEqual(value(found, "vartoki_gateway_event_streams_open"), 0)
        self.assertEqual(value(found, "vartoki_gateway_jobs_running", register="stuck"), 0)

    def test_line_counters_reach_the_job_record_and_the_register_series(self):
        job = self.gw.run_job("repeating", READ)
        self.assertEqual(job["code"], 0, job)
        stats = job["line_stats"]
        self.assertEqual((stats["naks_received"], stats["repeats"]), (2, 2), stats)
        self.assertGreater(stats["bytes_sent"], 0)
        self.assertGreater(stats["bytes_received"], stats["bytes_sent"])
        # The record read back gives the same counters.
        self.assertEqual(self.gw.call("GET", "/v1/jobs/" + job["id"])[1]["line_stats"], stats)
        found = samples(self.scrape())
        self.assertEqual(value(found, "vartoki_gateway_line_naks_received_total", register="repeating"), 2)
        self.assertEqual(value(found, "vartoki_gateway_line_repeats_total", register="repeating"), 2)
        self.assertEqual(value(found, "vartoki_gateway_line_bytes_received_total", register="repeating"),
                         stats["bytes_received"])
        self.assertAlmostEqual(value(found, "vartoki_gateway_line_wait_seconds_total", register="repeating"),
                               stats["wait_ms"] / 1000.0)
        self.assertEqual(value(found, "vartoki_gateway_line_repeats_total", register="good"), 0)
        self.assertIn(("vartoki_gateway_line_timeouts_dsr_total", frozenset({("register", "away")})), found)

    def test_promtool_takes_the_exposition_and_the_example_rules(self):
        self.gw.run_job("good", READ)
        self.gw.run_job("refusing", READ)
        checked = promtool("check", "metrics", stdin=self.scrape())
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        checked = promtool("check", "rules", RULES)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("SUCCESS", checked.stdout)


class ScrapeTest(GatewayCase):
    """A real Prometheus scrapes the gateway with its token, as docs/monitoring.md sets it up."""
    registers = REGISTERS

    def test_prometheus_scrapes_the_jobs_of_each_register(self):
        server = shutil.which("prometheus")
        if not server:
            raise unittest.SkipTest("prometheus is not installed (Debian's prometheus package): the scrape is left out")
        self.gw.run_job("good", READ)
        scratch = tempfile.TemporaryDirectory(prefix="vartoki-prom-")
        self.addCleanup(scratch.cleanup)
        folder = scratch.name
        with open(os.path.join(folder, "token"), "w") as f:
            f.write(TOKEN)
        with open(os.path.join(folder, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: vartoki\n"
                    "    authorization:\n      credentials_file: %s/token\n"
                    "    static_configs:\n      - targets: ['127.0.0.1:%d']\n" % (folder, self.gw.port))
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        log = open(os.path.join(folder, "log"), "w")
        proc = subprocess.Popen([server, "--config.file=" + os.path.join(folder, "prometheus.yml"),
                                 "--storage.tsdb.path=" + os.path.join(folder, "data"),
                                 "--web.listen-address=127.0.0.1:%d" % port], stdout=log, stderr=log)
        self.addCleanup(log.close)
        self.addCleanup(proc.wait, 60)
        self.addCleanup(proc.terminate)
        query = 'vartoki_gateway_jobs_finished_total{register="good",code="0000"}'
        url = "http://127.0.0.1:%d/api/v1/query?%s" % (port, urllib.parse.urlencode({"query": query}))
        deadline = time.monotonic() + 60
        result = []
        while time.monotonic() < deadline and not result and proc.poll() is None:
            try:
                with urllib.request.urlopen(url, timeout=5) as answer:
                    result = json.load(answer)["data"]["result"]
            except OSError:
                pass
            if not result:
                time.sleep(0.2)
        with open(os.path.join(folder, "log")) as f:
            self.assertEqual([float(r["value"][1]) for r in result], [1.0], f.read()[-3000:])


class HealthTest(GatewayCase):
    registers = REGISTERS

    def health(self, register):
        status, body, _ = self.gw.call("GET", "/v1/registers/" + register)
        self.assertEqual(status, 200, body)
        return body["health"], body["reason"]

    def test_each_register_gets_the_health_of_its_recent_jobs(self):
        self.assertEqual(self.health("good")[0], "ok")
        for register in ("good", "refusing", "away", "noisy"):
            self.gw.run_job(register, READ)
        cases = [
            ("good", "ok", "ended well"),
            ("refusing", "failing", "2000"),
            ("away", "unreachable", "1002"),
            ("noisy", "failing", "2300"),
        ]
        listed = {r["id"]: (r["health"], r["reason"]) for r in self.gw.call("GET", "/v1/registers")[1]}
        for register, health, words in cases:
            with self.subTest(register=register):
                self.assertEqual(self.health(register)[0], health)
                self.assertIn(words, self.health(register)[1])
                self.assertEqual(listed[register], self.health(register))

    def test_repetitions_on_the_line_make_a_register_degraded(self):
        self.gw.run_job("repeating", READ)
        self.assertEqual(self.health("repeating")[0], "ok")
        self.gw.run_job("repeating", READ)
        health, reason = self.health("repeating")
        self.assertEqual(health, "degraded", reason)
        self.assertIn("4 repetitions", reason)

    def test_one_failure_after_good_jobs_is_degraded_and_three_in_a_row_failing(self):
        # The register's own jobs decide: one that failed after one that ended well is degraded.
        self.gw.run_job("good", READ)
        status, job, _ = self.gw.post_job("good", "/XU/T99/AADE/Fart.txt", wait=120)
        self.assertIn(status, (200, 201), job)
        if job["code"] == 0:
            self.skipTest("the simulated register took /T99")
        health, reason = self.health("good")
        self.assertEqual(health, "degraded", reason)
        self.assertIn(job["hex"], reason)
        for _ in range(2):
            self.gw.post_job("good", "/XU/T99/AADE/Fart.txt", wait=120)
        self.assertEqual(self.health("good"), ("failing", self.health("good")[1]))
        self.assertIn("last 3 jobs failed", self.health("good")[1])


if __name__ == "__main__":
    unittest.main()
