#!/bin/bash
# Prefix hook: a drive D: whose root can hold a program.
set -euo pipefail
mkdir -p "$WINEPREFIX/drive_d"
ln -sfn ../drive_d "$WINEPREFIX/dosdevices/d:"
