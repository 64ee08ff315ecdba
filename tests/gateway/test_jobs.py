"""Jobs through the gateway on simulated registers: reads, sends, the queue, events, stop, request_id.

What needs jobs that take time (the queue, registers side by side, events while a job runs)
runs on real-time registers; the rest on the simulated clock (the register "fast"), which
test_a_fast_register_does_what_a_real_time_one_does shows to give what a real-time one does."""

import json
import os
import subprocess
import tempfile
import threading
import unittest

from gwtest import OTHER_TOKEN, REGISTERS, TOKEN, Gateway, GatewayCase, SimServer

READ = "/XU/T31/AADE/Fart.txt"


class JobsTest(GatewayCase):
    def test_read_gives_the_file_as_bytes_and_as_text(self):
        job = self.gw.run_job("fast", READ, title="Artykuły")
        self.assertEqual((job["state"], job["code"], job["hex"], job["message"]), ("done", 0, "0000", ""))
        self.assertEqual(job["title"], "Artykuły")
        self.assertEqual([f["name"] for f in job["files"]], ["art.txt"])
        status, raw, headers = self.gw.call("GET", job["files"][0]["url"], raw=True)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/octet-stream")
        self.assertEqual(len(raw), job["files"][0]["size"])
        status, text, headers = self.gw.call("GET", job["files"][0]["url"] + "?as=text", raw=True)
        self.assertTrue(headers["Content-Type"].startswith("text/plain; charset=utf-8"))
        # The job's standard is W (Windows-1250): the text is those bytes in UTF-8.
        self.assertEqual(text.decode("utf-8"), raw.decode("cp1250"))
        self.assertIn("Chleb żytni", text.decode("utf-8"))

    def test_send_from_uploaded_text_reaches_the_register(self):
        lines = self.gw.call("GET", self.gw.run_job("fast", READ)["files"][0]["url"] + "?as=text",
                             raw=True)[1].decode().splitlines()
        changed = lines[0].replace(lines[0].split(",")[1], "%9.2f" % 12.34)
        upload = "\n".join([changed] + lines[1:]) + "\n"
        sent = self.gw.run_job("fast", "/XD/T31/AADE/Fceny.txt", files={"ceny.txt": {"text": upload}})
        self.assertEqual(sent["hex"], "0000", sent)
        # Uploaded text is kept in the job's standard.
        stored = self.gw.call("GET", "/v1/jobs/%s/files/ceny.txt" % sent["id"], raw=True)[1]
        self.assertEqual(stored, upload.encode("cp1250"))
        back = self.gw.call("GET", self.gw.run_job("fast", READ)["files"][0]["url"] + "?as=text",
                            raw=True)[1].decode().splitlines()
        self.assertEqual(back[0], changed)

    def test_base64_upload_is_taken_as_bytes(self):
        import base64
        data = b"\x00\x01binary\xff"
        job = self.gw.run_job("fast", "/XS", files={"blob.bin": {"base64": base64.b64encode(data).decode()}})
        self.assertEqual(self.gw.call("GET", "/v1/jobs/%s/files/blob.bin" % job["id"], raw=True)[1], data)

    def test_jobs_of_one_register_run_in_order_and_registers_in_parallel(self):
        first = self.gw.post_job("till1", "/XS")[1]
        second = self.gw.post_job("till1", "/XS")[1]
        other = self.gw.post_job("till2", "/XS")[1]
        self.assertEqual(second["state"], "queued")
        self.assertIn(second.get("queue_position"), (1, 2))
        registers = {r["id"]: r for r in self.gw.call("GET", "/v1/registers")[1]}
        self.assertGreaterEqual(registers["till1"]["queued"], 1)
        done = [self.gw.call("GET", "/v1/jobs/%s" % j["id"])[1] for j in (first, second, other)]
        for job in (first, second, other):
            self.gw.wait_state(job["id"], "done")
        done = [self.gw.call("GET", "/v1/jobs/%s" % j["id"])[1] for j in (first, second, other)]
        self.assertTrue(all(j["hex"] == "0000" for j in done), done)
        first, second, other = done
        self.assertGreaterEqual(second["started"], first["ended"])
        # till2 ran beside till1's first job.
        self.assertLess(max(first["started"], other["started"]), min(first["ended"], other["ended"]))
        registers = {r["id"]: r for r in self.gw.call("GET", "/v1/registers")[1]}
        self.assertEqual(registers["till1"]["last_job"]["id"], second["id"])
        self.assertEqual((registers["till1"]["state"], registers["till1"]["queued"]), ("idle", 0))

    def test_wait_answers_with_the_result_and_without_it_at_once(self):
        status, job, headers = self.gw.post_job("till1", "/XS")
        self.assertEqual(status, 201)
        self.assertIn(job["state"], ("queued", "running"))
        self.assertIsNone(job["code"])
        self.assertEqual(headers["Location"], "/v1/jobs/" + job["id"])
        waited = self.gw.run_job("till1", "/XS", wait=120)
        self.assertEqual((waited["state"], waited["hex"]), ("done", "0000"))
        # wait ends early with the job still running.
        status, job, _ = self.gw.post_stuck(wait=0.2)
        self.assertEqual((status, job["state"] in ("queued", "running")), (201, True))
        self.gw.call("POST", "/v1/jobs/%s/stop" % job["id"])

    def test_events_from_the_start_for_an_early_and_a_late_client(self):
        job = self.gw.post_job("till1", READ)[1]
        early = []
        reader = threading.Thread(target=lambda: early.extend(self.gw.events(job["id"])))
        reader.start()
        reader.join(120)
        late = self.gw.events(job["id"])
        self.assertEqual(early, late)
        self.assertEqual([e[0] for e in late], list(range(len(late))))
        self.assertEqual(late[0][1:], ("state", {"state": "queued"}))
        self.assertEqual(late[1][1:], ("state", {"state": "running"}))
        self.assertEqual(late[-2][1:], ("state", {"state": "done"}))
        self.assertEqual(late[-1][1], "end")
        self.assertEqual(late[-1][2], self.gw.call("GET", "/v1/jobs/" + job["id"])[1])
        names = {e[1] for e in late}
        self.assertTrue({"title", "line", "marks"} <= names, names)
        marks = [c for e in late if e[1] == "marks" for c in e[2]["codes"]]
        self.assertIn(0x0900 + 0x05, marks)  # ENQ sent
        self.assertIn(0x0E00 + 0x06, marks)  # ACK received
        self.assertEqual(marks[-4:], [0x20, 0x26, 0x26, 0x20])
        self.assertIn({"text": "KONIEC."}, [e[2] for e in late if e[1] == "line"])
        # Last-Event-ID goes on after the event it names.
        self.assertEqual(self.gw.events(job["id"], last_id=4), late[5:])

    def test_a_send_reports_its_progress(self):
        text = self.gw.call("GET", self.gw.run_job("fast", READ)["files"][0]["url"] + "?as=text", raw=True)[1]
        sent = self.gw.run_job("fast", "/XD/T31/AADE/Fa.txt", files={"a.txt": {"text": text.decode()}})
        self.assertEqual(sent["hex"], "0000")
        progress = [e[2]["percent"] for e in self.gw.events(sent["id"]) if e[1] == "progress"]
        self.assertGreater(len(progress), 2)
        self.assertEqual(progress, sorted(progress))
        self.assertEqual(progress[-1], 100.0)

    def test_stop_ends_a_running_job_with_fff1_and_a_queued_one_without_running(self):
        running = self.gw.post_stuck()[1]
        queued = self.gw.post_stuck()[1]
        self.gw.wait_state(running["id"], "running")
        status, job, _ = self.gw.call("POST", "/v1/jobs/%s/stop" % queued["id"])
        self.assertEqual((status, job["state"], job["hex"]), (200, "cancelled", "FFF1"))
        self.assertEqual(job["message"], "Transmisja przerwana przez użytkownika")
        status, job, _ = self.gw.call("POST", "/v1/jobs/%s/stop" % running["id"])
        self.assertEqual(status, 202)
        self.gw.wait_state(running["id"], "done")
        job = self.gw.call("GET", "/v1/jobs/" + running["id"])[1]
        self.assertEqual((job["state"], job["hex"]), ("done", "FFF1"))
        status, body, _ = self.gw.call("POST", "/v1/jobs/%s/stop" % running["id"])
        self.assertEqual((status, body["job"]["id"]), (409, running["id"]))

    def test_a_retried_request_id_returns_the_first_job(self):
        first = self.gw.post_job("fast", "/XS", request_id="shop7-price-update-42", wait=120)
        again = self.gw.post_job("fast", "/XS", request_id="shop7-price-update-42")
        self.assertEqual((first[0], again[0]), (201, 200))
        self.assertEqual(again[1]["id"], first[1]["id"])
        jobs = self.gw.call("GET", "/v1/jobs?register=fast")[1]
        self.assertEqual([j["id"] for j in jobs if j["request_id"] == "shop7-price-update-42"], [first[1]["id"]])

    def test_a_refused_line_is_named(self):
        text = self.gw.call("GET", self.gw.run_job("fast", READ)["files"][0]["url"] + "?as=text", raw=True)[1]
        lines = text.decode().splitlines()
        lines[2] = lines[2].replace(".", "x", 1)  # a price that is no number
        job = self.gw.run_job("fast", "/XD/T31/AADE/Fzle.txt", files={"zle.txt": {"text": "\n".join(lines) + "\n"}})
        self.assertEqual(job["hex"], "1110")
        refused = job["refused_line"]
        self.assertEqual((refused["number"], refused["text"]), (3, lines[2]))
        self.assertEqual(refused["record"]["D"], [lines[2].split(",")[1].strip()])
        self.assertTrue(job["lines"])
        self.assertEqual(job["gloss"]["english"], "Invalid data in the input file")
        self.assertTrue(job["gloss"]["action"])

    def test_a_fast_register_does_what_a_real_time_one_does(self):
        fast = self.gw.run_job("fast", READ)
        if fast["hex"] == "1000" and any("fast" in line for line in fast["lines"]):
            self.skipTest("this build's simulated register has no sim:fast")
        real = self.gw.run_job("till1", READ)
        self.assertEqual((fast["hex"], real["hex"]), ("0000", "0000"))
        file_of = lambda job: self.gw.call("GET", job["files"][0]["url"], raw=True)[1]
        self.assertEqual(file_of(fast), file_of(real))
        shown = lambda job: [e[1:] for e in self.gw.events(job["id"]) if e[1] in ("line", "title", "progress")]
        self.assertEqual(shown(fast), shown(real))

    def test_the_run_log_and_a_fiscal_report_go_into_the_jobs_folder(self):
        import os
        # On the simulated clock: a fiscal memory read takes half a minute in real time.
        read = self.gw.run_job("fast", READ + "/lrun.log")
        report = self.gw.run_job("fast", "/XP/M1/Ffm.txt")
        self.assertEqual((read["hex"], report["hex"]), ("0000", "0000"))
        self.assertEqual([f["name"] for f in read["files"]], ["art.txt", "run.log"])
        self.assertEqual([f["name"] for f in report["files"]], ["fm.txt"])
        log = self.gw.call("GET", "/v1/jobs/%s/files/run.log?as=text" % read["id"], raw=True)[1].decode()
        self.assertTrue(log.startswith("[1]"), log)
        for name in ("run.log", "fm.txt", "art.txt"):
            self.assertFalse(os.path.exists(name), name)  # not in the gateway's own folder

    def test_lists_filter_by_register_and_state(self):
        a = self.gw.run_job("fast", "/XS")
        b = self.gw.run_job("till2", "/XS")
        self.assertEqual([j["id"] for j in self.gw.call("GET", "/v1/jobs")[1]], [b["id"], a["id"]])
        self.assertEqual([j["id"] for j in self.gw.call("GET", "/v1/jobs?register=till2&state=done")[1]], [b["id"]])
        self.assertEqual(self.gw.call("GET", "/v1/jobs?state=queued")[1], [])
        self.assertEqual(self.gw.call("GET", "/v1/jobs?state=bogus")[0], 400)
        self.assertEqual(self.gw.call("GET", "/v1/jobs?register=till9")[0], 404)
        catalogue = self.gw.call("GET", "/v1/catalogue")[1]
        self.assertIn({"code": 0xFFF1, "hex": "FFF1", "message": "Transmisja przerwana przez użytkownika",
                       "english": "Transmission stopped by the user",
                       "action": "Run the job again when it may run to its end.",
                       "operator": {"pl": "Zadanie przerwano: uruchom je ponownie, gdy może dojść do końca.",
                                    "en": "The job was stopped: run it again when it may run to its end."}}, catalogue)


