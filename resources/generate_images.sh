#!/usr/bin/env bash
# Draws the window backgrounds, the bounds tool's button bitmaps and the two icons into the given
# resource folder. Run by the build; needs ImageMagick and a CJK font (fonts-wqy-microhei).
set -euo pipefail

# With --theme-icons, draws only the program's icon for the desktop's icon theme instead:
# FOLDER/<size>x<size>/apps/vexlotool.png for the usual sizes, 16 to 256 pixels.
usage="usage: generate_images.sh RESOURCE_FOLDER | --theme-icons FOLDER"
theme_icons=false
if [ "${1:-}" = --theme-icons ]; then
  theme_icons=true
  shift
fi
out=${1:?$usage}
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)
font=${VEXLO_FONT:-/usr/share/fonts/truetype/wqy/wqy-microhei.ttc}
[ -f "$font" ] || { echo "generate_images.sh: font $font not found (install fonts-wqy-microhei)" >&2; exit 1; }

panel="#1c1f28"
black="#000000"
accent="#1fbfc0"

# An icon's picture, 256 x 256: a rounded tile with a letter.
tile() { # colour letter output
  "$convert" -size 256x256 xc:none -fill "$1" -draw "roundrectangle 8,8 247,247 48,48" \
    -font "$font" -pointsize 170 -fill "#ffffff" -gravity center -annotate +0+6 "$2" "$3"
}

if $theme_icons; then
  for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "$out/${size}x${size}/apps"
    tile "$accent" "V" "PNG32:$out/${size}x${size}/apps/vexlotool.png"
    [ "$size" -eq 256 ] || "$convert" "$out/${size}x${size}/apps/vexlotool.png" -resize "${size}x${size}" \
      -strip "PNG32:$out/${size}x${size}/apps/vexlotool.png"
  done
  exit 0
fi
mkdir -p "$out/images"

# A background: the window colour with a soft vertical shade, a thin accent rule along the top and
# a small word mark in a corner that no control covers.
background() { # name width height base_colour mark_x mark_y
    local name=$1 w=$2 h=$3 base=$4 mx=$5 my=$6
    "$convert" -size "${w}x${h}" "gradient:${base}-#12141a" \
        -fill "$accent" -draw "rectangle 0,0 $((w - 1)),3" \
        -fill "#2a2e3a" -draw "rectangle 0,4 $((w - 1)),4" \
        -font "$font" -pointsize 12 -fill "#3d4454" -annotate "+${mx}+${my}" "VEXLO LASER TOOL" \
        -type TrueColor "BMP3:$out/images/$name"
}
background bg.bmp 615 380 "$panel" 20 368
background bg_big.bmp 615 600 "$panel" 20 585
background bg_f.bmp 900 850 "$black" 20 838
# The production window: a frame around each of the four lanes and its number in the free gap
# between its port choice and its status button.
"$convert" "$out/images/bg_f.bmp" -fill none -stroke "#2a2e3a" -strokewidth 2 \
    -draw "roundrectangle 32,222 437,503 8,8" -draw "roundrectangle 442,222 847,503 8,8" \
    -draw "roundrectangle 32,512 437,793 8,8" -draw "roundrectangle 442,512 847,793 8,8" \
    -stroke none -font "$font" -pointsize 26 -fill "$accent" \
    -annotate +240+259 "1" -annotate +650+259 "2" -annotate +240+549 "3" -annotate +650+549 "4" \
    -type TrueColor "BMP3:$out/images/bg_f.bmp"
background bg_wifi.bmp 450 600 "$black" 20 585

# The bounds tool's convert and export buttons, 200 x 50.
button() { # name text colour
    "$convert" -size 200x50 "xc:$panel" -fill "$3" -draw "roundrectangle 0,0 199,49 8,8" \
        -font "$font" -pointsize 20 -fill "#ffffff" -gravity center -annotate +0+0 "$2" \
        -type TrueColor "BMP3:$out/images/$1"
}
button change.bmp "转换" "$accent"
button change_en.bmp "Convert" "$accent"
button save.bmp "保存" "#39d919"
button save_en.bmp "Export" "#39d919"

# Icons: the tile at 48, 32 and 16 pixels.
icon() { # name colour letter
    tile "$2" "$3" png:- | "$convert" png:- -define icon:auto-resize=48,32,16 "$out/$1"
}
icon vexlotool.ico "$accent" "V"
icon vexlotool_f.ico "#f59a23" "F"
