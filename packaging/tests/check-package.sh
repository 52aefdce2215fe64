#!/usr/bin/env bash
# Builds the Debian package as scripts/package does (hardened, in a build folder of its own) and
# checks it as a distribution would: what lands where, the metadata, the manual page, lintian,
# the hardening of the program, an install and a purge by dpkg in a scratch root, apt's answer
# to installing it here (a simulation only), an install by apt into a fresh minimal Debian root
# from the local repository scripts/debian-cache keeps (no mirror is reached), and the packaged
# program itself: --help, --version and its window on a private X server. The machine's own /usr
# and dpkg database are never written; everything else goes to a scratch folder that is removed
# at the end. Runs as root (mmdebstrap, chroot).
# Usage: check-package.sh PACKAGE_BUILD_DIR SOURCE_DIR VERSION [CMAKE-OPTIONS...]
set -euo pipefail
pkgbuild=${1:?package build folder}
mkdir -p "$pkgbuild"
pkgbuild=$(cd "$pkgbuild" && pwd)
source=$(cd "${2:?source folder}" && pwd)
version=${3:?version}
shift 3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-package.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }
# Polls a command every 50 ms for at most $1 seconds.
wait_for() {
  local seconds=$1; shift
  local tries=$((seconds * 20))
  while [ $tries -gt 0 ]; do
    "$@" && return 0
    tries=$((tries - 1))
    sleep 0.05
  done
  return 1
}

for tool in cmake cpack ninja dpkg dpkg-deb dpkg-parsechangelog apt-get desktop-file-validate \
            appstreamcli lintian mandoc groff lexgrog readelf gzip Xvfb xdotool mmdebstrap unshare setpriv; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done
[ "$(id -u)" -eq 0 ] || fail "the install into a fresh Debian root needs root (mmdebstrap, chroot)"
# The Debian packages a fresh root installs the package with; the test has no network to fetch them.
cache=$("$source/scripts/debian-cache" --check) || fail "run scripts/debian-cache first (scripts/test does)"

# What the package must bring to the desktops it serves (packaging/relations says why): the window
# system's plugins and the font the window is laid out for in any case; the trusted certificates
# and libproxy's plugins for the desktop's proxy setting unless Recommends are declined.
must_depend=(qt6-qpa-plugins fonts-liberation2)
must_recommend=(ca-certificates libproxy1-plugin-gsettings libproxy1-plugin-kconfig libproxy1-plugin-webkit)

step "scripts/package into $pkgbuild"
# The tests run after scripts/setup; a package build inside a test installs nothing.
deb=$(CORVANE_SKIP_SETUP=1 CORVANE_PACKAGE_DIR=$pkgbuild CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
      "$source/scripts/package" "$@" | tail -n 1) || fail "scripts/package failed"
[ -f "$deb" ] || fail "scripts/package printed no package: $deb"
[ "$(basename "$deb")" = "corvane-register_${version}_$(dpkg --print-architecture).deb" ] \
  || fail "unexpected package file name $(basename "$deb")"

desktop=usr/share/applications/com.corvane.register.desktop
metainfo=usr/share/metainfo/com.corvane.register.metainfo.xml
manpage=usr/share/man/man1/corvane-register.1.gz
changelog=usr/share/doc/corvane-register/changelog.gz
declare -A from=(
  [usr/share/icons/hicolor/16x16/apps/corvane-register.png]=resources/icons/corvane-register-16.png
  [usr/share/icons/hicolor/32x32/apps/corvane-register.png]=resources/icons/corvane-register-32.png
  [usr/share/icons/hicolor/48x48/apps/corvane-register.png]=resources/icons/corvane-register-48.png
  [usr/share/icons/hicolor/scalable/apps/corvane-register.svg]=resources/icons/corvane-register.svg
  [$desktop]=packaging/com.corvane.register.desktop
  [$metainfo]=packaging/com.corvane.register.metainfo.xml
  [usr/share/doc/corvane-register/copyright]=packaging/copyright
  [usr/share/lintian/overrides/corvane-register]=packaging/corvane-register.lintian-overrides
)
# The mark by which an installed copy knows to keep user.dat in each user's data folder.
marker=usr/share/corvane-register/installed
expected=$( (printf '%s\n' usr/bin/corvane-register "$marker" "$manpage" "$changelog" "${!from[@]}") | sort)

step "cmake --install into a scratch root"
stage=$scratch/stage
DESTDIR=$stage cmake --install "$pkgbuild" --prefix /usr >"$scratch/install.log" 2>&1 \
  || { cat "$scratch/install.log"; fail "cmake --install failed"; }
