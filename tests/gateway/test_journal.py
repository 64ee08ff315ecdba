"""The gateway's log lines in the journal, with their fields, as journalctl --output=json reads them.
Run as a program: it skips (status 77, with the reason) where no journal runs."""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import uuid

from gwtest import TOKEN
from test_log import CONTENT, PARAMS, SECRET_FILE, LogCase


def journal_missing():
    if not shutil.which("journalctl"):
        return "journalctl is not installed"
    if not os.path.exists("/run/systemd/journal/socket"):
        return "no journal runs here (/run/systemd/journal/socket is missing)"
    return None


class JournalTest(LogCase):
    target = "journal"

    def entries(self, request_id):
        found = subprocess.run(["journalctl", "--output=json", "--no-pager", "SYSLOG_IDENTIFIER=vartoki-gateway",
                                "REQUEST_ID=" + request_id], capture_output=True, text=True, timeout=60)
        return [json.loads(line) for line in found.stdout.splitlines() if line.strip()]

    def test_a_jobs_lines_carry_their_fields(self):
        request_id = "journal-" + uuid.uuid4().hex
        job = self.run_logged_job(request_id)
        deadline = time.monotonic() + 60
        while len(entries := self.entries(request_id)) < 2:
            self.assertLess(time.monotonic(), deadline, "the journal did not get the job's lines: %s" % entries)
            time.sleep(0.2)
        for entry in entries:
            self.assertEqual((entry["REGISTER"], entry["JOB"], entry["SHOP"]), ("till1", job["id"], "shop7"))
            for secret in (TOKEN, SECRET_FILE, CONTENT):
                self.assertNotIn(secret, entry["MESSAGE"])
        ended = [e for e in entries if e.get("CODE") == "0000"]
        self.assertEqual(len(ended), 1, entries)
        self.assertEqual(ended[0]["PRIORITY"], "6")
        # Nothing of the job's went to standard error instead.
        self.assertFalse([line for line in self.gw.errors if request_id in line], self.gw.errors)


if __name__ == "__main__":
    reason = journal_missing()
    if reason:
        print("skipped: the journal's fields are not checked: " + reason)
        sys.exit(77)
    unittest.main()
