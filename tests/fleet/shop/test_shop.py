"""The shop's gateway on a real broker: jobs from the head office, their events
and results, cancel, expiry, redelivery, a cut link, the access rules, and
messages that are malformed or too large."""

import base64
import hashlib
import json
import unittest

from fleetcase import READ, Cut, FleetCase, asyncapi, deadline_in


class ShopJobs(FleetCase):
    def test_job_from_the_head_office_runs_and_its_result_comes_back(self):
        gw = self.shop()
        status = self.office.wait(lambda t, p: t == "vartoki/v1/shop1/status" and p and p.get("online"), "status")
        self.assertEqual([r["id"] for r in status["registers"]], ["fast", "fast2", "stuck"])
        self.assertFalse(status["session_present"])
        self.assertIn(status["registers"][0]["health"]["health"], ("ok", "degraded", "failing", "unreachable"))
        self.assertIn("reason", status["registers"][0]["health"])

        self.send_job("shop1", "fast", "read-1", params=READ, title="Artykuły")
        result = self.result("shop1", "fast", "read-1")
        self.assertEqual(result["outcome"], "done", result)
        self.assertEqual(result["shop"], "shop1")
        self.assertEqual(result["record"]["code"], 0)
        self.assertEqual(result["record"]["request_id"], "read-1")
        self.assertEqual(result["record"]["title"], "Artykuły")
        self.assertFalse(result["files_truncated"])
        self.assertEqual([f["name"] for f in result["files"]], ["art.txt"])
        # The file as the HTTP side gives it.
        status_code, text, _ = gw.call("GET", result["record"]["files"][0]["url"], raw=True)
        self.assertEqual(status_code, 200)
        self.assertEqual(base64.b64decode(result["files"][0]["base64"]), text)
        # Its events as the event stream has them.
        events = self.office.matching(lambda t, p: t == "vartoki/v1/shop1/fast/events" and p and p["job"] == "read-1")
        self.assertIn("end", [e["type"] for e in events])
        self.assertEqual(events[0]["data"], {"state": "queued"})
        # Every state as the stream has it; of the lines, the latest a second, and the last.
        stream = gw.events(result["record"]["id"])
        self.assertEqual([(e["id"], e["data"]) for e in events if e["type"] == "state"],
                         [(i, d) for i, name, d in stream if name == "state"])
        lines = [(i, d) for i, name, d in stream if name == "line"]
        sent = [(e["id"], e["data"]) for e in events if e["type"] == "line"]
        self.assertGreater(len(lines), 2)
        self.assertLess(len(sent), len(lines))
        self.assertEqual(sent[-1], lines[-1])
        self.assertEqual([e["id"] for e in events], sorted(e["id"] for e in events))
        # The HTTP side sees the same job.
        _, jobs, _ = gw.call("GET", "/v1/jobs?register=fast")
        self.assertEqual([j["request_id"] for j in jobs], ["read-1"])
        # And the gateway's metrics count the link.
        _, metrics, _ = gw.call("GET", "/metrics", raw=True)
        self.assertIn(b"vartoki_gateway_fleet_link_up 1", metrics)
        self.assertIn(b'vartoki_gateway_fleet_messages_in_total{kind="jobs"} 1', metrics)

    def test_named_job_with_a_blob_fetched_once_for_the_shop(self):
        gw = self.shop()
        read = self.send_job("shop1", "fast", "read-0", params=READ)
        data = base64.b64decode(self.result("shop1", "fast", "read-0")["files"][0]["base64"])
        sha = hashlib.sha256(data).hexdigest()
        self.office.publish("vartoki/v1/shop1/blobs/" + sha, data, retain=True, expiry=600)
        for register in ("fast", "fast2"):
            self.send_job("shop1", register, "prices-1", operation="table-send", table="31", groups="ADE",
                          file="ceny.txt", files=[{"name": "ceny.txt", "blob": sha, "size": len(data)}])
        for register in ("fast", "fast2"):
            result = self.result("shop1", register, "prices-1")
            self.assertEqual(result["outcome"], "done", result)
            self.assertEqual(result["record"]["params"], "/XD/T31/AADE/Fceny.txt")
            self.assertEqual(result["files"], [], "the job's own file is not sent back")
            _, sent, _ = gw.call("GET", "/v1/jobs/%s/files/ceny.txt" % result["record"]["id"], raw=True)
            self.assertEqual(sent, data)
        del read

    def test_blob_with_another_digest_is_refused(self):
        gw = self.shop()
        sha = hashlib.sha256(b"the real one").hexdigest()
        self.office.publish("vartoki/v1/shop1/blobs/" + sha, b"not the real one", retain=True, expiry=600)
        self.send_job("shop1", "fast", "blob-bad", seconds=3, params="/XS",
                      files=[{"name": "x.bin", "blob": sha, "size": 12}])
        gw.wait_log("refused a message on vartoki/v1/shop1/blobs/%s: the blob's SHA-256" % sha)
        result = self.result("shop1", "fast", "blob-bad")
        self.assertEqual(result["outcome"], "expired")
        self.assertNotIn("not the real one", gw.log())

    def test_redelivered_job_gives_the_first_result_and_runs_once(self):
        gw = self.shop()
        job = self.send_job("shop1", "fast", "once-1", params=READ)
        first = self.result("shop1", "fast", "once-1")
        self.office.publish("vartoki/v1/shop1/fast/jobs", job, expiry=600)
        self.office.wait(lambda t, p: len(self.results("shop1", "fast", "once-1")) == 2, "the second result")
        second = self.results("shop1", "fast", "once-1")[1]
        self.assertEqual(second["record"]["id"], first["record"]["id"])
        self.assertEqual(second["record"]["ended"], first["record"]["ended"])
        _, jobs, _ = gw.call("GET", "/v1/jobs?register=fast")
        self.assertEqual(len(jobs), 1)
        # The same id for another job is refused, not run.
        self.send_job("shop1", "fast", "once-1", params="/XS")
        self.office.wait(lambda t, p: len(self.results("shop1", "fast", "once-1")) == 3, "the refusal")
        refusal = self.results("shop1", "fast", "once-1")[2]
        self.assertEqual(refusal["outcome"], "refused")
        self.assertIn("another job", refusal["reason"])

    def test_cancel_stops_a_running_job(self):
        self.shop()
        self.send_job("shop1", "stuck", "stuck-1", params="/XD/T31/AADE/Fa.txt",
                      files=[{"name": "a.txt", "text": " 5901234000017,     4.59,Chleb żytni     ,\n"}])
        self.office.wait(lambda t, p: t == "vartoki/v1/shop1/stuck/events" and p and p["type"] == "state"
                         and p["data"].get("state") == "running", "running")
        self.office.publish("vartoki/v1/shop1/stuck/cancel", {"v": 1, "job": "stuck-1"})
        result = self.result("shop1", "stuck", "stuck-1")
        self.assertEqual(result["outcome"], "cancelled", result)
        self.assertEqual(result["record"]["code"], 0xFFF1)

    def test_job_past_its_deadline_is_expired_not_run(self):
        gw = self.shop()
        job = {"v": 1, "job": "late-1", "params": READ, "deadline": deadline_in(-60)}
        self.office.publish("vartoki/v1/shop1/fast/jobs", job)
        result = self.result("shop1", "fast", "late-1")
        self.assertEqual(result["outcome"], "expired")
        self.assertIn("deadline", result["reason"])
        _, jobs, _ = gw.call("GET", "/v1/jobs?register=fast")
        self.assertEqual(jobs, [])

    def test_job_that_waits_past_its_deadline_in_the_queue_is_expired(self):
        gw = self.shop()
        self.send_job("shop1", "stuck", "block-1", params="/XD/T31/AADE/Fa.txt",
                      files=[{"name": "a.txt", "text": " 5901234000017,     4.59,Chleb żytni     ,\n"}])
        self.office.wait(lambda t, p: t == "vartoki/v1/shop1/stuck/events" and p and p["job"] == "block-1"
                         and p["data"].get("state") == "running", "running")
        self.send_job("shop1", "stuck", "queued-1", seconds=2, params="/XS")
        result = self.result("shop1", "stuck", "queued-1")
        self.assertEqual(result["outcome"], "expired", result)
        self.assertIsNone(result["record"]["started"])
        self.office.publish("vartoki/v1/shop1/stuck/cancel", {"v": 1, "job": "block-1"})
        self.assertEqual(self.result("shop1", "stuck", "block-1")["outcome"], "cancelled")
        del gw

    def test_shop_cut_mid_job_sends_its_result_once_after_it_is_back(self):
        cut = Cut(self.broker.port)
        self.addCleanup(cut.close)
        gw = self.shop(port=cut.port)
        self.send_job("shop1", "stuck", "cut-1", params="/XD/T31/AADE/Fa.txt",
                      files=[{"name": "a.txt", "text": " 5901234000017,     4.59,Chleb żytni     ,\n"}])
        self.office.wait(lambda t, p: t == "vartoki/v1/shop1/stuck/events" and p and p["job"] == "cut-1"
                         and p["data"].get("state") == "running", "running")
        cut.cut()
        # The broker says the shop is offline (its last will).
        self.office.wait(lambda t, p: t == "vartoki/v1/shop1/status" and p and p.get("online") is False, "offline")
        gw.wait_log("fleet: the connection to the broker was lost")
        # The job ends while the shop is away (stopped on its own HTTP side).
        gw_job = gw.call("GET", "/v1/jobs?register=stuck")[1][0]
        self.assertEqual(gw.call("POST", "/v1/jobs/%s/stop" % gw_job["id"])[0], 202)
        gw.events(gw_job["id"])
        self.assertEqual(self.results("shop1", "stuck", "cut-1"), [])
        away = self.office.mark()
        cut.mend()
        back = self.office.wait(lambda t, p: t == "vartoki/v1/shop1/status" and p and p.get("online"),
                                "online again", after=away)
        self.assertTrue(back["session_present"])
        result = self.result("shop1", "stuck", "cut-1")
        self.assertEqual(result["outcome"], "cancelled")
        # Once: a job sent after it comes back has its result, and still one result of the first.
        self.send_job("shop1", "fast", "after-cut", params="/XS")
        self.result("shop1", "fast", "after-cut")
        self.assertEqual(len(self.results("shop1", "stuck", "cut-1")), 1)
        _, metrics, _ = gw.call("GET", "/metrics", raw=True)
        self.assertIn(b"vartoki_gateway_fleet_reconnects_total 1", metrics)


