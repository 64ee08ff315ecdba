# Objects of a host's own: jobs at the same time on two registers, each with
# its own results; one port for one job; an object gone with its creator.
. "$(dirname "$0")/common.sh"

PY=$(python_with_dbus)
if [ -z "$PY" ]; then
  echo "dbus-python (python3-dbus) is missing"
  echo 77 >"$SCRATCH/status"
  exit 0
fi
HOST="$(dirname "$0")/host.py"
start_service
# The signals of a host's own object go to that host alone: the test hears them
# as a bus monitor does.
"$PY" "$(dirname "$0")/eavesdrop.py" "$NAME" >"$SCRATCH/signals.txt" 2>&1 &
MONITOR_PID=$!
wait_for "the signal monitor listens" 20 has_line "$SCRATCH/signals.txt" "is owned by"

# A: a report of some seconds on register 2, then a status read that the register refuses.
"$PY" "$HOST" '/XJ/Psim:number=2,report-ms=6000/J1/E2' '/XS/Psim:number=2,status=0401/E2' >"$SCRATCH/a.txt" &
a=$!
wait_for "A's report runs" 20 has_line "$SCRATCH/signals.txt" "Title (' Transmisja - Zdalne"
# B, meanwhile: a table read and send on register 3 (on simulated time: only their results count).
"$PY" "$HOST" '/XU/Psim:fast,number=3/E3/T31/AADE/Fb.txt' '/XD/Psim:fast,number=3/E3/T31/AADE/Fb.txt' >"$SCRATCH/b.txt"
check "B ran both jobs while A's first still runs" "" "$(cat "$SCRATCH/a.txt")"
# C, meanwhile: the register of A's running job is taken.
check "a second job on the same port fails to open it" "code=4096 message=Błąd otwarcia portu komunikacyjnego WYS=0" \
  "$("$PY" "$HOST" '/XS/Psim:number=2/E2')"
wait "$a"
check "B reads its own results" "code=0 message= WYS=14" "$(tail -n 1 "$SCRATCH/b.txt")"
check "A reads its own results" "code=0
code=1025 message=ECR: Błąd polecenia WYS=0" "$(cut -d' ' -f1 "$SCRATCH/a.txt" | head -n 1)
$(tail -n 1 "$SCRATCH/a.txt")"
check "the shared object saw none of it" "(0,)" "$(call $SHARED $IKSV.GetLogInt 1 WYS)"

# What a process keeps between jobs is the object's own: a log file name set
# with /l on one object serves its later /l jobs, not another object's.
"$PY" "$HOST" '/XU/Psim:fast,number=7/E7/T31/AADE/Fc.txt/lclog.txt' '/XD/Psim:fast,number=7/E7/T31/AADE/Fc.txt/l' >/dev/null
"$PY" "$HOST" '/XD/Psim:fast,number=8/E8/T31/AADE/Fc.txt/l' >/dev/null
check "the log file name stays with its object" "[1]
WIP=14
WYS=14" "$(tr -d '\r' <clog.txt | head -n 3)"
check "another object keeps the default name" "[1]
WIP=14
WYS=14" "$(tr -d '\r' <VARTOKI.log | head -n 3)"

# A host that leaves during its job: the object goes, its job stops, the port is free again.
"$PY" "$HOST" --hold '/XJ/Psim:number=6,report-ms=60000/J1/E6' >"$SCRATCH/hold.txt" &
holder=$!
wait_for "the host prints its object's path" 20 test -s "$SCRATCH/hold.txt"
path=$(cat "$SCRATCH/hold.txt")
contains "the object has a path of its own" "$SHARED/" "$path"
# The register prints once the report's exchange is over: the job drops DTR
# (mark 0x0B41, 2881) a second time, the first being at the port's open.
report_taken() {
  [ "$(grep "^$path: .*History" "$SCRATCH/signals.txt" | grep -o -w 2881 | wc -l)" -ge 2 ]
}
wait_for "the held job's report prints" 20 report_taken
kill "$holder"
wait "$holder" 2>/dev/null
object_gone() {
  case "$(call "$path" $IKSV.GetErrorMessage)" in *UnknownObject*) return 0 ;; esac
  return 1
}
wait_for "the object goes with its creator" 20 object_gone
contains "the object is gone with its creator" "UnknownObject" "$(call "$path" $IKSV.GetErrorMessage)"
# The register still prints its report and does not answer, but the port
# opens once the stopped job has released its lines (some seconds at most).
result=
port_opens() {
  result=$("$PY" "$HOST" '/XS/Psim:number=6/E6/Y1')
  [ "$result" != "code=4096 message=Błąd otwarcia portu komunikacyjnego WYS=0" ]
}
wait_for "the port of the stopped job opens" 20 port_opens
check "its job was stopped and its port closed" "code=4098 message=Kasa nie odpowiada (zły numer lub kasa zajęta) WYS=0" "$result"

# Only the creator releases its object.
released=$("$PY" "$HOST" --release)
contains "another host cannot release it" "org.freedesktop.DBus.Error.AccessDenied" "$released"
contains "its creator can" "after: org.freedesktop.DBus.Error.UnknownObject" "$released"
kill "$MONITOR_PID"
finish
