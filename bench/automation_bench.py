#!/usr/bin/python3
"""Benchmarks of vartoki-automation on a private session bus.

    bench/automation_bench.py [BUILD_DIR] [--before BUILD_DIR] [--runs N]

Each figure is given for this build and, with --before, for an earlier one
beside it, run after run (interleaved):

- read: a 10,000-record table read (sim:fast) from Start to Finished over the
  bus, against the same read by the `vartoki` command alone (wall time of the
  process); goal: within 1.5;
- signals: Line and History signals of that read, and History against the
  job's seconds × 5 + 1 (goal: at most that);
- parallel: 16 such reads at once on 16 objects of 16 hosts (16 registers):
  wall time, jobs per second and the CPU seconds of dbus-daemon and of the
  service, beside 16 `vartoki` commands at once;
- objects: 100 hosts of one user each create as many objects as they may (64
  each, or the user's limit): objects made and the service's RSS before, with
  them, and once the hosts have left.

The hosts are dbus-python connections that listen to every signal of their
objects, as a host that shows the progress does.
"""

import os
import resource
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import dbus
import dbus.bus
import dbus.mainloop.glib
from gi.repository import GLib

NAME = "org.vartoki.Vartoki1"
SHARED = "/org/vartoki/Vartoki1/KSVIntf"
JOB = "org.vartoki.Vartoki1.Job"
OBJECTS = "org.vartoki.Vartoki1.Objects"
RECORDS = 10000
# Register n of the process's simulated ones: jobs on different registers run at once.
PORT = "sim:fast,synthetic=%d,number=%%d" % RECORDS
READ = "/XU/P" + PORT + "/E%d/T31/AADE/Fread%d.txt"
TICK = os.sysconf("SC_CLK_TCK")

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class Bus:
    """A private session bus with one service of a build on it."""

    def __init__(self, build, folder):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.service = subprocess.Popen([os.path.join(build, "src", "frontends", "vartoki-automation"),
                                         "--directory", folder], env=env, stderr=subprocess.DEVNULL)
        probe = self.connect()
        deadline = time.monotonic() + 20
        while not probe.name_has_owner(NAME):
            if time.monotonic() > deadline:
                raise RuntimeError("the service did not take its name")
            time.sleep(0.02)
        probe.close()

    def connect(self):
        return dbus.bus.BusConnection(self.address)

    def close(self):
        self.service.terminate()
        self.service.wait()
        self.daemon.terminate()
        self.daemon.wait()


class Host:
    """One connection with an object of its own, counting its signals."""

    def __init__(self, bus, n):
        self.n = n
        self.conn = bus.connect()
        self.path = str(self.call(SHARED, OBJECTS, "CreateObject"))
        self.counts = {}
        self.started = self.finished = None
        self.code = None
        self.conn.add_signal_receiver(self.heard, bus_name=NAME, path=self.path, member_keyword="member")

    def call(self, path, interface, method, *args):
        obj = self.conn.get_object(NAME, path, introspect=False)
        return obj.get_dbus_method(method, interface)(*args, timeout=600)

    def heard(self, *args, member=None):
        self.counts[member] = self.counts.get(member, 0) + 1
        if member == "Finished":
            self.finished = time.monotonic()
            self.code = int(args[0])

    def start(self):
        self.counts = {}
        self.finished = None
        self.started = time.monotonic()
        self.call(self.path, JOB, "Start", "bench", READ % (self.n + 1, self.n + 1, self.n + 1))


def run_until(hosts):
    loop = GLib.MainLoop()

    def check():
        if all(h.finished for h in hosts):
            loop.quit()
            return False
        return True

    GLib.timeout_add(2, check)
    loop.run()


def command(build, n):
    return [os.path.join(build, "src", "frontends", "vartoki"), "--plain", "--port", PORT % n,
            "/XU/P1/E%d/T31/AADE/Fread%d.txt" % (n, n)]