class BrokerCrash(FleetCase):
    def test_broker_killed_the_shop_says_its_session_is_gone_and_a_resend_brings_the_result(self):
        gw = self.shop()
        self.send_job("shop1", "stuck", "crash-1", params="/XD/T31/AADE/Fa.txt",
                      files=[{"name": "a.txt", "text": " 5901234000017,     4.59,Chleb żytni     ,\n"}])
        self.office.wait(lambda t, p: t == "vartoki/v1/shop1/stuck/events" and p and p["job"] == "crash-1"
                         and p["data"].get("state") == "running", "running")
        self.broker.kill()
        gw.wait_log("fleet: the connection to the broker was lost")
        gw_job = gw.call("GET", "/v1/jobs?register=stuck")[1][0]
        self.assertEqual(gw.call("POST", "/v1/jobs/%s/stop" % gw_job["id"])[0], 202)
        gw.events(gw_job["id"])
        away = self.office.mark()
        self.broker.start()
        # Nothing was saved before the crash: the shop comes back without its session, and says so.
        status = self.office.wait(lambda t, p: t == "vartoki/v1/shop1/status" and p and p.get("online"),
                                  "online again", after=away)
        self.assertFalse(status["session_present"])
        # The head office asks for what it has no result of; the shop sends it.
        self.office.publish("vartoki/v1/shop1/resend", {"v": 1, "jobs": [{"job": "crash-1", "register": "stuck"}]})
        self.office.wait(lambda t, p: t == "vartoki/v1/shop1/stuck/results" and p and p["job"] == "crash-1",
                         "the result after the resend", after=away)
        outcomes = {r["outcome"] for r in self.results("shop1", "stuck", "crash-1")}
        self.assertEqual(outcomes, {"cancelled"})
        # The job ran once.
        self.assertEqual(len(gw.call("GET", "/v1/jobs?register=stuck")[1]), 1)


