#!/usr/bin/python3
"""Runs one VARTOKI job through vartoki-automation on the session bus and
prints its result: "0000 WYS=14" after success, "1001 Brak ..." after a
failure. Needs dbus-python (Debian's python3-dbus); the bus starts the
service from its installed service file on the first call.

Usage: run-job.py [PARAMS]
  default: send the articles file 31 to the built-in simulated register
  (/Psim), reading it first, so that the example runs without a register.
File names in PARAMS name files in the service's working directory: the home
directory when the bus started it.
"""

import sys

import dbus

NAME = "org.vartoki.Vartoki1"
SHARED = "/org/vartoki/Vartoki1/KSVIntf"
IKSV = "org.vartoki.Vartoki1.IKSVIntf"
OBJECTS = "org.vartoki.Vartoki1.Objects"

# A table transfer takes minutes; D-Bus clients give up after 25 s by default.
JOB_TIMEOUT = 600


def run(vartoki, title, params):
    code = int(vartoki.Execute(title, params, timeout=JOB_TIMEOUT))
    if code != 0:
        # GetErrorMessage holds the message of the object's last job.
        print("%04X %s" % (code & 0xFFFF, vartoki.GetErrorMessage()))
    return code


def main():
    jobs = [("Artykuly", p) for p in sys.argv[1:]] or [
        ("Czytam artykuly", "/XU/Psim/T31/AADE/Fartykuly.txt"),
        ("Wysylam artykuly", "/XD/Psim/T31/AADE/Fartykuly.txt"),
    ]
    bus = dbus.SessionBus()
    objects = dbus.Interface(bus.get_object(NAME, SHARED), OBJECTS)
    # An object of this host's own: its result is not shared with other hosts.
    path = objects.CreateObject()
    try:
        vartoki = dbus.Interface(bus.get_object(NAME, path), IKSV)
        for title, params in jobs:
            code = run(vartoki, title, params)
            if code != 0:
                return 1
        # WYS: records sent by the last job (0 when it reported none).
        print("0000 WYS=%d" % vartoki.GetLogInt(1, "WYS"))
        return 0
    finally:
        objects.ReleaseObject(path)


if __name__ == "__main__":
    sys.exit(main())
