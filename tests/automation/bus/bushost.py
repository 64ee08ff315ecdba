"""Hosts of the bus tests that need more than one call (dbus-python with a
GLib main loop): two connections in one process, host A and another host B.

  bushost.py access      B is refused on every method of A's object and hears
                         none of its signals; both hear the shared object's
  bushost.py properties  GetAll, Start with Finished, PropertiesChanged
  bushost.py managed     the object manager: A's objects listed and heard
                         coming and going, B sees none of them; prints the
                         path of an object A keeps when it leaves
  bushost.py limits      the per-host object limit
  bushost.py large       oversized texts refused; the service answers on
  bushost.py gone PATH   what another host gets from a path of a host gone
  bushost.py pace FILE   a fast read's lines, all of them in order (FILE holds
                         them as the command shows them), in few signals

Each prints one line per check; the shell script compares them.
"""

import sys
import time

import dbus
import dbus.bus
import dbus.mainloop.glib
from gi.repository import GLib

NAME = "org.vartoki.Vartoki1"
ROOT = "/org/vartoki/Vartoki1"
SHARED = ROOT + "/KSVIntf"
IKSV = "org.vartoki.Vartoki1.IKSVIntf"
JOB = "org.vartoki.Vartoki1.Job"
OBJECTS = "org.vartoki.Vartoki1.Objects"
PROPS = "org.freedesktop.DBus.Properties"
MANAGER = "org.freedesktop.DBus.ObjectManager"
DEADLINE_MS = 60000

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)


class Host:
    """One connection with the signals it heard from the service."""

    def __init__(self, private=False):
        self.bus = dbus.bus.BusConnection(dbus.bus.BUS_SESSION) if private else dbus.SessionBus()
        self.heard = []
        self.bus.add_signal_receiver(self._heard, bus_name=NAME, member_keyword="member",
                                     path_keyword="path", interface_keyword="interface")

    def _heard(self, *args, member=None, path=None, interface=None):
        self.heard.append((str(path), str(member), args, time.monotonic()))

    def obj(self, path):
        return self.bus.get_object(NAME, path, introspect=False)

    def call(self, path, interface, method, *args, signature=None, timeout=600):
        return self.obj(path).get_dbus_method(method, interface)(*args, signature=signature, timeout=timeout)

    def create(self):
        return str(self.call(SHARED, OBJECTS, "CreateObject"))

    def signals(self, path, member=None):
        return [h for h in self.heard if h[0] == path and (member is None or h[1] == member)]

    def wait_for(self, path, member, count=1):
        """Runs the loop until count signals member of path were heard; False at the deadline."""
        loop = GLib.MainLoop()
        expired = []

        def check():
            if len(self.signals(path, member)) >= count:
                loop.quit()
                return False
            return True

        def expire():
            expired.append(True)
            loop.quit()
            return False

        GLib.timeout_add(10, check)
        timer = GLib.timeout_add(DEADLINE_MS, expire)
        if check():
            loop.run()
        GLib.source_remove(timer) if not expired else None
        return not expired

    def drain(self):
        """A round trip to the service, then everything it sent before is taken in."""
        self.call(SHARED, "org.freedesktop.DBus.Peer", "Ping")
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)


def error_of(call):
    try:
        call()
        return "answered"
    except dbus.DBusException as e:
        return e.get_dbus_name()


def access():
    a = Host()
    b = Host(private=True)
    path = a.create()
    methods = [
        (IKSV, "Execute", ("t", "/XS"), "ss"),
        (IKSV, "GetErrorMessage", (), ""),
        (IKSV, "GetLogInt", (1, "WYS"), "is"),
        (IKSV, "GetLogStr", (1, "WYS"), "is"),
        (IKSV, "SetCallback", (SHARED, 0), "oi"),
        (JOB, "Start", ("t", "/XS"), "ss"),
        (JOB, "Stop", (), ""),
        (PROPS, "Get", (JOB, "LastCode"), "ss"),
        (PROPS, "GetAll", (JOB,), "s"),
        (PROPS, "Set", (JOB, "LastCode", dbus.Int32(1, variant_level=1)), "ssv"),
    ]
    for interface, method, args, signature in methods:
        print("%s.%s: %s" % (interface.split(".")[-1], method,
                             error_of(lambda: b.call(path, interface, method, *args, signature=signature))))
    print("Objects.ReleaseObject:", error_of(lambda: b.call(SHARED, OBJECTS, "ReleaseObject", path, signature="o")))
    print("ReleaseObject of a string:",
          error_of(lambda: a.call(SHARED, OBJECTS, "ReleaseObject", path, signature="s")))
    # A's job: A hears it, B does not.
    a.call(path, JOB, "Start", "own", "/XS/Psim:number=21/E21")
    print("A heard its Finished:", a.wait_for(path, "Finished"))
    b.drain()
    print("A heard:", " ".join(sorted({h[1] for h in a.signals(path)})))
    print("B heard of A's object:", len(b.signals(path)))
    # The shared object's signals are for everyone.
    a.call(SHARED, JOB, "Start", "shared", "/XS/Psim:number=21/E21")
    print("B heard the shared Finished:", b.wait_for(SHARED, "Finished"))
    print("A's own result stands:", a.call(path, IKSV, "GetLogInt", 1, "WYS"),
          int(a.call(path, PROPS, "Get", JOB, "LastCode")))


