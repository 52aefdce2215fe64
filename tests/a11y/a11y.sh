#!/usr/bin/env bash
# The real program on a real accessibility bus (at-spi2), read as a screen reader reads it
# (pyatspi): every field, list and button of the main window with the name and role it is heard
# by and whether it is required, the focus while the lists are opened and closed; then, with the
# product unknown at start, a registration through the bus alone (the product and a model picked
# by their entries' actions, the fields filled, the button pressed) against a local server that
# does not answer yet, and its progress window, named by its status line, its bar offering no
# actions.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)

# A D-Bus session of our own: the accessibility bus registers there and ends with it.
if [ -z "${CORVANE_A11Y_SESSION:-}" ]; then
  exec env CORVANE_A11Y_SESSION=1 dbus-run-session -- "$0" "$@"
fi

. "$here/../smoke/lib.sh"
# The bus's socket and any cache go into the test's own folders, not the user's.
export HOME=$smoke_work/home XDG_RUNTIME_DIR=$smoke_work/runtime XDG_CACHE_HOME=$smoke_work/home/cache
mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR"

start_x 1024x768
start_wm
unset QT_QPA_PLATFORM

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$smoke_work/bus.log" 2>&1 &
smoke_pids+=($!)
# Asked without starting it: a call to the bus itself would have D-Bus start a second launcher.
bus_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q 'boolean true'
}
poll 20 bus_up || fail "the accessibility bus did not start: $(cat "$smoke_work/bus.log")"

# A registration server that takes the request and does not answer within the test: the
# progress window stays up to be read. (The transfer gives up after 30 s; the test ends first.)
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$smoke_work/port" 2>"$smoke_work/server.log" &
smoke_pids+=($!)
poll 20 file_has_line "$smoke_work/port" || fail "the local server did not start: $(cat "$smoke_work/server.log")"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export CORVANE_REGISTRATION_HOST=127.0.0.1:$(head -1 "$smoke_work/port")
start_app /ve:310
wait_window "^Register Corvane' Software$" >/dev/null

tree() { /usr/bin/python3 "$here/tree.py" "$@"; }
tree form || fail "the main window is not heard as it should be"
tree lists || fail "opening the lists leaves the focus heard where it is not"
tree pick "Software" "Lumora-10" || fail "the product could not be picked through the bus"
tree pick "GL Model" 1 || fail "a model could not be picked in the opened list through the bus"
tree fill || fail "the form could not be filled"
tree press "Register via Internet" || fail "the registration could not be started"
tree progress || fail "the progress window is not heard as it should be"
echo "ok"
