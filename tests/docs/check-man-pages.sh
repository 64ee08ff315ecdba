#!/bin/sh
# Fails when an option that a program's --help lists is missing from its man
# page, when a built program has no man page, or when groff warns about one.
# Usage: check-man-pages.sh SOURCE_DIR PROGRAM_DIR
set -eu
src=$1
bin=$2
failures=0

fail() {
  echo "FAIL - $*"
  failures=$((failures + 1))
}

# The options of a help text: words that begin with - or -- after a blank,
# a bracket, a comma or a bar (not the hyphens inside words).
options() {
  grep -oE '(^|[][ (,|])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[][ (,|]*//' | sort -u
}

for program in vartoki vartoki-ecr-sim vartoki-automation vartoki-gateway vartoki-fleet; do
  if [ ! -x "$bin/$program" ]; then
    echo "skip - $program is not built"
    continue
  fi
  page=$src/docs/man/$program.1
  if [ ! -f "$page" ]; then
    fail "$program has no man page docs/man/$program.1"
    continue
  fi
  help=$("$bin/$program" --help)
  # The page's text with groff's \- read as -.
  text=$(sed 's/\\-/-/g' "$page")
  count=0
  for option in $(printf '%s\n' "$help" | options); do
    count=$((count + 1))
    if printf '%s\n' "$text" | grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)"; then
      echo "ok - $program.1 lists $option"
    else
      fail "$program --help lists $option, its man page does not"
    fi
  done
  [ "$count" -gt 2 ] || fail "$program --help lists no options (is the help text read right?)"
  grep -q '^\.SH EXIT STATUS' "$page" || fail "$program.1 has no EXIT STATUS section"
  if command -v groff >/dev/null 2>&1; then
    warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $program.1: $warnings"
  fi
done

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
