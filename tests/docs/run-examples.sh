#!/bin/sh
# Runs the examples of docs/ as an integrator would: against the programs,
# the service files and the CMake package installed from this build tree.
# Every "$ command" line of a ```console block in the integrator docs runs in
# a scratch directory of its document (in order), and what it prints on
# standard output must be the lines that follow it (CR taken out).
# Usage: run-examples.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
work=$(mktemp -d)
failures=0
# The locale users have: the documents' commands must work under UTF-8.
export LC_ALL=C.UTF-8
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
export PATH="$work/prefix/bin:$PATH"

echo "== shell example"
cd "$work"
out=$("$src/docs/examples/shell/read-articles.sh")
echo "$out"
case $out in "read "*" articles into artykuly.txt") ;; *) echo "unexpected: $out"; exit 1 ;; esac
if err=$("$src/docs/examples/shell/read-articles.sh" sim:nodsr 2>&1); then
  echo "a register without DSR must fail the example"; exit 1
fi
case $err in *"failed with 1001"*) ;; *) echo "unexpected: $err"; exit 1 ;; esac

echo "== C++ example"
cmake -S "$src/docs/examples/cpp" -B "$work/cpp" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cpp" >/dev/null
out=$("$work/cpp/read_status" 2>/dev/null)
[ "$out" = "0000 
items: " ] || { echo "unexpected: $out"; exit 1; }
out=$("$work/cpp/read_status" /XS/P1 sim:status=0702 2>/dev/null) && { echo "0702 must fail"; exit 1; }
case $out in "0702 ECR: "*) ;; *) echo "unexpected: $out"; exit 1 ;; esac
prefix=$work/prefix
export VARTOKI_DOCS="$src/docs"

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

# run_doc NAME: the console examples of docs/NAME.md, in order; prints a line
# per command and leaves the count of failures in fails-NAME.
run_doc() {
  doc=$1
  cases=$work/cases-$doc
  docFailures=0
  mkdir -p "$cases" "$work/run-$doc"
  split_console "$src/docs/$doc.md" "$cases"
  count=0
  for cmd in "$cases"/*.cmd; do
    [ -e "$cmd" ] || break
    count=$((count + 1))
    expected=${cmd%.cmd}.out
    actual=$(cd "$work/run-$doc" && sh -c "$(cat "$cmd")" 2>/dev/null </dev/null | tr -d '\r') || true
    if [ "$actual" = "$(cat "$expected")" ]; then
      printf 'ok - %s\n' "$(cat "$cmd")"
    else
      printf 'FAIL - %s\n' "$(cat "$cmd")"
      printf 'expected:\n%s\ngot:\n%s\n' "$(cat "$expected")" "$actual"
      docFailures=$((docFailures + 1))
    fi
  done
  [ "$count" -gt 0 ] || { echo "FAIL - docs/$doc.md has no console examples"; docFailures=$((docFailures + 1)); }
  echo "$docFailures" >"$work/fails-$doc"
}

# The documents run side by side, each in its own directory.
docs="integration parameters data-files result-codes"
for doc in $docs; do
  run_doc "$doc" >"$work/log-$doc" 2>&1 &
done
wait
for doc in $docs; do
  echo "== docs/$doc.md"
  cat "$work/log-$doc"
  failures=$((failures + $(cat "$work/fails-$doc" 2>/dev/null || echo 1)))
done

echo "== docs/result-codes.md lists the catalogue"
cmake -S "$src/tests/docs/catalogue" -B "$work/catalogue" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/catalogue" >/dev/null
"$work/catalogue/print_catalogue" >"$work/catalogue.txt"
grep -E '^\| [0-9A-F]{4} \| [0-9]+ \|' "$src/docs/result-codes.md" >"$work/documented.txt" || true
if diff -u "$work/catalogue.txt" "$work/documented.txt"; then
  echo "ok - $(wc -l <"$work/catalogue.txt") codes with their messages"
else
  echo "FAIL - docs/result-codes.md differs from the catalogue (- catalogue, + docs)"
  failures=$((failures + 1))
fi

if [ -x "$prefix/bin/vartoki-automation" ]; then
  echo "== the installed service files"
  service=$prefix/share/dbus-1/services/org.vartoki.Vartoki1.service
  unit=$prefix/lib/systemd/user/vartoki-automation.service
  grep -qx "Exec=$prefix/bin/vartoki-automation --activated" "$service" ||
    { echo "FAIL - $service does not start the installed program"; cat "$service"; failures=$((failures + 1)); }
  grep -qx "ExecStart=$prefix/bin/vartoki-automation --activated" "$unit" ||
    { echo "FAIL - $unit does not start the installed program"; cat "$unit"; failures=$((failures + 1)); }
  # The same text as the user's own registration writes.
  mkdir -p "$work/xdg"
  XDG_DATA_HOME=$work/xdg/share XDG_CONFIG_HOME=$work/xdg/config "$prefix/bin/vartoki-automation" --register >/dev/null
  grep -v '^SystemdService=' "$service" >"$work/installed.service"
  grep -v '^SystemdService=' "$work/xdg/share/dbus-1/services/org.vartoki.Vartoki1.service" >"$work/registered.service"
  diff -u "$work/registered.service" "$work/installed.service" ||
    { echo "FAIL - the installed service file differs from --register's"; failures=$((failures + 1)); }
  if [ -f "$work/xdg/config/systemd/user/vartoki-automation.service" ]; then
    diff -u "$work/xdg/config/systemd/user/vartoki-automation.service" "$unit" ||
      { echo "FAIL - the installed unit differs from --register's"; failures=$((failures + 1)); }
  fi
  echo "ok - service file and user unit"

  if command -v dbus-run-session >/dev/null 2>&1 && /usr/bin/python3 -c 'import dbus' 2>/dev/null; then
    echo "== Python example over D-Bus (the bus starts the installed service)"
    mkdir -p "$work/home"
    python_example() {
      HOME=$work/home XDG_DATA_HOME=$work/home/share XDG_CONFIG_HOME=$work/home/config \
        XDG_DATA_DIRS=$prefix/share dbus-run-session -- /usr/bin/python3 "$src/docs/examples/python/run-job.py" "$@" 2>/dev/null
    }
    out=$(python_example) || { echo "FAIL - run-job.py: $out"; failures=$((failures + 1)); }
    [ "$out" = "0000 WYS=14" ] || { echo "FAIL - run-job.py printed [$out]"; failures=$((failures + 1)); }
    [ -s "$work/home/artykuly.txt" ] || { echo "FAIL - no artykuly.txt in the service's home"; failures=$((failures + 1)); }
    if out=$(python_example '/XS/PttyNONE'); then
      echo "FAIL - a port that does not open must fail the example"; failures=$((failures + 1))
    fi
    [ "$out" = "1000 Błąd otwarcia portu komunikacyjnego" ] ||
      { echo "FAIL - run-job.py /XS/PttyNONE printed [$out]"; failures=$((failures + 1)); }
    echo "ok - run-job.py"
  else
    echo "skip - the Python example needs dbus-run-session and python3-dbus"
  fi
else
  echo "skip - vartoki-automation is not built: no service files, no Python example"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "examples run as written"
