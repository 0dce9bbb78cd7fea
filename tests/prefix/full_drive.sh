#!/bin/bash
# Prefix hook: a drive F: of 1 MiB (a tmpfs), which the test fills to the last byte so
# that writes come back short, as on a full disk. wine-run.sh unmounts it at the end.
set -euo pipefail
mkdir -p "$WINEPREFIX/drive_f"
mount -t tmpfs -o size=1m,mode=0755 qox-full-drive "$WINEPREFIX/drive_f"
ln -sfn ../drive_f "$WINEPREFIX/dosdevices/f:"
