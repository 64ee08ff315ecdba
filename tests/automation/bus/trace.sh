# --trace: each job's line trace, as vartoki --trace writes it, is a file of
# its own in the service's folder, numbered as the jobs come.
. "$(dirname "$0")/common.sh"

DIR=$WORK/dir
mkdir -p "$DIR"
start_service --port sim --directory "$DIR" --trace

execute() {
  busctl --user call "$NAME" "$SHARED" "$IKSV" Execute ss "$1" "$2" 2>&1
}
has() { grep -q "$1" "$2" 2>/dev/null && echo yes || echo no; }

check "a status read" "i 0" "$(execute 'status' '/XS')"
wait_for "its trace" 20 test -s "$DIR/vartoki-trace-1.txt"
check "  holds the selection sent" yes "$(has 'TX 04 04 04' "$DIR/vartoki-trace-1.txt")"
wait_for "  and the line's release" 20 grep -q 'DTR off' "$DIR/vartoki-trace-1.txt"
check "a table read" "i 0" "$(execute 'read' '/XU/T31/AADE/Fart.txt')"
wait_for "  has a trace of its own" 20 test -s "$DIR/vartoki-trace-2.txt"
finish