# Beside the others, a register whose adapter is not plugged in: its jobs end with 1000.
UNPLUGGED = REGISTERS + """
[unplugged]
port = /dev/vartoki-unplugged-adapter
number = 5
"""


class RequestIdTest(GatewayCase):
    registers = UNPLUGGED

    def test_one_request_id_fanned_out_runs_on_every_register(self):
        fanned = [self.gw.post_job(register, "/XS", request_id="price-list-2027-01-04", wait=120)
                  for register in ("fast", "till2")]
        self.assertEqual([status for status, _, _ in fanned], [201, 201], fanned)
        self.assertEqual([job["register"] for _, job, _ in fanned], ["fast", "till2"])
        self.assertEqual([job["hex"] for _, job, _ in fanned], ["0000", "0000"])
        # Retried, each gets its own, also with another token; the record names the first token by a digest.
        again = self.gw.call("POST", "/v1/registers/till2/jobs", {"params": "/XS", "request_id": "price-list-2027-01-04"},
                             token=OTHER_TOKEN)
        self.assertEqual((again[0], again[1]["id"]), (200, fanned[1][1]["id"]))
        with open(os.path.join(self.gw.state, "jobs", fanned[1][1]["id"], "job.json")) as f:
            record = json.load(f)
        self.assertRegex(record["token"], "^sha256:[0-9a-f]{16}$")
        self.assertNotIn(TOKEN, json.dumps(record))

    def test_the_same_request_id_for_another_job_is_a_conflict_that_names_the_first(self):
        first = self.gw.post_job("fast", "/XS", request_id="shop7-42", title="status", wait=120)[1]
        for changed in ({"params": "/XU/T31/AADE/Fart.txt", "title": "status"}, {"params": "/XS", "title": "other"},
                        {"params": "/XS", "title": "status", "files": {"a.txt": {"text": "1\n"}}}):
            status, body, _ = self.gw.call("POST", "/v1/registers/fast/jobs", dict(changed, request_id="shop7-42"))
            self.assertEqual(status, 409, body)
            self.assertEqual(body["job"]["id"], first["id"])
            self.assertEqual(body["request"]["params"], changed["params"])
            self.assertIn("job " + first["id"], body["error"])
        # wait is how the caller waits, not what it asks for.
        self.assertEqual(self.gw.post_job("fast", "/XS", request_id="shop7-42", title="status", wait=5)[0], 200)
        self.assertEqual(len(self.gw.call("GET", "/v1/jobs?register=fast")[1]), 1)

    def test_a_retry_after_a_job_that_never_reached_the_register_runs_again(self):
        first = self.gw.run_job("unplugged", "/XS", request_id="status-1")
        self.assertEqual(first["hex"], "1000")
        status, again, _ = self.gw.post_job("unplugged", "/XS", request_id="status-1", wait=120)
        self.assertEqual(status, 201, again)
        self.assertNotEqual(again["id"], first["id"])
        self.assertEqual([j["request_id"] for j in self.gw.call("GET", "/v1/jobs?register=unplugged")[1]],
                         ["status-1"] * 2)
        # One that reached the register and failed there is not run again.
        stopped = self.gw.post_stuck(request_id="send-1")[1]
        self.gw.wait_state(stopped["id"], "running")
        self.gw.call("POST", "/v1/jobs/%s/stop" % stopped["id"])
        self.gw.wait_state(stopped["id"], "done")
        status, retried, _ = self.gw.post_stuck(request_id="send-1")
        self.assertEqual((status, retried["id"], retried["hex"]), (200, stopped["id"], "FFF1"))


