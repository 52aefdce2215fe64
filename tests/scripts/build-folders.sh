#!/usr/bin/env bash
# build-folders.sh SCRIPTS
# One meaning per variable: CORVANE_BUILD_DIR moves the developer build (scripts/build) and
# CORVANE_PACKAGE_DIR the package build (scripts/package), never the other's. The scripts run from a
# scratch copy of the tree with cmake and cpack stood in for, which record the folders they are given.
set -euo pipefail
scripts=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/build-folders.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/top/scripts"
cp "$scripts/build" "$scripts/package" "$work/top/scripts/"
chmod +x "$work/top/scripts/"*
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
[ "$1" = --build ] && { echo "build $2" >>"$RECORD"; exit 0; }
while [ $# -gt 0 ]; do
  [ "$1" = -B ] && { mkdir -p "$2"; echo "configure $2" >>"$RECORD"; }
  shift
done
STUB
cat >"$work/bin/cpack" <<'STUB'
#!/bin/sh
while [ $# -gt 0 ]; do
  [ "$1" = -B ] && { mkdir -p "$2"; : >"$2/corvane-register_0_amd64.deb"; }
  shift
done
STUB
chmod +x "$work/bin/"*

failures=0
top=$work/top
# script | CORVANE_BUILD_DIR | CORVANE_PACKAGE_DIR | the folder it must build in
while IFS='|' read -r script build_dir package_dir expected; do
  expected=${expected/TOP/$top}
  rm -rf "$work/record" "$top"/build* "$work"/dev "$work"/pkg
  env -u CORVANE_BUILD_DIR -u CORVANE_PACKAGE_DIR PATH="$work/bin:$PATH" RECORD="$work/record" \
      CORVANE_SKIP_SETUP=1 ${build_dir:+CORVANE_BUILD_DIR=$work/$build_dir} \
      ${package_dir:+CORVANE_PACKAGE_DIR=$work/$package_dir} "$top/scripts/$script" >/dev/null 2>&1 \
    || { echo "FAIL: $script ($build_dir|$package_dir) failed"; failures=$((failures + 1)); continue; }
  got=$(sed 's/^[a-z]* //' "$work/record" | sort -u | tr '\n' ' ')
  want="${expected/WORK/$work} "
  if [ "$got" = "$want" ]; then
    echo "ok: $script with CORVANE_BUILD_DIR=${build_dir:--} CORVANE_PACKAGE_DIR=${package_dir:--}"
  else
    echo "FAIL: $script with CORVANE_BUILD_DIR=${build_dir:--} CORVANE_PACKAGE_DIR=${package_dir:--}" \
         "built in $got, not $want"
    failures=$((failures + 1))
  fi
done <<'CASES'
package|||TOP/build-package
package|dev||TOP/build-package
package|dev|pkg|WORK/pkg
build|||TOP/build
build|dev|pkg|WORK/dev
build||pkg|TOP/build
CASES

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
