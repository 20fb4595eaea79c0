#!/usr/bin/env bash
# GIO, and libmagic with the installed entry, name clipboard files image/x-clp by their header,
# whatever they are called, and leave other files alone:
# content_type_test.sh DATA_DIR SAMPLES_DIR MAGIC_ENTRY, DATA_DIR holding mime/.
set -euo pipefail
data_dir=$1 samples=$2 magic_entry=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the build tree's database and the system's, never one a user installed.
export XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$data_dir:/usr/share"

failures=0
expect() {  # expect FILE TYPE|not:TYPE
  local type
  type=$(gio info -a standard::content-type "$1" 2>/dev/null | sed -n 's/^ *standard::content-type: //p')
  check_type "$1" "$type" "$2"
  # libmagic with the installed entry before the system's database, as after the README's line
  # adds it to /etc/magic; it reads the bytes alone.
  type=$(MAGIC="$magic_entry:/usr/share/misc/magic" file -b --mime-type "$1" 2>/dev/null)
  check_type "$1 (libmagic)" "$type" "$2"
}
check_type() {  # check_type WHAT TYPE EXPECTED
  local type=$2
  case $3 in
    not:*) [ "$type" != "${3#not:}" ] || { echo "FAIL: $1 is $type"; failures=$((failures + 1)); } ;;
    *) [ "$type" = "$3" ] || { echo "FAIL: $1 is '$type', expected $3"; failures=$((failures + 1)); } ;;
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
# swapped or the next number. Each header holds one entry whose data follows the directory.
nt_header() { printf "$1"'\x01\x00\x01\x00\x00\x00\x04\x00\x00\x00\xb0\x00\x00\x00'; }
nt_header '\x51\xc3' > "$work/nt.bin"
nt_header '\x52\xc3' > "$work/nt5.bin"
nt_header '\x53\xc3' > "$work/next.bin"
nt_header '\xc3\x50' > "$work/swapped.bin"
expect "$work/nt.bin" image/x-clp
expect "$work/nt5.bin" image/x-clp
expect "$work/next.bin" not:image/x-clp
expect "$work/swapped.bin" not:image/x-clp
# libmagic reads no name, so text that begins with a clipboard file's two bytes ("Pé" is 50 C3)
# must not be one; nor a header with no entry.
printf 'P\xc3\xa9tanque, the rules of the game\n' > "$work/rules"
printf '\x50\xc3\x00\x00\x08\x00\x04\x00\x00\x00\x5d\x00\x00\x00' > "$work/empty-directory"
type=$(MAGIC="$magic_entry:/usr/share/misc/magic" file -b --mime-type "$work/rules" 2>/dev/null)
check_type "$work/rules (libmagic)" "$type" text/plain
type=$(MAGIC="$magic_entry:/usr/share/misc/magic" file -b --mime-type "$work/empty-directory" 2>/dev/null)
check_type "$work/empty-directory (libmagic)" "$type" not:image/x-clp

[ "$failures" -eq 0 ] && echo "content types as expected"
exit "$((failures > 0))"
