#!/usr/bin/env bash
# clp decode to PNG against ImageMagick's convert writing the same picture to PNG from a BMP,
# the way a new user would time them: each picture is made a 24-bit clipboard file and a BMP,
# both programs run five times in turn, and the medians' ratios are printed with the sizes' and
# whether ImageMagick reads the same pixels back from both PNGs. ImageMagick makes a picture of
# few colours a grey or palette PNG, where clp keeps the clipboard file's 24 bits, so the size is
# also compared with its PNG24 output.
#   bench/decode_vs_imagemagick.sh [BUILD_DIR] [PICTURE...]   (default build/linux)
# Without pictures it draws its own with ImageMagick: a 4096 x 4096 plasma fractal (photograph-
# like), a 1920 x 1080 window of text, and ImageMagick's 640 x 480 logo.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/linux
if [[ $# -gt 0 && -d $1 ]]; then build=$1; shift; fi
cmake --build "$build" --target clp >/dev/null
clp=$build/bin/clp

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pictures=("$@")
if [[ ${#pictures[@]} -eq 0 ]]; then
  convert -size 4096x4096 -seed 1 plasma:fractal "$work/plasma.png"
  text=$(awk 'BEGIN { for (i = 1; i <= 50; i++) printf "%3d  The quick brown fox jumps over the lazy dog, %d times: 0123456789 ABCDEFGHIJ\n", i, i * 7 }')
  convert -size 1920x1080 xc:white -fill black -font DejaVu-Sans-Mono -pointsize 15 \
    -annotate +20+30 "$text" "$work/text-window.png"
  convert logo: "$work/logo.png"
  pictures=("$work/plasma.png" "$work/text-window.png" "$work/logo.png")
fi

source bench/timing.sh
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "processors: $(nproc); $(convert -version | head -1 | cut -d' ' -f2-3)"
printf '%-16s %10s %11s %11s %14s %7s\n' picture size "time ratio" "size ratio" "vs PNG24 size" pixels
for picture in "${pictures[@]}"; do
  name=$(basename "${picture%.*}")
  convert "$picture" -alpha off -type TrueColor "BMP3:$work/$name.bmp"
  "$clp" encode --bpp 24 "$work/$name.bmp" "$work/$name.clp" >/dev/null
  ours=() theirs=()
  for _ in 1 2 3 4 5; do
    ours+=("$(time_ns "$clp" decode "$work/$name.clp" "$work/$name.clp.png")")
    theirs+=("$(time_ns convert "$work/$name.bmp" "$work/$name.im.png")")
  done
  o=$(printf '%s\n' "${ours[@]}" | median)
  t=$(printf '%s\n' "${theirs[@]}" | median)
  convert "$work/$name.bmp" "PNG24:$work/$name.im24.png"
  differ=$(compare -metric AE "$work/$name.clp.png" "$work/$name.im.png" null: 2>&1 || true)
  size=$(stat -c %s "$work/$name.clp.png")
  printf '%-16s %10s %11s %11s %14s %7s\n' "$name" "$(identify -format '%wx%h' "$work/$name.bmp")" \
    "$(ratio "$o" "$t")" "$(ratio "$size" "$(stat -c %s "$work/$name.im.png")")" \
    "$(ratio "$size" "$(stat -c %s "$work/$name.im24.png")")" \
    "$([[ $differ == 0 ]] && echo same || echo "$differ differ")"
done
echo "ratios are clp decode / convert: below 1 is quicker or smaller"
