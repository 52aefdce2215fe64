#!/usr/bin/env bash
# The main window under openbox's default theme and under one whose title bar is 40 pixels or
# more: the client area is the same size, the window is on the screen, and each of the three
# finish buttons lies inside the client area where the layout puts it and answers a click.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
unset QT_QPA_PLATFORM

# run_under [RC.XML]: works the buttons; sets client_w, client_h and title (the frame's top).
run_under() {
  start_x 1024x768
  start_wm "$@"
  start_app
  local window x y w h left right top bottom
  window=$(wait_window "^Register Corvane' Software$")
  wait_active "$window"
  poll 20 framed "$window" || fail "the window manager framed no window"
  read -r x y w h < <(client_geometry "$window")
  read -r left right top bottom < <(frame_extents "$window")
  [ $((y - top)) -ge 0 ] && [ $((y + h + bottom)) -le 768 ] && [ $((x - left)) -ge 0 ] && [ $((x + w + right)) -le 1024 ] \
    || fail "the window is not on the screen: client $x,$y ${w}x$h, frame $left $right $top $bottom"
  finish_buttons "$window"
  rm -rf "$app_dir"
  client_w=$w client_h=$h title=$top
}

run_under
w1=$client_w h1=$client_h top1=$title
echo "default theme: client ${w1}x$h1, title bar and border $top1 px"
tall_title_rc "$smoke_work/rc.xml"
run_under "$smoke_work/rc.xml"
w2=$client_w h2=$client_h top2=$title
echo "tall title: client ${w2}x$h2, title bar and border $top2 px"
[ "$top2" -ge 40 ] || fail "the tall theme's title bar is only $top2 px"
[ "$w1 $h1" = "$w2 $h2" ] || fail "the client area differs: ${w1}x$h1 against ${w2}x$h2"
# 7320 x 8580 twips outer with the design's frame
[ "$w1 $h1" = "480 545" ] || fail "the client area is ${w1}x$h1, not 480x545"
echo "ok"
