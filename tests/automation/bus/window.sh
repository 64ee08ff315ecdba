# On a display (run under xvfb-run) each job shows its progress window while
# it runs: a screenshot of the screen during a table read holds the window
# with its history bar painted, and it is gone once the job has ended.
VARTOKI_KEEP_DISPLAY=1
export VARTOKI_KEEP_DISPLAY
. "$(dirname "$0")/common.sh"

CHECK=${VARTOKI_SHOT_CHECK:?VARTOKI_SHOT_CHECK names the screenshot checker}
SHOTS=${VARTOKI_SCREENSHOT_DIR:?VARTOKI_SCREENSHOT_DIR names the directory for the screenshot}
if [ -z "${DISPLAY:-}" ] || ! command -v import >/dev/null 2>&1; then
  echo "skipped: needs an X display (xvfb-run) and import of ImageMagick"
  echo 77 >"$SCRATCH/status"
  exit 0
fi

"$PROGRAM" 2>"$SCRATCH/service.err" &
SERVICE_PID=$!
gdbus wait --session --timeout 20 "$NAME" || check "the service takes its name" yes no

# A read of the articles, slowed down by the register so that the window stays up a while.
gdbus call --session --timeout 120 --dest "$NAME" --object-path "$SHARED" --method $IKSV.Execute \
  'Odczyt artykułów z kasy' '/XU/Psim:delay=250/T31/AADE/Fartykuly.txt' >"$SCRATCH/job.txt" 2>&1 &
job=$!

# Screenshots of the whole screen until one shows the window with its marks
# (or the job has ended without).
found=no
during=no
report=
shot_shows_window() {
  running=no
  kill -0 "$job" 2>/dev/null && running=yes
  import -window root "$SCRATCH/shot.png" 2>/dev/null || return 1
  if report=$("$CHECK" "$SCRATCH/shot.png"); then
    found=yes
    during=$running
    return 0
  fi
  [ "$running" = no ]
}
wait_for "a screenshot during the job" 20 shot_shows_window
mkdir -p "$SHOTS"
cp "$SCRATCH/shot.png" "$SHOTS/service-window.png"
echo "screenshot: $SHOTS/service-window.png ($report)"
check "the screen shows the progress window with its bar painted" yes "$found"
check "while the job runs" yes "$during"
contains "of 666 x 242 pixels" "window 666x242" "$report"

wait "$job"
check "the job's result comes back through the bus" "(0,)" "$(cat "$SCRATCH/job.txt")"
check "the table was read" yes "$([ -s artykuly.txt ] && echo yes || echo no)"
window_hidden() {
  import -window root "$SCRATCH/after.png" 2>/dev/null || return 1
  "$CHECK" "$SCRATCH/after.png" >/dev/null
  [ $? -eq 1 ]
}
hidden=yes
wait_for "the window hides after the job" 20 window_hidden || hidden=no
check "the window is hidden after the job" yes "$hidden"
check "the service opened the display" no \
  "$(grep -q 'no display could be opened' "$SCRATCH/service.err" && echo yes || echo no)"
finish
