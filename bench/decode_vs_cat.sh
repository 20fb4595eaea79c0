#!/usr/bin/env bash
# What clp decode costs against copying the same bytes, each figure the median of five runs and
# each ratio taken within this one run:
#  - a 24-bit 4096 x 4096 clipboard file decoded to BMP, against dd bs=64K conv=fsync of the file
#    (a durable copy through a process, as the decode is), cat, and dd without fsync; and the
#    decode's peak memory beyond the target bitmap, to BMP and to PNG;
#  - a 2 KiB text clip against an 8-bit 640 x 480 picture, both decoded to PNG;
#  - loading a 1 MiB text clip against handing the host the same rows (text_load_benchmark);
#  - decoding to BMP from 64 KiB to 512 MiB: the time per MiB at each size (scaling_benchmark).
#   bench/decode_vs_cat.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
cmake --build "$build" --target clp make-large-clip make-text-clip text_load_benchmark scaling_benchmark >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make-large-clip" 4096 4096 24 "$work/large.clp"
"$build/bin/make-large-clip" 16 16 24 "$work/tiny.clp"
"$build/bin/make-large-clip" 640 480 8 "$work/screen.clp"
"$build/bin/make-text-clip" 2048 "$work/text.clp"

source bench/timing.sh
repeat=1
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
peak_kib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }

echo "processors: $(nproc)"

decode=() durable=() copy=() ddcopy=()
for _ in 1 2 3 4 5; do
  sync
  decode+=("$(time_ns "$build/bin/clp" decode "$work/large.clp" "$work/large.bmp")")
  sync
  durable+=("$(time_ns dd if="$work/large.clp" of="$work/durable.clp" bs=64K conv=fsync status=none)")
  copy+=("$(time_ns sh -c "cat '$work/large.clp' > '$work/copy.clp'")")
  ddcopy+=("$(time_ns dd if="$work/large.clp" of="$work/dd.clp" bs=64K status=none)")
done
d=$(printf '%s\n' "${decode[@]}" | median)
f=$(printf '%s\n' "${durable[@]}" | median)
c=$(printf '%s\n' "${copy[@]}" | median)
u=$(printf '%s\n' "${ddcopy[@]}" | median)
target_kib=$((4096 * 4096 * 3 / 1024))
tiny=$(peak_kib "$build/bin/clp" decode "$work/tiny.clp" "$work/tiny.bmp")
bmp_peak=$(peak_kib "$build/bin/clp" decode "$work/large.clp" "$work/large.bmp")
png_peak=$(peak_kib "$build/bin/clp" decode "$work/large.clp" "$work/large.png")

echo "file: $(stat -c %s "$work/large.clp") bytes"
echo "clp decode to BMP:      median $((d / 1000000)) ms"
echo "dd bs=64K conv=fsync:   median $((f / 1000000)) ms"
echo "cat to a file:          median $((c / 1000000)) ms"
echo "dd bs=64K:              median $((u / 1000000)) ms"
echo "ratio decode / durable dd: $(ratio "$d" "$f") (goal <= 1.15), decode / cat: $(ratio "$d" "$c"), decode / dd: $(ratio "$d" "$u")"
echo "peak memory beyond the 48 MiB target and a 16 x 16 decode ($((tiny / 1024)) MiB):" \
  "BMP $(((bmp_peak - tiny - target_kib) / 1024)) MiB, PNG $(((png_peak - tiny - target_kib) / 1024)) MiB"

# Short decodes are timed ten in a row, so that the clock's resolution and one stray delay matter less.
repeat=10
text=() screen=()
for _ in 1 2 3 4 5; do
  text+=("$(time_ns "$build/bin/clp" decode "$work/text.clp" "$work/text.png")")
  screen+=("$(time_ns "$build/bin/clp" decode "$work/screen.clp" "$work/screen.png")")
done
t=$(printf '%s\n' "${text[@]}" | median)
s=$(printf '%s\n' "${screen[@]}" | median)
echo "clp decode of a 2 KiB text clip: median $((t / 10000)) us; of an 8-bit 640 x 480 picture: $((s / 10000)) us;" \
  "ratio $(ratio "$t" "$s") (goal <= 1.5)"

"$build/bin/text_load_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ { print "median of five:", $1, $2, $3 }'
"$build/bin/scaling_benchmark"
