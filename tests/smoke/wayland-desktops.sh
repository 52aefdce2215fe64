#!/usr/bin/env bash
# wayland-desktops.sh PROGRAM mutter|kwin: the program as a native Wayland client of GNOME's or
# KDE's compositor, each drawing into a private X server whose keyboard reaches it. The main
# window's client area is 480x545, the finish buttons answer their access keys (Internet and Print
# stop at validation, Register Later saves and ends the program), every message box has the main
# window as its parent, and a registration against a server that answers after a second shows
# the outcome message in front: over its first two seconds the progress bar's blue stays hidden
# behind it wherever the compositor put both over the main window.
# Under mutter, which centres a window over its parent only when it is a dialog, every secondary
# window (message boxes, About, privacy, the progress window) is where mutter's own log says it put
# it: centred across the main window, below its title bar. The progress window, which is not
# modal, is an ordinary window again once shown. Pictures go to SMOKE_PICTURES when it is set.
set -euo pipefail
program=$1
compositor=$2
. "$(dirname "$0")/lib.sh"

start_x 1024x768
case $compositor in
  # mutter leaves the title bar to the client: Qt draws 30 px on top and a 3 px border.
  mutter)
    export MUTTER_DEBUG=placement,geometry
    start_mutter_wayland 1024x768
    unset MUTTER_DEBUG
    expected=486x578
    ;;
  kwin) start_kwin_wayland 1024x768; expected=480x545 ;;
  *) fail "unknown compositor $compositor" ;;
esac
export QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1

start_app
poll 20 has_keyboard_enters 1 || fail "the main window never got the keyboard: $(tail -5 "$smoke_work/app.log")"
geometry=$(window_geometry)
[ "$geometry" = "$expected" ] || fail "the main window is $geometry, not $expected"
# Internet and Print stop at validation, "?" opens About (it has no access key: a click on the main
# window where mutter put it), Alt+P privacy, and Register Later's box ends the program.
openers=(alt+i alt+f)
[ "$compositor" = mutter ] && openers+=(about alt+p)
openers+=(alt+l)
for opener in "${openers[@]}"; do
  before=$(keyboard_enters) opened=$(toplevels) closed=$(closed_toplevels)
  if [ "$opener" = about ]; then
    read -r _ mx my _ _ < <(mutter_rects | head -1)
    # The "?" button: twips 120-615 across, 7240-7615 down the client area at the designed size,
    # which starts 3 px in and 30 px down (the title bar Qt draws).
    xdotool mousemove $((mx + 3 + 367 / 15)) $((my + 30 + 7427 / 15)) click 1
  else
    xdotool key --clearmodifiers "$opener"
  fi
  poll 20 has_toplevels $((opened + 1)) || fail "no window opened for $opener"
  poll 20 has_keyboard_enters $((before + 1)) || fail "the window of $opener did not take the keyboard"
  if [ "$compositor" = mutter ]; then
    poll 20 has_mutter_placed $((opened + 1)) || fail "mutter did not place the window of $opener"
  fi
  poll 20 screen_settled || true
  picture "$compositor-${opener/+/-}"
  xdotool key Return
  poll 20 has_closed_toplevels $((closed + 1)) || fail "the window of $opener did not close"
done
wait_end
[ -e "$app_dir/user.dat" ] || fail "Register Later wrote no user.dat"
parents=$(grep -c 'xdg_toplevel@[0-9]*\.set_parent(xdg_toplevel@' "$smoke_work/app.log" || true)
[ "$parents" -ge ${#openers[@]} ] || fail "only $parents of the ${#openers[@]} secondary windows have the main window as parent"
echo "$compositor: main window $geometry; finish buttons, Register Later and $parents parented windows"
if [ "$compositor" = mutter ]; then
  mapfile -t rects < <(mutter_rects)
  [ ${#rects[@]} -eq $((${#openers[@]} + 1)) ] || fail "mutter placed ${#rects[@]} windows, not the main one and ${#openers[@]}: ${rects[*]}"
  for i in "${!openers[@]}"; do
    over_main "${rects[0]#* }" "${rects[i + 1]#* }" \
      || fail "the window of ${openers[i]} is at ${rects[i + 1]}, not over the main window at ${rects[0]}"
  done
  echo "mutter placed the main window at ${rects[0]#* } and over it: ${rects[*]:1}"
fi

start_slow_server 1
rm -rf "$app_dir"
saved_entries
[ "$compositor" = mutter ] && from=$(($(wc -l <"$smoke_work/mutter.log") + 1))
start_app
poll 20 has_keyboard_enters 1 || fail "the main window never got the keyboard"
xdotool key --clearmodifiers alt+i
# The third window the program opens, after the main and the progress window, is the outcome.
poll 20 has_toplevels 3 || fail "no outcome message opened: $(tail -5 "$smoke_work/app.log")"
poll 20 screen_settled || true
picture "$compositor-outcome"
samples=()
for _ in $(seq 8); do
  samples+=("$(blue_pixels)")
  sleep 0.2
done
echo "progress bar blue on the screen while the outcome message is open: ${samples[*]} pixels"
# The bar is 417 x 17 px when whole; the box, centred over the progress window, hides its middle,
# and only its ends may show beside it. Half the bar or more means the box is behind.
for n in "${samples[@]}"; do
  [ "$n" -lt $((417 * 17 / 2)) ] || fail "the progress bar showed in front of the outcome message (${samples[*]} blue pixels)"
done
xdotool key Return
wait_end
if [ "$compositor" = mutter ]; then
  # The main window, the progress window and the outcome message, in the order they opened.
  mapfile -t rects < <(mutter_rects "$from")
  [ ${#rects[@]} -eq 3 ] || fail "mutter placed ${#rects[@]} windows in the registration, not 3: ${rects[*]}"
  for i in 1 2; do
    over_main "${rects[0]#* }" "${rects[i]#* }" \
      || fail "window $i of the registration is at ${rects[i]}, not over the main window at ${rects[0]}"
  done
  grep -q 'gtk_surface1@[0-9]*\.unset_modal()' "$smoke_work/app.log" \
    || fail "the progress window stayed a modal dialog"
  echo "registration: mutter placed the progress window at ${rects[1]#* } and the outcome at ${rects[2]#* }"
fi
echo "ok"
