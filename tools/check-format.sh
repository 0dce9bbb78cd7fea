#!/bin/bash
# Checks that every tracked C and C++ source follows .clang-format, and names the files
# that do not. With --fix, formats those files in place instead.
#   tools/check-format.sh          fails (status 1) on any difference
#   tools/check-format.sh --fix    rewrites the files that differ
# CLANG_FORMAT names another clang-format binary (the style is set for version 14).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  -h | --help) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

clang_format="${CLANG_FORMAT:-}"
if [[ -z "$clang_format" ]]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null; then clang_format="$candidate"; break; fi
  done
fi
[[ -n "$clang_format" ]] || { echo "clang-format not found (set CLANG_FORMAT)" >&2; exit 2; }
# A broken .clang-format would otherwise show up as every file being "not formatted".
"$clang_format" --style=file --assume-filename=check.cpp --dump-config >/dev/null

mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' '*.inl')
[[ ${#files[@]} -gt 0 ]] || { echo "no C/C++ sources found" >&2; exit 2; }

# One clang-format run per file names the offending files exactly; run them two at a
# time, which is fast enough for the tree (a few seconds).
# shellcheck disable=SC2016 # the inner sh expands $0 and $1 itself
mapfile -t offending < <(
  printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P 2 sh -c '"$0" --dry-run -Werror --ferror-limit=1 "$1" >/dev/null 2>&1 || printf "%s\n" "$1"' \
      "$clang_format" |
    sort
)

if [[ ${#offending[@]} -eq 0 ]]; then
  echo "format: all ${#files[@]} files are formatted"
  exit 0
fi

if [[ $fix -eq 1 ]]; then
  printf '%s\0' "${offending[@]}" | xargs -0 "$clang_format" -i
  printf 'formatted: %s\n' "${offending[@]}"
  echo "format: rewrote ${#offending[@]} of ${#files[@]} files"
  exit 0
fi

printf 'not formatted: %s\n' "${offending[@]}"
echo "format: ${#offending[@]} of ${#files[@]} files differ from .clang-format (see them with" \
  "'$clang_format --dry-run FILE'; fix them with '$0 --fix')"
exit 1
