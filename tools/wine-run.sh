#!/bin/bash
# Runs one Windows program under Wine in a private prefix and returns its exit code.
#
#   wine-run.sh [--state=DIR] [--keep] program.exe [arguments...]
#   wine-run.sh [--state=DIR] [--keep] --script script.sh [arguments...]
#
# The first call creates a template prefix in DIR (the build tree's "wine" folder by
# default) and every call runs in a fresh copy of it, so tests never share registry
# or files and never touch the user's own ~/.wine or home folder.  One wineserver is
# kept alive for the length of the run and stopped at the end.
#
# Environment for callers: QOX_WINE_KEEP=1 keeps the prefix of the run (its path is
# printed on stderr); QOX_WINE_PREFIX_HOOK names a script run with WINEPREFIX set
# before the program starts (for tests that need a prepared registry).  With --script,
# a bash script runs instead of a program, with WINEPREFIX set and a function
# `qox_wine` that runs `wine` with the fixed locale; its exit code is the result.
set -euo pipefail

state=""
keep="${QOX_WINE_KEEP:-0}"
script=0
while [[ $# -gt 0 && "$1" == --* ]]; do
  case "$1" in
    --state=*) state="${1#--state=}" ;;
    --keep) keep=1 ;;
    --script) script=1 ;;
    *) echo "wine-run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[[ $# -ge 1 ]] || { echo "usage: wine-run.sh [--state=DIR] program.exe [args...]" >&2; exit 2; }
state="${state:-${QOX_WINE_STATE:-$PWD/wine}}"
mkdir -p "$state"
state="$(cd "$state" && pwd)"

# Everything Wine might write outside the prefix stays inside the state folder.
export HOME="$state/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# Menu builder off (nothing reaches the host desktop); Mono and Gecko off (no downloads).
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d${QOX_WINE_DLLOVERRIDES:+;$QOX_WINE_DLLOVERRIDES}"
# A fixed locale: C.UTF-8 exists on every Debian system, gives Wine the ANSI code page
# 1252 and US English, and lets it store file names beyond ASCII on the host.
inwine() { env LC_ALL=C.UTF-8 LANG=C.UTF-8 "$@"; }
qox_wine() { env LC_ALL=C.UTF-8 LANG=C.UTF-8 wine "$@"; }
export -f qox_wine
unset DISPLAY WAYLAND_DISPLAY
[[ -n "${QOX_WINE_DISPLAY:-}" ]] && export DISPLAY="$QOX_WINE_DISPLAY"
mkdir -p "$HOME"

# Bump the number when the template's making changes, so that old build trees renew it.
template="$state/template-3"

make_template() {
  local work="$state/template.new"
  rm -rf "$work"
  WINEPREFIX="$work" inwine wineboot -i >/dev/null 2>&1
  # Windows and dialogs work without an X server; a crash ends the process instead of
  # waiting in the debugger dialog.
  WINEPREFIX="$work" inwine wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  WINEPREFIX="$work" inwine wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d 'C:\windows\no-such-debugger.exe' /f >/dev/null 2>&1
  # The product supports Windows 10 and 11; Wine's own default is an older version.
  WINEPREFIX="$work" inwine winecfg -v win10 >/dev/null 2>&1
  WINEPREFIX="$work" wineserver -w
  # wineboot links Desktop, Documents and the like to $HOME; real folders keep every
  # copy of the prefix apart from the others and from the host.
  while IFS= read -r -d '' link; do
    rm -f "$link" && mkdir -p "$link"
  done < <(find "$work/drive_c/users" -maxdepth 2 -type l -print0)
  mv "$work" "$template"
}

(
  flock 9
  [[ -d "$template" ]] || make_template
) 9>"$state/template.lock"
rm -rf "$state/template" "$state/template-2"  # templates of older build trees

run_dir="$(mktemp -d "$state/run.XXXXXX")"
export WINEPREFIX="$run_dir/prefix"
cp -a "$template" "$WINEPREFIX"

finish() {
  wineserver -k >/dev/null 2>&1 || true
  # A prefix hook may have mounted a small drive inside the run's folder.
  awk -v dir="$run_dir/" 'index($2, dir) == 1 { print $2 }' /proc/mounts | xargs -r -n1 umount -l
  if [[ "$keep" == 1 ]]; then
    echo "wine-run.sh: prefix kept in $WINEPREFIX" >&2
  else
    rm -rf "$run_dir"
  fi
}
trap finish EXIT

if [[ -n "${QOX_WINE_PREFIX_HOOK:-}" ]]; then
  "$QOX_WINE_PREFIX_HOOK"
  wineserver -w  # the hook's registry changes are saved before the program starts
fi
wineserver -p

program="$1"
shift
set +e
if [[ "$script" == 1 ]]; then
  bash "$program" "$@"
else
  inwine wine "$program" "$@"
fi
rc=$?
set -e
exit "$rc"
