#!/usr/bin/env bash
# Starts the real program on a private X server with a window manager, waits for its window,
# closes it by the frame's close action and checks that it ended cleanly without saving anything.
set -euo pipefail
program=$1
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

display=""
for n in $(seq 150 199); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display"; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 0.3

# A copy of the program in a folder of its own, so that a save would show as user.dat there.
cp "$program" "$work/corvane-register"
unset QT_QPA_PLATFORM
"$work/corvane-register" >"$work/out.log" 2>&1 &
app=$!
pids+=($app)

window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name "^Register Corvane' Software$" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "the main window did not appear"; cat "$work/out.log"; exit 1; }
echo "window $window: $(xdotool getwindowname "$window")"

# The window manager gives the window a frame and the focus, as on a desktop.
for _ in $(seq 100); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && break; sleep 0.05; done
[ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] || { echo "the window did not get the focus"; exit 1; }

xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$app" 2>/dev/null; then echo "the program did not end when its window was closed"; exit 1; fi
wait "$app" && status=0 || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/out.log"; exit 1; }
[ ! -e "$work/user.dat" ] || { echo "closing by the frame saved user.dat"; exit 1; }
echo "ok"
