#!/usr/bin/env bash
# What clp info of a 1 KiB clipboard file costs against head -c 4096 of the same file: both start
# a process and read the file, so the difference is what clp loads and does beyond that. Each
# round times ten runs of one and then ten of the other, so that both see the same load on the
# machine; the figures are medians over ROUNDS rounds and the ratios are taken within this run.
# Also prints how many shared objects clp info loads, the page faults of each command, and the
# system calls clp info makes (with strace, when installed).
#   bench/info_vs_head.sh [BUILD_DIR] [ROUNDS]   (defaults: build/linux, 41 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
rounds=${2:-41}
# The install needs everything it installs built, the plug-ins too.
cmake --build "$build" >/dev/null

work=$(mktemp -d)
# The install below writes the build's install_manifest.txt, which uninstall.cmake reads: the
# one of the user's own last install comes back afterwards.
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then cp -p "$manifest" "$work/user-manifest.txt"; fi
restore_manifest() {
  if [ -f "$work/user-manifest.txt" ]; then cp -p "$work/user-manifest.txt" "$manifest"; else rm -f "$manifest"; fi
}
trap 'restore_manifest; rm -rf "$work"' EXIT
# clp runs as installed, under a prefix of its own: itself in bin/, the module it loads by default
# and the two libraries that needs in their private folder. The linker writes its output a piece
# at a time, and until the file is evicted the page cache holds it in small pieces that cost the
# kernel more lookups to map at each fault; an installed or copied file is cached as head's is.
# Run from the build folder, the ratio comes out about 0.1 higher.
cmake --install "$build" --prefix "$work/usr" >/dev/null
clp="$work/usr/bin/clp"
# A 16 x 20 24-bit picture: 1093 bytes.
"$build/bin/make-large-clip" 16 20 24 "$work/small.clp"

source bench/timing.sh
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Microseconds ten runs of the command take. The clock is bash's own: time_ns starts a date
# process on each side, which would add a process start to both figures and pull the ratio
# towards 1.
repeat=10
time_us() {
  local start end i
  start=${EPOCHREALTIME/./}
  for ((i = 0; i < repeat; i++)); do "$@" >/dev/null; done
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}

# One untimed run of each, so that both start from a warm page cache.
"$clp" info "$work/small.clp" >/dev/null
head -c 4096 "$work/small.clp" >/dev/null

# The order alternates between rounds, so that neither always runs first; each round's ratio is
# taken over the same moment's load.
info=() head=() ratios=()
for round in $(seq "$rounds"); do
  if ((round % 2)); then
    i=$(time_us "$clp" info "$work/small.clp")
    h=$(time_us head -c 4096 "$work/small.clp")
  else
    h=$(time_us head -c 4096 "$work/small.clp")
    i=$(time_us "$clp" info "$work/small.clp")
  fi
  info+=("$i") head+=("$h") ratios+=("$(ratio "$i" "$h")")
done
i=$(printf '%s\n' "${info[@]}" | median)
h=$(printf '%s\n' "${head[@]}" | median)

echo "processors: $(nproc), file: $(stat -c %s "$work/small.clp") bytes, $rounds rounds of $repeat runs"
echo "clp info:     median $((i / repeat)) us"
echo "head -c 4096: median $((h / repeat)) us"
echo "ratio of the medians info / head: $(ratio "$i" "$h"); median of the rounds' ratios:" \
  "$(printf '%s\n' "${ratios[@]}" | median) (goal <= 1.2)"
echo "shared objects clp info loads: $(LD_DEBUG=libs "$clp" info "$work/small.clp" 2>&1 >/dev/null |
  grep -c 'calling init:')"
faults() { /usr/bin/time -f '%R' "$@" 2>&1 >/dev/null | tail -1; }
echo "page faults: clp info $(faults "$clp" info "$work/small.clp"), head $(faults head -c 4096 "$work/small.clp")"
if command -v strace >/dev/null; then
  strace -f -c -o "$work/calls" "$clp" info "$work/small.clp" >/dev/null
  # strace leaves the errors column empty when no call failed.
  awk '$NF == "total" { calls = NF == 6 ? $(NF - 2) : $(NF - 1); failed = NF == 6 ? $(NF - 1) : 0
                        print "system calls clp info makes:", calls, "of them failed:", failed }' "$work/calls"
fi
