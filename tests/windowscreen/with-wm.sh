#!/bin/sh
# Runs a program on the X server of DISPLAY under a window manager (openbox),
# as an operator's desktop has one; without openbox the program runs alone.
# Usage: with-wm.sh PROGRAM [ARGS...]
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null' EXIT
  # Until the window manager has taken the screen (at most 10 s).
  n=0
  while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    n=$((n + 1))
    [ $n -lt 200 ] || break
    sleep 0.05
  done
fi
"$@"
