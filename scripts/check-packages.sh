#!/usr/bin/env bash
# Checks the packages as a user receives them: a Debian package's contents, its programs'
# --version, its desktop entry (desktop-file-validate) and lintian's verdict (printed whole; an
# error fails the check); a Windows zip's contents; a Windows installer's contents (the zip's
# files and its uninstaller, as 7z lists them).
# Usage: scripts/check-packages.sh PACKAGE.deb|PACKAGE.zip|PACKAGE-setup.exe ...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: check-packages.sh PACKAGE.deb|PACKAGE.zip ..." >&2; exit 2; }
failures=0
fail() { echo "package check: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_deb() {
  local deb=$1 package version root lib doc path size icon link program name answer

  package=$(dpkg-deb -f "$deb" Package)
  version=$(dpkg-deb -f "$deb" Version)
  rm -rf "$work/root"
  dpkg-deb -x "$deb" "$work/root"
  root=$work/root
  lib=usr/lib/vexlotool
  doc=usr/share/doc/$package

  expected=(
    "$lib/vexlotool" "$lib/vexlo-flash" "$lib/vexlo-bounds" "$lib/vexlo_ports"
    "$lib/resources/vexlotool.ico" "$lib/resources/images/bg.bmp"
    "$lib/resources/locale/en/LC_MESSAGES/en.mo" "$lib/resources/locale/en/LC_MESSAGES/zh_CN.mo"
    "$lib/resources/stub/stub_flasher_32.json" "$lib/resources/stub/COPYING.GPL-2.0"
    "$lib/resources/stub/LICENSE.esptool-js" "$lib/resources/docs/index.html"
    "$doc/copyright" "$doc/changelog.gz" usr/share/applications/vexlotool.desktop
    usr/share/man/man1/vexlotool.1.gz usr/share/man/man1/vexlo-flash.1.gz
    usr/share/man/man1/vexlo-bounds.1.gz
  )
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/vexlotool.png")
  done
  for path in "${expected[@]}"; do
    [ -f "$root/$path" ] || fail "missing /$path"
  done
  for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/vexlotool.png
    [ ! -f "$icon" ] || [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] ||
      fail "$icon is not ${size}x${size}"
  done
  if find "$root" -name l.l -o -name choices.txt | grep -q .; then
    fail "a user's choice is packaged: $(find "$root" -name l.l -o -name choices.txt)"
  fi

  # The programs on the PATH are links into the program's folder, and each names its release.
  for program in vexlotool vexlo-flash vexlo-bounds; do
    link=$root/usr/bin/$program
    if [ "$(readlink "$link" 2>/dev/null)" != "../lib/vexlotool/$program" ]; then
      fail "/usr/bin/$program is not a link to /$lib/$program"
    fi
  done
  for program in usr/bin/vexlotool usr/bin/vexlo-flash usr/bin/vexlo-bounds "$lib/vexlo_ports"; do
    name=${program##*/}
    answer=$("$root/$program" --version 2>&1) || true
    [ "$answer" = "$name $version (Vexlo Laser Tool)" ] || fail "$name --version says: $answer"
  done

  # The changelog's latest entry is this release; the copyright file names every licence shipped.
  changelog_version=$(zcat "$root/$doc/changelog.gz" | dpkg-parsechangelog -l- -S Version)
  [ "$changelog_version" = "$version" ] ||
    fail "the changelog's latest entry is $changelog_version, the package is $version"
  for licence in GPL-2+ Apache-2.0 MIT; do
    grep -q "^License: $licence\$" "$root/$doc/copyright" || fail "the copyright file lacks $licence"
  done
  grep -q "^Name\[zh_CN\]=" "$root/usr/share/applications/vexlotool.desktop" ||
    fail "the desktop entry has no Chinese name"
  grep -q "^Comment\[zh_CN\]=" "$root/usr/share/applications/vexlotool.desktop" ||
    fail "the desktop entry has no Chinese comment"
  desktop-file-validate "$root/usr/share/applications/vexlotool.desktop" ||
    fail "desktop-file-validate rejects the desktop entry"

  echo "lintian $deb:"
  if ! lintian --fail-on error --display-info "$deb"; then
    fail "lintian reports errors"
  fi
  echo "lintian done"
}

# What every Windows package carries, relative to the program's folder.
windows_files=(vexlotool.exe vexlo-flash.exe vexlo-bounds.exe vexlo_ports.exe
  resources/vexlotool.ico resources/images/bg.bmp resources/images/bg@2x.png
  resources/locale/en/LC_MESSAGES/zh_CN.mo
  resources/docs/index.html resources/stub/stub_flasher_32.json
  resources/stub/COPYING.GPL-2.0 resources/stub/LICENSE.esptool-js
  licenses/wxWidgets.txt licenses/libpng.txt licenses/zlib.txt
  licenses/mingw-w64-runtime.txt licenses/gcc-runtime.txt licenses/nlohmann-json.txt)

check_zip() {
  local zip=$1 listing top path
  listing=$(unzip -Z1 "$zip")
  top=$(basename "$zip" .zip)
  for path in "${windows_files[@]}"; do
    grep -qx "$top/$path" <<<"$listing" || fail "the zip lacks $top/$path"
  done
  if grep -q '/l\.l$' <<<"$listing"; then fail "the zip holds a language file"; fi
}

check_installer() {
  local setup=$1 listing files path version zip
  version=$(basename "$setup" | sed -n 's/^vexlo-laser-tool-\([0-9.]*\)-setup\.exe$/\1/p')
  [ -n "$version" ] || { fail "$setup is not named vexlo-laser-tool-<version>-setup.exe"; return; }
  listing=$(7z l -slt "$setup") || { fail "7z cannot read $setup"; return; }
  # The installed files, without the installer's own plug-ins.
  files=$(sed -n 's/^Path = //p' <<<"$listing" | tail -n +2 | tr '\\' / |
    grep -v -e '^\$PLUGINSDIR/' | sort)
  for path in "${windows_files[@]}"; do
    grep -qx "$path" <<<"$files" || fail "the installer lacks $path"
  done
  if grep -q 'l\.l$' <<<"$files"; then fail "the installer holds a language file"; fi
  # The same programs and resources as the zip beside it.
  zip=${setup%-setup.exe}-win64.zip
  if [ -f "$zip" ] &&
    ! diff <(grep -vx uninstall.exe <<<"$files") \
      <(unzip -Z1 "$zip" | grep -v '/$' | cut -d/ -f2- | sort) >&2; then
    fail "the installer's files differ from the zip's"
  fi
  # An installer for 64-bit Windows that writes its uninstaller (its entry in "Apps" is checked
  # by the install round trip under Wine, scripts/wine-test.sh).
  grep -qx 'SubType = NSIS-3 Unicode 64-bit' <<<"$listing" ||
    fail "the installer is not a 64-bit Unicode NSIS installer"
  grep -qx uninstall.exe <<<"$files" || fail "the installer writes no uninstaller"
}

for package_file in "$@"; do
  case $package_file in
    *.deb) check_deb "$package_file" ;;
    *.zip) check_zip "$package_file" ;;
    *-setup.exe) check_installer "$package_file" ;;
    *) fail "$package_file is neither a .deb, a .zip nor a -setup.exe" ;;
  esac
done

if [ "$failures" -gt 0 ]; then
  echo "package check: $failures problem(s)" >&2
  exit 1
fi
echo "package check: passed"
