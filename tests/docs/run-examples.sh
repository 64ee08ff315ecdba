#!/bin/sh
# Runs the examples of docs/ as an integrator would: against the programs,
# the service files and the CMake package installed from this build tree.
# Every "$ command" line of a ```console block in a document runs in a
# scratch directory of its document (in order), and what it prints on
# standard output must be the lines that follow it (CR taken out).
#
# Usage, one part at a time (ctest runs each part as a test of its own):
#   run-examples.sh install SOURCE_DIR BUILD_DIR PREFIX   install the build tree into PREFIX
#   run-examples.sh doc SOURCE_DIR PREFIX NAME            the console examples of docs/NAME.md
#                                                         (README: of README.md)
#   run-examples.sh shell|cpp|catalogue|service SOURCE_DIR PREFIX
set -eu
part=$1
src=$2
if [ "$part" = install ]; then
  rm -rf "$4"
  cmake --install "$3" --prefix "$4" >/dev/null
  echo "ok - installed into $4"
  exit 0
fi
prefix=$3
[ -x "$prefix/bin/vartoki" ] || { echo "FAIL - nothing installed in $prefix (the DocsInstall test installs it)"; exit 1; }
work=$(mktemp -d)
failures=0
# The locale users have: the documents' commands must work under UTF-8.
export LC_ALL=C.UTF-8
trap 'rm -rf "$work"' EXIT
export PATH="$prefix/bin:$PATH"
export VARTOKI_DOCS="$src/docs"

fail() {
  echo "FAIL - $*"
  failures=$((failures + 1))
}

# Splits the console blocks of a document into N.cmd and N.out files.
split_console() {
  awk -v dir="$2" '
    /^```console$/ { inblock = 1; next }
    /^```/ { inblock = 0; next }
    inblock && /^\$ / { n++; cmd = sprintf("%s/%03d.cmd", dir, n); out = sprintf("%s/%03d.out", dir, n)
                        print substr($0, 3) > cmd; close(cmd); printf "" > out; next }
    inblock && n { print >> out; close(out) }
  ' "$1"
}

# The examples only compare what the programs print, and the simulated
# register gives the same output without the waiting: they run on sim:fast.
fast_port() {
  sed -e 's/--port sim:/--port sim:fast,/g' -e 's/--port sim\( \|$\)/--port sim:fast\1/g' \
    -e 's/sim:fast,fast\([, ]\|$\)/sim:fast\1/g'
}

