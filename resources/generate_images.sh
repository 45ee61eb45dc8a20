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

# Every window picture comes twice: name.bmp at 1x and name@2x.png at 2x, drawn at twice the
# size (not enlarged), so that windows on a scaled display stay sharp.
out_file() { # name scale
  if [ "$2" -eq 1 ]; then echo "BMP3:$out/images/$1.bmp"; else echo "PNG24:$out/images/$1@2x.png"; fi
}

# A background: the window colour with a soft vertical shade, a thin accent rule along the top and
# a small word mark in a corner that no control covers.
background() { # name width height base_colour mark_x mark_y scale
    local name=$1 s=$7
    local w=$(($2 * s)) h=$(($3 * s)) base=$4 mx=$(($5 * s)) my=$(($6 * s))
    "$convert" -size "${w}x${h}" "gradient:${base}-#12141a" \
        -fill "$accent" -draw "rectangle 0,0 $((w - 1)),$((4 * s - 1))" \
        -fill "#2a2e3a" -draw "rectangle 0,$((4 * s)) $((w - 1)),$((5 * s - 1))" \
        -font "$font" -pointsize $((12 * s)) -fill "#3d4454" -annotate "+${mx}+${my}" "VEXLO LASER TOOL" \
        -type TrueColor "$(out_file "$name" "$s")"
}
# The production window: a frame around each of the four lanes (390 x 244 at x 40 and 450,
# y 172 and 424; each lane names itself, so the frames carry no number).
lane_frames() { # scale
    local s=$1 frame
    frame() { echo "roundrectangle $(($1 * s)),$(($2 * s)) $(($3 * s + s - 1)),$(($4 * s + s - 1)) $((8 * s)),$((8 * s))"; }
    local file=$(out_file bg_f "$s")
    "$convert" "${file#*:}" -fill none -stroke "#2a2e3a" -strokewidth $((2 * s)) \
        -draw "$(frame 34 167 436 418)" -draw "$(frame 444 167 846 418)" \
        -draw "$(frame 34 422 436 673)" -draw "$(frame 444 422 846 673)" \
        -type TrueColor "$file"
}

# The bounds tool's convert and export buttons, 200 x 50.
button() { # name text colour scale
    local s=$4
    "$convert" -size "$((200 * s))x$((50 * s))" "xc:$panel" -fill "$3" \
        -draw "roundrectangle 0,0 $((200 * s - 1)),$((50 * s - 1)) $((8 * s)),$((8 * s))" \
        -font "$font" -pointsize $((20 * s)) -fill "#ffffff" -gravity center -annotate +0+0 "$2" \
        -type TrueColor "$(out_file "$1" "$s")"
}

for scale in 1 2; do
  background bg 615 380 "$panel" 20 368 $scale
  background bg_big 615 600 "$panel" 20 585 $scale
  background bg_f 900 680 "$black" 420 132 $scale
  lane_frames $scale
  background bg_wifi 450 600 "$black" 20 585 $scale
  button change "转换" "$accent" $scale
  button change_en "Convert" "$accent" $scale
  button save "保存" "#39d919" $scale
  button save_en "Export" "#39d919" $scale
done

# Icons: the tile at the sizes Windows asks for at 100 % to 200 %, 16 to 256 pixels.
icon() { # name colour letter
    tile "$2" "$3" png:- |
      "$convert" png:- -define icon:auto-resize=256,128,96,64,48,40,32,24,20,16 "$out/$1"
}
icon vexlotool.ico "$accent" "V"
icon vexlotool_f.ico "#f59a23" "F"
