#!/usr/bin/env bash
# One clp run over a corpus of clipboard files against a shell loop of one clp run per file:
#   - the batch to PNG on every processor, and with --jobs 1, against the loop to PNG;
#   - the batch to BMP against cp -r of the corpus followed by sync;
#   - the batch's peak memory beside jobs x the largest picture + 64 MiB.
# Medians of RUNS runs each, and their ratios, all measured in this one run.
#   bench/batch_vs_loop.sh [BUILD_DIR] [COUNT] [RUNS] [--source PICTURE.png]
#   (defaults: build/linux, 200 files, 5 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
count=${2:-200}
runs=${3:-5}
source_args=()
if [ "${4:-}" = "--source" ]; then source_args=(--source "$5"); fi
cmake --build "$build" --target clp make-corpus >/dev/null
clp="$build/bin/clp"
jobs=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make-corpus" "${source_args[@]}" "$count" "$work/corpus"

source bench/timing.sh
loop_png() {
  mkdir -p "$work/loop"
  for f in "$work"/corpus/*.clp; do
    "$clp" decode "$f" "$work/loop/$(basename "$f" .clp).png"
  done
}
copy_sync() { cp -r "$work/corpus" "$work/copy" && sync; }

loop=() batch=() single=() bmp=() copy=()
for _ in $(seq "$runs"); do
  rm -rf "$work/loop" "$work/batch" "$work/single" "$work/bmp" "$work/copy"
  sync
  loop+=("$(time_ns loop_png)")
  batch+=("$(time_ns "$clp" decode --quiet -o "$work/batch" --jobs "$jobs" "$work"/corpus/*.clp)")
  single+=("$(time_ns "$clp" decode --quiet -o "$work/single" --jobs 1 "$work"/corpus/*.clp)")
  bmp+=("$(time_ns "$clp" decode --quiet -o "$work/bmp" --format bmp --jobs "$jobs" "$work"/corpus/*.clp)")
  copy+=("$(time_ns copy_sync)")
done
m_loop=$(printf '%s\n' "${loop[@]}" | median)
m_batch=$(printf '%s\n' "${batch[@]}" | median)
m_single=$(printf '%s\n' "${single[@]}" | median)
m_bmp=$(printf '%s\n' "${bmp[@]}" | median)
m_copy=$(printf '%s\n' "${copy[@]}" | median)

# The largest picture a load holds: 800 x 600 at 24 bits, rows padded to 4 bytes.
largest=$((800 * 3 * 600))
rm -rf "$work/mem"
peak_kib=$(/usr/bin/time -f '%M' "$clp" decode --quiet -o "$work/mem" --jobs "$jobs" "$work"/corpus/*.clp 2>&1 >/dev/null | tail -n1)
limit_kib=$(((jobs * largest + 64 * 1024 * 1024) / 1024))

echo "processors: $jobs; files: $count; runs: $runs (medians)"
awk -v l="$m_loop" -v b="$m_batch" -v s="$m_single" -v n="$count" 'BEGIN {
  printf "loop of clp decode to PNG:   %8.1f ms (%.1f ms per file)\n", l / 1e6, l / 1e6 / n
  printf "batch --jobs N to PNG:       %8.1f ms   ratio to the loop %.3f (goal <= 0.1)\n", b / 1e6, b / l
  printf "batch --jobs 1 to PNG:       %8.1f ms   ratio to the loop %.3f\n", s / 1e6, s / l }'
awk -v b="$m_bmp" -v c="$m_copy" 'BEGIN {
  printf "batch --jobs N to BMP:       %8.1f ms   ratio to cp -r + sync %.3f (goal <= 1.5)\n", b / 1e6, b / c
  printf "cp -r + sync:                %8.1f ms\n", c / 1e6 }'
echo "peak memory of the batch:    $((peak_kib / 1024)) MiB (limit jobs x largest + 64 MiB = $((limit_kib / 1024)) MiB)"
