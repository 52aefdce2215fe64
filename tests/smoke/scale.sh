#!/usr/bin/env bash
# Twice the scale on a 1024x768 screen (a 512x384 desktop in the program's pixels): the window,
# title bar and frame included, lies on the screen, so it can be moved, and it still works.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
unset QT_QPA_PLATFORM
export QT_SCALE_FACTOR=2

start_x 1024x768
start_wm
start_app
window=$(wait_window "^Register Corvane' Software$")
wait_active "$window"
poll 20 framed "$window" || fail "the window manager framed no window"
on_screen() {
  local x y w h left right top bottom
  read -r x y w h < <(client_geometry "$window")
  read -r left right top bottom < <(frame_extents "$window")
  echo "client $x,$y ${w}x$h; frame left $left right $right top $top bottom $bottom"
  [ $((y - top)) -ge 0 ] && [ $((y + h + bottom)) -le 768 ] && [ $((x - left)) -ge 0 ] && [ $((x + w + right)) -le 1024 ]
}
# Placed again once the frame is known: wait for that, within bounds.
poll 10 on_screen || fail "the window is not on the screen: $(on_screen || true)"
on_screen

xdotool key --clearmodifiers alt+l
box=$(wait_window "^Software Registration$")
wait_active "$box"
xdotool key Return
wait_end
[ -e "$app_dir/user.dat" ] || fail "Register Later wrote no user.dat"
echo "ok"
