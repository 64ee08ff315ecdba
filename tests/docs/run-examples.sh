#!/bin/sh
# Runs the examples of docs/examples as an integrator would: against the
# programs and the CMake package installed from this build tree.
# Usage: run-examples.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
work=$(mktemp -d)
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
echo "examples run as written"
