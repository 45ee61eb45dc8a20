#!/usr/bin/env bash
# Runs the Windows build under Wine, in a throw-away prefix under Xvfb, against the simulated
# boards of the Linux build on COM ports that the prefix maps to their pseudo-terminals:
#   the zip is self-contained; the launcher, a language change, the About link and a missing
#   resource; vexlo-bounds.exe writes what the Linux build writes (with CR LF line ends, as each
#   platform writes its own); vexlo-flash.exe flashes the
#   simulated ESP32 on COM5; the parameter window reads and writes the simulated board on COM7;
#   the port list; the wx-free core's unit tests; the installer's silent install, the installed
#   program, its silent uninstall; every window at 96 and 144 DPI (scripts/wine-window-check.sh:
#   1.5 times the size at 144, no text cut), their pictures kept in <Windows build>/screenshots/.
# Usage: scripts/wine-test.sh [Linux build folder] [Windows build folder]
#        (default: build and build-windows, as scripts/test.sh makes them)
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux_build=$(realpath "${1:-$root/build}")
windows_build=$(realpath "${2:-$root/build-windows}")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$linux_build" "$windows_build"
fi

work=$(mktemp -d /tmp/vexlo-wine.XXXXXX)
# UTF-8, so that Wine passes Chinese texts on command lines through unchanged.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8
background=()
cleanup() {
  for pid in "${background[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wineserver -k 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # name command...: runs one check, reports it, counts failures
  local name=$1 started=$SECONDS
  shift
  if "$@" >"$work/check.log" 2>&1; then
    echo "ok    $name ($((SECONDS - started)) s)"
  else
    echo "FAIL  $name"
    tail -n 40 "$work/check.log" | cut -c1-300 | sed 's/^/      /'
    failures=$((failures + 1))
  fi
}
say() { echo "$*" >&2; }
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
probe() { wine "$windows_build/bin/win_probe.exe" "$@" | tr -d '\r'; }
expect_text() { # output text: the output holds the text
  grep -qF -- "$2" <<<"$1" || { say "expected \"$2\" in:"; say "$1"; return 1; }
}
wait_for_exit() { # pid seconds
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { say "process $1 did not end"; return 1; }
    sleep 0.2
  done
}
start_sim() { # output-file program args...: starts a simulator; sim_pty, sim_pid name it
  local out=$1
  shift
  "$@" >"$out" 2>&1 &
  sim_pid=$!
  background+=("$sim_pid")
  for _ in $(seq 50); do
    [ -s "$out" ] && { sim_pty=$(head -n1 "$out"); return 0; }
    sleep 0.1
  done
  return 1
}

