"""vartoki-fleet with real shop gateways on simulated registers (sim:fast),
through a real mosquitto: a read on every register, with a shop offline that
catches up when it comes back."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "shop"))
sys.path.insert(0, os.path.dirname(HERE))
import broker as brokers  # noqa: E402

try:
    import fleetcase  # noqa: E402
except ImportError as e:  # paho-mqtt missing
    fleetcase = None
    MISSING = str(e)

BIN = os.environ.get("VARTOKI_BIN", "")
FLEET = os.path.join(BIN, "vartoki-fleet")
WAIT = 60
REGISTERS = """[till1]
port = sim:fast,number=1
number = 1

[till2]
port = sim:fast,number=2
number = 2
"""


def skip_reason():
    if fleetcase is None:
        return MISSING
    if brokers.available():
        return brokers.available()
    if not os.access(FLEET, os.X_OK) or not os.access(os.path.join(BIN, "vartoki-gateway"), os.X_OK):
        return "vartoki-fleet or vartoki-gateway is not built (VARTOKI_BIN)"
    return None


@unittest.skipIf(skip_reason(), skip_reason())
class FleetWithGateways(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vk-fleet-gw-")
        self.folder = self.dir.name
        self.broker = brokers.Broker(os.path.join(self.folder, "broker"), fleetcase.PASSWORDS)
        self.broker.start()
        with open(os.open(os.path.join(self.folder, "office.pw"), os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(fleetcase.PASSWORDS["head-office"] + "\n")
        self.inventory = os.path.join(self.folder, "inventory.ini")
        with open(self.inventory, "w") as f:
            f.write("[broker]\nurl = %s\npassword_file = office.pw\n[office]\nledger = ledger.sqlite\n"
                    "[shop shop1]\nregisters = till1 till2\ngroups = chain\n"
                    "[shop shop2]\nregisters = till1 till2\ngroups = chain\n" % self.broker.url)
        self.gateways = {}

    def tearDown(self):
        for gw in self.gateways.values():
            gw.stop()
        self.broker.stop()
        self.dir.cleanup()

    def gateway(self, shop):
        gw = fleetcase.Shop(os.path.join(self.folder, shop), shop, self.broker.port, registers=REGISTERS).start()
        self.gateways[shop] = gw
        return gw

    def fleet(self, *args):
        return subprocess.run([FLEET, "--inventory", self.inventory, *args], capture_output=True, text=True,
                              timeout=WAIT * 3)

    def states(self, job):
        done = self.fleet("results", job, "--json")
        return {r["shop"] + "/" + r["register"]: r for r in json.loads(done.stdout)["registers"]}

    def test_a_read_on_every_register_and_a_shop_that_comes_back(self):
        self.gateway("shop1")
        self.gateway("shop2")
        run = self.fleet("run", "chain", "--id", "articles", "--operation", "table-read", "--table", "31",
                         "--groups", "ADE", "--file", "art.txt")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        states = self.states("articles")
        self.assertEqual(len(states), 4)
        for name, r in states.items():
            self.assertEqual((r["state"], r["code"]), ("done", 0), name)
            kept = os.path.join(self.folder, "ledger.sqlite.files", "articles", *name.split("/"), "art.txt")
            self.assertGreater(os.path.getsize(kept), 0, name)

        # shop2 goes away; the job waits for it and it catches up when it is back.
        self.gateways.pop("shop2").stop()
        status = self.fleet("status")
        self.assertRegex(status.stdout, r"shop2\s+offline")
        proc = subprocess.Popen([FLEET, "--inventory", self.inventory, "run", "chain", "--id", "status", "--wait", "5m", "--",
                                 "/XS"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = []
        for line in proc.stderr:
            lines.append(line)
            if "2 of 4 done" in line and "waiting for 1 offline shop" in line:
                break
        self.gateway("shop2")
        out = proc.stdout.read()
        lines += proc.stderr.readlines()
        proc.wait(WAIT * 3)
        self.assertEqual(proc.returncode, 0, "".join(lines) + out)
        self.assertEqual({r["state"] for r in self.states("status").values()}, {"done"})
        # The table has one outcome a register.
        self.assertEqual(len([l for l in out.splitlines() if l.startswith("shop")]), 4, out)


if __name__ == "__main__":
    unittest.main()
