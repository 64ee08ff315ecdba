"""The gateway's front door under strangers and crowds: connection slots, header budgets, deadlines,
bodies of any Content-Type, waits per token, and bad input that is a 4xx with a reason."""

import http.client
import json
import os
import socket
import subprocess
import threading
import time
import unittest

from gwtest import TOKEN, GatewayCase

HALF_HEAD = b"GET /v1/registers HTTP/1.1\r\nHost: x\r\n"


def slow_client(port, source="127.0.0.1"):
    """A connection that has sent half a request head (no token)."""
    s = socket.create_connection(("127.0.0.1", port), source_address=(source, 0))
    s.sendall(HALF_HEAD)
    return s


def closed_by_peer(s, timeout=30):
    """True once the gateway has closed s (what it sent first is returned too)."""
    s.settimeout(timeout)
    answer = b""
    try:
        while chunk := s.recv(65536):
            answer += chunk
    except (ConnectionResetError, BrokenPipeError):
        pass
    return answer


def raw_request(port, data, read=True):
    """Sends bytes, then reads the answer until the gateway closes (a reset ends it too)."""
    s = socket.create_connection(("127.0.0.1", port))
    try:
        try:
            s.sendall(data)
        except (ConnectionResetError, BrokenPipeError):
            pass
        return closed_by_peer(s) if read else b""
    finally:
        s.close()


class Trickle:
    """Slow clients that keep their heads unfinished with a header byte every half second."""

    def __init__(self, sockets):
        self.sockets = sockets
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.5):
            for s in self.sockets:
                try:
                    s.send(b"X")
                except OSError:
                    pass

    def close(self):
        self.stop.set()
        self.thread.join()
        for s in self.sockets:
            s.close()


class ConnectionsTest(GatewayCase):
    def test_slow_strangers_leave_a_token_holder_served(self):
        # More strangers than --max-connections (64), each half-way through its head.
        trickle = Trickle([slow_client(self.gw.port) for _ in range(80)])
        try:
            connection = http.client.HTTPConnection("127.0.0.1", self.gw.port, timeout=30)
            for _ in range(3):
                connection.request("GET", "/v1/registers", headers={"Authorization": "Bearer " + TOKEN})
                response = connection.getresponse()
                self.assertEqual(response.status, 200)
                response.read()
            connection.close()
            self.assertEqual(self.gw.run_job("till1", "/XS")["hex"], "0000")
        finally:
            trickle.close()

    def test_one_address_holds_a_quarter_of_the_slots_and_its_oldest_give_way(self):
        # 64 slots: one peer address's strangers hold 16 at most; another address keeps its own.
        first = [slow_client(self.gw.port, "127.0.0.2") for _ in range(20)]
        other = [slow_client(self.gw.port, "127.0.0.3") for _ in range(3)]
        try:
            # The four oldest of the first address gave their places to its newer ones.
            for s in first[:4]:
                self.assertEqual(closed_by_peer(s), b"")
            for s in first[4:] + other:
                s.setblocking(False)
                with self.assertRaises(BlockingIOError):
                    s.recv(1)
            self.assertEqual(self.gw.call("GET", "/v1/registers")[0], 200)
        finally:
            for s in first + other:
                s.close()


class DeadlinesTest(GatewayCase):
    args = ("--head-timeout", "1", "--body-timeout", "1")

    def test_a_head_that_takes_too_long_gets_408_and_the_connection_ends(self):
        trickle = Trickle([slow_client(self.gw.port)])
        try:
            answer = closed_by_peer(trickle.sockets[0])
        finally:
            trickle.close()
        self.assertTrue(answer.startswith(b"HTTP/1.1 408 Request Timeout\r\n"), answer)
        body = json.loads(answer.split(b"\r\n\r\n", 1)[1])
        self.assertEqual(body["status"], 408)
        self.assertIn("head", body["detail"])

    def test_a_body_that_takes_too_long_gets_408(self):
        s = socket.create_connection(("127.0.0.1", self.gw.port))
        s.sendall(("POST /v1/registers/till1/jobs HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n"
                   "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"params\"" % TOKEN).encode())
        answer = closed_by_peer(s)
        s.close()
        self.assertTrue(answer.startswith(b"HTTP/1.1 408 "), answer)
        self.assertIn(b"body", answer)
        self.assertEqual(self.gw.call("GET", "/v1/jobs")[1], [])


class HeadersTest(GatewayCase):
    def test_too_many_or_too_large_headers_get_431_before_the_token(self):
        line = b"X-Filler: " + b"a" * 1000 + b"\r\n"
        for head in (line * 70, b"X: y\r\n" * 150, b"X-Long: " + b"a" * 9000 + b"\r\n"):
            answer = raw_request(self.gw.port, HALF_HEAD + head + b"\r\n")
            self.assertTrue(answer.startswith(b"HTTP/1.1 431 Request Header Fields Too Large\r\n"), answer[:200])
            self.assertIn(b"application/problem+json", answer)
            self.assertIn(b"Connection: close", answer)
        # Headers of a client that goes on sending are cut off early: the gateway closes long before 32 MiB.
        s = socket.create_connection(("127.0.0.1", self.gw.port))
        sent = 0
        try:
            s.sendall(HALF_HEAD)
            while sent < 32 << 20:
                s.sendall(line * 64)
                sent += len(line) * 64
        except (ConnectionResetError, BrokenPipeError):
            pass
        finally:
            s.close()
        self.assertLess(sent, 32 << 20)
        # Headers within the budget are served.
        status, _, _ = self.gw.call("GET", "/v1/registers", headers={"X-Filler-%d" % i: "a" * 500 for i in range(60)})
        self.assertEqual(status, 200)


