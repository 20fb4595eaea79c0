# Shell helpers the benchmark scripts share; source it, do not run it.

# The median of the numbers on standard input, one per line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Nanoseconds the command takes, run $repeat times in a row (once unless the caller sets it).
time_ns() {
  local start end i
  start=$(date +%s%N)
  for ((i = 0; i < ${repeat:-1}; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $((end - start))
}