installed=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$installed"))"
[ -x "$stage/usr/bin/corvane-register" ] || fail "the program is not executable"
for f in "${!from[@]}"; do
  cmp -s "$stage/$f" "$source/${from[$f]}" || fail "/$f is not ${from[$f]}"
done
gzip -dc "$stage/$changelog" | cmp -s - "$source/packaging/changelog" || fail "changelog.gz is not packaging/changelog"
sed "s/@PROJECT_VERSION@/$version/g" "$source/packaging/corvane-register.1.in" >"$scratch/corvane-register.1"
gzip -dc "$stage/$manpage" | cmp -s - "$scratch/corvane-register.1" || fail "the manual page is not its source with the version"
for gz in "$stage/$manpage" "$stage/$changelog"; do
  # Byte 8 of a gzip header is 2 for the best compression; bytes 4-7, the time, are zero with -n.
  [ "$(od -An -tx1 -j4 -N5 "$gz" | tr -d ' \n')" = 0000000002 ] || fail "$gz is not gzip -9n"
done

step "versions agree"
[ "$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)" = "$version" ] \
  || fail "the changelog's latest entry is not version $version"
grep -q "<release version=\"$version\"" "$stage/$metainfo" || fail "the metadata has no release $version"
grep -q "^\.TH CORVANE-REGISTER 1 .*\"corvane-register $version\"" "$scratch/corvane-register.1" \
  || fail "the manual page does not name version $version"

step "desktop entry, AppStream metadata and manual page"
desktop-file-validate "$stage/$desktop" || fail "desktop-file-validate rejects the menu entry"
for line in Exec=corvane-register Icon=corvane-register StartupNotify=true; do
  grep -qx "$line" "$stage/$desktop" || fail "the menu entry lacks $line"
done
appstreamcli validate --pedantic --no-net "$stage/$metainfo" >"$scratch/appstream.log" 2>&1 \
  || { cat "$scratch/appstream.log"; fail "appstreamcli rejects the metadata"; }
if grep -Eq '^[EWIP]: ' "$scratch/appstream.log"; then
  cat "$scratch/appstream.log"; fail "appstreamcli --pedantic has remarks"
fi
mandoc -Tlint -W all "$scratch/corvane-register.1" >"$scratch/mandoc.log" 2>&1 || true
[ ! -s "$scratch/mandoc.log" ] || { cat "$scratch/mandoc.log"; fail "mandoc -Tlint has remarks on the manual page"; }
groff -ww -z -man "$scratch/corvane-register.1" >"$scratch/groff.log" 2>&1 || true
[ ! -s "$scratch/groff.log" ] || { cat "$scratch/groff.log"; fail "groff warns about the manual page"; }
[ "$(lexgrog "$stage/$manpage" | sed 's/^[^:]*: //')" = '"corvane-register - register a Corvane software product with Corvane"' ] \
  || fail "lexgrog does not read the manual page's NAME: $(lexgrog "$stage/$manpage")"

step "package contents and control fields"
listing=$(dpkg-deb -c "$deb")
packed=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sed 's|^\./||' | sort)
[ "$packed" = "$expected" ] || fail "the package holds other files than expected:
$(diff <(echo "$expected") <(echo "$packed"))"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/corvane-register$' <<<"$listing" \
  || fail "the program is not packed as root-owned 0755"
