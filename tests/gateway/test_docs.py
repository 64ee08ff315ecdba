"""The examples of docs/gateway.md, run in order against a gateway as the document starts it, and
the Python client of docs/examples."""

import os
import re
import subprocess
import tempfile
import unittest

from gwtest import TOKEN, Gateway

SOURCE = os.path.abspath(os.environ.get("VARTOKI_SOURCE_DIR", "../.."))
DOC = os.path.join(SOURCE, "docs", "gateway.md")
CLIENT = os.path.join(SOURCE, "docs", "examples", "python", "gateway-client.py")


def console_examples(text):
    """(command, expected output) of every "$ " line of the ```console blocks."""
    examples = []
    for block in re.findall(r"^```console\n(.*?)^```", text, re.S | re.M):
        for line in block.splitlines():
            if line.startswith("$ "):
                examples.append([line[2:], []])
            elif examples:
                examples[-1][1].append(line)
    return examples


class DocsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="vartoki-gw-docs-")
        with open(DOC) as f:
            self.text = f.read()
        # The registers of "Try it".
        found = re.search(r"^printf '(.*?)' > registers.ini$", self.text, re.M)
        registers = found.group(1).encode().decode("unicode_escape")
        self.gw = Gateway(self.scratch.name, registers).start()
        self.env = dict(os.environ, GW=self.gw.url, TOKEN=TOKEN, VARTOKI_GATEWAY=self.gw.url, VARTOKI_TOKEN=TOKEN)

    def tearDown(self):
        self.gw.stop()
        self.scratch.cleanup()

    def test_the_examples_print_what_the_document_shows(self):
        examples = console_examples(self.text)
        self.assertGreater(len(examples), 10)
        for command, expected in examples:
            result = subprocess.run(["sh", "-c", command], cwd=self.scratch.name, env=self.env,
                                    capture_output=True, text=True, timeout=120)
            self.assertEqual(result.stdout.replace("\r", "").splitlines(), expected,
                             "$ %s\n%s" % (command, result.stderr))

    def test_the_documented_send_takes_a_price_list_over_8_kib(self):
        # The example's command as it stands, on a price file of 200 articles.
        command = next(c for c, _ in console_examples(self.text) if "--rawfile text prices.txt" in c and "wait" in c)
        total = lambda digits: sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(digits))
        lines = []
        for n in range(1, 201):
            code = "590123%06d" % n
            code += str((10 - total(code) % 10) % 10)
            lines.append(" %s,%9s,%-16s,\n" % (code, "%d.%02d" % (n % 50 + 1, n % 100), "Artykuł %d" % n))
        with open(os.path.join(self.scratch.name, "prices.txt"), "w") as f:
            f.write("".join(lines))
        self.assertGreater(len("".join(lines).encode()), 8192)
        result = subprocess.run(["sh", "-c", command], cwd=self.scratch.name, env=self.env, capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.stdout, "done 0000\n", result.stderr)

    def test_the_python_client_reads_and_sends(self):
        run = subprocess.run(["python3", CLIENT, "till1", "/XU/T31/AADE/Fart.txt"], cwd=self.scratch.name,
                             env=self.env, capture_output=True, text=True, timeout=300)
        self.assertEqual((run.returncode, run.stdout), (0, "saved art.txt\n0000 \n"), run.stderr)
        with open(os.path.join(self.scratch.name, "art.txt"), encoding="cp1250") as f:
            text = f.read()
        with open(os.path.join(self.scratch.name, "send.txt"), "w", encoding="utf-8") as f:
            f.write(text)
        run = subprocess.run(["python3", CLIENT, "till2", "/XD/T31/AADE/Fa.txt", "a.txt=send.txt"],
                             cwd=self.scratch.name, env=self.env, capture_output=True, text=True, timeout=300)
        self.assertEqual((run.returncode, run.stdout), (0, "0000 \n"), run.stderr)
        run = subprocess.run(["python3", CLIENT, "till9", "/XS"], cwd=self.scratch.name, env=self.env,
                             capture_output=True, text=True, timeout=300)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("404 no register", run.stderr)


if __name__ == "__main__":
    unittest.main()