run_doc() {
  doc=$1
  cases=$work/cases
  mkdir -p "$cases" "$work/run"
  page=$src/docs/$doc.md
  [ "$doc" = README ] && page=$src/README.md
  split_console "$page" "$cases"
  count=0
  for cmd in "$cases"/*.cmd; do
    [ -e "$cmd" ] || break
    count=$((count + 1))
    expected=${cmd%.cmd}.out
    command=$(fast_port <"$cmd")
    actual=$(cd "$work/run" && sh -c "$command" 2>/dev/null </dev/null | tr -d '\r') || true
    if [ "$actual" = "$(cat "$expected")" ]; then
      printf 'ok - %s\n' "$(cat "$cmd")"
    else
      fail "$(cat "$cmd")"
      printf 'expected:\n%s\ngot:\n%s\n' "$(cat "$expected")" "$actual"
    fi
  done
  [ "$count" -gt 0 ] || fail "$page has no console examples"
}

# The shell example with a port given (docs/integration.md runs it with its default).
run_shell() {
  cd "$work"
  out=$("$src/docs/examples/shell/read-articles.sh" sim:fast)
  case $out in "read "*" articles into artykuly.txt") echo "ok - $out" ;; *) fail "unexpected: $out" ;; esac
  if err=$("$src/docs/examples/shell/read-articles.sh" sim:fast,nodsr 2>&1); then
    fail "a register without DSR must fail the example"
  fi
  case $err in *"failed with 1001"*) echo "ok - $err" ;; *) fail "unexpected: $err" ;; esac
}

run_cpp() {
  cmake -S "$src/docs/examples/cpp" -B "$work/cpp" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/cpp" >/dev/null
  out=$("$work/cpp/read_status" /XS/P1 sim:fast 2>/dev/null)
  [ "$out" = "0000 
items: " ] && echo "ok - read_status" || fail "unexpected: $out"
  # The example's own default port, the simulated register on the real clock.
  out=$("$work/cpp/read_status" 2>/dev/null)
  [ "$out" = "0000 
items: " ] && echo "ok - read_status with its defaults" || fail "unexpected: $out"
  if out=$("$work/cpp/read_status" /XS/P1 sim:fast,status=0702 2>/dev/null); then fail "0702 must fail"; fi
  case $out in "0702 ECR: "*) echo "ok - $out" ;; *) fail "unexpected: $out" ;; esac
  # A host with folders named as the library's layers: its own headers must not
  # shadow the installed ones (each of them stops the build if it is reached).
  mkdir -p "$work/host/base" "$work/host/link" "$work/host/jobstate"
  for h in base/Clock.h base/Display.h link/SerialPort.h jobstate/JobContext.h; do
    echo '#error "the host'"'"'s own header"' >"$work/host/$h"
  done
  cmake -S "$src/docs/examples/cpp" -B "$work/cpp-host" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="-I$work/host" >/dev/null
  cmake --build "$work/cpp-host" >/dev/null && echo "ok - read_status beside a host's own base/ and link/" ||
    fail "a host's own headers shadow the library's"
}

run_catalogue() {
  cmake -S "$src/tests/docs/catalogue" -B "$work/catalogue" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/catalogue" >/dev/null
  "$work/catalogue/print_catalogue" >"$work/catalogue.txt"
  grep -E '^\| [0-9A-F]{4} \| [0-9]+ \|' "$src/docs/result-codes.md" >"$work/documented.txt" || true
  if diff -u "$work/catalogue.txt" "$work/documented.txt"; then
    echo "ok - docs/result-codes.md lists the $(wc -l <"$work/catalogue.txt") codes of the catalogue with their messages"
  else
    fail "docs/result-codes.md differs from the catalogue (- catalogue, + docs)"
  fi
}

run_service() {
  if [ ! -x "$prefix/bin/vartoki-automation" ]; then
    echo "skip - vartoki-automation is not built: no service files, no Python example"
    exit 77
  fi
  service=$prefix/share/dbus-1/services/org.vartoki.Vartoki1.service
  unit=$prefix/lib/systemd/user/vartoki-automation.service
  grep -qx "Exec=$prefix/bin/vartoki-automation --activated" "$service" ||
    { fail "$service does not start the installed program"; cat "$service"; }
  grep -qx "ExecStart=$prefix/bin/vartoki-automation --activated" "$unit" ||
    { fail "$unit does not start the installed program"; cat "$unit"; }
  # The same text as the user's own registration writes.
  mkdir -p "$work/xdg"
  XDG_DATA_HOME=$work/xdg/share XDG_CONFIG_HOME=$work/xdg/config "$prefix/bin/vartoki-automation" --register >/dev/null
  grep -v '^SystemdService=' "$service" >"$work/installed.service"
  grep -v '^SystemdService=' "$work/xdg/share/dbus-1/services/org.vartoki.Vartoki1.service" >"$work/registered.service"
  diff -u "$work/registered.service" "$work/installed.service" ||
    fail "the installed service file differs from --register's"
  if [ -f "$work/xdg/config/systemd/user/vartoki-automation.service" ]; then
    diff -u "$work/xdg/config/systemd/user/vartoki-automation.service" "$unit" ||
      fail "the installed unit differs from --register's"
  fi
  echo "ok - service file and user unit"

  if ! command -v dbus-run-session >/dev/null 2>&1 || ! /usr/bin/python3 -c 'import dbus' 2>/dev/null; then
    echo "skip - the Python example needs dbus-run-session and python3-dbus"
    return
  fi
  # Over D-Bus, the bus starts the installed service; the example's jobs name
  # their port (/Psim) and run on the real clock, as a host's would.
  mkdir -p "$work/home"
  python_example() {
    HOME=$work/home XDG_DATA_HOME=$work/home/share XDG_CONFIG_HOME=$work/home/config \
      XDG_DATA_DIRS=$prefix/share dbus-run-session -- /usr/bin/python3 "$src/docs/examples/python/run-job.py" "$@" 2>/dev/null
  }
  out=$(python_example) || fail "run-job.py: $out"
  [ "$out" = "0000 WYS=14" ] || fail "run-job.py printed [$out]"
  [ -s "$work/home/artykuly.txt" ] || fail "no artykuly.txt in the service's home"
  if out=$(python_example '/XS/PttyNONE'); then
    fail "a port that does not open must fail the example"
  fi
  [ "$out" = "1000 Błąd otwarcia portu komunikacyjnego" ] || fail "run-job.py /XS/PttyNONE printed [$out]"
  echo "ok - run-job.py"
}

case $part in
doc) run_doc "$4" ;;
shell) run_shell ;;
cpp) run_cpp ;;
catalogue) run_catalogue ;;
service) run_service ;;
*) echo "run-examples.sh: unknown part $part" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "examples run as written"