def properties():
    a = Host()
    path = a.create()
    first = a.call(path, PROPS, "GetAll", JOB)
    print("before:", " ".join("%s=%s" % (k, len(first[k]) if k in ("LastItems", "LastLineStats") else first[k])
                              for k in sorted(first) if k != "Version"),
          "version" if str(first["Version"]) else "no version")
    print("other interface:", dict(a.call(path, PROPS, "GetAll", IKSV)))
    print("read-only:", error_of(lambda: a.call(path, PROPS, "Set", JOB, "Busy",
                                                dbus.Boolean(True, variant_level=1))))
    a.call(path, IKSV, "Execute", "read", "/XU/Psim:number=22/E22/T31/AADE/Fprops.txt")
    # Start returns while its job runs; Finished brings the result.
    a.call(path, JOB, "Start", "Artykuly do kasy", "/XD/Psim:number=22,report-ms=0/E22/T31/AADE/Fprops.txt")
    busy_now = bool(a.call(path, PROPS, "Get", JOB, "Busy"))
    print("running again:", error_of(lambda: a.call(path, IKSV, "Execute", "t", "/XS")) if busy_now else "done")
    print("Finished heard:", a.wait_for(path, "Finished", 2))
    # The properties change is sent right after Finished; a round trip takes it in.
    a.drain()
    code, message, items = a.signals(path, "Finished")[-1][2]
    print("Finished: %d '%s' %s" % (code, message, " ".join("%s=%d" % (k, items[k]) for k in sorted(items))))
    changes = [h[2][1] for h in a.signals(path, "PropertiesChanged")]
    print("busy changes:", " ".join(str(bool(c["Busy"])) for c in changes if "Busy" in c))
    last = changes[-1]
    print("last change: LastCode=%d WYS=%d" % (last["LastCode"], last["LastItems"]["WYS"]))
    after = a.call(path, PROPS, "GetAll", JOB)
    print("after: Busy=%s LastCode=%d Title=%s WYS=%d" % (bool(after["Busy"]), after["LastCode"], after["Title"],
                                                        after["LastItems"]["WYS"]))
    stats = after["LastLineStats"]
    print("line stats: sent=%s received=%s same as change=%s" % (
        stats["bytes_sent"] > 0, stats["bytes_received"] > 0, dict(last["LastLineStats"]) == dict(stats)))
    print("started caption:", a.signals(path, "Started")[-1][2][0])
    # A stopped Start: Finished with FFF1.
    a.call(path, JOB, "Start", "report", "/XJ/Psim:number=22,report-ms=60000/J1/E22")
    a.wait_for(path, "Started", 3)
    a.call(path, JOB, "Stop")
    a.wait_for(path, "Finished", 3)
    print("stopped:", a.signals(path, "Finished")[-1][2][0])


def managed():
    a = Host()
    b = Host(private=True)
    listed = lambda host: sorted(str(p) for p in host.call(ROOT, MANAGER, "GetManagedObjects"))
    print("A before:", listed(a))
    one, two = a.create(), a.create()
    a.wait_for(ROOT, "InterfacesAdded", 2)
    print("A heard added:", [str(h[2][0]) for h in a.signals(ROOT, "InterfacesAdded")] == [one, two])
    print("A lists:", listed(a) == sorted([SHARED, one, two]))
    interfaces = a.call(ROOT, MANAGER, "GetManagedObjects")[one]
    print("interfaces:", " ".join(sorted(str(i) for i in interfaces)), "LastCode" in interfaces[JOB])
    print("B lists:", listed(b))
    a.call(SHARED, OBJECTS, "ReleaseObject", one, signature="o")
    a.wait_for(ROOT, "InterfacesRemoved")
    print("A heard removed:", [str(h[2][0]) for h in a.signals(ROOT, "InterfacesRemoved")] == [one])
    print("A lists after:", listed(a) == sorted([SHARED, two]))
    b.drain()
    print("B heard of A's objects:", len(b.signals(ROOT)))
    print("kept:", two)