data_modes=$(awk '$1 !~ /^d/ && $6 !~ /bin\// {print $1}' <<<"$listing" | sort -u)
[ "$data_modes" = -rw-r--r-- ] || fail "data files are not all packed as 0644: $data_modes"
[ "$(dpkg-deb -f "$deb" Package)" = corvane-register ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6network6 libqt6printsupport6 libqt6gui6 libqt6core6 "${must_depend[@]}"; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends does not name $p first: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for p in "${must_recommend[@]}"; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$recommends" || fail "Recommends does not name $p first: $recommends"
done

step "hardening of the packaged program"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch" ./usr/bin/corvane-register
program=$scratch/usr/bin/corvane-register
# Read once: grep -q on a pipe would end readelf early, and pipefail would count that as failure.
elf_header=$(readelf -hW "$program"); elf_segments=$(readelf -lW "$program"); elf_dynamic=$(readelf -dW "$program")
elf_symbols=$(readelf --dyn-syms -W "$program"); elf_sections=$(readelf -SW "$program")
grep -Eq 'Type: +DYN' <<<"$elf_header" || fail "the program is not position independent"
grep -q GNU_RELRO <<<"$elf_segments" || fail "the program has no read-only relocations"
grep -Eq 'FLAGS.*\bNOW\b' <<<"$elf_dynamic" || fail "the program is not linked with -z now"
grep -q '__stack_chk_fail' <<<"$elf_symbols" || fail "the program has no stack protector"
for section in .comment .note .symtab .debug_info; do
  ! grep -q " \\$section " <<<"$elf_sections" || fail "the program still has a $section section"
done
# The program may call nothing that has a checked variant, so _FORTIFY_SOURCE shows in the build.
commands=$pkgbuild/compile_commands.json
compiled=$(grep -c '"command":' "$commands" || true)
fortified=$(grep '"command":' "$commands" | grep -Ec -- '-D_FORTIFY_SOURCE=[23] .*-fstack-protector-strong' || true)
[ "$compiled" -gt 0 ] && [ "$fortified" = "$compiled" ] \
  || fail "only $fortified of $compiled files are compiled with _FORTIFY_SOURCE and the stack protector"

step "lintian -EvIL +pedantic"
lintian -EvIL +pedantic --fail-on error,warning,info,pedantic,experimental "$deb" >"$scratch/lintian.log" 2>&1 \
  || { cat "$scratch/lintian.log"; fail "lintian fails the package"; }
if grep -Eq '^[EWIPXC]: ' "$scratch/lintian.log"; then
  cat "$scratch/lintian.log"; fail "lintian has remarks on the package"
fi

step "apt-get install --simulate"
# apt resolves the dependencies against this machine's packages; it installs nothing and takes no lock.
apt-get install --simulate -o Debug::NoLocking=1 "$deb" >"$scratch/apt.log" 2>&1 \
  || { cat "$scratch/apt.log"; fail "apt-get would not install the package"; }
grep -Eq "^Inst corvane-register \($version " "$scratch/apt.log" || { cat "$scratch/apt.log"; fail "apt-get would not install corvane-register $version"; }
! grep -q '^Remv ' "$scratch/apt.log" || { cat "$scratch/apt.log"; fail "installing the package would remove packages"; }

step "apt-get install into a fresh minimal Debian root (mmdebstrap --variant=apt)"
# apt resolves the package's relations for real, with Recommends as apt installs them by default,
# from a repository that holds what a Debian mirror would give a fresh root. What is mounted for
# the root lives in a mount namespace of its own and goes with it, so removing the scratch folder
# never reaches into /dev, /proc or the repository, however the test ends. Without CAP_MKNOD no
# device file is made: mmdebstrap binds the machine's own /dev/null and the like instead.
fresh=$scratch/fresh-root
logs=$scratch/fresh
mkdir -p "$logs"
# Run inside the root: the libraries of the program, of Qt's X11 plugin and of libproxy's plugins.
cat >"$logs/probe" <<'PROBE'
for f in /usr/bin/corvane-register /usr/lib/*/qt6/plugins/platforms/libqxcb.so /usr/lib/*/libproxy/*/modules/*.so; do
  echo "== $f"
  ldd "$f" 2>&1 || echo "ldd failed on $f"
done
echo "== font"
ls /usr/share/fonts/truetype/liberation*/LiberationSans-Regular.ttf 2>&1 || echo "no Liberation Sans"
echo "== --version"
corvane-register --version
PROBE
repo=$cache/repo
CORVANE_REPO=$repo CORVANE_DEB=$deb CORVANE_LOGS=$logs \
  unshare --mount --propagation private setpriv --bounding-set -mknod \
  mmdebstrap --mode=root --variant=apt --format=directory --dpkgopt=force-unsafe-io \
    --setup-hook='mkdir -p "$1$CORVANE_REPO" && mount -o ro,bind "$CORVANE_REPO" "$1$CORVANE_REPO"' \
    --customize-hook='cp "$CORVANE_DEB" "$1/tmp/" && chroot "$1" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -o APT::Install-Recommends=true "/tmp/${CORVANE_DEB##*/}" >"$CORVANE_LOGS/apt.log" 2>&1' \
    --customize-hook='cp "$CORVANE_LOGS/probe" "$1/tmp/probe" && { chroot "$1" env -i PATH=/usr/sbin:/usr/bin HOME=/root \
      sh /tmp/probe || echo "the probe ended with $?"; } >"$CORVANE_LOGS/probe.log" 2>&1' \
    --customize-hook='rm -f "$1/tmp/probe" "$1/tmp/${CORVANE_DEB##*/}" && umount "$1$CORVANE_REPO"' \
    bookworm "$fresh" "deb [trusted=yes] file://$repo bookworm main" >"$scratch/mmdebstrap.log" 2>&1 \
  || { tail -n 20 "$scratch/mmdebstrap.log"; [ ! -f "$logs/apt.log" ] || tail -n 30 "$logs/apt.log"
       fail "mmdebstrap could not make the root, or apt could not install the package in it"; }
fresh_status=$(dpkg-query --admindir="$fresh/var/lib/dpkg" -W -f='${Package} ${Version} ${db:Status-Status}\n')
grep -qx "corvane-register $version installed" <<<"$fresh_status" \
  || fail "corvane-register $version is not installed in the fresh root: $(grep '^corvane-register ' <<<"$fresh_status")"
for p in "${must_depend[@]}" "${must_recommend[@]}"; do
  grep -Eqx "$p [^ ]+ installed" <<<"$fresh_status" \
    || fail "apt did not bring $p into the fresh root; the package has Depends: $depends; Recommends: $recommends"
done
probe=$(cat "$logs/probe.log")
libproxy_modules=$(sed -n 's|^== /usr/lib/[^/]*/libproxy/[^/]*/modules/||p' <<<"$probe" | sort | tr '\n' ' ')
[ "$libproxy_modules" = "config_gnome3.so config_kde.so pacrunner_webkit.so " ] \
  || { echo "$probe"; fail "libproxy's plugins in the fresh root are not GNOME's, KDE's and the PAC runner: $libproxy_modules"; }
grep -q '^== /usr/lib/[^/]*/qt6/plugins/platforms/libqxcb.so$' <<<"$probe" || { echo "$probe"; fail "no Qt X11 plugin in the fresh root"; }
! grep -Eq 'not found|ldd failed|the probe ended' <<<"$probe" || { echo "$probe"; fail "a library is missing in the fresh root"; }
# The window is laid out for Liberation Sans: without it fontconfig's fallback cuts captions.
grep -q '^/usr/share/fonts/truetype/liberation2\?/LiberationSans-Regular.ttf$' <<<"$probe" \
  || { echo "$probe"; fail "Liberation Sans is not in the fresh root"; }
[ "$(sed -n '/^== --version$/{n;p;}' <<<"$probe")" = "corvane-register $version" ] \
  || { echo "$probe"; fail "the program does not start in the fresh root"; }

step "dpkg --root: install, start, purge"
# A dpkg database of its own; the dependencies were checked by apt above.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --log="$scratch/dpkg.log")
"${dpkg_root[@]}" --force-depends -i "$deb" >"$scratch/dpkg-install.log" 2>&1 \
  || { cat "$scratch/dpkg-install.log"; fail "dpkg -i failed"; }
[ "$("${dpkg_root[@]}" -s corvane-register | sed -n 's/^Status: //p')" = "install ok installed" ] \
  || fail "dpkg does not list the package as installed"
listed=$( ("${dpkg_root[@]}" -L corvane-register | sed 's|^/||'; echo "$expected") | sort | uniq -d)
[ "$listed" = "$expected" ] || fail "dpkg -L misses files: $(diff <(echo "$expected") <(echo "$listed"))"

installed_program=$root/usr/bin/corvane-register
home=$scratch/home
mkdir -p -m 0700 "$home"
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
         XDG_RUNTIME_DIR="$home" CORVANE_REGISTRATION_HOST=127.0.0.1:9 QT_QPA_PLATFORM=xcb)
