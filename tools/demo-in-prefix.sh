#!/bin/bash
# Runs inside a fresh prefix (see wine-run.sh --script): copies the program into
# "C:\Program Files\KalQOX" and runs it with a few switches, showing the exit codes.
set -uo pipefail
exe="$1"
install="$WINEPREFIX/drive_c/Program Files/KalQOX"
mkdir -p "$install"
cp "$exe" "$install/uninstall.exe"
cd "$install"

run() {
  local started ended rc
  started=$(date +%s%N)
  qox_wine 'C:\Program Files\KalQOX\uninstall.exe' "$@"
  rc=$?
  ended=$(date +%s%N)
  printf '%-32s exit code %d  (%d ms)\n' "uninstall.exe $*" "$rc" $(( (ended - started) / 1000000 ))
}

echo "Prefix: $WINEPREFIX"
run /msi
run /noexplorer
run /foo
run -sx
run -initA1 /msi
run /wait
echo "With sfxcmd=-wait (a setup archive may only ask for -s and -extall):"
sfxcmd=-wait run /msi