version=$(sed -n 's/^project(vexlotool VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
title="Vexlo Laser Tool V$version"
zip="$windows_build/packages/vexlo-laser-tool-$version-win64.zip"
app="$work/app/vexlo-laser-tool-$version-win64"

# --- The package ----------------------------------------------------------------------------
package_is_self_contained() {
  unzip -q "$zip" -d "$work/app" || return 1
  local exe dll
  for exe in vexlotool.exe vexlo-bounds.exe vexlo-flash.exe; do
    [ -f "$app/$exe" ] || { say "$exe is not in the zip"; return 1; }
    # Only DLLs that every Windows has (Wine's system folder holds them): no MinGW runtime, no
    # zlib, no wxWidgets.
    for dll in $(x86_64-w64-mingw32-objdump -p "$app/$exe" | sed -n 's/.*DLL Name: //p'); do
      [ -e "$WINEPREFIX/drive_c/windows/system32/${dll,,}" ] || { say "$exe needs $dll"; return 1; }
    done
  done
  for file in vexlotool.ico images/bg.bmp locale/en/LC_MESSAGES/zh_CN.mo docs/index.html; do
    [ -f "$app/resources/$file" ] || { say "resources/$file is not in the zip"; return 1; }
  done
  [ ! -e "$app/resources/l.l" ] || { say "the zip carries a language choice"; return 1; }
  x86_64-w64-mingw32-objdump -h "$app/vexlotool.exe" | grep -q '\.rsrc' ||
    { say "vexlotool.exe has no resources (icon, version)"; return 1; }
}

# --- The prefix, with COM5 and COM7 on the simulators' pseudo-terminals ---------------------
make_prefix() {
  # Without Mono and Gecko: their installers would ask to download.
  WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i >/dev/null 2>&1 || return 1
  start_sim "$work/esp32.out" "$linux_build/bin/vexlo-esp32-sim" \
    --flash "$work/flash.bin" --efuse "$work/efuse.txt" || return 1
  esp_pty=$sim_pty esp_pid=$sim_pid
  "$linux_build/bin/vexlo-board-sim" --store "$work/default-settings.txt" >/dev/null 2>&1 &
  local first=$!
  sleep 0.5
  kill "$first"
  wait "$first" 2>/dev/null
  # The board lists a rate of its own, which must reach the grid and come back in the write.
  sed 's/^\$110=.*/$110=4321.000/' "$work/default-settings.txt" >"$work/settings.txt"
  start_sim "$work/board.out" "$linux_build/bin/vexlo-board-sim" \
    --settings "$work/settings.txt" --store "$work/stored.txt" --log "$work/board.log" || return 1
  board_pty=$sim_pty
  # Wine's own table of ports (HARDWARE\DEVICEMAP\SERIALCOMM) is built from these at start.
  wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$esp_pty" /f >/dev/null 2>&1 &&
    wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$board_pty" /f >/dev/null 2>&1 || return 1
  # The About link's browser: records the address it is given.
  printf '#!/bin/sh\necho "$@" >> %s\n' "$work/browser.log" >"$work/browser.sh"
  chmod +x "$work/browser.sh"
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/browser.sh" /f \
    >/dev/null 2>&1 || return 1
  wineserver -w
  ln -sfn "$esp_pty" "$WINEPREFIX/dosdevices/com5"
  ln -sfn "$board_pty" "$WINEPREFIX/dosdevices/com7"
}

port_list_shows_the_simulators() {
  local ports
  ports=$(wine "$windows_build/bin/vexlo_ports.exe" | tr -d '\r')
  expect_text "$ports" COM5 && expect_text "$ports" COM7 || return 1
  ! grep -qx COM1 <<<"$ports" || { say "COM1 is listed"; return 1; }
}

# --- The bounds tool's command line, against the Linux build --------------------------------
bounds_match_linux() {
  local jobs="$work/jobs" name
  mkdir -p "$jobs"
  printf 'G21\r\nG90\r\nG0 X10 Y5\r\nG1 X-20.5 Y30 F1000\r\nG2 X0 Y0 I10 J0\r\nM5\r\n' \
    >"$jobs/crlf.gcode"
  printf 'G21\nG0X1.5Y2\nG1 X120.25 Y-3 S800\n; comment X999\nG1 Y88.125\n' >"$jobs/lf.gcode"
  printf 'G91\nG1 X5 Y5\nG1 X5 Y-12\nG3 X-4 Y4 R4\nG90\nG0 X0 Y0' >"$jobs/relative-no-end.gcode"
  for name in crlf lf relative-no-end; do
    mkdir -p "$work/bounds-linux-$name" "$work/bounds-windows-$name"
    (cd "$work/bounds-linux-$name" &&
      "$linux_build/bin/vexlo-bounds" "$jobs/$name.gcode" -o out.gcode) || return 1
    (cd "$work/bounds-windows-$name" &&
      wine "$app/vexlo-bounds.exe" "$(windows_path "$jobs/$name.gcode")" -o out.gcode) ||
      return 1
    # Both write the platform's line end: the Linux file with CR LF for LF is the Windows file.
    perl -pe 's/\n/\r\n/' "$work/bounds-linux-$name/out.gcode" >"$work/bounds-linux-$name/crlf.gcode"
    cmp "$work/bounds-linux-$name/crlf.gcode" "$work/bounds-windows-$name/out.gcode" || return 1
  done
}

# --- Flashing the simulated ESP32 through Win32 serial --------------------------------------
flash_over_com5() {
  head -c 98304 /dev/urandom >"$work/image.bin"
  timeout 120 wine "$app/vexlo-flash.exe" --port COM5 --baud 921600 --after no_reset \
    write_flash --flash_size 4MB 0x10000 "$(windows_path "$work/image.bin")" || return 1
  kill "$esp_pid"
  wait "$esp_pid" 2>/dev/null
  cmp -n 98304 -i 0x10000:0 "$work/flash.bin" "$work/image.bin"
}

# --- The program's windows ------------------------------------------------------------------
start_program() { # folder: starts vexlotool.exe of that folder in a working folder of its own
  mkdir -p "$work/run"
  (cd "$work/run" && exec wine "$1/vexlotool.exe") >"$work/vexlotool.log" 2>&1 &
  program_pid=$!
  background+=("$program_pid")
}

launcher_appears() {
  start_program "$app"
  local shown
  shown=$(probe wait "$title" 60) || return 1
  expect_text "$shown" "Button: Parameter Configuration" && expect_text "$shown" "Button: Language"
}

parameter_window_reads_and_writes_com7() {
  local shown ports
  probe click "$title" "Parameter Configuration" && probe wait "Parameter Configuration" || return 1
  ports=$(probe items "Parameter Configuration")
  expect_text "$ports" COM5 && expect_text "$ports" COM7 || return 1
  # The choice may still be filled when the window first shows: pick until it holds COM7.
  for _ in $(seq 20); do
    probe select "Parameter Configuration" COM7 || return 1
    shown=$(probe wait "Parameter Configuration")
    grep -qx "  ComboBox: COM7" <<<"$shown" && break
    sleep 0.5
  done
  expect_text "$shown" "ComboBox: COM7" && probe click "Parameter Configuration" Connect || return 1
  for _ in $(seq 20); do
    shown=$(probe wait "Parameter Configuration")
    grep -qF "Button: Disconnect" <<<"$shown" && break
    sleep 0.5
  done
  expect_text "$shown" "Button: Disconnect" || return 1
  probe click "Parameter Configuration" Refresh || return 1
  for _ in $(seq 50); do
    grep -qx '\$\$' "$work/board.log" 2>/dev/null && break
    sleep 0.2
  done
  grep -qx '\$\$' "$work/board.log" || { say "the board was not asked for its settings"; return 1; }
  sleep 2 # the listing's answer fills the grid

  # One value changed through an imported file (a clean import says nothing); the rest as the
  # board listed them.
  printf '$111=2345.000\n' >"$work/import.txt"
  probe click "Parameter Configuration" Import || return 1
  probe type "Choose your configuration file" "$(windows_path "$work/import.txt")" &&
    probe click "Choose your configuration file" "&Open" &&
    probe gone "Choose your configuration file" 10 || return 1
  probe click "Parameter Configuration" Write || return 1
  shown=$(probe message "Parameter Configuration" 60) || return 1
  expect_text "$shown" "Write succeeded" || return 1
  probe click "Parameter Configuration" OK || return 1
  grep -qx '\$110=4321.000' "$work/stored.txt" && grep -qx '\$111=2345.000' "$work/stored.txt" ||
    { say "stored on the board:"; cat "$work/stored.txt" >&2; return 1; }
  probe close "Parameter Configuration" && probe wait "$title" >/dev/null
}

language_change_shows_in_next_launcher() {
  local shown
  probe click "$title" Language && probe wait Language >/dev/null || return 1
  probe click Language "中文" && probe click Language Confirm || return 1
  shown=$(probe wait "$title" 20) || return 1
  expect_text "$shown" "Button: 语言" && expect_text "$shown" "Button: 关于" || return 1
  [ "$(cat "$app/resources/l.l")" = zh_CN ] || { say "l.l holds $(cat "$app/resources/l.l")"; return 1; }
}

about_link_opens_the_documentation() {
  local shown link
  probe click "$title" "关于" || return 1
  shown=$(probe wait About) || return 1
  link=$(sed -n 's/^  Static: \(.*docs\/index.html.*\)$/\1/p' <<<"$shown" | head -n1)
  [ -n "$link" ] || { say "no documentation link in:"; say "$shown"; return 1; }
  probe press About "$link" || return 1
  # The page opens in the browser (Wine's, set to record the address), or, where no browser
  # can start (a prefix without Gecko has no handler for the page), a message names the page;
  # the interface is Chinese by now.
  for _ in $(seq 20); do
    if [ -s "$work/browser.log" ]; then
      expect_text "$(cat "$work/browser.log")" "resources/docs/index.html"
      break
    fi
    if shown=$(probe message About 0.5 2>/dev/null); then
      expect_text "$shown" "无法打开网页浏览器" &&
        expect_text "$shown" "resources/docs/index.html" && probe click About OK || return 1
      break
    fi
  done
  [ -s "$work/browser.log" ] || [ -n "${shown:-}" ] || { say "the link did nothing"; return 1; }
  probe close About && probe wait "$title" >/dev/null && probe close "$title" &&
    wait_for_exit "$program_pid" 20
}

missing_resource_is_reported() {
  local broken="$work/broken" shown
  cp -r "$app" "$broken"
  rm "$broken/resources/images/bg.bmp"
  start_program "$broken"
  shown=$(probe message "Vexlo Laser Tool" 60) || return 1
  expect_text "$shown" "bg.bmp" || return 1
  probe click "Vexlo Laser Tool" OK && wait_for_exit "$program_pid" 20
}

# --- The installer: silent install for all users, the program from its folder, uninstall -----
installed="$WINEPREFIX/drive_c/Program Files/Vexlo Laser Tool"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VexloLaserTool'
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
user_config="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/vexlotool"

installs_silently() {
  local setup="$windows_build/packages/vexlo-laser-tool-$version-setup.exe" entry file
  [ -f "$setup" ] || { say "no $setup"; return 1; }
  timeout 300 wine "$setup" /S || return 1
  for file in vexlotool.exe vexlo-flash.exe uninstall.exe resources/images/bg@2x.png \
      resources/locale/en/LC_MESSAGES/zh_CN.mo; do
    [ -f "$installed/$file" ] || { say "not installed: $file"; return 1; }
  done
  # Named in the system's language, which is English here.
  [ -f "$start_menu/Vexlo Laser Tool.lnk" ] ||
    { say "no Start menu entry:"; ls "$start_menu" >&2; return 1; }
  entry=$(wine reg query "$uninstall_key" | tr -d '\r') || { say "no uninstall entry"; return 1; }
  expect_text "$entry" "DisplayVersion    REG_SZ    $version" &&
    expect_text "$entry" "Publisher    REG_SZ    Vexlo" &&
    expect_text "$entry" 'DisplayIcon    REG_SZ    C:\Program Files\Vexlo Laser Tool\vexlotool.exe,0' &&
    expect_text "$entry" 'QuietUninstallString    REG_SZ    "C:\Program Files\Vexlo Laser Tool\uninstall.exe" /S'
}

installed_program_keeps_the_language_per_user() {
  local shown
  rm -rf "$user_config"
  start_program "$installed"
  shown=$(probe wait "$title" 60) || return 1
  expect_text "$shown" "Button: Language" || return 1
  probe click "$title" Language && probe wait Language >/dev/null || return 1
  probe click Language "中文" && probe click Language Confirm || return 1
  shown=$(probe wait "$title" 20) || return 1
  expect_text "$shown" "Button: 语言" || return 1
  [ "$(cat "$user_config/l.l" 2>/dev/null)" = zh_CN ] || { say "no l.l in $user_config"; return 1; }
  [ ! -e "$installed/resources/l.l" ] || { say "the language went into Program Files"; return 1; }
  probe close "$title" && wait_for_exit "$program_pid" 20
}

uninstalls_silently() {
  wine "$installed/uninstall.exe" /S || return 1
  # The uninstaller goes on from a copy of itself: wait until it is done.
  for _ in $(seq 100); do
    [ -e "$installed" ] || break
    sleep 0.3
  done
  wineserver -w
  [ ! -e "$installed" ] || { say "left under Program Files:"; find "$installed" >&2; return 1; }
  ! wine reg query "$uninstall_key" >/dev/null 2>&1 || { say "the uninstall entry stays"; return 1; }
  [ ! -e "$start_menu/Vexlo Laser Tool.lnk" ] || { say "the Start menu entry stays"; return 1; }
  [ "$(cat "$user_config/l.l" 2>/dev/null)" = zh_CN ] || { say "the user's language is gone"; return 1; }
}

# --- Every window at 100 % and 150 % -------------------------------------------------------
windows_scale_with_the_dpi() {
  local pictures="$windows_build/screenshots" dpi
  rm -rf "$pictures"
  for dpi in 96 144; do
    bash "$root/scripts/wine-window-check.sh" "$windows_build" $dpi "$pictures/${dpi}dpi" \
      >"$work/windows-$dpi.txt" || return 1
  done
  cat "$work/windows-96.txt" "$work/windows-144.txt" >&2
  if grep -E '^(cut|error|message) ' "$work/windows-96.txt" "$work/windows-144.txt" >&2; then
    say "texts cut, or windows that failed"
    return 1
  fi
  # At 144 DPI every window's client area is 1.5 times its 96-DPI one, within a few pixels.
  awk '
    FNR == NR && $1 == "size" { w[$2 " " $3] = $4; h[$2 " " $3] = $5; next }
    $1 == "size" {
      key = $2 " " $3; seen++
      if (!(key in w)) { print "no 96-DPI size of " key; bad++; next }
      dw = $4 - 1.5 * w[key]; dh = $5 - 1.5 * h[key]
      if (dw < -4 || dw > 4 || dh < -4 || dh > 4) {
        print key ": " $4 "x" $5 " at 144 DPI, " w[key] "x" h[key] " at 96"; bad++
      }
    }
    END { if (seen < 15) { print "only " seen " windows at 144 DPI"; bad++ } exit bad > 0 }
  ' "$work/windows-96.txt" "$work/windows-144.txt" >&2 || return 1
  say "pictures: $pictures"
}

core_tests_pass() {
  # Left out: two line-end copy tests that write thousands of small files (minutes under Wine,
  # nothing platform-bound beyond what the other line-end tests cover).
  local slow=LineEndCopy.ACopyMayStartWhereTheConversionStarts
  slow+=:LineEndCopy.LineEndsKeptExactlyWhenTheCopyChangesNothing
  (cd "$work" && wine "$windows_build/bin/core_tests.exe" --gtest_brief=1 \
    --gtest_filter="-$slow")
}

started=$SECONDS
check "Wine prefix with COM5 and COM7" make_prefix
check "the zip needs nothing else" package_is_self_contained
check "COM port list" port_list_shows_the_simulators
check "vexlo-bounds.exe writes what Linux writes" bounds_match_linux
check "vexlo-flash.exe flashes over COM5" flash_over_com5
check "launcher appears" launcher_appears
check "parameter window on COM7" parameter_window_reads_and_writes_com7
check "language change in the next launcher" language_change_shows_in_next_launcher
check "About link" about_link_opens_the_documentation
check "missing resource" missing_resource_is_reported
check "core unit tests" core_tests_pass
check "installer: silent install for all users" installs_silently
check "installed program keeps each user's language" installed_program_keeps_the_language_per_user
check "installer: silent uninstall leaves nothing" uninstalls_silently
check "windows at 96 and 144 DPI" windows_scale_with_the_dpi
echo "Wine checks: $failures failed, $((SECONDS - started)) s"
[ "$failures" -eq 0 ]