out=$("${run_env[@]}" "$installed_program" --version) || fail "--version failed"
[ "$(head -n 1 <<<"$out")" = "corvane-register $version" ] || fail "--version says: $out"
out=$("${run_env[@]}" "$installed_program" --help) || fail "--help failed"
grep -q '^Usage: corvane-register ' <<<"$out" || fail "--help says: $out"

# A private X server; it writes its display number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
wait_for 20 test -s "$scratch/display" || { cat "$scratch/xvfb.log"; fail "Xvfb did not start"; }
display=:$(head -n 1 "$scratch/display")
"${run_env[@]}" DISPLAY="$display" "$installed_program" >"$scratch/run.log" 2>&1 &
app=$!
pids+=($app)
window_up() {
  kill -0 "$app" 2>/dev/null || return 0
  DISPLAY=$display xdotool search --onlyvisible --name "^Register Corvane' Software\$" >/dev/null 2>&1
}
wait_for 30 window_up || { cat "$scratch/run.log"; fail "the packaged program showed no window within 30 s"; }
if ! kill -0 "$app" 2>/dev/null; then
  status=0; wait "$app" || status=$?
  cat "$scratch/run.log"
  fail "the packaged program ended before it showed its window (exit $status)"
fi
kill "$app"
wait "$app" 2>/dev/null || true
[ -z "$(find "$home" -name user.dat)" ] || fail "the program saved user.dat without being asked to"

"${dpkg_root[@]}" --purge corvane-register >"$scratch/dpkg-purge.log" 2>&1 \
  || { cat "$scratch/dpkg-purge.log"; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "the purge left files behind: $left"

echo "packaging checks passed: $(basename "$deb"), Depends: $depends"
