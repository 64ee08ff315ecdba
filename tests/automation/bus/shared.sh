# The shared object from separate gdbus call runs, as a shell script uses it.
. "$(dirname "$0")/common.sh"

start_service
check "nothing before the first Execute" "('',)" "$(call $SHARED $IKSV.GetErrorMessage)"
check "no items before the first Execute" "(0,)" "$(call $SHARED $IKSV.GetLogInt 1 WYS)"

monitor "$SCRATCH/monitor.txt"
monitor=$MONITOR_PID
check "upload returns 0" "(0,)" "$(call $SHARED $IKSV.Execute 'Artykuly' '/XU/Psim/T31/AADE/Fartykuly.txt')"
check "the file is in the service's directory" 14 "$(wc -l <artykuly.txt | tr -d ' ')"
check "no message after success" "('',)" "$(call $SHARED $IKSV.GetErrorMessage)"
check "download returns 0" "(0,)" "$(call $SHARED $IKSV.Execute 'Artykuly' '/XD/Psim/T31/AADE/Fartykuly.txt')"
kill "$monitor"
wait "$monitor" 2>/dev/null
signals=$(cat "$SCRATCH/monitor.txt")
contains "Started carries the caption" "Started ('Artykuly - VARTOKI - Linux',)" "$signals"
contains "Line carries the display's lines" "Line ('KONIEC.',)" "$signals"
contains "Title carries the titles" "Title (' Transmisja - Wysyłanie danych - proszę czekać...',)" "$signals"
contains "History carries the marks" "History ([uint16 " "$signals"
contains "Finished carries the code" "Finished (0, ''" "$signals"

check "WYS after the download" "(14,)" "$(call $SHARED $IKSV.GetLogInt 1 WYS)"
check "WIP after the download" "(14,)" "$(call $SHARED $IKSV.GetLogInt 1 WIP)"
check "n other than 1" "(0,)" "$(call $SHARED $IKSV.GetLogInt 2 WYS)"
check "a name with a blank" "(0,)" "$(call $SHARED $IKSV.GetLogInt 1 'W S')"
check "an empty name reads the first item" "(14,)" "$(call $SHARED $IKSV.GetLogInt 1 '')"
check "GetLogStr is empty" "('',)" "$(call $SHARED $IKSV.GetLogStr 1 WYS)"
check "SetCallback refuses" "(-1,)" "$(call $SHARED $IKSV.SetCallback / 1)"

check "a missing /P returns 0x1200" "(4608,)" "$(call $SHARED $IKSV.Execute 'x' '/XS')"
check "its message in UTF-8" "('Brak obowiązkowego parametru /P',)" "$(call $SHARED $IKSV.GetErrorMessage)"
check "the items of the last operation stay" "(14,)" "$(call $SHARED $IKSV.GetLogInt 1 WYS)"

# One job at a time on one object: a second Execute is refused at once.
monitor "$SCRATCH/report.txt"
call $SHARED $IKSV.Execute 'raport' '/XJ/Psim:report-ms=4000/J1' >"$SCRATCH/first.txt" &
first=$!
wait_for "the first job runs" 20 has_line "$SCRATCH/report.txt" "Started ('raport"
second=$(call $SHARED $IKSV.Execute 'again' '/XS/Psim')
contains "a second Execute during a job is refused" "org.vartoki.Vartoki1.Error.JobRunning" "$second"
wait "$first"
kill "$MONITOR_PID"
check "the first job still returns its code" "(0,)" "$(cat "$SCRATCH/first.txt")"

finish
