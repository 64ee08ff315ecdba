"""Nothing lost across restarts: finished jobs kept, SIGTERM during a job, queued jobs run after the restart,
every stream ends with its end, and a full disk loses no result."""

import errno
import json
import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from gwtest import REGISTERS, Gateway

# The same registers, with the stuck one working again.
MENDED = REGISTERS.replace("sim:number=3,no-ack", "sim:number=3")
SHUTDOWN_TEXT = "stopped by the gateway's shutdown before its end; run the job again"


class Stream(threading.Thread):
    """A job's event stream read to its close; opened tells that its first event came."""

    def __init__(self, gw, job_id):
        super().__init__(daemon=True)
        self.gw, self.job_id, self.found = gw, job_id, []
        self.opened = threading.Event()
        self.start()
        assert self.opened.wait(60), "the stream of job %s gave no event" % job_id

    def run(self):
        self.found = self.gw.events(self.job_id, until=lambda e: self.opened.set())


def until(what, check, seconds=60):
    """Polls check() until it is true (the gateway retries its writes on its own time)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class RestartTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vartoki-gw-")
        self.gw = Gateway(self.scratch.name).start()

    def tearDown(self):
        self.gw.stop()
        self.scratch.cleanup()

    def restart(self, registers=REGISTERS, sig=signal.SIGTERM):
        self.assertEqual(self.gw.stop(sig), 0 if sig == signal.SIGTERM else -sig)
        self.gw = Gateway(self.scratch.name, registers).start()

    def test_finished_jobs_their_files_and_events_are_kept(self):
        job = self.gw.run_job("till1", "/XU/T31/AADE/Fart.txt", request_id="read-1")
        events = self.gw.events(job["id"])
        data = self.gw.call("GET", job["files"][0]["url"], raw=True)[1]
        self.restart()
        self.assertEqual(self.gw.call("GET", "/v1/jobs/" + job["id"])[1], job)
        self.assertEqual(self.gw.call("GET", job["files"][0]["url"], raw=True)[1], data)
        self.assertEqual(self.gw.events(job["id"]), events)
        till1 = self.gw.call("GET", "/v1/registers/till1")[1]
        self.assertEqual(till1["last_job"]["id"], job["id"])
        # The request id is still known, and new jobs get new ids.
        self.assertEqual(self.gw.post_job("till1", "/XU/T31/AADE/Fart.txt", request_id="read-1")[1]["id"], job["id"])
        self.assertGreater(int(self.gw.run_job("till1", "/XS")["id"]), int(job["id"]))

    def test_sigterm_stops_a_running_job_and_keeps_the_queued_one_for_the_restart(self):
        running = self.gw.post_stuck()[1]
        queued = self.gw.post_stuck(title="after the restart")[1]
        self.gw.wait_state(running["id"], "running")
        self.restart(MENDED)
        stopped = self.gw.call("GET", "/v1/jobs/" + running["id"])[1]
        self.assertEqual((stopped["state"], stopped["hex"]), ("done", "FFF1"))
        self.assertEqual(self.gw.events(running["id"])[-1][2], stopped)
        self.gw.wait_state(queued["id"], "done")
        ran = self.gw.call("GET", "/v1/jobs/" + queued["id"])[1]
        self.assertEqual((ran["state"], ran["hex"], ran["title"]), ("done", "0000", "after the restart"))
        self.assertLess(stopped["ended"], ran["started"])

    def test_a_job_running_when_the_process_was_killed_ends_with_minus_one(self):
        finished = self.gw.run_job("till1", "/XU/T31/AADE/Fart.txt")
        finished_events = self.gw.events(finished["id"])
        running = self.gw.post_stuck()[1]
        queued = self.gw.post_stuck(title="after the kill")[1]
        self.gw.wait_state(running["id"], "running")
        self.restart(MENDED, signal.SIGKILL)
        job = self.gw.call("GET", "/v1/jobs/" + running["id"])[1]
        self.assertEqual((job["state"], job["code"], job["message"]),
                         ("done", -1, "Moduł komunikacyjny nie zakonczył jeszcze działania."))
        # The records of the others load as they were: the finished one whole, the queued one runs.
        self.assertEqual(self.gw.call("GET", "/v1/jobs/" + finished["id"])[1], finished)
        self.assertEqual(self.gw.events(finished["id"]), finished_events)
        self.gw.wait_state(queued["id"], "done")
        self.assertEqual(self.gw.call("GET", "/v1/jobs/" + queued["id"])[1]["hex"], "0000")

    def test_a_job_killed_while_running_ends_its_stream_after_the_restart(self):
        running = self.gw.post_stuck()[1]
        self.gw.wait_state(running["id"], "running")
        self.restart(MENDED, signal.SIGKILL)
        job = self.gw.call("GET", "/v1/jobs/" + running["id"])[1]
        events = self.gw.events(running["id"])
        self.assertEqual([e[1:] for e in events[-2:]], [("state", {"state": "done"}), ("end", job)])
        self.assertEqual(job["code"], -1)

    def test_sigterm_ends_every_open_stream_with_end_and_tells_its_stop_from_a_users(self):
        running = self.gw.post_stuck()[1]
        queued = self.gw.post_stuck(title="after the restart")[1]
        self.gw.wait_state(running["id"], "running")
        streams = [Stream(self.gw, running["id"]), Stream(self.gw, queued["id"])]
        self.restart(MENDED)
        for stream in streams:
            stream.join(60)
            self.assertFalse(stream.is_alive())
        ended, waiting = [stream.found[-1] for stream in streams]
        self.assertEqual(ended[1], "end")
        self.assertEqual((ended[2]["state"], ended[2]["hex"], ended[2]["stopped_by"], ended[2]["message"]),
                         ("done", "FFF1", "shutdown", SHUTDOWN_TEXT))
        self.assertNotIn("by the user", json.dumps(ended[2]["gloss"]))
        self.assertEqual((waiting[1], waiting[2]["state"]), ("end", "queued"))
        # After the restart the queued job runs; its stream goes on with its ids and ends once, at its end.
        self.gw.wait_state(queued["id"], "done")
        after = self.gw.events(queued["id"])
        self.assertEqual([e[0] for e in after], list(range(len(after))))
        self.assertEqual([e[1] for e in after].count("end"), 1)
        self.assertEqual(after[-1][2]["hex"], "0000")
        # A user's stop is told apart.
        self.gw.stop()
        self.gw = Gateway(self.scratch.name).start()
        stopped = self.gw.post_stuck()[1]
        self.gw.wait_state(stopped["id"], "running")
        self.gw.call("POST", "/v1/jobs/%s/stop" % stopped["id"])
        self.gw.wait_state(stopped["id"], "done")
        by_user = self.gw.call("GET", "/v1/jobs/" + stopped["id"])[1]
        self.assertEqual((by_user["stopped_by"], by_user["message"]),
                         ("user", "Transmisja przerwana przez użytkownika"))

    def test_retention_keeps_the_newest_jobs(self):
        self.gw.stop()
        self.gw = Gateway(self.scratch.name, args=["--keep-jobs", "2"]).start()
        ids = [self.gw.run_job("till1", "/XS")["id"] for _ in range(3)]
        self.assertEqual([j["id"] for j in self.gw.call("GET", "/v1/jobs")[1]], ids[:0:-1])
        self.assertEqual(self.gw.call("GET", "/v1/jobs/" + ids[0])[0], 404)


class FullDiskTest(unittest.TestCase):
    """The state folder on a 1 MiB tmpfs that fills up while a job runs."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a 1 MiB tmpfs for the state folder needs root")
        self.scratch = tempfile.TemporaryDirectory(prefix="vartoki-gw-")
        self.state = os.path.join(self.scratch.name, "state")
        os.mkdir(self.state)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", self.state], check=True)
        self.gw = Gateway(self.scratch.name, MENDED.replace("sim:number=3", "sim:number=3,no-ack")).start()

    def tearDown(self):
        self.gw.stop()
        subprocess.run(["umount", "-l", self.state], check=False)
        self.scratch.cleanup()

    def fill(self):
        filler = os.path.join(self.state, "filler")
        with open(filler, "wb", buffering=0) as f:
            for size in (65536, 4096, 1):
                try:
                    while True:
                        f.write(b"x" * size)
                except OSError as error:
                    self.assertEqual(error.errno, errno.ENOSPC)
        return filler

    def record(self, job_id):
        with open(os.path.join(self.state, "jobs", job_id, "job.json")) as f:
            return json.load(f)

    def test_a_result_that_cannot_be_written_is_reported_kept_and_written_once_there_is_room(self):
        answer = {}
        poster = threading.Thread(target=lambda: answer.update(job=self.gw.post_stuck(wait=120)[1]))
        poster.start()
        running = until("the job", lambda: self.gw.call("GET", "/v1/jobs")[1])[0]
        self.gw.wait_state(running["id"], "running")
        filler = self.fill()
        self.gw.call("POST", "/v1/jobs/%s/stop" % running["id"])
        poster.join(60)
        # The waiting caller hears of it, and so does the log; the disk still says running.
        told = answer["job"]
        self.assertEqual((told["state"], told["hex"]), ("done", "FFF1"))
        self.assertIn("No space left on device", told["store_error"])
        until("the log line", lambda: any("job %s: cannot write its record" % told["id"] in line
                                          for line in self.gw.errors))
        self.assertEqual(self.record(told["id"])["state"], "running")
        self.assertEqual(self.gw.events(told["id"])[-1][2]["hex"], "FFF1")

        os.remove(filler)
        until("the record", lambda: self.gw.call("GET", "/v1/jobs/" + told["id"])[1]["store_error"] is None)
        self.assertEqual((self.record(told["id"])["state"], self.record(told["id"])["code"]), ("done", 0xFFF1))
        self.assertTrue(os.path.exists(os.path.join(self.state, "jobs", told["id"], "events.jsonl")))
        # Its stream comes from the disk after a restart, to its end.
        self.gw.stop(signal.SIGKILL)
        self.gw = Gateway(self.scratch.name, MENDED).start()
        events = self.gw.events(told["id"])
        self.assertEqual([e[1] for e in events[:2]], ["state", "state"])
        self.assertEqual((events[-1][1], events[-1][2]["hex"]), ("end", "FFF1"))

    def test_a_job_that_cannot_get_its_folder_is_refused_with_the_reason(self):
        self.fill()
        status, body, _ = self.gw.post_job("fast", "/XD/T31/AADE/Fa.txt",
                                           files={"a.txt": {"text": "x" * 65536}})
        self.assertEqual((status, body["status"], body["title"]), (507, 507, "Insufficient Storage"))
        self.assertIn("a.txt", body["detail"])
        self.assertIn("No space left on device", body["detail"])
        self.assertEqual(self.gw.call("GET", "/v1/jobs")[1], [])


if __name__ == "__main__":
    unittest.main()
