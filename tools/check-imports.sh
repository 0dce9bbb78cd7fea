#!/bin/bash
# Fails unless the program imports Windows system DLLs only, so that it runs when copied
# alone onto a clean Windows: no libstdc++, libgcc or libwinpthread DLLs. The delay-loaded
# ones count too: their names are in the program as plain text, which the PE headers
# written by the GNU linker do not point to.
set -euo pipefail
exe="$1"
mapfile -t dlls < <({
  x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p'
  strings -a "$exe" | grep -ix '[a-z0-9_.-]*\.dll'
} | tr 'A-Z' 'a-z' | sort -u)
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|shlwapi|version|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|uxtheme|wbemuuid|rpcrt4|bcrypt|ntdll)\.dll$'
status=0
for dll in "${dlls[@]}"; do
  if [[ "$dll" =~ $allowed ]]; then echo "system DLL: $dll"; else echo "NOT a system DLL: $dll"; status=1; fi
done
[[ ${#dlls[@]} -gt 0 ]] || { echo "no imports found in $exe"; status=1; }
exit $status
