# Started by the bus from the registered service file, ended when idle.
. "$(dirname "$0")/common.sh"

registered=$("$PROGRAM" --register --port sim --idle-exit 2 --directory "$WORK")
contains "--register writes the service file" "$XDG_DATA_HOME/dbus-1/services/$NAME.service" "$registered"
contains "the service file starts the program" \
  "Exec=$PROGRAM --activated --idle-exit=2 --port=sim --directory=$WORK" \
  "$(cat "$XDG_DATA_HOME/dbus-1/services/$NAME.service")"
check "nobody owns the name yet" "(false,)" "$(has_owner)"

check "the first call starts the service and runs the job" "(0,)" \
  "$(call $SHARED $IKSV.Execute 'Artykuly' '/XU/P1/T31/AADE/Fartykuly.txt')"
check "the articles are read" 14 "$(wc -l <"$WORK/artykuly.txt" | tr -d ' ')"
check "sending them back returns 0" "(0,)" \
  "$(call $SHARED $IKSV.Execute 'Artykuly' '/XD/P1/T31/AADE/Fartykuly.txt')"
check "GetLogInt reads WYS" "(14,)" "$(call $SHARED $IKSV.GetLogInt 1 WYS)"

no_owner() { [ "$(has_owner)" = "(false,)" ]; }
wait_for "idle, the service ends by itself" 20 no_owner
check "idle, the service ends by itself" "(false,)" "$(has_owner)"

"$PROGRAM" --unregister >/dev/null
check "--unregister removes the service file" "no" \
  "$([ -e "$XDG_DATA_HOME/dbus-1/services/$NAME.service" ] && echo yes || echo no)"
contains "nothing starts it any more" "ServiceUnknown" "$(call $SHARED $IKSV.GetErrorMessage)"
finish
