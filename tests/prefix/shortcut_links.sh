#!/bin/bash
# Prefix hook: folders that are symbolic links, for the shortcut tests. Programs under
# Wine 8 cannot make one (CreateSymbolicLinkW makes nothing, FSCTL_SET_REPARSE_POINT is
# not supported), but Wine shows a Unix symbolic link to a folder as a folder with the
# reparse-point attribute, which is what the product looks at.
set -euo pipefail
root="$WINEPREFIX/drive_c/qoxlinks"
mkdir -p "$root/elsewhere/sub" "$root/user-programs" "$root/common-programs" "$root/nested/KalQOX"
echo "must survive" >"$root/elsewhere/precious.txt"
echo "must survive" >"$root/elsewhere/sub/deep.txt"
ln -s "$root/elsewhere" "$root/user-programs/KalQOX"
ln -s "$root/elsewhere" "$root/common-programs/KalQOX"
echo "stray" >"$root/nested/KalQOX/old.lnk"
ln -s "$root/elsewhere" "$root/nested/KalQOX/inner"
