# The jobs' files stay in the service's folder (--directory): a name with a
# path from the root, a ".." that climbs out, a drive letter or a link that
# points out is refused with 1100 and a line that says why, and nothing is
# written outside; bare names and folders below it still work.
. "$(dirname "$0")/common.sh"

DIR=$WORK/dir
OUT=$SCRATCH/out
mkdir -p "$DIR/sub" "$WORK/decoy" "$OUT"
echo keep >"$OUT/existing.txt"
ln -s "$OUT/existing.txt" "$DIR/existing-link.txt"
ln -s "$OUT/new.txt" "$DIR/dangling-link.txt"
ln -s "$OUT" "$DIR/outdir"
# Windows-style names of the outside folder: "\" between its parts.
HOSTOUT=$(printf '%s' "$OUT" | tr '/' '\\')

start_service --port sim --directory "$DIR"
monitor "$SCRATCH/monitor.txt"

# execute TITLE PARAMS: through busctl, which takes the texts as they stand ("\" too).
execute() {
  busctl --user call "$NAME" "$SHARED" "$IKSV" Execute ss "$1" "$2" 2>&1
}

# refused WHAT PARAMS REASON FILE: the job ends 1100 with REASON on its line and FILE stays as it was.
refused() {
  before=$(cat "$4" 2>/dev/null || echo absent)
  check "$1: 1100" "i 4352" "$(execute "$1" "$2")"
  check "$1: its message" "('Błąd otwarcia pliku',)" "$(call $SHARED $IKSV.GetErrorMessage)"
  wait_for "$1: the line says why" 20 has_line "$SCRATCH/monitor.txt" "Line ('Plik .*$3"
  check "$1: nothing written outside" "$before" "$(cat "$4" 2>/dev/null || echo absent)"
}
refused "from the root" "/XU/P1/T31/AADE/F$HOSTOUT\\target.txt" "(ścieżka od katalogu głównego)" "$OUT/target.txt"
refused "climbing out" '/XU/P1/T31/AADE/F..\decoy\x.txt' '(".." wychodzi z katalogu)' "$WORK/decoy/x.txt"
refused "a log from the root" "/XS/P1/l$HOSTOUT\\abs.log" "(ścieżka od katalogu głównego)" "$OUT/abs.log"
refused "a log climbing out" '/XS/P1/l..\decoy\x.log' '(".." wychodzi z katalogu)' "$WORK/decoy/x.log"
refused "a drive letter" '/XS/P1/lC:\x.log' "(litera dysku)" "$DIR/C:/x.log"
refused "a link to a file outside" "/XU/P1/T31/AADE/Fexisting-link.txt" "(dowiązanie prowadzi poza katalog)" \
  "$OUT/existing.txt"
refused "a link to nothing outside" "/XU/P1/T31/AADE/Fdangling-link.txt" "(dowiązanie prowadzi poza katalog)" \
  "$OUT/new.txt"
refused "a folder link outside" '/XU/P1/T31/AADE/Foutdir\y.txt' "(dowiązanie prowadzi poza katalog)" "$OUT/y.txt"

check "a bare name" "i 0" "$(execute 'bare' '/XU/P1/T31/AADE/Fartykuly.txt')"
check "  is in the folder" 14 "$(wc -l <"$DIR/artykuly.txt" | tr -d ' ')"
check "a folder below" "i 0" "$(execute 'below' '/XU/P1/T31/AADE/Fsub\art.txt')"
check "  is below the folder" 14 "$(wc -l <"$DIR/sub/art.txt" | tr -d ' ')"
ln -s sub/art.txt "$DIR/inside-link.txt"
check "a link inside the folder" "i 0" "$(execute 'link' '/XU/P1/T31/AADE/Finside-link.txt')"
check "  keeps the link" "sub/art.txt" "$(readlink "$DIR/inside-link.txt")"
check "a log with a bare name" "i 0" "$(execute 'log' '/XD/P1/T31/AADE/Fartykuly.txt/lrun.log')"
wait_for "  is in the folder" 20 test -s "$DIR/run.log"
kill "$MONITOR_PID"
finish
