# Shared by the tests that run bushost.py: a Python with dbus-python and GLib,
# or the test is skipped.
#
#   . pyhost.sh     (after common.sh; sets PY and HOST2)

PY=$(python_with_dbus)
if [ -z "$PY" ] || ! "$PY" -c 'from gi.repository import GLib' >/dev/null 2>&1; then
  echo "dbus-python (python3-dbus) or PyGObject (python3-gi) is missing"
  echo 77 >"$SCRATCH/status"
  exit 0
fi
HOST2="$PY $(dirname "$0")/bushost.py"
