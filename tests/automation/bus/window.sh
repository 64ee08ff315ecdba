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

# Screenshots of the whole screen until one shows the window with its marks.
found=no
during=no
tries=0
while [ $tries -lt 100 ]; do
  tries=$((tries + 1))
  running=no
  kill -0 "$job" 2>/dev/null && running=yes
  import -window root "$SCRATCH/shot.png" 2>/dev/null || { sleep 0.2; continue; }
  report=$("$CHECK" "$SCRATCH/shot.png")
  status=$?
  if [ $status -eq 0 ]; then
    found=yes
    during=$running
    break
  fi
  [ "$running" = yes ] || break
  sleep 0.2
done
mkdir -p "$SHOTS"
cp "$SCRATCH/shot.png" "$SHOTS/service-window.png"
echo "screenshot: $SHOTS/service-window.png ($report)"
check "the screen shows the progress window with its bar painted" yes "$found"
check "while the job runs" yes "$during"
contains "of 666 x 242 pixels" "window 666x242" "$report"

wait "$job"
check "the job's result comes back through the bus" "(0,)" "$(cat "$SCRATCH/job.txt")"
check "the table was read" yes "$([ -s artykuly.txt ] && echo yes || echo no)"
sleep 0.5
import -window root "$SCRATCH/after.png"
"$CHECK" "$SCRATCH/after.png" >/dev/null
check "the window is hidden after the job" 1 "$?"
check "the service opened the display" no \
  "$(grep -q 'no display could be opened' "$SCRATCH/service.err" && echo yes || echo no)"
finish
