#!/bin/bash
# Demonstration: builds uninstall.exe, installs it into a fake installation folder of a
# private Wine prefix and runs it with switches that do their work without questions.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOX_BUILD_DIR:-$root/build}"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target uninstall
x86_64-w64-mingw32-objdump -p "$build/uninstall.exe" | sed -n 's/^\s*DLL Name: /imports: /p'
echo "size: $(stat -c %s "$build/uninstall.exe") bytes"
"$root/tools/wine-run.sh" --state="$build/wine" --script "$root/tools/demo-in-prefix.sh" "$build/uninstall.exe"
