#!/bin/sh
# The soak names its slowest job, and the replay it prints runs that job again
# to the same code after the same virtual time.
# soak-replay.sh SOAK_BENCH
set -eu
soak=$1
out=$("$soak" 4 11 0)
slowest=$(printf '%s\n' "$out" | grep '^slowest: ') || {
    printf '%s\nFAIL: no line names the slowest job\n' "$out"
    exit 1
}
replay=$(printf '%s\n' "$out" | grep -A1 '^slowest: ' | sed -n 's/^  replay: //p')
[ -n "$replay" ] || { printf '%s\nFAIL: no replay command\n' "$out"; exit 1; }
# "slowest: OPERATION, CLASS (OPTIONS), CODE after MS ms"
want=$(printf '%s\n' "$slowest" | sed 's/.*, \([0-9A-F]\{4\} after [0-9]* ms\)$/\1/')
got=$(eval "$replay")
echo "$slowest"
echo "$got"
case $got in
*": $want") ;;
*) echo "FAIL: the replay does not give \"$want\""; exit 1 ;;
esac