# A register whose every job keeps its trace.
TRACED = REGISTERS + """
[traced]
port = sim:fast,number=8
number = 8
trace = yes
"""


class TraceTest(GatewayCase):
    registers = TRACED

    def trace_of(self, job):
        names = [f["name"] for f in job["files"]]
        if "vartoki-trace.txt" not in names:
            return None
        return self.gw.call("GET", "/v1/jobs/%s/files/vartoki-trace.txt" % job["id"], raw=True)[1].decode()

    def test_a_job_or_a_register_asks_for_the_trace_that_vartoki_trace_writes(self):
        asked = self.gw.run_job("fast", "/XS", trace=True)
        self.assertTrue(asked["trace"])
        text = self.trace_of(asked)
        self.assertRegex(text, r"(?m)^ +0\.000 -- open ")
        self.assertRegex(text, r"(?m)^ +\d+\.\d{3} TX 04 04 04 30 30 30 30 30 34 05 ")
        self.assertRegex(text, r"(?m)^ +\d+\.\d{3} RX 06 ")
        # The register of trace = yes traces every job; the others only when asked.
        self.assertIsNotNone(self.trace_of(self.gw.run_job("traced", "/XS")))
        self.assertEqual(self.trace_of(self.gw.run_job("fast", "/XS")), None)
        self.assertEqual([r["trace"] for r in self.gw.call("GET", "/v1/registers")[1]],
                         [False] * 4 + [True])
        self.assertEqual(self.gw.post_job("fast", "/XS", trace="yes")[0], 400)