def ean13(first12):
    total = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(first12))
    return first12 + str((10 - total % 10) % 10)


def price_list(articles):
    """A price file of the form the registers' articles file has, one article a line."""
    return "".join(" %s,%9s,%-16s,\n" % (ean13("590123%06d" % n), "%d.%02d" % (n % 50 + 1, n % 100),
                                          "Artykuł %d" % n) for n in range(1, articles + 1))


class BodiesTest(GatewayCase):
    def curl(self, *args):
        result = subprocess.run(["curl", "-s", "-w", "\n%{http_code}", "-H", "Authorization: Bearer " + TOKEN]
                                + list(args) + [self.gw.url + "/v1/registers/fast/jobs"],
                                capture_output=True, text=True, timeout=120)
        body, _, status = result.stdout.rpartition("\n")
        return int(status), json.loads(body) if body else None

    def test_json_is_taken_whatever_the_content_type_says(self):
        job = {"params": "/XD/T31/AADE/Fa.txt", "files": {"a.txt": {"text": price_list(200)}}, "wait": 120}
        body = json.dumps(job)
        self.assertGreater(len(body), 8192)
        for kind in ([], ["-H", "Content-Type: application/json"], ["-H", "Content-Type: text/plain"]):
            status, answer = self.curl("--data-binary", body, *kind)
            self.assertEqual((status, answer["state"], answer["hex"]), (201, "done", "0000"), kind)

    def test_no_route_blames_max_body_for_the_library_s_form_limit(self):
        form = "x=" + "a" * 9000
        job = self.gw.run_job("fast", "/XS")
        for path, expected in (("/v1/jobs/%s/stop" % job["id"], 409), ("/v1/nothing", 404),
                               ("/v1/registers", 405)):
            result = subprocess.run(["curl", "-s", "-w", "\n%{http_code}", "-H", "Authorization: Bearer " + TOKEN,
                                     "-d", form, self.gw.url + path], capture_output=True, text=True, timeout=60)
            body, _, status = result.stdout.rpartition("\n")
            self.assertEqual(int(status), expected, (path, body))
            self.assertNotIn("max-body", body)

    def test_a_form_gets_415_naming_json(self):
        status, answer = self.curl("-F", "params=/XS")
        self.assertEqual(status, 415)
        self.assertIn("Content-Type: application/json", answer["detail"])
        self.assertEqual(self.gw.call("GET", "/v1/jobs")[1], [])


class WaitsTest(GatewayCase):
    def test_waits_per_token_are_capped_and_stop_and_get_stay_reachable(self):
        running = self.gw.post_stuck()[1]
        self.gw.wait_state(running["id"], "running")
        answers = []

        # Waits longer than the test takes on a loaded machine: none may end by itself before the stop.
        def post():
            answers.append(self.gw.post_stuck(wait=110))

        def settled():
            """Posts answered (the refusals come at once) or waiting on a job of theirs."""
            return len(answers) + len(self.gw.call("GET", "/v1/jobs?register=stuck&limit=1000")[1]) - 1

        # Ten at a time, the cap crossed within one batch: a connection is a stranger until its
        # head is read, and a slow machine would see all 70 at once as a flood from one address.
        posts = []
        for _ in range(7):
            batch = [threading.Thread(target=post) for _ in range(10)]
            for t in batch:
                t.start()
            posts += batch
            deadline = time.monotonic() + 60
            while settled() < len(posts) and time.monotonic() < deadline:
                time.sleep(0.1)
        # While the waits hold their connections, the list and the stop button are served.
        self.assertEqual(len(answers), 70 - 16)
        self.assertEqual(self.gw.call("GET", "/v1/registers")[0], 200)
        self.assertEqual(self.gw.call("POST", "/v1/jobs/%s/stop" % running["id"])[0], 202)
        for job in self.gw.call("GET", "/v1/jobs?register=stuck&state=queued&limit=1000")[1]:
            self.gw.call("POST", "/v1/jobs/%s/stop" % job["id"])
        for t in posts:
            t.join()
        refused = []
        for status, answer, headers in answers:
            if status == 429:
                refused.append(answer)
                self.assertEqual(headers["Retry-After"], "5")
                self.assertIn("wait", answer["detail"])
            else:
                self.assertEqual(status, 201)
        self.assertEqual(len(refused), 70 - 16)
        # No job was made for a refused request.
        self.assertEqual(len(self.gw.call("GET", "/v1/jobs?register=stuck&limit=1000")[1]), 1 + 16)
        for job in self.gw.call("GET", "/v1/jobs?register=stuck&state=running")[1]:
            self.gw.call("POST", "/v1/jobs/%s/stop" % job["id"])


