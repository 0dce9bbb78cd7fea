#!/bin/bash
# Runs clang-tidy (checks in .clang-tidy) over the product sources and fails on any
# warning. The compile commands come from a build directory of their own, configured
# here when missing or older than the CMake files; clang-tidy parses the code for the
# mingw-w64 target with the cross compiler's C++ and Windows headers.
#   tools/check-tidy.sh                 every .cpp of common/, integration/, uninstall/
#   tools/check-tidy.sh FILE.cpp...     only these
# QOX_TIDY_BUILD_DIR: the build directory (default build-tidy); QOX_TIDY_JOBS: parallel
# clang-tidy runs (default 2); QOX_TIDY_FULL=1: show clang-tidy's whole output (code
# excerpts and notes) instead of one line a finding; CLANG_TIDY: another clang-tidy.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${QOX_TIDY_BUILD_DIR:-$root/build-tidy}"
jobs="${QOX_TIDY_JOBS:-2}"

clang_tidy="${CLANG_TIDY:-}"
if [[ -z "$clang_tidy" ]]; then
  for candidate in clang-tidy-14 clang-tidy; do
    if command -v "$candidate" >/dev/null; then clang_tidy="$candidate"; break; fi
  done
fi
[[ -n "$clang_tidy" ]] || { echo "clang-tidy not found (set CLANG_TIDY)" >&2; exit 2; }

# Compile commands of the product alone (no tests, no build needed).
database="$build/compile_commands.json"
stale=0
if [[ ! -f "$database" ]]; then
  stale=1
else
  while IFS= read -r -d '' cmakeFile; do
    if [[ "$cmakeFile" -nt "$database" ]]; then stale=1; break; fi
  done < <(git ls-files -z -- 'CMakeLists.txt' '*/CMakeLists.txt' 'cmake/*.cmake')
fi
if [[ $stale -eq 1 ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQOX_BUILD_TESTS=OFF >/dev/null
  touch "$database"
fi

# The cross compiler's header directories, in its own order: the C++ library first,
# then clang's built-in headers (kept by -nostdlibinc), then the Windows headers. GCC's
# own built-in header directories are left out: clang brings its own.
compiler="$(sed -n 's/^ *"command": "\([^ ]*\) .* -c [^ ]*\.cpp",*$/\1/p' "$database" | head -n 1)"
[[ -n "$compiler" ]] || compiler=x86_64-w64-mingw32-g++-posix
mapfile -t searchDirs < <("$compiler" -v -E -x c++ - </dev/null 2>&1 |
  sed -n '/#include <...> search starts here:/,/End of search list./p' | sed -n 's/^ \(\/.*\)$/\1/p')
extraArgs=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdlibinc --extra-arg=-nostdinc++)
for dir in "${searchDirs[@]}"; do
  dir="$(realpath -m "$dir")"
  case "$dir" in
    */include/c++ | */include/c++/*) extraArgs+=("--extra-arg=-cxx-isystem$dir") ;;
    */x86_64-w64-mingw32/include) extraArgs+=("--extra-arg=-idirafter$dir") ;;
  esac
done
if ! printf '%s\n' "${extraArgs[@]}" | grep -q -- '-cxx-isystem'; then
  echo "no C++ header directory found through $compiler" >&2
  exit 2
fi

if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- 'common/*.cpp' 'integration/*.cpp' 'uninstall/*.cpp')
fi
[[ ${#files[@]} -gt 0 ]] || { echo "no sources to check" >&2; exit 2; }

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
printf '%s\n' "${extraArgs[@]}" >"$logs/extra-args"
started=$SECONDS
# One clang-tidy per file, $jobs at a time, each with its own log and exit status.
export clang_tidy build logs
# shellcheck disable=SC2016 # the script below expands its variables itself
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
  mapfile -t extra <"$logs/extra-args"
  log="$logs/$(printf "%s" "$1" | tr "/" "_")"
  status=0
  "$clang_tidy" -p "$build" --quiet "${extra[@]}" "$1" >"$log.out" 2>&1 || status=$?
  echo "$status" >"$log.status"
' _

# A header's findings come once for every file that includes it: each is shown once.
findings="$(cat "$logs"/*.out | grep -E '^[^ ].*: (warning|error): ' | sed "s|^$root/||" | sort -u |
  sort -t: -k1,1 -k2,2n -k3,3n || true)"
failed=0
for statusFile in "$logs"/*.status; do
  [[ "$(cat "$statusFile")" == 0 ]] || failed=$((failed + 1))
done
count=0
[[ -z "$findings" ]] || count="$(printf '%s\n' "$findings" | wc -l)"
elapsed=$((SECONDS - started))

if [[ $count -eq 0 && $failed -eq 0 ]]; then
  echo "tidy: ${#files[@]} files, no findings (${elapsed} s)"
  exit 0
fi
if [[ -n "${QOX_TIDY_FULL:-}" ]]; then
  cat "$logs"/*.out
elif [[ $count -gt 0 ]]; then
  printf '%s\n' "$findings"
else
  # clang-tidy failed without a finding line (a crash, a bad option): show its output.
  for statusFile in "$logs"/*.status; do
    [[ "$(cat "$statusFile")" == 0 ]] || cat "${statusFile%.status}.out"
  done
fi
echo "tidy: $count findings; clang-tidy reported errors in $failed of ${#files[@]} files (${elapsed} s)"
exit 1
