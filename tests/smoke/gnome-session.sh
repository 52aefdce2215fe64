#!/usr/bin/env bash
# gnome-session.sh PROGRAM: the program started as a GNOME Wayland session starts it: mutter as the
# compositor with its Xwayland, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=GNOME and no
# QT_QPA_PLATFORM. It runs on Xwayland, where mutter centres its boxes over the main window (as a
# native Wayland client of mutter 43 they would open beside it); the Register Later message is
# checked to open over the main window, and Enter on it ends the program.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
unset QT_QPA_PLATFORM

start_x 1024x768
start_mutter_wayland 1024x768 xwayland
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME

start_app
# Found only on the X server: a native Wayland client has no window there.
window=$(wait_window "^Register Corvane' Software$")
wait_active "$window"
read -r x y w h < <(client_geometry "$window")
xdotool key --clearmodifiers alt+l
box=$(wait_window "^Software Registration$")
wait_active "$box"
poll 20 screen_settled || true
read -r bx by bw bh < <(client_geometry "$box")
dx=$((bx + bw / 2 - x - w / 2))
# Over the main window: centred across it, give or take the difference in frames, and inside it
# from top to bottom (mutter puts a dialog a little above the middle of its parent).
[ "${dx#-}" -le 24 ] && [ "$by" -ge "$y" ] && [ $((by + bh)) -le $((y + h)) ] \
  || fail "the message opened at $bx,$by ${bw}x$bh, not over the main window at $x,$y ${w}x$h"
xdotool key Return
wait_end
[ -e "$app_dir/user.dat" ] || fail "Register Later wrote no user.dat"
echo "ok: main window at $x,$y ${w}x$h, its message at $bx,$by ${bw}x$bh"
