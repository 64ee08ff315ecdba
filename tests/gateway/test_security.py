"""What the gateway refuses: tokens, bad input, paths, big bodies, slow clients, limits, plain HTTP off loopback."""

import os
import socket
import subprocess
import tempfile
import unittest

from gwtest import OTHER_TOKEN, TOKEN, Gateway, GatewayCase


class RefusalsTest(GatewayCase):
    args = ("--max-streams", "2")

    def test_no_token_or_a_wrong_one_gets_401(self):
        for token in (None, "wrong-token-0123456789", TOKEN + "x", TOKEN[:-1], ""):
            status, body, headers = self.gw.call("GET", "/v1/registers", token=token)
            self.assertEqual(status, 401, token)
            self.assertEqual(headers["WWW-Authenticate"], 'Bearer realm="vartoki-gateway"')
            self.assertIn("token", body["error"])
        # Refused before any work: no job was made.
        self.assertEqual(self.gw.post_job("till1", "/XS", token=None)[0] if False else
                         self.gw.call("POST", "/v1/registers/till1/jobs", {"params": "/XS"}, token="bad")[0], 401)
        self.assertEqual(self.gw.call("GET", "/v1/jobs")[1], [])
        for token in (TOKEN, OTHER_TOKEN):
            self.assertEqual(self.gw.call("GET", "/v1/registers", token=token)[0], 200)

    def test_bad_bodies_get_400_with_the_reason(self):
        cases = [
            (b'{"params": ', "malformed JSON: [json.exception.parse_error"),
            (b'[1, 2]', "JSON object"),
            (b'{"params": 5}', "\"params\" must be a string"),
            (b'{"params": "/XS", "colour": 1}', "unknown field \"colour\""),
            (b'{"params": "XS"}', "must start with"),
            (b'{"params": "/XS", "wait": 301}', "\"wait\""),
            (b'{"params": "/XS", "request_id": ""}', "request_id"),
            (b'{"params": "/XS", "files": {"a.txt": {"text": "x", "base64": "eA=="}}}', "file a.txt"),
            (b'{"params": "/XS", "files": {"a.txt": {"base64": "*"}}}', "not base64"),
            (b'{"params": "/XS", "files": {"a.txt": {"text": "\\u20ac \\u4e2d"}}}', "Polish-letter standard"),
        ]
        for body, reason in cases:
            status, answer, _ = self.gw.call("POST", "/v1/registers/till1/jobs", body)
            self.assertEqual(status, 400, body)
            self.assertIn(reason, answer["error"], body)
            self.assertEqual(answer["status"], 400)

    def test_params_never_pick_a_device_or_a_path(self):
        for params in ("/XS/P2", "/XS/Pttys0", "/XS/E5", "/XS/B9600", "/XS/I4", "/XU/T31/F../x",
                       "/XU/T31/F..", "/XU/T31/F\\etc\\passwd", "/XU/T31/F/etc/passwd", "/XU/T31/FC:art.txt",
                       "/XU/T31/Fa.txt/l..", "/XU/T31/Fa.txt/l\\tmp\\log"):
            status, answer, _ = self.gw.post_job("till1", params)
            self.assertEqual(status, 400, params)
        for name in ("../x", "/etc/passwd", "a\\b", "..", "C:x", ".vartoki-temp"):
            status, answer, _ = self.gw.post_job("till1", "/XS", files={name: {"text": "x"}})
            self.assertEqual(status, 400, name)
            self.assertIn("bare name", answer["error"])
        self.assertEqual(self.gw.call("GET", "/v1/jobs")[1], [])
        self.assertFalse(os.path.exists(os.path.join(self.scratch.name, "x")))

    def test_unknown_register_job_file_and_path_get_404(self):
        for method, path in (("POST", "/v1/registers/till9/jobs"), ("GET", "/v1/registers/till9"),
                             ("GET", "/v1/jobs/999"), ("POST", "/v1/jobs/999/stop"),
                             ("GET", "/v1/jobs/999/events"), ("GET", "/v1/jobs/999/files/a.txt"),
                             ("GET", "/v1/nothing"), ("GET", "/v1/jobs/abc")):
            status, answer, headers = self.gw.call(method, path, {"params": "/XS"} if method == "POST" else None)
            self.assertEqual(status, 404, path)
            self.assertEqual(headers["Content-Type"], "application/problem+json")
            self.assertEqual((answer["status"], answer["title"], answer["type"]), (404, "Not Found", "about:blank"))
            self.assertTrue(answer["detail"])
        job = self.gw.run_job("till1", "/XS")
        self.assertEqual(self.gw.call("GET", "/v1/jobs/%s/files/missing.txt" % job["id"])[0], 404)
        self.assertEqual(self.gw.call("GET", "/v1/jobs/%s/files/..%%2Fjob.json" % job["id"])[0], 404)
        self.assertEqual(self.gw.call("GET", "/v1/jobs/%s/files/job.json" % job["id"])[0], 404)

    def test_a_body_over_the_limit_gets_413(self):
        big = os.path.join(self.scratch.name, "big.json")
        with open(big, "wb") as f:
            f.write(b'{"params": "/XS", "title": "' + b"x" * (40 << 20) + b'"}')
        result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                                 "Authorization: Bearer " + TOKEN, "-H", "Content-Type: application/json",
                                 "--data-binary", "@" + big, self.gw.url + "/v1/registers/till1/jobs"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.stdout, "413")
        self.assertEqual(self.gw.call("GET", "/v1/jobs")[1], [])

    def test_a_slow_client_holds_no_other_back(self):
        slow = socket.create_connection(("127.0.0.1", self.gw.port))
        request = ("GET /v1/registers HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n\r\n" % TOKEN).encode()
        slow.sendall(request[:20])
        # Others are served while the slow one is half-way through its headers.
        for _ in range(3):
            self.assertEqual(self.gw.call("GET", "/v1/registers")[0], 200)
        self.assertEqual(self.gw.run_job("till1", "/XS")["hex"], "0000")
        for i in range(20, len(request)):
            slow.sendall(request[i:i + 1])
        slow.settimeout(30)
        self.assertTrue(slow.recv(100).startswith(b"HTTP/1.1 200"))
        slow.close()

    def test_event_streams_per_token_are_limited(self):
        job = self.gw.post_stuck()[1]
        streams = []
        for _ in range(2):
            s = socket.create_connection(("127.0.0.1", self.gw.port))
            s.sendall(("GET /v1/jobs/%s/events HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                       "Authorization: Bearer %s\r\n\r\n"
                       % (job["id"], TOKEN)).encode())
            s.settimeout(30)
            self.assertIn(b"200 OK", s.recv(4096))
            streams.append(s)
        status, answer, _ = self.gw.call("GET", "/v1/jobs/%s/events" % job["id"])
        self.assertEqual(status, 429)
        self.assertIn("event streams", answer["error"])
        # Another token has streams of its own.
        self.assertTrue(self.gw.events(job["id"], token=OTHER_TOKEN, until=lambda e: e[0] == 0))
        # The job's end closes its streams, and their places are free again.
        self.gw.call("POST", "/v1/jobs/%s/stop" % job["id"])
        for s in streams:
            answer = b""
            while chunk := s.recv(4096):
                answer += chunk
            self.assertIn(b"event: end", answer)
            s.close()
        self.assertEqual(self.gw.events(job["id"])[-1][1], "end")


class StartTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vartoki-gw-")

    def tearDown(self):
        self.scratch.cleanup()

    def run_gateway(self, gw, *extra):
        return subprocess.run(gw.command() + list(extra), capture_output=True, text=True, timeout=30)

    def test_a_token_file_that_others_may_read_stops_the_start(self):
        gw = Gateway(self.scratch.name)
        for mode in (0o644, 0o640, 0o602):
            os.chmod(gw.tokens, mode)
            result = self.run_gateway(gw)
            self.assertEqual(result.returncode, 1)
            self.assertIn("may be read or written by others (mode %04o)" % mode, result.stderr)
            self.assertIn("chmod 600", result.stderr)

    def test_a_missing_token_file_is_made_with_one_token(self):
        gw = Gateway(self.scratch.name, tokens=())
        gw.tokens = os.path.join(self.scratch.name, "conf", "tokens")
        gw.start()
        try:
            self.assertIn("created the token file " + gw.tokens, "".join(gw.errors))
            self.assertEqual(os.stat(gw.tokens).st_mode & 0o777, 0o600)
            token = open(gw.tokens).read().split()[-1]
            self.assertEqual(len(token), 64)
            self.assertNotIn(token, "".join(gw.errors))
            self.assertEqual(gw.call("GET", "/v1/registers", token=token)[0], 200)
        finally:
            gw.stop()

    def test_bad_registers_files_are_refused_with_the_line(self):
        cases = [("[till1]\nport = sim\nnumber = x\n", "registers.ini:3: [till1] number ="),
                 ("[till1]\nport = sim\ncolour = red\n", "unknown key \"colour\""),
                 ("[till1]\nnumber = 1\n", "[till1] has no port"),
                 ("[till 1]\nport = sim\n", "not a register id"),
                 ("[a]\nport = sim\n[a]\nport = sim\n", "[a] port = is given twice"),
                 ("[a]\nport = sim\nnumber = 1\nnumber = 2\n", "[a] number = is given twice"),
                 ("", "no register")]
        for text, reason in cases:
            gw = Gateway(self.scratch.name, registers=text)
            result = self.run_gateway(gw)
            self.assertEqual(result.returncode, 1, text)
            self.assertIn(reason, result.stderr, text)

    def test_plain_http_off_loopback_needs_insecure_http(self):
        gw = Gateway(self.scratch.name)
        result = subprocess.run(gw.command("0.0.0.0:0"), capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn("needs TLS", result.stderr)
        gw.args = ["--insecure-http"]
        gw.start("0.0.0.0:0")
        try:
            self.assertEqual(gw.call("GET", "/v1/registers")[0], 200)
        finally:
            gw.stop()

    def test_tls_with_a_certificate(self):
        key = os.path.join(self.scratch.name, "key.pem")
        cert = os.path.join(self.scratch.name, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key,
                        "-out", cert], check=True, capture_output=True)
        gw = Gateway(self.scratch.name, args=["--tls-cert", cert, "--tls-key", key])
        gw.start("0.0.0.0:0")
        try:
            self.assertIn("listening on https://", "".join(gw.errors))
            url = "https://127.0.0.1:%d/v1/registers" % gw.port
            ok = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert", cert, "-H",
                                 "Authorization: Bearer " + TOKEN, url], capture_output=True, text=True, timeout=30)
            self.assertEqual(ok.stdout, "200")
            plain = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                    url.replace("https", "http")], capture_output=True, text=True, timeout=30)
            self.assertNotEqual(plain.stdout, "200")
        finally:
            gw.stop()

    def test_the_console_is_served_with_its_types_and_policy(self):
        console = os.path.join(self.scratch.name, "console")
        os.makedirs(console)
        files = {"index.html": "<!doctype html><title>x</title><script src=app.js></script>",
                 "app.js": "console.log(1);", "style.css": "body{}"}
        for name, text in files.items():
            with open(os.path.join(console, name), "w") as f:
                f.write(text)
        with open(os.path.join(self.scratch.name, "secret.txt"), "w") as f:
            f.write("secret")
        gw = Gateway(self.scratch.name, args=["--console-dir", console]).start()
        try:
            for path, kind in (("/", "text/html; charset=utf-8"), ("/app.js", "text/javascript; charset=utf-8"),
                               ("/style.css", "text/css; charset=utf-8")):
                status, body, headers = gw.call("GET", path, token=None, raw=True)
                self.assertEqual((status, headers["Content-Type"]), (200, kind), path)
                self.assertIn("script-src 'self'", headers["Content-Security-Policy"])
                self.assertNotIn("unsafe-inline", headers["Content-Security-Policy"])
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
            for path in ("/../secret.txt", "/%2e%2e/secret.txt", "/..%2Fsecret.txt", "/app.js/../../secret.txt"):
                s = socket.create_connection(("127.0.0.1", gw.port))
                s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % path).encode())
                answer = b""
                while chunk := s.recv(4096):
                    answer += chunk
                s.close()
                self.assertNotIn(b"secret", answer.split(b"\r\n\r\n", 1)[-1], path)
                self.assertFalse(answer.startswith(b"HTTP/1.1 200"), path)
        finally:
            gw.stop()


if __name__ == "__main__":
    unittest.main()
