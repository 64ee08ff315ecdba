"""The gateway's log lines on standard error: one plain line a job's start and end, with the fields
the journal would get, and never the token, the parameter text's file names or a data file's content."""

import os
import time
import unittest

from gwtest import TOKEN, Gateway, GatewayCase

REGISTERS = """[till1]
port = sim:fast,number=1
number = 1
"""
# The file name and the content a log line must not show.
SECRET_FILE = "secret-prices.txt"
PARAMS = "/XU/T31/AADE/F" + SECRET_FILE
CONTENT = "Jajka"


def log_environment(target):
    env = {k: v for k, v in os.environ.items() if k not in ("JOURNAL_STREAM", "VARTOKI_LOG", "VARTOKI_SHOP")}
    if target:
        env["VARTOKI_LOG"] = target
    env["VARTOKI_SHOP"] = "shop7"
    return env


class LogCase(GatewayCase):
    registers = REGISTERS
    target = None

    def setUp(self):
        import tempfile
        self.scratch = tempfile.TemporaryDirectory(prefix="vartoki-gw-")
        self.gw = Gateway(self.scratch.name, self.registers, self.args)
        self.gw.env = log_environment(self.target)
        self.gw.start()

    def run_logged_job(self, request_id):
        job = self.gw.run_job("till1", PARAMS, request_id=request_id)
        self.assertEqual(job["code"], 0, job)
        self.assertTrue(any(CONTENT in line for line in job["lines"]), job["lines"])
        return job


class PlainLogTest(LogCase):
    def test_a_job_gives_its_lines_with_their_fields(self):
        job = self.run_logged_job("order-17")
        fields = "REGISTER=till1 JOB=%s CODE=0000 REQUEST_ID=order-17 SHOP=shop7" % job["id"]
        deadline = time.monotonic() + 60
        while not any(line.rstrip("\n").endswith(fields) for line in self.gw.errors):
            self.assertLess(time.monotonic(), deadline, "".join(self.gw.errors))
            time.sleep(0.05)
        ended = [line for line in self.gw.errors if line.rstrip("\n").endswith(fields)]
        self.assertTrue(ended[0].startswith("vartoki-gateway: job %s " % job["id"]), ended)
        started = [line for line in self.gw.errors if "JOB=%s " % job["id"] in line and "started" in line]
        self.assertEqual(len(started), 1, "".join(self.gw.errors))
        for line in self.gw.errors:
            for secret in (TOKEN, SECRET_FILE, CONTENT, PARAMS):
                self.assertNotIn(secret, line)


if __name__ == "__main__":
    unittest.main()
