"""What the build installs for a box: the program, the system unit, its user, the example registers."""

import fnmatch
import os
import shutil
import subprocess
import tempfile
import unittest

from gwtest import BIN, Gateway

BUILD = os.path.abspath(os.path.join(BIN, "..", ".."))
SOURCE = os.environ.get("VARTOKI_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def console_at_root(gw):
    """The status and body of GET / without a token."""
    status, body, _ = gw.call("GET", "/", token=None, raw=True)
    return status, body.decode("utf-8", "replace") if isinstance(body, bytes) else body


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="vartoki-gw-install-")
        cls.prefix = os.path.join(cls.scratch.name, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix, "--component", "gateway"],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def read(self, *path):
        with open(os.path.join(self.prefix, *path)) as f:
            return f.read()

    def test_the_unit_runs_the_installed_program_hardened(self):
        unit = self.read("lib", "systemd", "system", "vartoki-gateway.service")
        self.assertIn("ExecStart=%s/bin/vartoki-gateway --registers /etc/vartoki/registers.ini" % self.prefix,
                      unit)
        for line in ("User=vartoki-gateway", "SupplementaryGroups=dialout", "StateDirectory=vartoki-gateway",
                     "ConfigurationDirectory=vartoki", "NoNewPrivileges=yes", "ProtectSystem=strict",
                     "PrivateTmp=yes", "ProtectHome=yes", "CapabilityBoundingSet=", "KillSignal=SIGTERM"):
            self.assertIn("\n" + line + "\n", unit)
        analyze = shutil.which("systemd-analyze")
        if analyze:
            path = os.path.join(self.prefix, "lib", "systemd", "system", "vartoki-gateway.service")
            env = dict(os.environ, MANPATH=os.path.join(self.prefix, "share", "man"))
            result = subprocess.run([analyze, "verify", path], capture_output=True, text=True, env=env)
            # Only the unit's own lines count; the host may lack the user or the network target.
            own = [l for l in result.stderr.splitlines() if "vartoki-gateway.service:" in l]
            self.assertEqual(own, [], result.stderr)

    def test_the_user_is_in_dialout(self):
        users = self.read("lib", "sysusers.d", "vartoki-gateway.conf")
        self.assertIn("\nu vartoki-gateway - ", users)
        self.assertIn("\nm vartoki-gateway dialout\n", users)

    def test_the_example_registers_file_is_one_the_gateway_takes(self):
        example = self.read("share", "doc", "vartoki-gateway", "registers.example.ini")
        gw = Gateway(self.scratch.name, example)
        plain = gw.command
        installed = os.path.join(self.prefix, "bin", "vartoki-gateway")
        gw.command = lambda listen="127.0.0.1:0": [installed] + plain(listen)[1:]
        gw.start()
        try:
            ids = [r["id"] for r in gw.call("GET", "/v1/registers")[1]]
            self.assertEqual(ids, ["till1", "demo"])
            self.assertEqual(gw.run_job("demo", "/XS")["hex"], "0000")
        finally:
            gw.stop()
        self.assertTrue(os.path.exists(os.path.join(self.prefix, "share", "man", "man1", "vartoki-gateway.1.gz")))

    def test_the_console_is_found_beside_the_program(self):
        with open(os.path.join(SOURCE, "src", "frontends", "gateway", "console", "index.html")) as f:
            index = f.read()
        # Moved after its install, the prefix still serves its own console.
        moved = os.path.join(self.scratch.name, "moved")
        shutil.copytree(self.prefix, moved, symlinks=True)
        for where, program in (("build tree", None), ("install", os.path.join(moved, "bin", "vartoki-gateway"))):
            gw = Gateway(tempfile.mkdtemp(dir=self.scratch.name))
            if program:
                plain = gw.command
                gw.command = lambda listen="127.0.0.1:0", plain=plain, program=program: \
                    [program] + plain(listen)[1:]
            gw.start()
            try:
                self.assertEqual(console_at_root(gw), (200, index), where)
            finally:
                gw.stop()

    def test_the_unit_reaches_every_kind_of_port_the_port_list_shows(self):
        unit = self.read("lib", "systemd", "system", "vartoki-gateway.service")
        self.assertIn("\nDevicePolicy=closed\n", unit)
        groups = [line.split("=", 1)[1].split()[0][len("char-"):]
                  for line in unit.splitlines() if line.startswith("DeviceAllow=char-")]
        # The device groups of /proc/devices behind the ports vartoki --list-ports shows.
        for group in ("ttyS", "ttyUSB", "ttyACM", "ttyAMA", "ttyXRUSB", "rfcomm"):
            self.assertTrue(any(fnmatch.fnmatchcase(group, g) for g in groups), (group, groups))
        # Not the consoles' and terminals' own groups.
        for group in ("tty", "/dev/tty", "/dev/console", "/dev/ptmx", "pts"):
            self.assertFalse(any(fnmatch.fnmatchcase(group, g) for g in groups), (group, groups))

    def test_the_help_names_the_installed_documentation(self):
        program = os.path.join(BUILD, "src", "frontends", "vartoki-gateway")
        text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
        self.assertIn("/share/doc/vartoki-gateway/gateway.md", text)


if __name__ == "__main__":
    unittest.main()
