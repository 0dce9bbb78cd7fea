#!/bin/bash
# Builds and runs the benchmarks under Wine, each in a private prefix, and prints their
# figures. Not part of the tests: timings are reported, never asserted.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOX_BUILD_DIR:-$root/build}"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
for bench in "$build"/bench/*.exe; do
  echo "== $(basename "$bench" .exe)"
  "$root/tools/wine-run.sh" --state="$build/wine" "$bench"
done
