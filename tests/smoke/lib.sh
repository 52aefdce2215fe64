# Shared by the smoke tests and scripts/screenshot: a private X server, a window manager, the
# program in a folder of its own, and bounded waits for real conditions. Source it from bash.
# Everything started here is stopped when the sourcing script ends.

smoke_work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-smoke.XXXXXX")
smoke_pids=()
smoke_sessions=()
smoke_cleanup() {
  local p
  for p in "${smoke_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${smoke_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # A D-Bus session ends by itself, its bus with it, once the program it ran has ended; one that
  # is killed leaves its bus behind.
  for p in "${smoke_sessions[@]}"; do
    poll 10 eval "! kill -0 $p 2>/dev/null" || kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$smoke_work"
}
trap smoke_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# poll SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds; false after SECONDS.
poll() {
  local tries=$(($1 * 20))
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    tries=$((tries - 1))
    sleep 0.05
  done
  return 1
}

file_has_line() { grep -q . "$1"; }

# start_x WIDTHxHEIGHT: a private Xvfb; the server itself picks a free display and says which.
start_x() {
  local out=$smoke_work/display
  : >"$out"
  # -noreset: no server reset (and refused connections) whenever the last client leaves
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$out" >"$smoke_work/xvfb.log" 2>&1 &
  smoke_pids+=($!)
  poll 20 file_has_line "$out" || fail "Xvfb did not start: $(cat "$smoke_work/xvfb.log")"
  export DISPLAY=":$(head -1 "$out")"
  # The first key XTest sends to a new server comes with a keyboard change (XKB and XInput events
  # before the key itself); an Alt+F4 sent as that first key now and then reaches the program
  # instead of the window manager. So the first key goes now, while no client is connected.
  xdotool key shift
}

wm_running() {
  local id
  id=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*# \(0x[0-9a-fA-F]*\).*/\1/p')
  [ -n "$id" ] && xprop -id "$id" -notype _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
}

# start_wm [RC.XML]: openbox, with its own configuration file when given; returns once it manages.
start_wm() {
  local args=(--sm-disable)
  [ $# -ge 1 ] && args+=(--config-file "$1")
  openbox "${args[@]}" >"$smoke_work/openbox.log" 2>&1 &
  smoke_pids+=($!)
  poll 20 wm_running || fail "openbox did not start: $(cat "$smoke_work/openbox.log")"
}

# tall_title_rc FILE: openbox's own configuration with a title font large enough for a title bar
# of 40 pixels or more.
tall_title_rc() {
  sed '/<font place="\(Active\|Inactive\)Window">/,/<\/font>/ s|<size>[0-9]*</size>|<size>24</size>|' \
    /etc/xdg/openbox/rc.xml >"$1"
}

# start_app [ARGS...]: the program, copied into a folder of its own (so a save shows as user.dat
# there), with a private home. Sets app_pid and app_dir.
start_app() {
  app_dir=$smoke_work/app
  mkdir -p "$app_dir" "$smoke_work/home"
  cp "$program" "$app_dir/corvane-register"
  (
    cd "$app_dir"
    export HOME=$smoke_work/home XDG_DATA_HOME=$smoke_work/home/data XDG_CONFIG_HOME=${SMOKE_CONFIG_HOME:-$smoke_work/home/config}
    export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$smoke_work/runtime}
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    # Under the sanitizer on Wayland: the fast unwinder loses a leak's stack inside Mesa's renderer
    # (one frame, named after a library it is not in), so no suppression could match Mesa's EGL.
    if [ -n "${ASAN_OPTIONS:-}" ] && [ "${QT_QPA_PLATFORM:-}" = wayland ]; then
      export ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0
    fi
    exec ./corvane-register "$@"
  ) >"$smoke_work/app.log" 2>&1 &
  app_pid=$!
  smoke_pids+=($app_pid)
}

app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

# wait_end: the program ends by itself, with status 0.
wait_end() {
  poll 20 app_ended || fail "the program did not end"
  local status=0
  wait "$app_pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status: $(cat "$smoke_work/app.log")"
}