class Description(FleetCase):
    def test_the_gateway_serves_the_asyncapi_description_in_the_tree(self):
        gw = self.shop()
        status, served, headers = gw.call("GET", "/v1/asyncapi.json")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/json"))
        self.assertEqual(served, asyncapi.DOC)
        self.assertTrue(served["asyncapi"].startswith("2."))
        # Every channel the programs use is described; the last will fits the status.
        for topic in ("vartoki/v1/shop1/fast/jobs", "vartoki/v1/shop1/fast/cancel", "vartoki/v1/shop1/resend",
                      "vartoki/v1/shop1/blobs/" + "a" * 64, "vartoki/v1/shop1/fast/events",
                      "vartoki/v1/shop1/fast/results", "vartoki/v1/shop1/status"):
            self.assertIsNotNone(asyncapi.channel_of(topic)[0], topic)
        self.assertEqual(asyncapi.check("vartoki/v1/shop1/status", '{"v":1,"shop":"shop1","online":false}'), [])
        self.assertNotEqual(asyncapi.check("vartoki/v1/shop1/status", '{"v":1,"shop":"shop1","online":"no"}'), [])
        # What the head office of these tests sends fits it too.
        job = {"v": 1, "job": "j1", "operation": "table-read", "table": "31", "deadline": deadline_in(60),
               "files": [{"name": "a.txt", "blob": "a" * 64, "size": 3}]}
        self.assertEqual(asyncapi.check("vartoki/v1/shop1/fast/jobs", json.dumps(job)), [])
        self.assertEqual(asyncapi.check("vartoki/v1/shop1/resend",
                                        json.dumps({"v": 1, "jobs": [{"job": "j1", "register": "fast"}]})), [])


