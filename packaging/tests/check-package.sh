#!/usr/bin/env bash
# Installs a build into a scratch root and checks what lands where, validates the menu entry and
# the metadata, builds the .deb, checks its contents and dependencies, and starts the program
# unpacked from it. Leaves nothing behind.
# Usage: check-package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
source=$(cd "${2:?source folder}" && pwd)
version=${3:?version}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-package.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

for tool in cmake cpack dpkg-deb desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done

desktop=usr/share/applications/com.corvane.register.desktop
metainfo=usr/share/metainfo/com.corvane.register.metainfo.xml
declare -A from=(
  [usr/share/icons/hicolor/16x16/apps/corvane-register.png]=resources/icons/corvane-register-16.png
  [usr/share/icons/hicolor/32x32/apps/corvane-register.png]=resources/icons/corvane-register-32.png
  [usr/share/icons/hicolor/48x48/apps/corvane-register.png]=resources/icons/corvane-register-48.png
  [usr/share/icons/hicolor/scalable/apps/corvane-register.svg]=resources/icons/corvane-register.svg
  [$desktop]=packaging/com.corvane.register.desktop
  [$metainfo]=packaging/com.corvane.register.metainfo.xml
)
expected=$( (printf '%s\n' usr/bin/corvane-register "${!from[@]}") | sort)

step "cmake --install into a scratch root"
stage=$scratch/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 \
  || { cat "$scratch/install.log"; fail "cmake --install failed"; }
installed=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$installed"))"
[ -x "$stage/usr/bin/corvane-register" ] || fail "the program is not executable"
for f in "${!from[@]}"; do
  cmp -s "$stage/$f" "$source/${from[$f]}" || fail "/$f is not ${from[$f]}"
done

step "desktop-file-validate and appstreamcli validate"
desktop-file-validate "$stage/$desktop" || fail "desktop-file-validate rejects the menu entry"
grep -qx 'Exec=corvane-register' "$stage/$desktop" || fail "the menu entry does not start corvane-register"
grep -qx 'Icon=corvane-register' "$stage/$desktop" || fail "the menu entry does not use the installed icon"
appstreamcli validate --no-net "$stage/$metainfo" >"$scratch/appstream.log" 2>&1 \
  || { cat "$scratch/appstream.log"; fail "appstreamcli rejects the metadata"; }

step "cpack -G DEB"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; fail "cpack failed"; }
shopt -s nullglob
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} .deb files"
deb=${debs[0]}
[ "$(basename "$deb")" = "corvane-register_${version}_$(dpkg --print-architecture).deb" ] \
  || fail "unexpected package file name $(basename "$deb")"

listing=$(dpkg-deb -c "$deb")
packed=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sed 's|^\./||' | sort)
[ "$packed" = "$expected" ] || fail "the package holds other files than expected:
$(diff <(echo "$expected") <(echo "$packed"))"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/corvane-register$' <<<"$listing" \
  || fail "the program is not packed as root-owned 0755"
if awk '$1 !~ /^d/ && $6 !~ /bin\// {print $1}' <<<"$listing" | grep -qv '^-rw-r--r--$'; then
  fail "data files are not packed as 0644"
fi

[ "$(dpkg-deb -f "$deb" Package)" = corvane-register ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6network6 libqt6printsupport6 libqt6gui6 libqt6core6 qt6-qpa-plugins; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends does not name $p: $depends"
done

step "start the program unpacked from the package"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
mkdir -p "$scratch/home"
HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config \
XDG_RUNTIME_DIR=$scratch/home QT_QPA_PLATFORM=offscreen CORVANE_REGISTRATION_HOST=127.0.0.1:9 \
  "$root/usr/bin/corvane-register" >"$scratch/run.log" 2>&1 &
pid=$!
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
  status=0; wait "$pid" || status=$?; pid=
  cat "$scratch/run.log"
  fail "the packaged program ended within a second (exit $status)"
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=

echo "packaging checks passed: $(basename "$deb"), Depends: $depends"