def direct(build, folder):
    begin = time.monotonic()
    subprocess.run(command(build, 1), cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.monotonic() - begin


def direct16(build, folder):
    """16 vartoki commands at once: wall time and their CPU seconds."""
    usage0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    begin = time.monotonic()
    procs = [subprocess.Popen(command(build, n), cwd=folder, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) for n in range(1, 17)]
    for p in procs:
        p.wait()
    wall = time.monotonic() - begin
    usage1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (usage1.ru_utime + usage1.ru_stime) - (usage0.ru_utime + usage0.ru_stime)


def one_read(bus):
    host = Host(bus, 0)
    host.start()
    run_until([host])
    seconds = host.finished - host.started
    counts = dict(host.counts)
    if host.code != 0:
        raise RuntimeError("the read ended with %d" % host.code)
    host.conn.close()
    return seconds, counts


def parallel(bus):
    hosts = [Host(bus, n) for n in range(16)]
    daemon0, service0 = cpu_seconds(bus.daemon.pid), cpu_seconds(bus.service.pid)
    begin = time.monotonic()
    for h in hosts:
        h.start()
    run_until(hosts)
    wall = time.monotonic() - begin
    failed = [h.code for h in hosts if h.code != 0]
    if failed:
        raise RuntimeError("reads ended with %s" % failed)
    result = (wall, 16 / wall, cpu_seconds(bus.daemon.pid) - daemon0, cpu_seconds(bus.service.pid) - service0)
    for h in hosts:
        h.conn.close()
    return result


def objects(bus):
    pid = bus.service.pid
    time.sleep(0.6)
    before = rss_mib(pid)
    conns = [bus.connect() for _ in range(100)]
    made = 0
    for conn in conns:
        shared = dbus.Interface(conn.get_object(NAME, SHARED, introspect=False), OBJECTS)
        for _ in range(64):
            try:
                shared.CreateObject()
                made += 1
            except dbus.DBusException:
                break
    held = rss_mib(pid)
    for conn in conns:
        conn.close()
    # The service hears the hosts leave and trims its heap half a second later.
    probe = bus.connect()
    probe.get_object(NAME, SHARED, introspect=False).Ping(dbus_interface="org.freedesktop.DBus.Peer")
    time.sleep(1.5)
    after = rss_mib(pid)
    probe.close()
    return made, before, held, after


def main():
    args = sys.argv[1:]
    runs = 5
    before = None
    builds = []
    while args:
        a = args.pop(0)
        if a == "--before":
            before = args.pop(0)
        elif a == "--runs":
            runs = int(args.pop(0))
        else:
            builds.append(a)
    builds = [("this", os.path.abspath(builds[0] if builds else "build"))] + (
        [("before", os.path.abspath(before))] if before else [])
    figures = {label: {"read": [], "direct": [], "lines": [], "history": [], "hist_ok": [], "par": [], "alone16": [],
                       "obj": None} for label, _ in builds}
    with tempfile.TemporaryDirectory(prefix="vartoki-automation-bench.") as top:
        for run in range(runs):
            for label, build in builds:
                folder = os.path.join(top, label)
                os.makedirs(folder, exist_ok=True)
                f = figures[label]
                f["direct"].append(direct(build, folder))
                f["alone16"].append(direct16(build, folder))
                bus = Bus(build, folder)
                try:
                    seconds, counts = one_read(bus)
                    f["read"].append(seconds)
                    f["lines"].append(counts.get("Line", 0))
                    f["history"].append(counts.get("History", 0))
                    f["hist_ok"].append(counts.get("History", 0) <= seconds * 5 + 1)
                    f["par"].append(parallel(bus))
                finally:
                    bus.close()
        for label, build in builds:
            folder = os.path.join(top, label)
            bus = Bus(build, folder)
            try:
                figures[label]["obj"] = objects(bus)
            finally:
                bus.close()

    med = statistics.median
    print("automation_bench: %d runs each, %d-record reads on sim:fast, medians" % (runs, RECORDS))
    for label, _ in builds:
        f = figures[label]
        read, alone = med(f["read"]), med(f["direct"])
        print("[%s]" % label)
        print("  read over the bus %.1f ms, vartoki alone %.1f ms: ratio %.2f (goal <= 1.5)"
              % (read * 1000, alone * 1000, read / alone))
        print("  signals a read: Line %d, History %d; History <= seconds x 5 + 1 in %d of %d runs"
              % (med(f["lines"]), med(f["history"]), sum(f["hist_ok"]), len(f["hist_ok"])))
        wall, rate, daemon, service = (med([p[i] for p in f["par"]]) for i in range(4))
        print("  16 reads at once: %.2f s, %.1f jobs/s; CPU dbus-daemon %.2f s, service %.2f s"
              % (wall, rate, daemon, service))
        wall16, cpu16 = (med([p[i] for p in f["alone16"]]) for i in range(2))
        print("  16 vartoki commands at once: %.2f s, %.1f jobs/s, CPU %.2f s" % (wall16, 16 / wall16, cpu16))
        made, rss0, rss1, rss2 = f["obj"]
        print("  100 hosts: %d objects; service RSS %.1f MiB before, %.1f with them, %.1f after they left"
              % (made, rss0, rss1, rss2))


if __name__ == "__main__":
    main()
