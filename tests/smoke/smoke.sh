#!/usr/bin/env bash
# Starts the real program on a private X server with a window manager, waits for its window,
# closes it by the frame's close action and checks that it ended cleanly without saving anything.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"

start_x 1024x768
start_wm
unset QT_QPA_PLATFORM
start_app

window=$(wait_window "^Register Corvane' Software$")
echo "window $window: $(xdotool getwindowname "$window")"
# The window manager gives the window a frame and the focus, as on a desktop.
wait_active "$window"

xdotool key --clearmodifiers alt+F4
wait_end
[ ! -e "$app_dir/user.dat" ] || fail "closing by the frame saved user.dat"
echo "ok"
