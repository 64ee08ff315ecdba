# Stop ends a running job as the stop button does.
. "$(dirname "$0")/common.sh"

start_service
monitor "$SCRATCH/signals.txt"
call $SHARED $IKSV.Execute 'raport' '/XJ/Psim:report-ms=60000/J1' >"$SCRATCH/job.txt" &
job=$!
# The report runs once its title is shown.
wait_for "the report runs" 20 has_line "$SCRATCH/signals.txt" "Title (' Transmisja"
check "Stop answers at once" "()" "$(call $SHARED $JOB.Stop)"
wait "$job"
kill "$MONITOR_PID"
check "the job ends with 0xFFF1" "(65521,)" "$(cat "$SCRATCH/job.txt")"
check "with its message" "('Transmisja przerwana przez użytkownika',)" "$(call $SHARED $IKSV.GetErrorMessage)"
check "Stop without a job does nothing" "()" "$(call $SHARED $JOB.Stop)"
check "the next job runs as usual" "(0,)" "$(call $SHARED $IKSV.Execute 'status' '/XS/Psim:number=2/E2')"
finish
