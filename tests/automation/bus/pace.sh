# A job that shows lines and marks faster than a host reads them: the lines
# come together in few Line signals, every one of them in order, the marks in
# at most five History signals a second, and the last of both before Finished.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/pyhost.sh"
# The lines as the command shows them, its titles ("== ") aside.
mkdir -p "$SCRATCH/direct"
(cd "$SCRATCH/direct" && "$VARTOKI_BIN/vartoki" --plain --port sim:fast,synthetic=10000 \
  '/XU/P1/T31/AADE/Fpace.txt' 2>"$SCRATCH/direct.txt" >/dev/null)
start_service
out=$($HOST2 pace "$SCRATCH/direct.txt" 2>&1)
contains "the job ends" "finished: True" "$out"
contains "the host gets every line in order" "every line in order: True 10008 10008" "$out"
contains "the last lines come" "lines at the end: ['<KONIEC PLIKU>', 'KONIEC.']" "$out"
contains "History at most five times a second" "History within 5 a second: True" "$out"
contains "the last marks come" "marks at the end: ['0x20', '0x26', '0x26', '0x20']" "$out"
contains "lines are coalesced" "Line signals fewer than lines: True" "$out"
contains "a slower job's History each 200 ms" "slow History within 5 a second: True" "$out"
finish