find_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 | grep -q .; }

# wait_window TITLE-REGEX: prints the id of the visible window with that title.
wait_window() {
  poll 20 find_window "$1" || fail "no window titled '$1' appeared: $(cat "$smoke_work/app.log")"
  xdotool search --onlyvisible --name "$1" | head -1
}

gone_window() { ! find_window "$1"; }
wait_gone() { poll 20 gone_window "$1" || fail "the window '$1' did not close"; }

is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
wait_active() { poll 20 is_active "$1" || fail "window $1 did not get the focus"; }

framed() { xprop -id "$1" -notype _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }

# client_geometry ID: "x y width height" of the client area, in screen pixels.
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}'
}

# frame_extents ID: "left right top bottom" of the window manager's frame.
frame_extents() {
  xprop -id "$1" -notype _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,//g'
}

# screen_settled: two captures of the screen a moment apart are the same (painting is done).
screen_settled() {
  local DISPLAY=${OUTER_DISPLAY:-$DISPLAY}
  import -window root "$smoke_work/settle-a.png" 2>/dev/null || return 1
  sleep 0.1
  import -window root "$smoke_work/settle-b.png" 2>/dev/null || return 1
  [ "$(compare -metric AE "$smoke_work/settle-a.png" "$smoke_work/settle-b.png" null: 2>&1)" = 0 ]
}

# window_still ID: the window's place and size stay the same for 0.2 s. The program places a
# window again once the window manager has told it the frame's real size, after the window is
# mapped and framed.
window_still() {
  local before
  before=$(client_geometry "$1") || return 1
  sleep 0.2
  [ "$(client_geometry "$1")" = "$before" ]
}

# click_at_twips ID LEFT TOP: a left click at a point of the client area given in twips, once the
# window stands still.
click_at_twips() {
  local x y w h
  poll 20 window_still "$1" || fail "window $1 kept moving"
  read -r x y w h < <(client_geometry "$1")
  xdotool mousemove $((x + $2 / 15)) $((y + $3 / 15)) click 1
}

# saved_line N: line N (1-based) of the user.dat the program wrote, without its CR.
saved_line() { sed -n "${1}p" "$app_dir/user.dat" | tr -d '\r'; }

