#!/bin/bash
# Prefix hook for tree_removal_test: folder links, which programs under Wine 8 cannot
# make. Wine shows a Unix symbolic link to a folder as a folder with the reparse-point
# attribute (as a junction is shown), but a handle opened on it reaches its target.
# Every link points at a folder "behind-*" of its own with contents that must survive.
#  - inside\data\a\b\link: a link deep inside a tree to delete (the test adds the rest).
#  - self\data: the folder to delete is itself a link.
#  - up\link: a link above the folders to delete (up\link\data, up\link\data\more).
set -euo pipefail
root="$WINEPREFIX/drive_c/qox-tree"
for behind in inside self up; do
  mkdir -p "$root/behind-$behind/sub"
  echo "must survive" >"$root/behind-$behind/victim.txt"
  echo "must survive" >"$root/behind-$behind/sub/deep.txt"
done
mkdir -p "$root/behind-up/data/more"
echo "must survive" >"$root/behind-up/data/more/deep.txt"

mkdir -p "$root/inside/data/a/b" "$root/self" "$root/up"
ln -s "$root/behind-inside" "$root/inside/data/a/b/link"
ln -s "$root/behind-self" "$root/self/data"
ln -s "$root/behind-up" "$root/up/link"
