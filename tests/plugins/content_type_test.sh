#!/usr/bin/env bash
# GIO names clipboard files image/x-clp by their identifier, whatever they are called, and leaves
# other files alone: content_type_test.sh DATA_DIR SAMPLES_DIR, DATA_DIR holding mime/.
set -euo pipefail
data_dir=$1 samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the build tree's database and the system's, never one a user installed.
export XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$data_dir:/usr/share"

failures=0
expect() {  # expect FILE TYPE|not:TYPE
  local type
  type=$(gio info -a standard::content-type "$1" 2>/dev/null | sed -n 's/^ *standard::content-type: //p')
  case $2 in
    not:*) [ "$type" != "${2#not:}" ] || { echo "FAIL: $1 is $type"; failures=$((failures + 1)); } ;;
    *) [ "$type" = "$2" ] || { echo "FAIL: $1 is '$type', expected $2"; failures=$((failures + 1)); } ;;
  esac
}

for sample in "$samples"/*.clp; do
  name=$(basename "$sample" .clp)
  cp "$sample" "$work/$name.clp"
  cp "$sample" "$work/$name.bin"
  cp "$sample" "$work/$name"
  expect "$work/$name.clp" image/x-clp
  expect "$work/$name.bin" image/x-clp
  expect "$work/$name" image/x-clp
done
# The magic is a clipboard file's identifier exactly: Windows 3.x's or NT's, never the bytes
# swapped or the next number.
printf '\x51\xc3\x01\x00' > "$work/nt.bin"
printf '\x52\xc3\x01\x00' > "$work/nt5.bin"
printf '\x53\xc3\x01\x00' > "$work/next.bin"
printf '\xc3\x50\x01\x00' > "$work/swapped.bin"
expect "$work/nt.bin" image/x-clp
expect "$work/nt5.bin" image/x-clp
expect "$work/next.bin" not:image/x-clp
expect "$work/swapped.bin" not:image/x-clp

[ "$failures" -eq 0 ] && echo "content types as expected"
exit "$((failures > 0))"
