#!/bin/bash
# Demonstration: builds uninstall.exe, lays out a sample installation in a private Wine
# prefix, runs the setup path as the product's installer would, shows what is
# registered, uninstalls and shows what is left.
#
#   bash tools/demo.sh           the unattended run, printed as text
#   bash tools/demo.sh --show    the dialogs under Xvfb in English, German and Hebrew,
#                                saved as pictures in build/screenshots
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QOX_BUILD_DIR:-$root/build}"
"$root/tools/install-deps.sh"
if [[ "${1:-}" == "--show" ]]; then
  exec bash "$root/tools/render-dialogs.sh" "$build" "$build/screenshots"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target uninstall QoxExtInstaller
echo "== uninstall.exe"
x86_64-w64-mingw32-objdump -p "$build/uninstall.exe" | sed -n 's/^\s*DLL Name: /imports: /p'
echo "size: $(stat -c %s "$build/uninstall.exe") bytes (stripped)"
export QOX_DEMO_EXE="$build/uninstall.exe" QOX_DEMO_INSTALLER="$build/doubles/QoxExtInstaller.exe"
export QOX_DEMO_LANG="$root/lang/german/uninstall.lng"
"$root/tools/wine-run.sh" --state="$build/wine" --script "$root/tools/demo-in-prefix.sh"
