"""A bus monitor (org.freedesktop.DBus.Monitoring.BecomeMonitor) that prints
every signal of the service, unicast ones too, a line each in the form of
gdbus monitor: "PATH: INTERFACE.MEMBER (ARGS,)". For tests that watch the
jobs of a host's own object, whose signals go to that host alone.

  eavesdrop.py NAME      (prints "The name NAME is owned by OWNER" once it listens)
"""

import sys

import dbus
import dbus.bus
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
name = sys.argv[1]
bus = dbus.bus.BusConnection(dbus.bus.BUS_SESSION)
owner = bus.get_name_owner(name)


def text(value):
    if isinstance(value, dbus.String):
        return "'%s'" % value
    if isinstance(value, dbus.Array):
        return "[" + ", ".join(("uint16 %d" % v) if isinstance(v, dbus.UInt16) else text(v) for v in value) + "]"
    if isinstance(value, dbus.Dictionary):
        return "{" + ", ".join("%s: %s" % (text(k), text(v)) for k, v in value.items()) + "}"
    return str(value)


def heard(connection, message):
    if message.get_type() == 4 and message.get_sender() == owner:  # a signal of the service
        args = message.get_args_list()
        print("%s: %s.%s (%s)" % (message.get_path(), message.get_interface(), message.get_member(),
                                  "".join(text(a) + ", " for a in args).rstrip(" ")), flush=True)


bus.add_message_filter(heard)
bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                  "BecomeMonitor", "asu", (["type='signal',sender='%s'" % owner], dbus.UInt32(0)))
print("The name %s is owned by %s" % (name, owner), flush=True)
GLib.MainLoop().run()
