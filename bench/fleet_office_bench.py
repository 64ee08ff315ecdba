#!/usr/bin/python3
"""The head office's fan-out through a real mosquitto to many shops.

    bench/fleet_office_bench.py [BUILD_DIR] [--shops N] [--registers R] [--job-ms MS] [--gateways G]

The first G shops are real vartoki-gateway processes with R sim:fast registers
each; the others are light stand-ins (tests/fleet/lightshop.py) that speak the
fleet's messages and "run" a job by waiting MS milliseconds. Measured:

- wall: a 1 MB price list to every register (N x R) against one register's job
  through the same tool and broker (goal: within 1.05);
- bytes: what the broker received from the office and sent to the shops for the
  file's blobs, in copies of the file per shop (goal: about one);
- memory: the tool's peak RSS for N x 1 and N x R registers (goal: flat).
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fleet"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "gateway"))
os.environ.setdefault("VARTOKI_SOURCE_DIR", os.path.join(HERE, ".."))
import broker as brokers  # noqa: E402

LIGHTSHOP = os.path.join(HERE, "..", "tests", "fleet", "lightshop.py")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--shops", type=int, default=200)
    parser.add_argument("--registers", type=int, default=4)
    parser.add_argument("--job-ms", type=int, default=5000)
    parser.add_argument("--per-process", type=int, default=25)
    parser.add_argument("--gateways", type=int, default=0)
    args = parser.parse_args()
    fleet = os.path.join(os.path.abspath(args.build), "src", "frontends", "vartoki-fleet")
    os.environ["VARTOKI_BIN"] = os.path.join(os.path.abspath(args.build), "src", "frontends")
    import gwtest  # noqa: E402
    folder = tempfile.mkdtemp(prefix="vk-fleet-bench-")
    shops = ["shop%03d" % i for i in range(args.shops)]
    regs = ["till%d" % (i + 1) for i in range(args.registers)]
    users = {"head-office": "office-pw"}
    users.update({s: "pw-" + s for s in shops})
    broker = brokers.Broker(os.path.join(folder, "broker"), users)
    broker.start()
    passwords = os.path.join(folder, "shops.pw")
    with open(passwords, "w") as f:
        f.writelines("%s pw-%s\n" % (s, s) for s in shops)
    with open(os.open(os.path.join(folder, "office.pw"), os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        f.write("office-pw\n")

    def inventory(name, registers):
        path = os.path.join(folder, name + ".ini")
        with open(path, "w") as f:
            f.write("[broker]\nurl = %s\nuser = head-office\npassword_file = office.pw\n"
                    "[office]\nledger = %s.sqlite\ndeadline = 1h\nresend_after = 10m\n" % (broker.url, name))
            for s in shops:
                f.write("[shop %s]\nregisters = %s\n" % (s, " ".join(registers)))
        return path

    gateways = []
    for i, shop in enumerate(shops[:args.gateways]):
        gfolder = os.path.join(folder, "gw", shop)
        os.makedirs(gfolder)
        pw = os.path.join(gfolder, "fleet-password")
        with open(os.open(pw, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("pw-%s\n" % shop)
        text = "[fleet]\nurl = %s\nshop = %s\npassword_file = %s\n" % (broker.url, shop, pw)
        for n, reg in enumerate(regs):
            text += "[%s]\nport = sim:fast,number=%d\nnumber = %d\n" % (reg, n + 1, n + 1)
        gateways.append(gwtest.Gateway(gfolder, text).start())
    procs = []
    light = shops[args.gateways:]
    for i in range(0, len(light), args.per_process):
        group = light[i:i + args.per_process]
        cmd = [sys.executable, LIGHTSHOP, "--port", str(broker.port), "--password-file", passwords,
               "--state", os.path.join(folder, "state"), "--job-ms", str(args.job_ms)]
        cmd += ["%s:%s" % (s, ",".join(regs)) for s in group]
        procs.append(subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True))
    ready = 0
    for p in procs:
        for line in p.stdout:
            if line.startswith("ready "):
                ready += 1
                if ready % args.per_process == 0 or ready == len(light):
                    break
    # A price list of the articles file's form (table 31, groups A, D, E), 1 MiB.
    price_list = os.path.join(folder, "ceny.txt")
    with open(price_list, "wb") as f:
        n = 0
        while f.tell() < 1024 * 1024:
            f.write(b" 59%011d,     4.20,Chleb zytni     ,\r\n" % n)
            n += 1
    size = os.path.getsize(price_list)

    def run(inv, target, job, with_file=True):
        cmd = ["/usr/bin/time", "-f", "%M", fleet, "--inventory", inv, "run", target, "--id", job]
        if with_file:
            cmd += ["--file", "ceny.txt=" + price_list]
        cmd += ["--", "/XD/T31/AADE/Fceny.txt"]
        start = time.monotonic()
        done = subprocess.run(cmd, capture_output=True, text=True)
        wall = time.monotonic() - start
        rss = int(done.stderr.strip().splitlines()[-1])
        if done.returncode != 0:
            raise SystemExit("vartoki-fleet failed (%d):\n%s" % (done.returncode, done.stderr[-3000:]))
        return wall, rss

    full = inventory("full", regs)
    one_wall, _ = run(full, shops[-1] + "/" + regs[0], "one")
    log_before = len(broker.log())
    all_wall, all_rss = run(full, "all", "all")
    log = broker.log()[log_before:]
    received = sum(int(n) for n in re.findall(
        r"Received PUBLISH from head-office \(d\d, q\d, r\d, m\d+, 'vartoki/v1/[^/]+/blobs/[0-9a-f]{64}', \.\.\. \((\d+) bytes\)\)",
        log))
    sent = sum(int(n) for n in re.findall(
        r"Sending PUBLISH to \S+ \(d\d, q\d, r\d, m\d+, 'vartoki/v1/[^/]+/blobs/[0-9a-f]{64}', \.\.\. \((\d+) bytes\)\)",
        log))
    # The same shops with one register each: the tool's memory against the number of registers.
    small = inventory("small", regs[:1])
    _, small_rss = run(small, "all", "small")
    for p in procs:
        p.terminate()
    for p in procs:
        p.wait()
    for gw in gateways:
        gw.stop()
    broker.stop()
    n = len(shops) * len(regs)
    print("fleet fan-out: %d shops x %d registers = %d (%d real gateways on sim:fast, %d light shops with "
          "%d ms jobs), file %d bytes" % (len(shops), len(regs), n, len(gateways), len(light), args.job_ms, size))
    print("  one register:   %.2f s" % one_wall)
    print("  all %d:        %.2f s   ratio %.3f (goal <= 1.05)" % (n, all_wall, all_wall / one_wall))
    print("  blob bytes in:  %d = %.2f copies per shop" % (received, received / size / len(shops)))
    print("  blob bytes out: %d = %.2f copies per shop" % (sent, sent / size / len(shops)))
    print("  tool peak RSS:  %d KiB with %d registers, %d KiB with %d" % (small_rss, len(shops), all_rss, n))


if __name__ == "__main__":
    main()
