#!/bin/sh
# The terminal panel in a real terminal (tmux): resized during a job from
# 100x30 to 40x16 and to 200x50, suspended with Ctrl-Z and resumed with fg,
# then stopped with Ctrl-C. Each step waits (with a deadline) for what must be
# on the screen.
# Usage: panel-tmux.sh VARTOKI VERSION
set -eu
vartoki=$1
version=$2
command -v tmux >/dev/null 2>&1 || { echo "tmux not found"; exit 77; }
work=$(mktemp -d)
sock=$work/tmux.sock
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# A send of 400 lines: some 10 s at 19200 baud, long enough for every step.
i=1
while [ $i -le 400 ]; do
  printf '%6d,%6d,%6d,%6d,%6d,%6d,\r\n' $i $((i % 50)) $((i % 20)) 0 0 0
  i=$((i + 1))
done >"$work/plu.txt"

t() { tmux -S "$sock" "$@"; }
screen() { t capture-pane -p -t job; }
fail() {
  echo "FAIL - $1; the screen:"
  screen
  exit 1
}
# until COMMAND...: runs the check every 50 ms for at most 20 s.
until_true() {
  n=0
  while ! "$@"; do
    n=$((n + 1))
    [ $n -lt 400 ] || return 1
    sleep 0.05
  done
}
shows() { screen | grep -qF -- "$1"; }
count() { screen | grep -cF -- "$1" || true; }
cursor() { t display-message -p -t job '#{cursor_flag}'; }
# One panel, whole and drawn for this width: one caption, one legend, one hint,
# the progress bar one column short of the width, and no row wrapped (joining
# wrapped rows, as -J does, leaves as many rows).
one_panel() {
  [ "$(count "VARTOKI $version - PLU")" = 1 ] && [ "$(count 'in/OUT: s/S STX')" = 1 ] &&
    [ "$(screen | grep -E '^\[[#-]+\] +[0-9.]+%$' | awk '{ print length($0) }')" = $(($1 - 1)) ] &&
    [ "$(count 'Ctrl-C stops the job')" = 1 ] && [ "$(t display-message -p -t job '#{pane_width}')" = "$1" ] &&
    [ "$(screen | wc -l)" = "$(t capture-pane -p -J -t job | wc -l)" ]
}
row_of() { screen | grep -nF -- "$1" | tail -n 1 | cut -d: -f1; }

t new-session -d -s job -x 100 -y 30 "env PS1='$ ' sh -i"
t send-keys -t job "cd '$work' && seq 1 40" Enter
# A short command line, so that the shell's own line does not wrap at 40 columns.
ln -s "$vartoki" "$work/vartoki"
t send-keys -t job "./vartoki --title PLU --port sim /XD/P1/T12/AAB/Fplu.txt" Enter
until_true shows "line " || fail "no status row of a send"
until_true one_panel 100 || fail "not one whole panel at 100x30"

t resize-window -t job -x 40 -y 16
until_true one_panel 40 || fail "not one whole panel after a resize to 40x16"
t resize-window -t job -x 200 -y 50
until_true one_panel 200 || fail "not one whole panel after a resize to 200x50"
shows "sim  19200 baud  register 1" || fail "the caption does not name the line"

t send-keys -t job C-z
until_true shows "Stopped" || fail "Ctrl-Z did not suspend the job"
[ "$(cursor)" = 1 ] || fail "no cursor while the job is suspended"
t send-keys -t job "fg" Enter
# The panel comes back below the shell's lines, not over them.
below_shell() { [ "$(row_of 'Ctrl-C stops the job')" -gt "$(row_of 'Stopped')" ] && [ "$(cursor)" = 0 ]; }
until_true below_shell || fail "after fg the panel is not drawn below the shell's lines"

t send-keys -t job C-c
until_true shows "FFF1 Transmisja przerwana" || fail "the job did not end with FFF1 after Ctrl-C"
# The panel shows the code at once; the program ends once the line is released.
cursor_back() { [ "$(cursor)" = 1 ]; }
until_true cursor_back || fail "no cursor after the job"
echo "panel in tmux: resize, suspend and resume passed"
