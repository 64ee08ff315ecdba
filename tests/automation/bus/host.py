"""A back-office host on the session bus (dbus-python): an object of its own,
jobs on it, and its results read back.

  host.py PARAMS...        one job per PARAMS, a line per job:
                           code=C message=M WYS=N
  host.py --hold PARAMS    prints the object's path, then runs the job (to be killed)
  host.py --release        releases its object after another host was refused
"""

import subprocess
import sys

import dbus

NAME = "org.vartoki.Vartoki1"
SHARED = "/org/vartoki/Vartoki1/KSVIntf"
IKSV = "org.vartoki.Vartoki1.IKSVIntf"
OBJECTS = "org.vartoki.Vartoki1.Objects"


def main():
    bus = dbus.SessionBus()
    objects = dbus.Interface(bus.get_object(NAME, SHARED), OBJECTS)
    path = objects.CreateObject()
    vartoki = dbus.Interface(bus.get_object(NAME, path), IKSV)
    args = sys.argv[1:]
    if args and args[0] == "--hold":
        print(path, flush=True)
        vartoki.Execute("hold", args[1], timeout=600)
        return
    if args and args[0] == "--release":
        other = subprocess.run(["gdbus", "call", "--session", "--dest", NAME, "--object-path", SHARED,
                                "--method", OBJECTS + ".ReleaseObject", "objectpath '%s'" % path],
                               capture_output=True, text=True)
        print("other:", other.stderr.strip(), flush=True)
        objects.ReleaseObject(path)
        try:
            vartoki.GetErrorMessage()
            print("after: still there")
        except dbus.DBusException as e:
            print("after:", e.get_dbus_name())
        return
    for params in args:
        code = vartoki.Execute("host", params, timeout=600)  # seconds; the default is 25
        print("code=%d message=%s WYS=%d" % (code, vartoki.GetErrorMessage(), vartoki.GetLogInt(1, "WYS")),
              flush=True)


main()