def gone(path):
    c = Host()
    print("gone:", error_of(lambda: c.call(path, IKSV, "GetErrorMessage")))
    print("C lists:", sorted(str(p) for p in c.call(ROOT, MANAGER, "GetManagedObjects")))


def limits():
    a = Host()
    b = Host(private=True)
    made = [a.create() for _ in range(64)]
    print("made:", len(set(made)))
    try:
        a.create()
        print("65th: answered")
    except dbus.DBusException as e:
        print("65th:", e.get_dbus_name(), "|", e.get_dbus_message())
    print("another host:", error_of(lambda: b.create()))
    a.call(SHARED, OBJECTS, "ReleaseObject", made[0], signature="o")
    print("after a release:", error_of(lambda: a.create()))


def large():
    a = Host()
    path = a.create()
    big = "/XS" + "x" * (64 * 1024 * 1024)
    for label, args in (("64 MiB params", ("t", big)), ("64 MiB title", (big, "/XS")),
                        ("4097-byte params", ("t", "/XS/P1" + " " * 4091)),
                        ("1025-byte title", ("ł" * 513, "/XS"))):
        try:
            a.call(path, IKSV, "Execute", *args, timeout=120)
            print(label + ": answered")
        except dbus.DBusException as e:
            print(label + ":", e.get_dbus_name(), "|", e.get_dbus_message())
    print("then:", a.call(path, IKSV, "Execute", "t", "/XS/Psim:number=24/E24"),
          a.call(SHARED, IKSV, "Execute", "t", "/XS/Psim:number=24/E24"))
    print("limits exactly:", a.call(path, IKSV, "Execute", "x" * 1024, "/XS/Psim:number=24/E24" + " " * 4074))
    # A file name that does not fit: 1100 and a line that says why.
    code = a.call(path, IKSV, "Execute", "t", "/XU/Psim:number=24/E24/T31/AADE/F" + "n" * 300)
    a.wait_for(path, "Finished", 3)
    lines = [str(h[2][0]) for h in a.signals(path, "Line")]
    print("long /F: %d %s" % (code, a.call(path, IKSV, "GetErrorMessage")))
    print("its line:", [l for l in lines if "/F" in l])


def pace(expected_file):
    a = Host()
    path = a.create()
    records = 10000
    a.call(path, JOB, "Start", "pace", "/XU/Psim:fast,synthetic=%d/T31/AADE/Fpace.txt" % records)
    print("finished:", a.wait_for(path, "Finished"))
    started = a.signals(path, "Started")[0][3]
    finished = a.signals(path, "Finished")[0][3]
    seconds = finished - started
    lines = []
    for h in a.signals(path, "Line"):
        lines.extend(str(h[2][0]).split("\n"))
    with open(expected_file, encoding="utf-8") as f:
        expected = [l.rstrip("\n") for l in f if not l.startswith("== ")]
    print("every line in order:", lines == expected, len(lines), len(expected))
    if lines != expected:
        for i, (x, y) in enumerate(zip(lines, expected)):
            if x != y:
                print("first difference at %d: %r against %r" % (i, x, y))
                break
    print("lines at the end:", lines[-2:])
    history = a.signals(path, "History")
    # At most one History each 200 ms, and one with the last marks.
    print("History within 5 a second:", len(history) <= seconds * 5 + 2, len(history), "in %.3f s" % seconds)
    print("marks at the end:", [hex(m) for m in history[-1][2][0][-4:]])
    print("Line signals fewer than lines:", len(a.signals(path, "Line")) * 100 < len(lines))
    # A job on the register's own pace: marks all along, History each 200 ms.
    a.heard.clear()
    a.call(path, JOB, "Start", "slow", "/XU/Psim/T31/AADE/Fslow.txt")
    a.wait_for(path, "Finished")
    seconds = a.signals(path, "Finished")[0][3] - a.signals(path, "Started")[0][3]
    history = a.signals(path, "History")
    print("slow History within 5 a second:", 1 < len(history) <= seconds * 5 + 2, len(history),
          "in %.3f s" % seconds)


{"access": access, "properties": properties, "managed": managed, "limits": limits, "large": large,
 "gone": lambda: gone(sys.argv[2]),
 "pace": lambda: pace(sys.argv[2])}[sys.argv[1]]()
