#!/usr/bin/env bash
# The program as a Wayland client of weston: it starts, takes Register Later by its access key,
# answers the message with Enter, writes user.dat and ends.
set -euo pipefail
program=$1
. "$(dirname "$0")/lib.sh"

start_x 1024x768
start_weston 1024x768
export QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1
start_app
# The main window has the keyboard once the compositor says so.
poll 20 has_keyboard_enters 1 || fail "the main window never got the keyboard: $(tail -5 "$smoke_work/app.log")"
before=$(keyboard_enters)
xdotool key --clearmodifiers alt+l
# The message box takes the keyboard.
poll 20 has_keyboard_enters $((before + 1)) || fail "no message box took the keyboard"
xdotool key Return
wait_end
[ -e "$app_dir/user.dat" ] || fail "Register Later wrote no user.dat"
grep -q 'set_parent(xdg_toplevel@' "$smoke_work/app.log" || fail "the message box has no parent window"
echo "keyboard enters: $(keyboard_enters); $(grep -c "set_parent(xdg_toplevel@" "$smoke_work/app.log") windows with a parent"
echo "ok"
