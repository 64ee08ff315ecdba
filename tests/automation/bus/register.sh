# --register and --unregister with the service file installed system-wide, as
# the package installs it, and a bus that started before the user's services
# folder existed: the bus is told to reload, so the user's file takes over at
# once, and after --unregister the installed one again.
. "$(dirname "$0")/common.sh"

user_services=$XDG_DATA_HOME/dbus-1/services
check "the bus started before the user's services folder existed" "no" \
  "$([ -d "$user_services" ] && echo yes || echo no)"
# The installed file starts a program that fails at once: any job it would serve fails.
printf '[D-BUS Service]\nName=%s\nExec=/bin/false\n' "$NAME" >"$SYSTEM_SERVICES/$NAME.service"
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ReloadConfig >/dev/null
contains "the installed file is the bus's" "ChildExited" "$(call $SHARED $IKSV.GetErrorMessage)"

registered=$("$PROGRAM" --register --port sim --idle-exit 1 --directory "$WORK")
contains "--register says the bus reloaded" "the session bus reloaded its service files" "$registered"
check "the user's file serves the next call" "(0,)" \
  "$(call $SHARED $IKSV.Execute 'Artykuly' '/XU/P1/T31/AADE/Fartykuly.txt')"
check "the articles are read" 14 "$(wc -l <"$WORK/artykuly.txt" | tr -d ' ')"

no_owner() { [ "$(has_owner)" = "(false,)" ]; }
wait_for "idle, the service ends by itself" 20 no_owner
unregistered=$("$PROGRAM" --unregister)
contains "--unregister says the bus reloaded" "the session bus reloaded its service files" "$unregistered"
contains "the installed file is the bus's again" "ChildExited" "$(call $SHARED $IKSV.GetErrorMessage)"
finish
