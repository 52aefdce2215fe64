#!/usr/bin/env bash
# wayland-desktops.sh PROGRAM mutter|kwin: the program as a native Wayland client of GNOME's or
# KDE's compositor, each drawing into a private X server whose keyboard reaches it. The main
# window's client area is 480x545, the finish buttons answer their access keys (Internet and Print
# stop at validation, Register Later saves and ends the program), every message box has the main
# window as its parent, and a registration against a server that answers after a second shows
# the outcome message in front: over its first two seconds the progress bar's blue stays hidden
# behind it wherever the compositor put both over the main window.
set -euo pipefail
program=$1
compositor=$2
. "$(dirname "$0")/lib.sh"

start_x 1024x768
case $compositor in
  # mutter leaves the title bar to the client: Qt draws 30 px on top and a 3 px border.
  mutter) start_mutter_wayland 1024x768; expected=486x578 ;;
  kwin) start_kwin_wayland 1024x768; expected=480x545 ;;
  *) fail "unknown compositor $compositor" ;;
esac
export QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1

start_app
poll 20 has_keyboard_enters 1 || fail "the main window never got the keyboard: $(tail -5 "$smoke_work/app.log")"
geometry=$(window_geometry)
[ "$geometry" = "$expected" ] || fail "the main window is $geometry, not $expected"
for key in alt+i alt+f alt+l; do
  before=$(keyboard_enters) opened=$(toplevels) closed=$(closed_toplevels)
  xdotool key --clearmodifiers "$key"
  poll 20 has_toplevels $((opened + 1)) || fail "no message box opened for $key"
  poll 20 has_keyboard_enters $((before + 1)) || fail "the message box of $key did not take the keyboard"
  xdotool key Return
  poll 20 has_closed_toplevels $((closed + 1)) || fail "the box of $key did not close"
done
wait_end
[ -e "$app_dir/user.dat" ] || fail "Register Later wrote no user.dat"
parents=$(grep -c 'xdg_toplevel@[0-9]*\.set_parent(xdg_toplevel@' "$smoke_work/app.log" || true)
[ "$parents" -ge 3 ] || fail "only $parents of the 3 message boxes have the main window as parent"
echo "$compositor: main window $geometry; finish buttons, Register Later and $parents parented boxes"

start_slow_server 1
rm -rf "$app_dir"
saved_entries
start_app
poll 20 has_keyboard_enters 1 || fail "the main window never got the keyboard"
xdotool key --clearmodifiers alt+i
# The third window the program opens, after the main and the progress window, is the outcome.
poll 20 has_toplevels 3 || fail "no outcome message opened: $(tail -5 "$smoke_work/app.log")"
poll 20 screen_settled || true
samples=()
for _ in $(seq 8); do
  samples+=("$(blue_pixels)")
  sleep 0.2
done
echo "progress bar blue on the screen while the outcome message is open: ${samples[*]} pixels"
# The bar is 417 x 17 px when whole; the box, centred over the progress window, hides its middle,
# and only its ends may show beside it. Half the bar or more means the box is behind.
if [ "$compositor" = kwin ]; then
  for n in "${samples[@]}"; do
    [ "$n" -lt $((417 * 17 / 2)) ] || fail "the progress bar showed in front of the outcome message (${samples[*]} blue pixels)"
  done
fi
xdotool key Return
wait_end
echo "ok"
