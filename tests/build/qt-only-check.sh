#!/usr/bin/env bash
# qt-only-check.sh SOURCE_DIR
# cmake/Modules.cmake on a small project of its own: a widget-free module that uses a QLabel (its
# header reached as <QtWidgets/QLabel> through the Qt include folder every module sees) fails
# to build its check program even though the program that uses the module links Widgets; one that
# links Qt Network without naming it fails when configuring; a module within its limits builds.
set -uo pipefail
source=$(cd "${1:?source folder}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qt-only-check.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# project VARIANT: widget | network | clean
project() {
  local dir=$work/$1
  mkdir -p "$dir/src/lib"
  cat >"$dir/CMakeLists.txt" <<EOF2
cmake_minimum_required(VERSION 3.25)
project(check LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(Qt6 REQUIRED COMPONENTS Core Widgets Network)
include($source/cmake/Modules.cmake)
add_library(lib STATIC src/lib/lib.cpp)
target_link_libraries(lib PUBLIC Qt6::Core)
corvane_module(lib QT_ONLY Core)
add_executable(app src/app.cpp)
target_link_libraries(app PRIVATE lib Qt6::Widgets)
corvane_check_qt_only()
EOF2
  case $1 in
    widget)
      printf '#include <QtWidgets/QLabel>\nvoid show() { auto *l = new QLabel; l->show(); }\n' >"$dir/src/lib/lib.cpp" ;;
    network)
      printf '#include <QString>\nQString name() { return QStringLiteral("x"); }\n' >"$dir/src/lib/lib.cpp"
      sed -i 's|target_link_libraries(lib PUBLIC Qt6::Core)|target_link_libraries(lib PUBLIC Qt6::Core PRIVATE Qt6::Network)|' "$dir/CMakeLists.txt" ;;
    clean)
      printf '#include <QString>\nQString name() { return QStringLiteral("x"); }\n' >"$dir/src/lib/lib.cpp" ;;
  esac
  printf 'int main() { return 0; }\n' >"$dir/src/app.cpp"
  echo "$dir"
}

# expect_refusal CASE WHAT PATTERN COMMAND...: COMMAND must fail, and for the reason PATTERN says.
expect_refusal() {
  local name=$1 what=$2 pattern=$3
  shift 3
  if "$@" >"$work/log" 2>&1; then
    fail "$name: $what went through"
  elif ! grep -q "$pattern" "$work/log"; then
    fail "$name: $what failed for another reason:"; sed 's/^/    /' "$work/log"
  else
    echo "ok: $name"
  fi
}

# A widget in the module: the program links (Widgets is there), the check does not.
dir=$(project widget)
if ! cmake -S "$dir" -B "$dir/build" -G Ninja >"$work/log" 2>&1 ||
   ! cmake --build "$dir/build" --target app >>"$work/log" 2>&1; then
  fail "widget: the project or its program did not build"; sed 's/^/    /' "$work/log"
else
  expect_refusal "a widget in a widget-free module fails its check" "linking the check program" \
    'undefined reference to .*QLabel' cmake --build "$dir/build" --target lib_links_only_qt
fi

# Qt Network reached without being named: configuring stops.
dir=$(project network)
expect_refusal "a Qt module reached but not named stops the configuration" "configuring" \
  'lib may use only Qt Core, but its links reach Qt6::Network' cmake -S "$dir" -B "$dir/build" -G Ninja

# Within its limits: everything builds.
dir=$(project clean)
if cmake -S "$dir" -B "$dir/build" -G Ninja >"$work/log" 2>&1 && cmake --build "$dir/build" >>"$work/log" 2>&1; then
  echo "ok: a module within its limits builds with its check"
else
  fail "clean: did not build:"; sed 's/^/    /' "$work/log"
fi

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
