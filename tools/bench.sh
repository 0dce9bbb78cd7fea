#!/bin/bash
# Builds and runs the benchmarks under Wine and prints their report. Each benchmark
# program runs in a private prefix of its own; bench/README.md tells what they measure.
# Not part of the tests: timings are reported, never asserted.
#
#   bash tools/bench.sh            (QOX_BUILD_DIR chooses the build tree, build/ by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Inside a prefix (wine-run.sh --script): the fresh copy of the template is still being
# written back to disk, which would fall into the first measurements; wait for it.
if [[ "${1:-}" == --in-prefix ]]; then
  shift
  sync
  qox_wine "$@"
  exit
fi

build="${QOX_BUILD_DIR:-$root/build}"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"

started=$SECONDS
echo
echo "KalQOX benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(free -h | awk '/^Mem:/ {print $2}') memory; $(wine --version 2>/dev/null || echo 'wine ?')"
echo "build:   $build (Release)"

# The uninstall benchmark starts the build's programs from inside its prefix.
export QOX_UNINSTALL_EXE="$build/uninstall.exe"
export QOX_BENCH_HELPERS="$build/bench/helpers"
failed=()
for bench in "$build"/bench/*.exe; do
  name="$(basename "$bench" .exe)"
  echo
  echo "== $name"
  "$root/tools/wine-run.sh" --state="$build/wine" --script "$root/tools/bench.sh" --in-prefix "$bench" ||
    failed+=("$name (exit code $?)")
done
echo
echo "benchmarks done in $((SECONDS - started)) s${failed[*]:+; failed: ${failed[*]}}"
[[ ${#failed[@]} -eq 0 ]]
