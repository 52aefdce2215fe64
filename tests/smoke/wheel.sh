#!/usr/bin/env bash
# The wheel over lists that do not have the focus, on a screen small enough for the form to
# scroll: no list changes and no message appears; the form scrolls instead.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
unset QT_QPA_PLATFORM

start_x 1024x480
start_wm
start_app
window=$(wait_window "^Register Corvane' Software$")
wait_active "$window"
poll 5 screen_settled || fail "the screen did not settle"
import -window root "$smoke_work/before.png"

# wheel_over LEFT TOP NOTCHES: the wheel turned down over a point of the panel (twips).
wheel_over() {
  local x y w h
  read -r x y w h < <(client_geometry "$window")
  xdotool mousemove $((x + (120 + $1 + 150) / 15)) $((y + (600 + $2 + 150) / 15))
  xdotool click --repeat "$3" --delay 50 5
}
wheel_over 1305 3360 3   # the product list
wheel_over 1320 4460 2   # the operating-system list
poll 5 screen_settled || fail "the screen did not settle"
import -window root "$smoke_work/after.png"
changed=$(compare -metric AE "$smoke_work/before.png" "$smoke_work/after.png" null: 2>&1 || true)
[ "$changed" != 0 ] || fail "the wheel did not scroll the form"
find_window "^Software Registration$" && fail "the wheel raised a message"

xdotool key --clearmodifiers alt+l
box=$(wait_window "^Software Registration$")
wait_active "$box"
xdotool key Return
wait_end
software=$(saved_line 15) os=$(saved_line 16) name=$(saved_line 21)
echo "product row '$software' ($name), operating-system row '$os', $changed pixels changed"
[ "$software" = 0 ] && [ "$name" = Software ] || fail "the wheel picked a product: row $software, $name"
[ "$os" = 0 ] || fail "the wheel changed the operating-system list to row $os"
echo "ok"
