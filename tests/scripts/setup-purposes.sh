#!/usr/bin/env bash
# setup-purposes.sh SETUP
# scripts/setup by purpose: `run` asks for what building and running need and none of the tests'
# tools; `test` (the default) asks for all of that and the tests' tools too. dpkg-query, apt-get and
# sudo are stand-ins here that report nothing installed and record the request: nothing is installed.
set -euo pipefail
setup=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-purposes.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
[ -n "${SETUP_ALL_INSTALLED:-}" ] && { printf installed; exit 0; }
exit 1
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
case " $* " in
  *" install "*) printf '%s\n' "$@" | grep -v -e '^-' -e '^install$' >"$SETUP_REQUEST" ;;
esac
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What the package list asks apt for with these arguments; "exit N" when setup fails.
requested() {
  local request=$work/request status=0
  rm -f "$request"
  PATH=$work/bin:$PATH SETUP_REQUEST=$request "$setup" "$@" >/dev/null 2>&1 || status=$?
  [ $status -eq 0 ] || { echo "exit $status"; return; }
  [ -f "$request" ] && sort "$request"
  return 0
}

building_and_running=(cmake ninja-build g++ qt6-base-dev qt6-qpa-plugins libqt6sql6-sqlite
                      qt6-httpserver-dev qt6-websockets-dev fonts-dejavu-core qt6-wayland ca-certificates
                      libwayland-dev libwayland-bin qt6-base-private-dev)
testing_only=(xvfb openbox xdotool weston at-spi2-core python3-pyatspi mutter kwin-wayland dbus-x11
              cups printer-driver-cups-pdf curl strace squid openssl lintian dpkg-dev mandoc clang
              libclang-rt-14-dev)

# purpose | arguments | asks for the tests' tools
while IFS='|' read -r purpose arguments testing; do
  # shellcheck disable=SC2086
  list=$(requested $arguments)
  before=$failures
  [[ $list != exit* ]] || fail "$purpose: scripts/setup failed ($list)"
  for p in "${building_and_running[@]}"; do
    grep -qx -- "$p" <<<"$list" || fail "$purpose: $p is not asked for"
  done
  for p in "${testing_only[@]}"; do
    if grep -qx -- "$p" <<<"$list"; then
      [ "$testing" = yes ] || fail "$purpose: $p is asked for, though only the tests need it"
    else
      [ "$testing" = no ] || fail "$purpose: $p is not asked for"
    fi
  done
  [ $failures -ne $before ] || echo "ok: $purpose"
done <<'CASES'
run|run|no
test|test|yes
default||yes
CASES

[ "$(requested nonsense)" = "exit 2" ] || fail "an unknown purpose is not refused"
[ -z "$(SETUP_ALL_INSTALLED=1 requested test)" ] || fail "apt is asked although everything is installed"

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "ok: every purpose"
