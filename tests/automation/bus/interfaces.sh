# The interface files installed under share/dbus-1/interfaces are what the
# service introspects, on the shared object and on an object of a host's own.
. "$(dirname "$0")/common.sh"
PY=$(python_with_dbus)
[ -n "$PY" ] || PY=python3
cmake --install "${VARTOKI_BUILD:?VARTOKI_BUILD names the build folder}" --prefix "$SCRATCH/prefix" \
  --component automation >/dev/null || echo "FAIL - cmake --install"
dir=$SCRATCH/prefix/share/dbus-1/interfaces
check "the interface files are installed" "org.vartoki.Vartoki1.IKSVIntf.xml
org.vartoki.Vartoki1.Job.xml
org.vartoki.Vartoki1.Objects.xml" "$(ls "$dir")"
start_service
gdbus introspect --session --dest $NAME --object-path $SHARED --xml >"$SCRATCH/shared.xml"
own=$("$PY" -c "
import subprocess, dbus
bus = dbus.SessionBus()
path = dbus.Interface(bus.get_object('$NAME', '$SHARED', introspect=False), '$OBJECTS').CreateObject()
print(bus.get_object('$NAME', path, introspect=False).Introspect(dbus_interface='org.freedesktop.DBus.Introspectable'))
")
printf '%s\n' "$own" >"$SCRATCH/own.xml"
compare() {
  "$PY" - "$@" <<'PY'
import sys
import xml.etree.ElementTree as ET

def interfaces(path):
    return {i.get("name"): ET.canonicalize(ET.tostring(i), strip_text=True) for i in ET.parse(path).getroot()
            if i.tag == "interface"}

served = interfaces(sys.argv[1])
for file in sys.argv[2:]:
    for name, text in interfaces(file).items():
        print(name, "same" if served.get(name) == text else "differs")
for name in sorted(served):
    if name.startswith("org.vartoki."):
        print("served", name)
PY
}
check "the shared object serves the three files" "org.vartoki.Vartoki1.IKSVIntf same
org.vartoki.Vartoki1.Job same
org.vartoki.Vartoki1.Objects same
served org.vartoki.Vartoki1.IKSVIntf
served org.vartoki.Vartoki1.Job
served org.vartoki.Vartoki1.Objects" "$(compare "$SCRATCH/shared.xml" "$dir"/*.xml)"
check "a host's own object serves two of them" "org.vartoki.Vartoki1.IKSVIntf same
org.vartoki.Vartoki1.Job same
served org.vartoki.Vartoki1.IKSVIntf
served org.vartoki.Vartoki1.Job" "$(compare "$SCRATCH/own.xml" "$dir"/org.vartoki.Vartoki1.IKSVIntf.xml "$dir"/org.vartoki.Vartoki1.Job.xml)"
contains "the files carry doc annotations" 'org.gtk.GDBus.DocString' "$(cat "$dir"/org.vartoki.Vartoki1.Job.xml)"
check "the root is an object manager" "True" "$(gdbus introspect --session --dest $NAME --object-path /org/vartoki/Vartoki1 --xml |
  "$PY" -c 'import sys, xml.etree.ElementTree as ET; print(any(i.get("name") == "org.freedesktop.DBus.ObjectManager" for i in ET.fromstring(sys.stdin.read())))')"
finish
