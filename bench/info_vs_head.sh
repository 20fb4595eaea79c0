#!/usr/bin/env bash
# What clp info of a 1 KiB clipboard file costs against head -c 4096 of the same file: both start
# a process and read the file, so the difference is what clp loads and does beyond that. Each
# round times ten runs of one and then ten of the other, so that both see the same load on the
# machine; the figures are medians over ROUNDS rounds and the ratio is taken within this run.
# Also prints how many shared objects clp info loads and how many system calls it makes (with
# strace, when installed).
#   bench/info_vs_head.sh [BUILD_DIR] [ROUNDS]   (defaults: build/linux, 41 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
rounds=${2:-41}
cmake --build "$build" --target clp make-large-clip >/dev/null
clp="$build/bin/clp"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A 16 x 20 24-bit picture: 1093 bytes.
"$build/bin/make-large-clip" 16 20 24 "$work/small.clp"

source bench/timing.sh
repeat=10
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# One untimed run of each, so that both start from a warm page cache.
"$clp" info "$work/small.clp" >/dev/null
head -c 4096 "$work/small.clp" >/dev/null

info=() head=()
for _ in $(seq "$rounds"); do
  info+=("$(time_ns "$clp" info "$work/small.clp")")
  head+=("$(time_ns head -c 4096 "$work/small.clp")")
done
i=$(printf '%s\n' "${info[@]}" | median)
h=$(printf '%s\n' "${head[@]}" | median)

echo "processors: $(nproc), file: $(stat -c %s "$work/small.clp") bytes, $rounds rounds of $repeat runs"
echo "clp info:     median $((i / repeat / 1000)) us"
echo "head -c 4096: median $((h / repeat / 1000)) us"
echo "ratio info / head: $(ratio "$i" "$h") (goal <= 1.2)"
echo "shared objects clp info loads: $(LD_DEBUG=libs "$clp" info "$work/small.clp" 2>&1 >/dev/null |
  grep -c 'calling init:')"
if command -v strace >/dev/null; then
  strace -f -c -o "$work/calls" "$clp" info "$work/small.clp" >/dev/null
  # strace leaves the errors column empty when no call failed.
  awk '$NF == "total" { calls = NF == 6 ? $(NF - 2) : $(NF - 1); failed = NF == 6 ? $(NF - 1) : 0
                        print "system calls clp info makes:", calls, "of them failed:", failed }' "$work/calls"
fi