weston_up() { [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && xwininfo -root -children | grep -q '"Weston Compositor'; }

# start_weston WIDTHxHEIGHT: a Wayland compositor (weston) drawing into the private X server,
# so that the X server's keyboard and mouse reach it as a real seat, and screenshots of the X
# screen show it. (Weston's headless backend has no seat: no key could reach a program there.)
start_weston() {
  export XDG_RUNTIME_DIR=$smoke_work/runtime WAYLAND_DISPLAY=corvane-smoke
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  weston --backend=x11-backend.so --use-pixman --socket="$WAYLAND_DISPLAY" --idle-time=0 \
    --width="${1%x*}" --height="${1#*x}" >"$smoke_work/weston.log" 2>&1 &
  smoke_pids+=($!)
  poll 20 weston_up || fail "weston did not start: $(cat "$smoke_work/weston.log")"
  # Keys go to the X window under the pointer: weston's.
  xdotool mousemove 5 400
}

# keyboard_enters: how often the compositor has given one of the program's surfaces the keyboard
# (the program runs with WAYLAND_DEBUG=1).
keyboard_enters() { grep -c 'wl_keyboard@[0-9]*\.enter(' "$smoke_work/app.log" || true; }
has_keyboard_enters() { [ "$(keyboard_enters)" -ge "$1" ]; }

# start_in_session NAME COMMAND...: a window manager or compositor in a D-Bus session of
# its own (dbus-run-session), with a private XDG_RUNTIME_DIR. Its own pid is kept, so that it
# stops with the test and its session bus with it.
start_in_session() {
  local name=$1
  shift
  export XDG_RUNTIME_DIR=$smoke_work/runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  : >"$smoke_work/$name.pid"
  dbus-run-session -- sh -c 'echo $$ >"$0"; exec "$@"' "$smoke_work/$name.pid" "$@" >"$smoke_work/$name.log" 2>&1 &
  smoke_sessions+=($!)
  poll 20 file_has_line "$smoke_work/$name.pid" || fail "$name did not start: $(cat "$smoke_work/$name.log")"
  smoke_pids=("$(cat "$smoke_work/$name.pid")" "${smoke_pids[@]}")
}

# start_mutter_x11: GNOME's window manager on the private X server.
start_mutter_x11() {
  start_in_session mutter mutter --x11 --replace --sm-disable
  poll 20 wm_running || fail "mutter did not start: $(cat "$smoke_work/mutter.log")"
}

wayland_up() { [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; }

xwayland_display() { sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$smoke_work/mutter.log" | grep .; }

# start_mutter_wayland WIDTHxHEIGHT [xwayland]: GNOME's compositor as a window of the private X
# server, so the X server's keyboard and mouse reach it and screenshots of the X screen show it.
# With "xwayland" it also serves X11 clients, and DISPLAY becomes its Xwayland display (the outer
# one stays in OUTER_DISPLAY).
start_mutter_wayland() {
  export WAYLAND_DISPLAY=corvane-mutter OUTER_DISPLAY=$DISPLAY
  local x11=--no-x11
  [ "${2:-}" = xwayland ] && x11=
  MUTTER_DEBUG_DUMMY_MODE_SPECS=$1 start_in_session mutter \
    mutter --nested --wayland $x11 --wayland-display="$WAYLAND_DISPLAY"
  poll 20 wayland_up || fail "mutter did not start: $(cat "$smoke_work/mutter.log")"
  xdotool mousemove 5 400
  if [ -z "$x11" ]; then
    poll 20 xwayland_display || fail "mutter offers no Xwayland: $(cat "$smoke_work/mutter.log")"
    export DISPLAY=$(xwayland_display)
    # Its X server admits the clients that hold the cookie mutter wrote.
    local cookie
    cookie=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
    [ -n "$cookie" ] || fail "mutter wrote no Xwayland cookie"
    export XAUTHORITY=$cookie
  fi
}

# start_kwin_wayland WIDTHxHEIGHT [xwayland]: KDE's compositor the same way, with its X11
# backend; "xwayland" as for mutter. The installed binary carries a file capability that an
# unprivileged container refuses to exec; a plain copy runs the same.
start_kwin_wayland() {
  export WAYLAND_DISPLAY=corvane-kwin OUTER_DISPLAY=$DISPLAY
  cp /usr/bin/kwin_wayland "$smoke_work/kwin_wayland"
  local args=(--x11-display "$DISPLAY" --no-lockscreen --socket "$WAYLAND_DISPLAY" --width "${1%x*}" --height "${1#*x}")
  # kwin tells the programs it starts where its Xwayland is: one that says so and waits.
  [ "${2:-}" = xwayland ] && args+=(--xwayland "sh -c 'echo \$DISPLAY \$\$ >$smoke_work/xwayland.display; exec sleep 3600'")
  start_in_session kwin "$smoke_work/kwin_wayland" "${args[@]}"
  poll 30 wayland_up || fail "kwin_wayland did not start: $(cat "$smoke_work/kwin.log")"
  xdotool mousemove 5 400
  if [ "${2:-}" = xwayland ]; then
    poll 30 file_has_line "$smoke_work/xwayland.display" || fail "kwin offers no Xwayland: $(cat "$smoke_work/kwin.log")"
    local display waiter
    read -r display waiter <"$smoke_work/xwayland.display"
    smoke_pids=("$waiter" "${smoke_pids[@]}")
    export DISPLAY=$display
  fi
}

# start_slow_server SECONDS: a registration server on 127.0.0.1 that answers every request with
# a success after SECONDS; sets CORVANE_REGISTRATION_HOST for the program.
start_slow_server() {
  : >"$smoke_work/server.port"
  python3 - "$1" "$smoke_work/server.port" >"$smoke_work/server.log" 2>&1 <<'PY' &
import http.server, sys, time
delay, port_file = float(sys.argv[1]), sys.argv[2]
class Slow(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        time.sleep(delay)
        body = b"Thanks for registering, your registration is complete."
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.HTTPServer(("127.0.0.1", 0), Slow)
with open(port_file, "w") as f:
    print(server.server_address[1], file=f)
server.serve_forever()
PY
  smoke_pids+=($!)
  poll 20 file_has_line "$smoke_work/server.port" || fail "the registration server did not start: $(cat "$smoke_work/server.log")"
  export CORVANE_REGISTRATION_HOST=127.0.0.1:$(cat "$smoke_work/server.port")
}

# saved_entries: a user.dat with every required entry valid, beside the program.
saved_entries() {
  mkdir -p "$smoke_work/app"
  printf '%s\r\n' "Ann Lee" "Acme" "1 Main St" "" "Springfield" "IL" "62701" "USA" "ann@example.com" \
    "555-0100" "" "3.10" "12345" "Dealer" 1 0 0 0 "Testing" "3.10" "Lumora-10" >"$smoke_work/app/user.dat"
}

# finish_buttons WINDOW: clicks Internet and Print (both stop at validation with a message),
# then Register Later, which saves and ends the program.
finish_buttons() {
  local window=$1 left box
  # The buttons' row on an 8580-twip window: top 7735, 375 high, each 1815 wide.
  for left in 120 2520; do
    click_at_twips "$window" $((left + 907)) $((7735 + 187))
    box=$(wait_window "^Software Registration$")
    wait_active "$box"
    xdotool key Return
    wait_gone "^Software Registration$"
    [ ! -e "$app_dir/user.dat" ] || fail "the button at $left saved before validation passed"
  done
  click_at_twips "$window" $((4920 + 907)) $((7735 + 187))
  box=$(wait_window "^Software Registration$")
  wait_active "$box"
  xdotool key Return
  wait_end
  [ -e "$app_dir/user.dat" ] || fail "Register Later wrote no user.dat"
}

# on_screen WINDOW: the window and its frame lie inside the 1024x768 screen.
on_screen() {
  local x y w h left right top bottom
  read -r x y w h < <(client_geometry "$1")
  read -r left right top bottom < <(frame_extents "$1")
  [ $((y - top)) -ge 0 ] && [ $((y + h + bottom)) -le 768 ] && [ $((x - left)) -ge 0 ] && [ $((x + w + right)) -le 1024 ] \
    || fail "the window is not on the screen: client $x,$y ${w}x$h, frame $left $right $top $bottom"
}

# stacking_position ID: where the window stands in the window manager's stacking order
# (0 = bottom); nothing when it is not listed.
stacking_position() {
  local want=$(($1)) n=0 id
  for id in $(xprop -root -notype _NET_CLIENT_LIST_STACKING | sed 's/.*# *//; s/,/ /g'); do
    if [ $((id)) -eq "$want" ]; then
      echo "$n"
      return 0
    fi
    n=$((n + 1))
  done
}

# program_window_of_type TYPE: the program's mapped window whose _NET_WM_WINDOW_TYPE is TYPE
# (e.g. UTILITY for the progress window).
program_window_of_type() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    if xprop -id "$id" -notype _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$1"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# register_over_progress WINDOW: Register via Internet against the slow server; over the first
# two seconds of the outcome message, every check finds it above the progress window. Then OK,
# and the program ends (a success).
register_over_progress() {
  local window=$1 box progress checks=0 covered=() b p
  click_at_twips "$window" $((120 + 907)) $((7735 + 187))
  poll 20 program_window_of_type UTILITY || fail "no progress window appeared"
  progress=$(program_window_of_type UTILITY)
  box=$(wait_window " Registration$")
  local until=$((SECONDS + 2))
  while [ "$SECONDS" -le "$until" ]; do
    b=$(stacking_position "$box") p=$(stacking_position "$progress")
    if [ -n "$p" ] && [ -n "$b" ] && [ "$b" -lt "$p" ]; then
      covered+=("$checks")
    fi
    checks=$((checks + 1))
    sleep 0.1
  done
  [ ${#covered[@]} -eq 0 ] || fail "the progress window was above the outcome message in checks ${covered[*]} of $checks"
  echo "outcome message above the progress window in $checks checks"
  wait_active "$box"
  xdotool key Return
  wait_end
}

# window_geometry: the last window geometry the program gave a Wayland compositor for a window,
# "WIDTHxHEIGHT" (the program runs with WAYLAND_DEBUG=1).
window_geometry() {
  sed -n 's/.*xdg_surface@[0-9]*\.set_window_geometry(-\{0,1\}[0-9]*, -\{0,1\}[0-9]*, \([0-9]*\), \([0-9]*\)).*/\1x\2/p' \
    "$smoke_work/app.log" | head -1
}

toplevels() { grep -c 'get_toplevel(new id' "$smoke_work/app.log" || true; }
has_toplevels() { [ "$(toplevels)" -ge "$1" ]; }
closed_toplevels() { grep -c -- '-> xdg_toplevel@[0-9]*\.destroy()' "$smoke_work/app.log" || true; }
has_closed_toplevels() { [ "$(closed_toplevels)" -ge "$1" ]; }

# picture NAME: a picture of the screen as SMOKE_PICTURES/NAME.png, when SMOKE_PICTURES names a folder.
picture() {
  [ -n "${SMOKE_PICTURES:-}" ] || return 0
  mkdir -p "$SMOKE_PICTURES"
  DISPLAY=${OUTER_DISPLAY:-$DISPLAY} import -window root "$SMOKE_PICTURES/$1.png"
}

# mutter_placed: how many windows mutter has placed itself (toplevels; popups follow their rule).
# mutter runs with MUTTER_DEBUG=placement,geometry.
mutter_placed() { grep -c 'PLACEMENT: Placing window W' "$smoke_work/mutter.log" || true; }
has_mutter_placed() { [ "$(mutter_placed)" -ge "$1" ]; }

# mutter_rects [FIRST-LINE]: "WINDOW X Y WIDTH HEIGHT" of each window mutter has placed, in the order
# it placed them: the compositor's own account, from its log, of where its last move put the
# window, with the size the program asked for (its title bar included; mutter's log shows the size
# limits Qt gives without the title bar applied after the placement). Reads mutter's log from line
# FIRST-LINE on.
mutter_rects() {
  tail -n +"${1:-1}" "$smoke_work/mutter.log" | awk '
    /PLACEMENT: Placing window W[0-9]+$/ { placed[++n] = $NF }
    /GEOMETRY: Constraining W[0-9]+ in move from/ { w = $(NF - 8); asked[w] = $NF; sub("x", " ", asked[w]) }
    /info->current is .* after constrain_partially_onscreen/ {
      for (i = 1; i < NF; i++) if ($i == "is") { at[w] = $(i + 1); sub(",", " ", at[w]) }
    }
    END { for (k = 1; k <= n; k++) if (placed[k] in at) print placed[k], at[placed[k]], asked[placed[k]] }'
}

# over_main MAIN-RECT RECT: the window is centred across the main window and lies below its title
# bar (30 px, drawn by the program), within its height.
over_main() {
  local mx my mw mh x y w h
  read -r mx my mw mh <<<"$1"
  read -r x y w h <<<"$2"
  local off=$(((2 * x + w) - (2 * mx + mw)))
  [ "${off#-}" -le 2 ] && [ "$y" -ge $((my + 30)) ] && [ $((y + h)) -le $((my + mh)) ]
}

# blue_pixels: how much of the progress bar's pure blue the screen shows.
blue_pixels() {
  import -window root "$smoke_work/screen.png" 2>/dev/null
  convert "$smoke_work/screen.png" -fill black +opaque '#0000ff' -fill white -opaque '#0000ff' -format '%[fx:int(mean*w*h)]' info:
}
