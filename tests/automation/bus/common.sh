# Shared by the bus tests: each runs under a private session bus of its own
# (dbus-run-session), in a scratch home, with hosts that talk D-Bus on their
# own (gdbus of GLib, busctl of systemd, dbus-python), against jobs on the
# built-in simulated register.
#
#   . common.sh     (from a test: re-runs the test inside its own session)

set -u
if [ -z "${VARTOKI_BUS_SESSION:-}" ]; then
  # Without a display, as on a server, unless the test is about the window.
  if [ -z "${VARTOKI_KEEP_DISPLAY:-}" ]; then unset DISPLAY WAYLAND_DISPLAY; fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vartoki-bus.XXXXXX")
  mkdir -p "$scratch/share" "$scratch/config" "$scratch/work"
  export HOME="$scratch" XDG_DATA_HOME="$scratch/share" XDG_CONFIG_HOME="$scratch/config"
  # A system-wide data folder ahead of the host's, for service files as a package installs them.
  mkdir -p "$scratch/system/dbus-1/services"
  export XDG_DATA_DIRS="$scratch/system:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  export VARTOKI_BUS_SESSION="$scratch"
  dbus-run-session -- sh "$0" "$@" 2>&1 | grep -v "Failed to set fd limit"
  status=$(cat "$scratch/status" 2>/dev/null || echo 1)
  rm -rf "$scratch"
  exit "$status"
fi

SCRATCH=$VARTOKI_BUS_SESSION
WORK=$SCRATCH/work
SYSTEM_SERVICES=$SCRATCH/system/dbus-1/services
PROGRAM=${VARTOKI_BIN:?VARTOKI_BIN names the built programs}/vartoki-automation
NAME=org.vartoki.Vartoki1
SHARED=/org/vartoki/Vartoki1/KSVIntf
IKSV=org.vartoki.Vartoki1.IKSVIntf
JOB=org.vartoki.Vartoki1.Job
OBJECTS=org.vartoki.Vartoki1.Objects
failures=0
SERVICE_PID=
echo 1 >"$SCRATCH/status"
cd "$WORK" || exit 1

# call PATH METHOD ARGS...: one gdbus call run; prints its answer or its error.
call() {
  path=$1 method=$2
  shift 2
  gdbus call --session --dest "$NAME" --object-path "$path" --method "$method" "$@" 2>&1
}

# check WHAT EXPECTED ACTUAL
check() {
  if [ "$2" = "$3" ]; then
    echo "ok - $1"
  else
    echo "FAIL - $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

# contains WHAT NEEDLE HAYSTACK
contains() {
  case "$3" in
  *"$2"*) echo "ok - $1" ;;
  *)
    echo "FAIL - $1: [$2] not in [$3]"
    failures=$((failures + 1))
    ;;
  esac
}

# start_service ARGS...: the service, started by hand; waits for its name.
start_service() {
  "$PROGRAM" "$@" &
  SERVICE_PID=$!
  gdbus wait --session --timeout 20 "$NAME" || {
    echo "FAIL - the service did not take its name"
    failures=$((failures + 1))
  }
}

# wait_for WHAT SECONDS COMMAND...: until COMMAND succeeds (it is tried every
# 50 ms); after SECONDS a failure is counted and wait_for returns false.
wait_for() {
  what=$1 limit=$2
  shift 2
  deadline=$(($(date +%s) + limit))
  until "$@" >/dev/null 2>&1; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "FAIL - $what: not within $limit s"
      failures=$((failures + 1))
      return 1
    fi
    sleep 0.05
  done
}

# has_line FILE PATTERN: FILE holds a line with the basic regular expression PATTERN.
has_line() {
  grep -q -e "$2" "$1" 2>/dev/null
}

# monitor FILE: the service's signals into FILE from now on (its pid in MONITOR_PID),
# once the monitor listens.
monitor() {
  gdbus monitor --session --dest "$NAME" >"$1" 2>&1 &
  MONITOR_PID=$!
  wait_for "the signal monitor listens" 20 has_line "$1" "is owned by"
}

has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$NAME" 2>&1
}

# A Python with dbus-python (Debian's python3-dbus), or nothing.
python_with_dbus() {
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import dbus' >/dev/null 2>&1; then
      echo "$candidate"
      return
    fi
  done
}

finish() {
  if [ -n "$SERVICE_PID" ] && kill -0 "$SERVICE_PID" 2>/dev/null; then
    kill -TERM "$SERVICE_PID"
    wait "$SERVICE_PID"
    check "the service ends on SIGTERM" 0 "$?"
  fi
  if [ "$failures" -eq 0 ]; then echo 0 >"$SCRATCH/status"; fi
  echo "$failures failure(s)"
  exit 0
}
