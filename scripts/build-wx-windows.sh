#!/usr/bin/env bash
# Cross-builds wxWidgets 3.2 for 64-bit Windows (MSW, static, posix threads) from Debian's own
# source package, with libpng from Debian's source too, into a cache folder outside the clone:
#   ${XDG_CACHE_HOME:-~/.cache}/vexlo/wxmsw-<wx source version>-png<libpng version>-r<recipe>
# Only the first run on a machine compiles (about ten minutes on two cores); later runs find the
# finished prefix. The prefix is printed as the last line of standard output.
# Needs a deb-src entry for Debian's main archive (scripts/install-deps.sh adds one).
set -euo pipefail

triple=x86_64-w64-mingw32
# Raise when the configure line below changes, so that an older cached build is not reused.
recipe=1

cache="${XDG_CACHE_HOME:-$HOME/.cache}/vexlo"
source_version() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ { print $2; exit }'
}
wx_version=$(source_version wxwidgets3.2)
png_version=$(source_version libpng1.6)
if [ -z "$wx_version" ] || [ -z "$png_version" ]; then
  echo "apt-get knows no wxwidgets3.2 or libpng1.6 source package: run scripts/install-deps.sh" >&2
  exit 1
fi
prefix="$cache/wxmsw-${wx_version//[:~]/_}-png${png_version//[:~]/_}-r$recipe"

mkdir -p "$cache"
# Two test runs at once must not build into one prefix together.
exec 9>"$cache/wxmsw.lock"
flock 9

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

started=$SECONDS
work="$cache/wxmsw-build"
rm -rf "$work" "$prefix"
mkdir -p "$work"
cd "$work"
jobs="${VEXLO_WX_JOBS:-2}"

echo "== fetching Debian's wxwidgets3.2 $wx_version and libpng1.6 $png_version sources" >&2
apt-get source -qq wxwidgets3.2="$wx_version" libpng1.6="$png_version" >&2
png_dir=$(find . -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)
wx_dir=$(find . -maxdepth 1 -type d -name 'wxwidgets3.2-*' | head -n1)

echo "== libpng (static, $triple)" >&2
(
  cd "$png_dir"
  ./configure -q --host=$triple --build=x86_64-linux-gnu CC=$triple-gcc-posix \
    --prefix="$prefix" --disable-shared --enable-static
  nice -n 10 make -s -j"$jobs" install
) >&2

echo "== wxWidgets (MSW, static, core and base with what they need)" >&2
mkdir -p "$work/wx-build"
(
  cd "$work/wx-build"
  "../$wx_dir/configure" -q --host=$triple --build=x86_64-linux-gnu \
    CC=$triple-gcc-posix CXX=$triple-g++-posix \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" --prefix="$prefix" \
    --with-msw --disable-shared --enable-unicode \
    --with-libpng=sys --with-zlib=sys --with-regex=builtin \
    --without-libjpeg --without-libtiff --without-expat --without-liblzma --without-libcurl \
    --without-opengl --disable-webview --disable-mediactrl --disable-stc --disable-propgrid \
    --disable-ribbon --disable-richtext --disable-aui --disable-xrc --disable-html \
    --enable-uiactionsim
  nice -n 10 make -s -j"$jobs"
  make -s install
) >&2

touch "$prefix/.complete"
rm -rf "$work"
echo "== wxWidgets for Windows built in $((SECONDS - started)) s into $prefix" >&2
echo "$prefix"
