#!/bin/bash
# Prefix hook for the uninstall tests: what programs under Wine cannot make themselves.
#  - C:\qox-links\KalQOX\linkdir, a symbolic link to the folder C:\qox-links\outside
#    (Wine shows it as a folder with the reparse-point attribute, as a junction is).
#  - C:\qox-sealed\KalQOX\sealed\stuck.txt, a read-only file on a read-only mount: its
#    deletion, its renaming and the change of its attributes are all refused, as for a
#    file the user may not delete (Wine does not enforce file ACLs). This needs root, as
#    the test command runs; wine-run.sh unmounts it at the end.
set -euo pipefail
links="$WINEPREFIX/drive_c/qox-links"
mkdir -p "$links/KalQOX" "$links/outside/sub"
echo "must survive" >"$links/outside/victim.txt"
echo "must survive" >"$links/outside/sub/deep.txt"
ln -s "$links/outside" "$links/KalQOX/linkdir"

sealed="$WINEPREFIX/drive_c/qox-sealed/KalQOX/sealed"
mkdir -p "$sealed"
echo "stuck" >"$sealed/stuck.txt"
chmod 0444 "$sealed/stuck.txt"
mount --bind "$sealed" "$sealed"
mount -o remount,ro,bind "$sealed"

#  - C:\qox-webview\temp\KalQOX.exe.WebView2, a symbolic link to C:\qox-webview\target,
#    where a user could plant a junction in place of the web view's data folder.
webview="$WINEPREFIX/drive_c/qox-webview"
mkdir -p "$webview/temp" "$webview/target/sub"
echo "must survive" >"$webview/target/victim.txt"
echo "must survive" >"$webview/target/sub/deep.txt"
ln -s "$webview/target" "$webview/temp/KalQOX.exe.WebView2"
