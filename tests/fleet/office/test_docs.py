"""The walk-through of docs/fleet.md ("Try it on one machine"), run as the document gives it:
a broker from the shipped example, two shop gateways on simulated registers and the tool."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import broker as brokers  # noqa: E402

SOURCE = os.path.abspath(os.environ.get("VARTOKI_SOURCE_DIR", os.path.join(HERE, "..", "..", "..")))
DOC = os.path.join(SOURCE, "docs", "fleet.md")
BIN = os.environ.get("VARTOKI_BIN", "")


def walk_through():
    with open(DOC) as f:
        text = f.read()
    section = text[text.index("## Try it on one machine"):]
    return re.search(r"^```sh\n(.*?)^```", section, re.S | re.M).group(1)


def tables(out):
    """The rows of each outcome table, by the job line that heads it."""
    found = []
    for line in out.splitlines():
        if line.startswith("Job "):
            found.append((line, []))
        elif found and re.match(r"^shop\d/till\d ", line):
            found[-1][1].append(line.split()[:2])
    return found


@unittest.skipIf(brokers.available(), brokers.available())
class WalkThroughTest(unittest.TestCase):
    def setUp(self):
        if not os.access(os.path.join(BIN, "vartoki-fleet"), os.X_OK):
            self.fail("VARTOKI_BIN does not hold vartoki-fleet and vartoki-gateway: %r" % BIN)
        self.scratch = tempfile.TemporaryDirectory(prefix="vartoki-fleet-docs-")

    def tearDown(self):
        # What a failed run left behind.
        folder = os.path.join(self.scratch.name, "fleet")
        for name in ("shop1.pid", "shop2.pid", "broker.pid"):
            try:
                with open(os.path.join(folder, name)) as f:
                    os.kill(int(f.read()), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        self.scratch.cleanup()

    def test_every_register_ends_with_one_outcome(self):
        env = dict(os.environ, PATH=BIN + os.pathsep + os.environ["PATH"],
                   EXAMPLES=os.path.join(SOURCE, "docs", "examples", "fleet"), PORT=str(brokers.free_port()))
        env.pop("VARTOKI_FLEET_INVENTORY", None)
        result = subprocess.run(["sh", "-e", "-c", walk_through()],
                                cwd=self.scratch.name, env=env, capture_output=True, text=True, timeout=400)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        seen = tables(result.stdout)
        self.assertEqual([job.split(":")[0] for job, _ in seen], ["Job prices-1", "Job prices-2", "Job prices-2"])
        everywhere = [["shop1/till1", "done"], ["shop1/till2", "done"], ["shop2/till1", "done"],
                      ["shop2/till2", "done"]]
        self.assertEqual(seen[0][1], everywhere)
        self.assertEqual(seen[1][1][:2], everywhere[:2])
        self.assertNotIn("done", [state for _, state in seen[1][1][2:]])
        self.assertEqual(seen[2][1], everywhere)


if __name__ == "__main__":
    unittest.main()
