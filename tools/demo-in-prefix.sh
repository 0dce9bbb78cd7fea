#!/bin/bash
# Runs inside a fresh prefix (wine-run.sh --script): a sample installation in
# "C:\Program Files\KalQOX", setup as the installer runs it, a summary of what is
# registered, then uninstall and what is left.
set -uo pipefail
install="$WINEPREFIX/drive_c/Program Files/KalQOX"
users="$WINEPREFIX/drive_c/users"
win_install='C:\Program Files\KalQOX'

lay_out_installation() {
  mkdir -p "$install/Help"
  cp "$QOX_DEMO_EXE" "$install/uninstall.exe"
  cp "$QOX_DEMO_INSTALLER" "$install/QoxExtInstaller.exe"
  cp "$QOX_DEMO_LANG" "$install/uninstall.lng"
  for stub in KalQOX.exe qoxext.dll qoxext32.dll QoxExtPackage.msix KalQOX.chm Qox.txt WhatsNew.txt Help/index.htm; do
    echo "stand-in for $stub" > "$install/$stub"
  done
  printf '%s\r\n' Help Help/index.htm KalQOX.exe qoxext.dll qoxext32.dll QoxExtPackage.msix QoxExtInstaller.exe \
    KalQOX.chm Qox.txt WhatsNew.txt qoxnew.dat zipnew.dat uninstall.lng uninstall.exe Uninstall.lst \
    > "$install/Uninstall.lst"
  echo "Installation folder $win_install:"
  (cd "$install" && find . -type f | sort | sed 's/^\.\//  /')
}

run() {
  local started ended rc
  started=$(date +%s%N)
  (cd "$install" && qox_wine "$win_install\\uninstall.exe" "$@")
  rc=$?
  ended=$(date +%s%N)
  printf '  uninstall.exe %-8s exit code %d (%d ms)\n' "$*" "$rc" $(( (ended - started) / 1000000 ))
}

value() {  # key, value name (empty for the default value)
  local output
  if [[ -z "$2" ]]; then output=$(qox_wine reg query "$1" /ve 2>/dev/null); else output=$(qox_wine reg query "$1" /v "$2" 2>/dev/null); fi
  echo "$output" | tr -d '\r' | sed -n 's/^ *\([^ ].*\)  *REG_[A-Z_]*  *\(.*\)$/\2/p' | head -1
}

summary() {
  echo "Extensions (HKEY_CLASSES_ROOT):"
  local line=""
  for ext in .qox .zip .cab .arj .lz .lzh .7z .tar .gz .tgz .uue .bz2 .tbz2 .jar .iso .z .xz .zipx .zst .001 .rev; do
    line+=$(printf '%-6s %-11s' "$ext" "$(value "HKCR\\$ext" "")")
    [[ ${#line} -gt 60 ]] && { echo "  $line"; line=""; }
  done
  [[ -n "$line" ]] && echo "  $line"
  echo "File types:"
  for type in KalQOX KalQOX.ZIP KalQOX.REV; do
    printf '  %-11s "%s", opens with %s\n' "$type" "$(value "HKCR\\$type" "")" "$(value "HKCR\\$type\\shell\\open\\command" "")"
  done
  echo "Shell extension:"
  printf '  64-bit module %s\n' "$(value 'HKCR\CLSID\{3E8A51C7-5D20-4B6A-9F13-7C0D2E6B48A1}\InProcServer32' "")"
  printf '  context menu for all files: %s\n' "$(value 'HKCR\*\shellex\ContextMenuHandlers\KalQOX' "")"
  echo "App Paths:"
  printf '  KalQOX.exe -> %s\n' "$(value 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\KalQOX.exe' "")"
  echo "Add/Remove Programs:"
  local entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KalQOX archiver'
  for name in DisplayName DisplayVersion Publisher UninstallString QuietUninstallString; do
    printf '  %-20s %s\n' "$name" "$(value "$entry" "$name")"
  done
  echo "Shortcuts:"
  (cd "$WINEPREFIX/drive_c" && find users ProgramData -iname '*.lnk' \( -path '*KalQOX*' -o -iname 'KalQOX.lnk' \) \
    | sort | sed 's|^|  C:/|')
}

what_is_left() {
  echo "Left behind:"
  local left=0
  if [[ -e "$install" ]]; then
    echo "  the installation folder, holding:"
    (cd "$install" && find . | sed 's/^/    /')
    left=1
  fi
  for key in 'HKCR\KalQOX' 'HKCU\Software\KalQOX' 'HKLM\Software\KalQOX' \
      'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KalQOX archiver'; do
    qox_wine reg query "$key" >/dev/null 2>&1 && { echo "  $key"; left=1; }
  done
  [[ "$(value 'HKCR\.zip' "")" == KalQOX* ]] && { echo "  .zip still registered"; left=1; }
  [[ -n "$(cd "$WINEPREFIX/drive_c" && find users ProgramData -ipath '*KalQOX*.lnk')" ]] && { echo "  shortcuts"; left=1; }
  [[ $left == 0 ]] && echo "  nothing"
}

lay_out_installation
echo
echo "== Setup, as the installer runs it (silent, working folder = installation folder)"
run /setup /s
echo
summary
echo
echo "== Uninstall (silent)"
run /s
echo "  (waiting for the self-removal script)"
for _ in $(seq 1 300); do [[ -e "$install" ]] || break; sleep 0.2; done
what_is_left