class AccessRules(FleetCase):
    def test_a_shop_reads_only_its_own_jobs_and_writes_only_its_own_results(self):
        spy = self.client("shop2", subscribe=["vartoki/v1/#"])
        for shop in ("shop1", "shop2"):
            self.send_job(shop, "fast", "acl-" + shop, params="/XS")
        spy.wait(lambda t, p: t == "vartoki/v1/shop2/fast/jobs", "its own job")
        # The other shop's job was sent first: had the broker passed it on, it would be here by now.
        self.assertEqual([m.topic for m in spy.messages if "shop1" in m.topic], [])
        result = {"v": 1, "job": "forged", "shop": "shop1", "register": "fast", "outcome": "done", "record": {},
                  "files": [], "files_truncated": False}
        info = spy.publish("vartoki/v1/shop1/fast/results", result)
        self.assertTrue(info.is_published())
        own = spy.publish("vartoki/v1/shop2/fast/results", dict(result, job="honest", shop="shop2"))
        self.assertTrue(own.is_published())
        self.office.wait(lambda t, p: p and p.get("job") == "honest", "the shop's own result")
        self.assertEqual(self.office.matching(lambda t, p: p and p.get("job") == "forged"), [])


class BadMessages(FleetCase):
    MARK = "payload-mark-7f3a"

    def test_malformed_and_oversized_messages_are_refused_and_logged(self):
        gw = self.shop()
        sha = "0" * 64
        bad = [
            ("vartoki/v1/shop1/fast/jobs", "not json " + self.MARK, "not JSON"),
            ("vartoki/v1/shop1/fast/jobs", json.dumps({"v": 2, "job": "x", "m": self.MARK}), "version 2"),
            ("vartoki/v1/shop1/fast/jobs", json.dumps({"v": 1, "job": "bad-1", "params": 7,
                                                       "deadline": deadline_in(60), "m": self.MARK}), "\"params\""),
            ("vartoki/v1/shop1/fast/jobs", json.dumps({"v": 1, "job": "big", "params": "/XS", "deadline":
                                                       deadline_in(60), "title": self.MARK + "x" * (16 << 20)}),
             "larger than 16777216"),
            ("vartoki/v1/shop1/fast/cancel", "[" + self.MARK + "]", "not JSON"),
            ("vartoki/v1/shop1/fast/cancel", json.dumps({"v": 1, "job": self.MARK + "x" * (64 << 10)}),
             "larger than 65536"),
            ("vartoki/v1/shop1/resend", json.dumps({"v": 1, "jobs": self.MARK}), "\"jobs\""),
            ("vartoki/v1/shop1/resend", json.dumps({"v": 1, "jobs": [], "m": self.MARK + "x" * (64 << 10)}),
             "larger than 65536"),
        ]
        for number, (topic, payload, reason) in enumerate(bad):
            self.office.publish(topic, payload)
            line = gw.wait_refusal(number + 1)
            self.assertIn("refused a message on %s: " % topic, line)
            self.assertIn(reason, line, topic)
        # A job with a readable id hears why it was refused.
        refusal = self.result("shop1", "fast", "bad-1")
        self.assertEqual(refusal["outcome"], "refused")
        self.assertIn("\"params\"", refusal["reason"])
        # A blob the shop asked for, but with other bytes than its name says.
        self.send_job("shop1", "fast", "blob-1", seconds=2, params="/XS",
                      files=[{"name": "b.bin", "blob": sha, "size": 4}])
        self.office.publish("vartoki/v1/shop1/blobs/" + sha, self.MARK, retain=True, expiry=60)
        self.assertIn("refused a message on vartoki/v1/shop1/blobs/%s" % sha, gw.wait_refusal(len(bad) + 1))
        self.assertNotIn(self.MARK, gw.log())
        # Nothing else is affected: a good job runs.
        self.send_job("shop1", "fast", "good-1", params="/XS")
        self.assertEqual(self.result("shop1", "fast", "good-1")["outcome"], "done")
        self.assertEqual(gw.call("GET", "/v1/registers")[0], 200)
        _, metrics, _ = gw.call("GET", "/metrics", raw=True)
        self.assertIn(b'vartoki_gateway_fleet_messages_in_total{kind="refused"} 9', metrics)


if __name__ == "__main__":
    unittest.main()