class ErrorsTest(GatewayCase):
    def test_bad_input_is_a_4xx_with_a_reason(self):
        job = self.gw.run_job("till1", "/XS")
        cases = [
            ("GET", "/v1/registers/%FF", None, 404),
            ("GET", "/v1/jobs/%s/files/%%FF" % job["id"], None, 404),
            ("GET", "/v1/jobs?register=%FF", None, 404),
            ("GET", "/v1/jobs/%FF", None, 404),
            ("POST", "/v1/registers/till1/jobs", b'{"params": "/XS", "title": "\xff"}', 400),
            ("POST", "/v1/registers/till1/jobs", b'{"params": "/XS", "wait": 1e400}', 400),
            ("POST", "/v1/registers/till1/jobs", b'{"params": "/XS", "wait": -1e400}', 400),
            ("POST", "/v1/registers/%FF/jobs", b'{"params": "/XS"}', 404),
            ("GET", "/v1/jobs/1/events", None, 400),
        ]
        for method, path, body, expected in cases:
            headers = {"Last-Event-ID": "18446744073709551615"} if path.endswith("/events") else None
            status, answer, got = self.gw.call(method, path, body, headers=headers, raw=True)
            self.assertEqual(status, expected, (path, body, answer))
            self.assertEqual(got["Content-Type"], "application/problem+json", path)
            problem = json.loads(answer)
            self.assertEqual(problem["status"], expected)
            self.assertTrue(problem["detail"] and problem["title"] and problem["type"], problem)
            self.assertNotIn("internal error", problem["detail"])

    def test_a_wrong_method_gets_405_with_allow(self):
        job = self.gw.run_job("till1", "/XS")
        for method, path, allow in (("DELETE", "/v1/jobs/%s" % job["id"], "GET, HEAD"),
                                    ("GET", "/v1/registers/till1/jobs", "POST"),
                                    ("PUT", "/v1/registers", "GET, HEAD"),
                                    ("GET", "/v1/jobs/%s/stop" % job["id"], "POST"),
                                    ("POST", "/healthz", "GET, HEAD")):
            status, answer, headers = self.gw.call(method, path, {} if method in ("POST", "PUT") else None)
            self.assertEqual((status, headers["Allow"]), (405, allow), path)
            self.assertIn(method, answer["detail"])

    def test_healthz_needs_no_token_and_says_only_that_it_serves(self):
        status, answer, headers = self.gw.call("GET", "/healthz", token=None)
        self.assertEqual((status, answer), (200, {"status": "serving"}))
        self.assertEqual(headers["Cache-Control"], "no-store")

    def test_a_file_is_sent_with_a_safe_name(self):
        name = "ceny \"żółte\".txt"
        job = self.gw.run_job("till1", "/XS", files={name: {"text": "x"}})
        status, _, headers = self.gw.call("GET", "/v1/jobs/%s/files/%s" % (job["id"], urllib_quote(name)), raw=True)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Disposition"],
                         "attachment; filename=\"ceny _______te_.txt\"; "
                         "filename*=UTF-8''ceny%20%22%C5%BC%C3%B3%C5%82te%22.txt")


class ListTest(GatewayCase):
    def test_the_jobs_list_goes_on_page_by_page(self):
        made = [self.gw.run_job("fast", "/XS")["id"] for _ in range(5)]
        self.gw.run_job("till2", "/XS")
        seen, path, pages = [], "/v1/jobs?register=fast&limit=2", 0
        while path:
            status, page, headers = self.gw.call("GET", path)
            self.assertEqual(status, 200)
            seen += [job["id"] for job in page]
            pages += 1
            link = headers.get("Link")
            path = link[1:link.index(">")] if link else None
            if path:
                self.assertTrue(link.endswith('>; rel="next"'), link)
        self.assertEqual((seen, pages), (made[::-1], 3))
        self.assertEqual(self.gw.call("GET", "/v1/jobs?before=0")[0], 400)
        self.assertEqual(self.gw.call("GET", "/v1/jobs?before=%s" % made[0])[1], [])


def urllib_quote(text):
    import urllib.parse
    return urllib.parse.quote(text)


class TlsKeyTest(unittest.TestCase):
    def test_a_key_that_others_may_read_stops_the_start(self):
        import tempfile
        from gwtest import Gateway
        with tempfile.TemporaryDirectory(prefix="vartoki-gw-") as folder:
            key = os.path.join(folder, "key.pem")
            cert = os.path.join(folder, "cert.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=localhost", "-keyout", key, "-out", cert], check=True, capture_output=True)
            os.chmod(key, 0o644)
            gw = Gateway(folder, args=["--tls-cert", cert, "--tls-key", key])
            result = subprocess.run(gw.command(), capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 1)
            self.assertIn("the TLS key %s may be read or written by others (mode 0644)" % key, result.stderr)
            self.assertIn("chmod 600", result.stderr)


if __name__ == "__main__":
    unittest.main()
