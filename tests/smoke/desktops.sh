#!/usr/bin/env bash
# desktops.sh PROGRAM openbox|mutter|mutter-xwayland|kwin-xwayland: the program as an X11 client of
# a real window manager, on Xvfb or on the Xwayland of a Wayland compositor. The client area
# is 480x545 and on the screen, the finish buttons answer clicks where the layout puts them,
# Register Later ends the program, and registrations against a server that answers after a
# second show the outcome message above the progress window on every check over its first two
# seconds (the window manager's _NET_CLIENT_LIST_STACKING). REGISTRATIONS sets how many in a row (3 unless set).
set -euo pipefail
program=$1
desktop=$2
. "$(dirname "$0")/lib.sh"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

start_x 1024x768
case $desktop in
  openbox) start_wm ;;
  mutter) start_mutter_x11 ;;
  mutter-xwayland) start_mutter_wayland 1024x768 xwayland ;;
  kwin-xwayland) start_kwin_wayland 1024x768 xwayland ;;
  *) fail "unknown desktop $desktop" ;;
esac
export QT_QPA_PLATFORM=xcb

# (frames.sh checks these under openbox, with two title bar heights.)
if [ "$desktop" != openbox ]; then
  start_app
  window=$(wait_window "^Register Corvane' Software$")
  wait_active "$window"
  poll 20 framed "$window" || fail "$desktop framed no window"
  on_screen "$window"
  read -r x y w h < <(client_geometry "$window")
  [ "$w $h" = "480 545" ] || fail "the client area is ${w}x$h, not 480x545"
  finish_buttons "$window"
  echo "$desktop: client ${w}x$h on the screen; finish buttons and Register Later work"
fi

start_slow_server 1
for round in $(seq "${REGISTRATIONS:-3}"); do
  rm -rf "$smoke_work/app"
  saved_entries
  start_app
  window=$(wait_window "^Register Corvane' Lumora-10$")
  wait_active "$window"
  poll 20 framed "$window" || fail "$desktop framed no window"
  echo -n "registration $round: "
  register_over_progress "$window"
done
echo "ok"
