"""vartoki-fleet against a real mosquitto (tests/fleet/broker.py) and light shops
(tests/fleet/lightshop.py) on loopback: fan-out, catch-up, a broker crash, retry,
cancel and an expired job."""
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import broker as brokers  # noqa: E402

BIN = os.environ.get("VARTOKI_BIN", "")
FLEET = os.path.join(BIN, "vartoki-fleet")
LIGHTSHOP = os.path.join(os.path.dirname(HERE), "lightshop.py")
WAIT = 60

SHOPS = {"s1": ["till1", "till2"], "s2": ["till1", "till2"], "s3": ["till1"]}


def skip_reason():
    why = brokers.available()
    if why:
        return why
    if not os.access(FLEET, os.X_OK):
        return "vartoki-fleet is not built (VARTOKI_BIN)"
    try:
        import paho.mqtt.client  # noqa: F401
    except ImportError:
        return "python3-paho-mqtt is not installed"
    return None


class TLines:
    """A process's output lines as they come, to wait for one."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait(self, predicate, what):
        deadline = time.monotonic() + WAIT
        with self.cond:
            while True:
                for line in self.lines:
                    if predicate(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no line %s in:\n%s" % (what, "\n".join(self.lines[-40:])))
                self.cond.wait(left)

    def count(self, predicate):
        with self.cond:
            return sum(1 for line in self.lines if predicate(line))


@unittest.skipIf(skip_reason(), skip_reason())
class FleetOffice(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vk-fleet-")
        self.folder = self.dir.name
        users = {"head-office": "office-pw"}
        users.update({shop: "pw-" + shop for shop in SHOPS})
        self.broker = brokers.Broker(os.path.join(self.folder, "broker"), users)
        self.broker.start()
        self.passwords = os.path.join(self.folder, "shops.pw")
        with open(self.passwords, "w") as f:
            for shop in SHOPS:
                f.write("%s pw-%s\n" % (shop, shop))
        with open(os.path.join(self.folder, "office.pw"), "w") as f:
            f.write("office-pw\n")
        os.chmod(os.path.join(self.folder, "office.pw"), 0o600)
        self.inventory = os.path.join(self.folder, "inventory.ini")
        self.write_inventory()
        self.shops = {}

    def tearDown(self):
        for proc, _ in self.shops.values():
            proc.terminate()
            proc.wait(WAIT)
        self.broker.stop()
        self.dir.cleanup()

    def write_inventory(self, resend_after="30s"):
        text = ("[broker]\nurl = %s\nuser = head-office\npassword_file = office.pw\n"
                "[office]\nledger = ledger.sqlite\ndeadline = 10m\nresend_after = %s\n") % (self.broker.url,
                                                                                          resend_after)
        for shop, regs in SHOPS.items():
            text += "[shop %s]\nregisters = %s\ngroups = %s\n" % (shop, " ".join(regs),
                                                                  "north" if shop != "s3" else "south")
        with open(self.inventory, "w") as f:
            f.write(text)

    def start_shop(self, shop, job_ms=50, fail=()):
        args = [sys.executable, LIGHTSHOP, "--port", str(self.broker.port), "--password-file", self.passwords,
                "--state", os.path.join(self.folder, "shops"), "--job-ms", str(job_ms)]
        for target in fail:
            args += ["--fail", target]
        args.append("%s:%s" % (shop, ",".join(SHOPS[shop])))
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = TLines(proc.stdout)
        self.shops[shop] = (proc, lines)
        lines.wait(lambda l: l.startswith("ready " + shop), "ready " + shop)
        return lines

    def stop_shop(self, shop):
        proc, _ = self.shops.pop(shop)
        proc.terminate()
        proc.wait(WAIT)

    def fleet(self, *args):
        return subprocess.run([FLEET, "--inventory", self.inventory, *args], capture_output=True, text=True,
                              timeout=WAIT * 2)

    def fleet_bg(self, *args):
        proc = subprocess.Popen([FLEET, "--inventory", self.inventory, *args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        return proc, TLines(proc.stderr)

    def finish(self, proc, err):
        """Waits for a tool started by fleet_bg: its standard output and all its standard error."""
        out = proc.stdout.read()
        proc.wait(WAIT * 2)
        err.thread.join(WAIT)
        return out, "\n".join(err.lines)

    def outcome(self, job):
        done = self.fleet("results", job, "--json")
        self.assertEqual(done.returncode in (0, 1, 5), True, done.stderr)
        view = json.loads(done.stdout)
        return {r["shop"] + "/" + r["register"]: r for r in view["registers"]}

    def price_list(self):
        path = os.path.join(self.folder, "ceny.txt")
        with open(path, "wb") as f:
            f.write(b"5901234123457 4.20 Chleb\r\n" * 100)
        return path

    def test_fan_out_to_a_group_with_one_failing_register(self):
        self.start_shop("s1")
        self.start_shop("s2", fail=["s2/till2"])
        run = self.fleet("run", "north", "--", "/XD/T31/AADE/Fceny.txt", "--file", "ceny.txt=" + self.price_list(),
                         "--id", "prices", "--title", "Ceny")
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("3 of 4 done, 1 failed", run.stderr)
        self.assertIn("s2/till2", run.stdout)
        self.assertRegex(run.stdout, r"s2/till2\s+failed\s+2301")
        outcome = self.outcome("prices")
        self.assertEqual(sorted(outcome), ["s1/till1", "s1/till2", "s2/till1", "s2/till2"])
        self.assertEqual({k: v["state"] for k, v in outcome.items()},
                         {"s1/till1": "done", "s1/till2": "done", "s2/till1": "done", "s2/till2": "failed"})
        self.assertEqual(outcome["s1/till1"]["code"], 0)
        # The file travelled once per shop, not once per register.
        log = self.broker.log()
        for shop in ("s1", "s2"):
            sent = re.findall(r"Received PUBLISH from head-office .*'vartoki/v1/%s/blobs/[0-9a-f]{64}'" % shop, log)
            self.assertEqual(len(sent), 1, shop)
        csv = self.fleet("results", "prices", "--csv")
        self.assertEqual(csv.stdout.splitlines()[0], "shop,register,state,code,message,ended")
        self.assertIn('"s2","till2","failed",2301,"Rejestr nie odpowiada",', csv.stdout)

        # Retry of the failed one, on a shop whose register works again.
        self.stop_shop("s2")
        self.start_shop("s2")
        retry = self.fleet("retry", "prices", "--failed")
        self.assertEqual(retry.returncode, 0, retry.stderr)
        self.assertIn("job prices.r1 retries prices on 1 register", retry.stderr)
        again = self.outcome("prices.r1")
        self.assertEqual(list(again), ["s2/till2"])
        self.assertEqual(again["s2/till2"]["state"], "done")
        # The first job's record stays as it was.
        self.assertEqual(self.outcome("prices")["s2/till2"]["state"], "failed")

    def test_an_offline_shop_catches_up_when_it_comes_back(self):
        self.start_shop("s1")
        proc, err = self.fleet_bg("run", "north", "--id", "late", "--", "/XS")
        err.wait(lambda l: "waiting for 1 offline shop" in l and "2 of 4 done" in l, "waiting for s2")
        # s2 has never been connected: the broker kept nothing for it; the office sends again.
        lines = self.start_shop("s2")
        out, text = self.finish(proc, err)
        self.assertEqual(proc.returncode, 0, text)
        self.assertIn("4 of 4 done", text)
        self.assertEqual(lines.count(lambda l: l.startswith("result s2/")), 2)
        status = self.fleet("status")
        self.assertEqual(status.returncode, 1, status.stderr)  # s3 has never been online
        self.assertRegex(status.stdout, r"s1\s+online")
        self.assertRegex(status.stdout, r"s3\s+unknown")
        self.assertIn("till1 ok", status.stdout)

    def test_a_broker_killed_mid_fan_out_loses_nothing(self):
        # What the crash lost comes again within seconds.
        self.write_inventory(resend_after="2s")
        s1 = self.start_shop("s1", job_ms=1500)
        s2 = self.start_shop("s2", job_ms=1500)
        proc, err = self.fleet_bg("run", "north", "--id", "crash", "--file", "ceny.txt=" + self.price_list(), "--",
                                  "/XD/T31/AADE/Fceny.txt")
        err.wait(lambda l: "running" in l, "a register running")
        self.broker.kill()
        self.broker.start()
        out, text = self.finish(proc, err)
        self.assertEqual(proc.returncode, 0, text + self.broker.log()[-3000:])
        outcome = self.outcome("crash")
        self.assertEqual({v["state"] for v in outcome.values()}, {"done"})
        # Every register ran the job once, whatever was sent again.
        for shop, lines in (("s1", s1), ("s2", s2)):
            results = [l for l in lines.lines if l.startswith("result ")]
            self.assertGreaterEqual(len(results), 2, shop)
        with open(os.path.join(self.folder, "shops", "s1.json")) as f:
            self.assertEqual(len(json.load(f)), 2)

    def test_cancel_stops_every_register_not_done(self):
        self.start_shop("s1", job_ms=120000)
        proc, err = self.fleet_bg("run", "s1", "--id", "long", "--", "/XS")
        err.wait(lambda l: "2 running" in l, "both registers running")
        cancel = self.fleet("cancel", "long")
        self.assertEqual(cancel.returncode, 0, cancel.stderr)
        self.assertRegex(cancel.stdout, r"s1/till1\s+cancelled\s+FFF1")
        out, text = self.finish(proc, err)
        self.assertEqual(proc.returncode, 1, text)
        self.assertEqual({v["state"] for v in self.outcome("long").values()}, {"cancelled"})

    def test_an_expired_job_for_a_shop_that_never_returned_is_not_run(self):
        self.start_shop("s1")
        run = self.fleet("run", "all", "--id", "short", "--deadline", "3s", "--json", "--", "/XS")
        self.assertEqual(run.returncode, 1, run.stderr)
        view = json.loads(run.stdout)
        states = {r["shop"] + "/" + r["register"]: r["state"] for r in view["registers"]}
        self.assertEqual(states, {"s1/till1": "done", "s1/till2": "done", "s2/till1": "not-run",
                                  "s2/till2": "not-run", "s3/till1": "not-run"})
        self.assertEqual(view["summary"]["failed"], 0)
        self.assertEqual(view["summary"]["not_run"], 3)

    def test_errors_say_what_to_do(self):
        cases = [
            (["run", "west", "--", "/XS"], 2, "\"west\" is no group"),
            (["run", "north", "--", "/XS/P1"], 2, "registers file"),
            (["run", "north", "--operation", "table-read", "--colour", "red"], 2, "no field of table-read"),
            (["results", "nothing"], 2, "has no job nothing"),
            (["run", "north"], 2, "either -- PARAMS or --operation"),
        ]
        for args, code, says in cases:
            done = self.fleet(*args)
            self.assertEqual(done.returncode, code, (args, done.stderr))
            self.assertIn(says, done.stderr, args)
        self.broker.stop()
        done = self.fleet("status")
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertIn("check the broker is running", done.stderr)


if __name__ == "__main__":
    unittest.main()