# Two registers on one line: one device server reached under two names, a register on it
# that answers to 6 (the one that answers to 7 is not plugged in).
SHARED_LINE = """[front]
port = rfc2217:localhost:{port}
number = 6

[back]
port = rfc2217:127.0.0.1:{port}
number = 7
"""


class SharedLineTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vartoki-gw-")
        self.sim = SimServer("number=6")
        self.gw = None

    def tearDown(self):
        if self.gw:
            self.gw.stop()
        self.sim.stop()
        self.scratch.cleanup()

    def test_registers_on_one_line_take_turns_the_oldest_job_first(self):
        self.gw = Gateway(self.scratch.name, SHARED_LINE.format(port=self.sim.port)).start()
        posted = [self.gw.post_job(register, "/XS")[1] for register in ("front", "back", "front")]
        # The job of the register that does not answer waits for the line, then is stopped.
        self.gw.wait_state(posted[1]["id"], "running")
        self.gw.call("POST", "/v1/jobs/%s/stop" % posted[1]["id"])
        for job in posted:
            self.gw.wait_state(job["id"], "done")
        first, other, again = [self.gw.call("GET", "/v1/jobs/%s" % j["id"])[1] for j in posted]
        # Never "port in use" (1000).
        self.assertEqual([j["hex"] for j in (first, other, again)], ["0000", "FFF1", "0000"],
                         (first, other, again))
        self.assertGreaterEqual(other["started"], first["ended"])
        self.assertGreaterEqual(again["started"], other["ended"])

    def test_two_sections_for_one_register_are_refused_at_the_start(self):
        twice = SHARED_LINE.format(port=self.sim.port).replace("number = 7", "number = 6")
        gateway = Gateway(self.scratch.name, twice)
        done = subprocess.run(gateway.command(), stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("[front] (port rfc2217:localhost:%d) and [back] (port rfc2217:127.0.0.1:%d) are on one "
                      "line with number 6" % (self.sim.port, self.sim.port), done.stderr)


if __name__ == "__main__":
    unittest.main()
