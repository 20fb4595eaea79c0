#!/usr/bin/env bash
# What clp encode costs against the libraries' own command-line decoders, each ratio the median
# of five taken within this one run (encode's time over the decoder's, both writing a file):
#  - a 4096 x 4096 JPEG saved as a 24-bit clipboard file, against djpeg -bmp of the same file;
#  - a 640 x 480 GIF of 16 colours saved as a 4-bit clipboard file, against giftopnm; and a
#    16 x 16 GIF the same way, which shows what of that is clp's start-up (loading the module).
#   bench/encode_vs_decoders.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
cmake --build "$build" --target clp make-large-clip >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make-large-clip" 4096 4096 24 "$work/large.clp"
"$build/bin/make-large-clip" 640 480 8 "$work/screen.clp"
"$build/bin/make-large-clip" 16 16 8 "$work/tiny.clp"
"$build/bin/clp" decode "$work/large.clp" "$work/large.bmp" >/dev/null
"$build/bin/clp" decode "$work/screen.clp" "$work/screen.bmp" >/dev/null
cjpeg -quality 90 "$work/large.bmp" >"$work/large.jpg"
"$build/bin/clp" decode "$work/tiny.clp" "$work/tiny.bmp" >/dev/null
for name in screen tiny; do
  bmptopnm "$work/$name.bmp" 2>/dev/null | pnmquant 16 2>/dev/null | ppmtogif 2>/dev/null >"$work/$name.gif"
done

source bench/timing.sh
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "processors: $(nproc)"
jpeg=() gif=() tiny=()
# clp makes its output durable; a sync before each run keeps the previous run's dirty pages out of
# that flush.
for _ in 1 2 3 4 5; do
  sync
  a=$(time_ns "$build/bin/clp" encode --bpp 24 "$work/large.jpg" "$work/large-out.clp")
  b=$(time_ns sh -c "djpeg -bmp '$work/large.jpg' >'$work/large-out.bmp'")
  jpeg+=("$(ratio "$a" "$b")")
  sync
  a=$(time_ns "$build/bin/clp" encode --bpp 4 "$work/screen.gif" "$work/screen-out.clp")
  b=$(time_ns sh -c "giftopnm '$work/screen.gif' >'$work/screen-out.ppm'")
  gif+=("$(ratio "$a" "$b")")
  sync
  a=$(time_ns "$build/bin/clp" encode --bpp 4 "$work/tiny.gif" "$work/tiny-out.clp")
  b=$(time_ns sh -c "giftopnm '$work/tiny.gif' >'$work/tiny-out.ppm'")
  tiny+=("$(ratio "$a" "$b")")
done
echo "JPEG 4096 x 4096 to 24 bits, clp encode / djpeg -bmp: $(printf '%s\n' "${jpeg[@]}" | median)"
echo "GIF 640 x 480 to 4 bits, clp encode / giftopnm: $(printf '%s\n' "${gif[@]}" | median)"
echo "GIF 16 x 16 to 4 bits, clp encode / giftopnm: $(printf '%s\n' "${tiny[@]}" | median)"
