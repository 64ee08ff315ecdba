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
finish
