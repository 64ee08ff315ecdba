"""Nothing lost across restarts: finished jobs kept, SIGTERM during a job, queued jobs run after the restart."""

import signal
import tempfile
import unittest

from gwtest import REGISTERS, Gateway

# The same registers, with the stuck one working again.
MENDED = REGISTERS.replace("sim:number=3,no-ack", "sim:number=3")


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
        running = self.gw.post_stuck()[1]
        self.gw.wait_state(running["id"], "running")
        self.restart(MENDED, signal.SIGKILL)
        job = self.gw.call("GET", "/v1/jobs/" + running["id"])[1]
        self.assertEqual((job["state"], job["code"], job["message"]),
                         ("done", -1, "Moduł komunikacyjny nie zakonczył jeszcze działania."))

    def test_retention_keeps_the_newest_jobs(self):
        self.gw.stop()
        self.gw = Gateway(self.scratch.name, args=["--keep-jobs", "2"]).start()
        ids = [self.gw.run_job("till1", "/XS")["id"] for _ in range(3)]
        self.assertEqual([j["id"] for j in self.gw.call("GET", "/v1/jobs")[1]], ids[:0:-1])
        self.assertEqual(self.gw.call("GET", "/v1/jobs/" + ids[0])[0], 404)


if __name__ == "__main__":
    unittest.main()
