# The same interface through systemd's busctl.
. "$(dirname "$0")/common.sh"

bcall() {
  busctl --user call "$NAME" "$SHARED" "$@" 2>&1
}

start_service
check "Execute returns 0" "i 0" "$(bcall $IKSV Execute ss 'status' '/XS/Psim')"
check "no message after success" 's ""' "$(bcall $IKSV GetErrorMessage)"
check "Execute returns 0x1200" "i 4608" "$(bcall $IKSV Execute ss 'x' '/XS')"
# busctl shows the bytes beyond ASCII in octal: here the UTF-8 of "ą".
check "the message in UTF-8" 's "Brak obowi\304\205zkowego parametru /P"' "$(bcall $IKSV GetErrorMessage)"
check "GetLogInt 2 WYS" "i 0" "$(bcall $IKSV GetLogInt is 2 WYS)"
check "GetLogStr" 's ""' "$(bcall $IKSV GetLogStr is 1 WYS)"
check "SetCallback" "i -1" "$(bcall $IKSV SetCallback oi / 0)"
introspection=$(busctl --user introspect --xml-interface "$NAME" "$SHARED" 2>&1)
contains "the help string is in the introspection" \
  '<annotation name="org.vartoki.Vartoki1.HelpString" value="VARTOKI Library"/>' "$introspection"
contains "Execute takes title and params" '<method name="Execute">
      <arg name="title" type="s" direction="in"/>
      <arg name="params" type="s" direction="in"/>
      <arg name="Value" type="i" direction="out"/>' "$introspection"
path=$(bcall $OBJECTS CreateObject)
contains "CreateObject gives an object path" "o \"$SHARED/" "$path"
# Arguments of other types than the interface declares are refused, on every method.
own=${path#o \"}
own=${own%\"}
for wrong in "/org/vartoki/Vartoki1 org.freedesktop.DBus.ObjectManager GetManagedObjects s x" \
  "/org/vartoki/Vartoki1 org.freedesktop.DBus.Properties GetAll i 1" \
  "$SHARED org.freedesktop.DBus.Introspectable Introspect s x" \
  "$SHARED $OBJECTS CreateObject s x" \
  "$SHARED $IKSV Execute s /XS" \
  "$SHARED $IKSV SetCallback si / 0"; do
  # shellcheck disable=SC2086
  set -- $wrong
  contains "$3 with \"$4\" is refused" "takes arguments of the type" "$(busctl --user call "$NAME" "$@" 2>&1)"
done
contains "ReleaseObject with \"s\" is refused" "ReleaseObject takes the object's path (o), not \"s\"" \
  "$(busctl --user call "$NAME" "$SHARED" $OBJECTS ReleaseObject s "$own" 2>&1)"
finish
