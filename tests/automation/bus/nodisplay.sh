# A display that cannot be opened (a stale DISPLAY) leaves the service up,
# running its jobs without windows, and says so.
VARTOKI_KEEP_DISPLAY=1
export VARTOKI_KEEP_DISPLAY
. "$(dirname "$0")/common.sh"

DISPLAY=:9797 WAYLAND_DISPLAY= "$PROGRAM" 2>"$SCRATCH/service.err" &
SERVICE_PID=$!
gdbus wait --session --timeout 20 "$NAME" || check "the service takes its name" yes no
check "a job runs" "(0,)" "$(call $SHARED $IKSV.Execute 'status' '/XS/Psim/E1')"
contains "the service says the jobs run without windows" \
  "no display could be opened (DISPLAY=:9797, WAYLAND_DISPLAY=); jobs run without the progress window" \
  "$(cat "$SCRATCH/service.err")"
finish
