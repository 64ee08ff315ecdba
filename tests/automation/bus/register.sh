# --register and --unregister with the service file installed system-wide, as
# the package installs it, and a bus that
# started before the user's services folder existed: the bus is told to
# reload, the service it started from the installed file ends, so the user's
# file takes over at once, and after --unregister the installed one again.
. "$(dirname "$0")/common.sh"

user_services=$XDG_DATA_HOME/dbus-1/services
check "the bus started before the user's services folder existed" "no" \
  "$([ -d "$user_services" ] && echo yes || echo no)"
# The installed file's service keeps its files in a folder of its own: where
# a job's file lands tells which file started the service that ran it.
installed=$SCRATCH/installed
mkdir "$installed"
printf '[D-BUS Service]\nName=%s\nExec=%s --activated --port sim --directory %s\n' "$NAME" "$PROGRAM" \
  "$installed" >"$SYSTEM_SERVICES/$NAME.service"
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ReloadConfig >/dev/null
read_articles() { call $SHARED $IKSV.Execute 'Artykuly' '/XU/P1/T31/AADE/Fartykuly.txt'; }
check "the installed file's service serves" "(0,) yes" \
  "$(read_articles) $([ -f "$installed/artykuly.txt" ] && echo yes)"
check "it stays on the bus" "(true,)" "$(has_owner)"
rm "$installed/artykuly.txt"

registered=$("$PROGRAM" --register --port sim --idle-exit 1 --directory "$WORK")
contains "--register says the bus reloaded" "the session bus reloaded its service files" "$registered"
contains "--register ends the service started from the installed file" \
  "the running vartoki-automation, started with the options before, has ended" "$registered"
check "the user's file serves the next call" "(0,)" "$(read_articles)"
check "the articles are read into the user's file's folder" "14 no" \
  "$(wc -l <"$WORK/artykuly.txt" | tr -d ' ') $([ -f "$installed/artykuly.txt" ] && echo yes || echo no)"

no_owner() { [ "$(has_owner)" = "(false,)" ]; }
wait_for "idle, the service ends by itself" 20 no_owner
unregistered=$("$PROGRAM" --unregister)
contains "--unregister says the bus reloaded" "the session bus reloaded its service files" "$unregistered"
check "the installed file's service serves again" "(0,) yes" \
  "$(read_articles) $([ -f "$installed/artykuly.txt" ] && echo yes)"

# A service started by hand keeps its own options: --register says so and succeeds.
"$PROGRAM" --unregister >/dev/null
check "--unregister ends the installed file's service too" "(false,)" "$(has_owner)"
start_service --port sim --directory "$WORK"
registered=$("$PROGRAM" --register --port sim:fast --directory "$WORK")
check "--register succeeds beside a service started by hand" 0 $?
contains "--register says the service started by hand keeps running" "started by hand" "$registered"
check "the service started by hand still serves" "(true,)" "$(has_owner)"
finish
