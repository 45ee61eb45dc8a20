#!/usr/bin/env bash
# Opens every window of the Windows build under Wine at a display DPI (96 is 100 %, 144 is
# 150 %), in both languages, with window_check.exe from a copy of the zip's program folder:
# prints each window's client area ("size LANGUAGE WINDOW W H") and each text a control cuts
# ("cut ..."), and saves each window's picture into the output folder.
# Usage: scripts/wine-window-check.sh WINDOWS_BUILD DPI OUTPUT_FOLDER
# Runs in $WINEPREFIX when it is set (and sets its DPI back to 96 afterwards), otherwise in a
# throw-away prefix; on a screen of its own, large enough for every window at 200 %.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
windows_build=$(realpath "${1:?usage: wine-window-check.sh WINDOWS_BUILD DPI OUTPUT_FOLDER}")
dpi=${2:?DPI}
out=$(realpath -m "${3:?OUTPUT_FOLDER}")
version=$(sed -n 's/^project(vexlotool VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
zip="$windows_build/packages/vexlo-laser-tool-$version-win64.zip"
checker="$windows_build/bin/window_check.exe"
for file in "$zip" "$checker"; do
  [ -f "$file" ] || { echo "wine-window-check.sh: no $file (scripts/cross-build-windows.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vexlo-window-check.XXXXXX)
own_prefix=false
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all
  own_prefix=true
  WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i >/dev/null 2>&1
fi
export LC_ALL=C.UTF-8
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  # Wine reads it when its processes start: let the running ones end first.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
cleanup() {
  if $own_prefix; then
    wineserver -k 2>/dev/null || true
  else
    set_dpi 96
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Chinese texts in the dialog fonts, as on Windows: a prefix has no CJK font of its own, so the
# fonts link to the system's WenQuanYi Micro Hei (fonts-wqy-microhei).
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
    /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
done

unzip -q "$zip" -d "$work/app"
app="$work/app/vexlo-laser-tool-$version-win64"
cp "$checker" "$app/"
mkdir -p "$out"
set_dpi "$dpi"
(cd "$work" && xvfb-run -a -s "-screen 0 3000x2000x24" \
  timeout 600 wine "$app/window_check.exe" "Z:${out//\//\\}") >"$work/check.out" 2>"$work/check.err" || {
  cat "$work/check.out" "$work/check.err" >&2
  exit 1
}
tr -d '\r' <"$work/check.out"
