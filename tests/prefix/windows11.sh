#!/bin/bash
# Prefix hook: the (Windows 10) prefix reports build 22631, the numbering of Windows 11.
set -euo pipefail
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
qox_wine reg add "$key" /v CurrentBuild /d 22631 /f >/dev/null
qox_wine reg add "$key" /v CurrentBuildNumber /d 22631 /f >/dev/null
