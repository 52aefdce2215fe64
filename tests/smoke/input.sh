#!/usr/bin/env bash
# Dead keys on a US international keyboard: the letters they compose reach the program as input
# method commits. The application text takes them; Serial Number, Version and City refuse them
# and still take the plain characters typed after. Alt with a letter that is no access key types
# nothing; AltGr types the layout's third level (AltGr+Q is a-umlaut, AltGr+5 the euro sign).
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"
unset QT_QPA_PLATFORM QT_IM_MODULE

start_x 1024x768
setxkbmap -layout us -variant intl
start_wm
start_app
window=$(wait_window "^Register Corvane' Software$")
wait_active "$window"

# type_into LEFT TOP KEYS...: clicks a field of the form (twips within the panel) and types.
type_into() {
  local left=$1 top=$2
  shift 2
  click_at_twips "$window" $((120 + left + 150)) $((600 + top + 140))
  # The click has moved the focus once the screen shows it.
  poll 5 screen_settled || fail "the screen did not settle"
  xdotool key --delay 30 "$@"
}
type_into 1305 1680 dead_acute e x alt+q          # City
type_into 4200 3360 dead_circumflex o 1 period 2  # Version
type_into 1305 3720 dead_acute e 4 dead_grave a 2 # Serial Number
type_into 240 5640 dead_acute e dead_circumflex o alt+q ISO_Level3_Shift+q ISO_Level3_Shift+5 # the application text: not filtered

xdotool key --clearmodifiers alt+l
box=$(wait_window "^Software Registration$")
wait_active "$box"
xdotool key Return
wait_end

city=$(saved_line 5) version=$(saved_line 12) serial=$(saved_line 13) app=$(saved_line 19)
echo "City '$city', Version '$version', Serial Number '$serial', application text '$app'"
[ "$app" = "éôä€" ] || fail "the dead keys, Alt or AltGr typed otherwise: application text '$app'"
[ "$city" = "x" ] || fail "City holds '$city'"
[ "$version" = "1.2" ] || fail "Version holds '$version'"
[ "$serial" = "42" ] || fail "Serial Number holds '$serial'"
echo "ok"
