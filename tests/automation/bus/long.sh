# A job longer than the 25 s that D-Bus clients wait by default: a client
# that waits longer gets its result.
. "$(dirname "$0")/common.sh"

start_service
started=$(date +%s)
answer=$(gdbus call --session --timeout 120 --dest "$NAME" --object-path "$SHARED" \
  --method $IKSV.Execute 'raport' '/XJ/Psim:report-ms=27000/J1' 2>&1)
took=$(($(date +%s) - started))
check "the late reply arrives" "(0,)" "$answer"
check "the job took longer than 25 s" yes "$([ "$took" -gt 25 ] && echo yes || echo "no ($took s)")"
finish
