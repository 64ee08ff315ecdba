# A host holds at most 64 objects of its own (--max-objects); others have their own.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/pyhost.sh"
start_service
out=$($HOST2 limits 2>&1)
contains "64 objects are made" "made: 64" "$out"
contains "the 65th is refused" "65th: org.freedesktop.DBus.Error.LimitsExceeded | this client holds 64 objects, the most it may; release one before creating another" "$out"
contains "another host is not held back" "another host: answered" "$out"
contains "a release makes room" "after a release: answered" "$out"
kill -TERM "$SERVICE_PID"
wait "$SERVICE_PID"
start_service --max-objects 2
third=$("$PY" - <<'PY' 2>&1
import dbus
bus = dbus.SessionBus()
objects = dbus.Interface(bus.get_object("org.vartoki.Vartoki1", "/org/vartoki/Vartoki1/KSVIntf", introspect=False),
                         "org.vartoki.Vartoki1.Objects")
objects.CreateObject()
objects.CreateObject()
try:
    objects.CreateObject()
    print("third: answered")
except dbus.DBusException as e:
    print("third:", e.get_dbus_name())
PY
)
check "--max-objects sets the limit" "third: org.freedesktop.DBus.Error.LimitsExceeded" "$third"
# The connections of one user share four times the limit (8 here); those that
# leave make room again.
shared=$("$PY" - <<'PY' 2>&1
import dbus, dbus.bus, time
def objects(bus):
    return dbus.Interface(bus.get_object("org.vartoki.Vartoki1", "/org/vartoki/Vartoki1/KSVIntf", introspect=False),
                          "org.vartoki.Vartoki1.Objects")
hosts = [dbus.bus.BusConnection(dbus.bus.BUS_SESSION) for _ in range(5)]
made = 0
for host in hosts:
    for _ in range(2):
        try:
            objects(host).CreateObject()
            made += 1
        except dbus.DBusException as e:
            refusal = "%s | %s" % (e.get_dbus_name(), e.get_dbus_message())
print("made:", made)
print("fifth host:", refusal)
for host in hosts[:4]:
    host.close()
late = dbus.bus.BusConnection(dbus.bus.BUS_SESSION)
deadline = time.monotonic() + 20
while True:
    try:
        objects(late).CreateObject()
        print("after they left: answered")
        break
    except dbus.DBusException as e:
        if time.monotonic() > deadline:
            print("after they left:", e.get_dbus_name())
            break
        time.sleep(0.05)
PY
)
contains "one user's hosts hold 8 together" "made: 8" "$shared"
contains "the ninth is refused for the user" "fifth host: org.freedesktop.DBus.Error.LimitsExceeded | the clients of this user hold 8 objects together" "$shared"
contains "hosts that left make room" "after they left: answered" "$shared"
finish
