#!/usr/bin/env bash
# clp decode of a 24-bit 4096 x 4096 clipboard file to BMP, against copying the same file with
# cat, and with dd through a 64 KiB buffer: the median of five runs each, their ratios, and the
# decode's peak memory. cat copies inside the system (copy_file_range); dd, like the decode,
# moves every byte through the process, so it shows what the decode adds beyond that.
#   bench/decode_vs_cat.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
cmake --build "$build" --target clp make-large-clip >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make-large-clip" 4096 4096 24 "$work/large.clp"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
time_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}

decode=() copy=() ddcopy=()
for _ in 1 2 3 4 5; do
  sync
  decode+=("$(time_ns "$build/bin/clp" decode "$work/large.clp" "$work/large.bmp")")
  copy+=("$(time_ns sh -c "cat '$work/large.clp' > '$work/copy.clp'")")
  ddcopy+=("$(time_ns dd if="$work/large.clp" of="$work/dd.clp" bs=64K status=none)")
done
d=$(printf '%s\n' "${decode[@]}" | median)
c=$(printf '%s\n' "${copy[@]}" | median)
u=$(printf '%s\n' "${ddcopy[@]}" | median)
peak=$(/usr/bin/time -f '%M' "$build/bin/clp" decode "$work/large.clp" "$work/large.bmp" 2>&1 >/dev/null | tail -1)

echo "file: $(stat -c %s "$work/large.clp") bytes"
echo "clp decode to BMP: median $((d / 1000000)) ms"
echo "cat to a file:     median $((c / 1000000)) ms"
echo "dd bs=64K:         median $((u / 1000000)) ms"
awk -v d="$d" -v c="$c" -v u="$u" 'BEGIN { printf "ratio decode / cat: %.2f, decode / dd: %.2f\n", d / c, d / u }'
echo "decode peak memory: $((peak / 1024)) MiB"
