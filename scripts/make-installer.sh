#!/usr/bin/env bash
# Makes the Windows installer beside the zip that scripts/cross-build-windows.sh packed:
#   <build>/packages/vexlo-laser-tool-<version>-setup.exe
# from the zip's own files (so both carry the same programs), with NSIS's makensis
# (packaging/vexlotool.nsi).
# Usage: scripts/make-installer.sh [Windows build folder]   (default: build-windows)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=$(realpath "${1:-$root/build-windows}")
version=$(sed -n 's/^project(vexlotool VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=vexlo-laser-tool-$version
zip="$build/packages/$name-win64.zip"
[ -f "$zip" ] || { echo "make-installer.sh: no $zip (run scripts/cross-build-windows.sh)" >&2; exit 1; }
command -v makensis >/dev/null ||
  { echo "make-installer.sh: makensis not found (scripts/install-deps.sh installs nsis)" >&2; exit 1; }

work="$build/installer"
rm -rf "$work"
mkdir -p "$work"
unzip -q "$zip" -d "$work"
stage="$work/$name-win64"

windows_path() { local p=${1//\//\\}; echo "$p"; }
# Install: each folder's files after a SetOutPath into it. Uninstall: every file, then every
# folder deepest first (RMDir leaves a folder that still holds something of the user's).
{
  (cd "$stage" && find . -type d | sort) | while read -r folder; do
    folder=${folder#./}
    [ "$folder" = . ] && folder=
    files=$(cd "$stage/$folder" && find . -maxdepth 1 -type f | sort)
    [ -n "$files" ] || continue
    echo "SetOutPath \"\$INSTDIR${folder:+\\$(windows_path "$folder")}\""
    while read -r file; do
      echo "File \"$stage/${folder:+$folder/}${file#./}\""
    done <<<"$files"
  done
} >"$work/install_files.nsh"
{
  (cd "$stage" && find . -type f | sort) | while read -r file; do
    echo "Delete \"\$INSTDIR\\$(windows_path "${file#./}")\""
  done
  (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r folder; do
    echo "RMDir \"\$INSTDIR\\$(windows_path "${folder#./}")\""
  done
} >"$work/uninstall_files.nsh"

out="$build/packages/$name-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DLISTS="$work" -DOUTFILE="$out" \
  "$root/packaging/vexlotool.nsi"
echo "$out"
