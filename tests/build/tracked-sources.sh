#!/usr/bin/env bash
# tracked-sources.sh SOURCE_DIR
#     fails when the checkout tracks build output, judged by content rather than by name: an ELF
#     file or an ar archive anywhere, or any file that is not text (a NUL byte, or not UTF-8) outside
#     the pictures and the fuzzers' seeds.
# tracked-sources.sh --self-test
#     the same check on a repository of its own that holds each kind of fault, and one that holds none.
set -uo pipefail

# Allowed to be binary: the documentation's and the program's pictures, and the fuzz seeds.
binary_allowed() {
  case $1 in
    docs/images/*.png | resources/icons/*.png | tests/data/fuzz/*) return 0 ;;
  esac
  return 1
}

check() {
  local top=$1 found=0 path magic
  while IFS= read -r -d '' path; do
    [ -f "$top/$path" ] || continue
    magic=$(head -c 8 "$top/$path" | od -An -tx1 | tr -d ' \n')
    case $magic in
      7f454c46*) echo "build output tracked (ELF): $path"; found=1; continue ;;
      213c617263683e0a) echo "build output tracked (ar archive): $path"; found=1; continue ;;
    esac
    binary_allowed "$path" && continue
    if [ -n "$(tr -d '\000' <"$top/$path" | cmp -s - "$top/$path" || echo nul)" ] \
       || ! iconv -f UTF-8 -t UTF-8 "$top/$path" >/dev/null 2>&1; then
      echo "a tracked file that is not text: $path"
      found=1
    fi
  done < <(git -C "$top" ls-files -z)
  return $found
}

if [ "${1:-}" = --self-test ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/tracked-sources.XXXXXX") || exit 2
  trap 'rm -rf "$work"' EXIT
  failures=0
  repo() {
    rm -rf "$work/repo" && mkdir -p "$work/repo/docs/images" "$work/repo/src" && git -C "$work/repo" init -q
    echo 'int main() {}' >"$work/repo/src/main.cpp"
    printf '\211PNG\r\n\032\n\000\000' >"$work/repo/docs/images/window.png"
  }
  commit() { git -C "$work/repo" add -A && git -C "$work/repo" -c user.name=t -c user.email=t@t commit -qm t; }
  repo; commit
  check "$work/repo" >/dev/null || { echo "FAIL: a clean repository was refused"; failures=$((failures + 1)); }
  for fault in elf archive nul latin1; do
    repo
    case $fault in
      elf) mkdir -p "$work/repo/p" && cp /usr/bin/true "$work/repo/p/corvane-register" ;;
      archive) printf '!<arch>\nmain.o/ 0 0 0 644 4 `\nabcd' >"$work/repo/docs/images/libx.png" ;;
      nul) printf 'libQt6Core.so.6\000' >"$work/repo/prog.libs" ;;
      latin1) printf 'caf\351\n' >"$work/repo/src/notes.txt" ;;
    esac
    commit
    if check "$work/repo" >/dev/null; then
      echo "FAIL: $fault was not caught"
      failures=$((failures + 1))
    fi
  done
  [ $failures -eq 0 ] && echo "self-test passed"
  exit $((failures > 0))
fi

top=$(cd "${1:?source folder}" && pwd)
if ! git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing to check"
  exit 77
fi
check "$top"
