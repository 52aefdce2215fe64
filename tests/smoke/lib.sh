# Shared by the smoke tests and scripts/screenshot: a private X server, a window manager, the
# program in a folder of its own, and bounded waits for real conditions. Source it from bash.
# Everything started here is stopped when the sourcing script ends.

smoke_work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-smoke.XXXXXX")
smoke_pids=()
smoke_cleanup() {
  local p
  for p in "${smoke_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${smoke_pids[@]}"; do wait "$p" 2>/dev/null || true; done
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
  import -window root "$smoke_work/settle-a.png" 2>/dev/null || return 1
  sleep 0.1
  import -window root "$smoke_work/settle-b.png" 2>/dev/null || return 1
  [ "$(compare -metric AE "$smoke_work/settle-a.png" "$smoke_work/settle-b.png" null: 2>&1)" = 0 ]
}

# click_at_twips ID LEFT TOP: a left click at a point of the client area given in twips.
click_at_twips() {
  local x y w h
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
