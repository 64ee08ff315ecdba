#!/bin/sh
# Reads the articles file (31) of register 1 into artykuly.txt, checks the
# JSON result of vartoki and says how many articles came.
# Usage: read-articles.sh [PORT]   (default: the built-in simulated register)
set -eu
port=${1:-sim}
status=0
result=$(vartoki --json --port "$port" '/XU/P1/T31/AADE/Fartykuly.txt' 2>/dev/null) || status=$?
case $status in
  0) echo "read $(wc -l < artykuly.txt) articles into artykuly.txt" ;;
  1) # {"code": 4097, "hex": "1001", "message": "Brak łączności lub kasa wyłączona", "items": {}}
     hex=$(printf '%s\n' "$result" | sed -n 's/.*"hex": *"\([0-9A-F]*\)".*/\1/p')
     message=$(printf '%s\n' "$result" | sed -n 's/.*"message": *"\([^"]*\)".*/\1/p')
     echo "the job failed with $hex: $message" >&2
     exit 1 ;;
  *) echo "vartoki could not run the job (usage error)" >&2; exit 2 ;;
esac
