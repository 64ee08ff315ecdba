# Oversized texts are refused before the service copies them, and the service
# answers every later call; a file name that does not fit is refused with 1100.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/pyhost.sh"
start_service
out=$($HOST2 large 2>&1)
contains "64 MiB of parameters are refused" "64 MiB params: org.freedesktop.DBus.Error.InvalidArgs | the parameter text is longer than 4096 bytes, the most the service accepts" "$out"
contains "a 64 MiB title is refused" "64 MiB title: org.freedesktop.DBus.Error.InvalidArgs | the title is longer than 1024 bytes" "$out"
contains "4097 bytes of parameters are refused" "4097-byte params: org.freedesktop.DBus.Error.InvalidArgs | the parameter text is longer than 4096 bytes, the most the service accepts" "$out"
contains "1025 bytes of title are refused" "1025-byte title: org.freedesktop.DBus.Error.InvalidArgs | the title is 1026 bytes long in UTF-8; the service accepts at most 1024" "$out"
contains "later calls are answered, on both objects" "then: 0 0" "$out"
contains "texts of the limits' lengths are accepted" "limits exactly: 0" "$out"
contains "a /F over 255 characters ends with 1100" "long /F: 4352 Błąd otwarcia pliku" "$out"
contains "with a line that says why" "its line: ['Nazwa pliku w /F jest dłuższa niż 255 znaków - podaj krótszą']" "$out"
check "a call from another client is answered" "('',)" "$(call $SHARED $IKSV.GetErrorMessage)"
echo "peak memory of the service: $(grep VmHWM /proc/"$SERVICE_PID"/status)"
kill -TERM "$SERVICE_PID"
wait "$SERVICE_PID"
SERVICE_PID=

# The large call as the one that starts the service: refused, and the service answers on.
"$PROGRAM" --register --idle-exit 30 >/dev/null
first=$("$PY" - <<'PY' 2>&1
import dbus
bus = dbus.SessionBus()
shared = bus.get_object("org.vartoki.Vartoki1", "/org/vartoki/Vartoki1/KSVIntf", introspect=False)
vartoki = dbus.Interface(shared, "org.vartoki.Vartoki1.IKSVIntf")
try:
    vartoki.Execute("t", "/XS" + "x" * (64 * 1024 * 1024), timeout=120)
    print("first: answered")
except dbus.DBusException as e:
    print("first:", e.get_dbus_name())
print("second:", vartoki.GetErrorMessage(timeout=20))
PY
)
check "a large first call starts the service and is refused" "first: org.freedesktop.DBus.Error.InvalidArgs
second: " "$first"
"$PROGRAM" --unregister >/dev/null
finish
