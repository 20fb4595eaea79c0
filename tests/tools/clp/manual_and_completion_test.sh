#!/usr/bin/env bash
# clp(1) and the bash completion keep up with clp: the page formats without a warning, and every
# option each --help lists is in the page and offered by the completion after that command; the
# completion offers the commands, the values an option takes and the files an argument wants.
# manual_and_completion_test.sh CLP MANUAL COMPLETION
set -euo pipefail
clp=$1 manual=$2 completion=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

warnings=$(groff -man -ww -z -Tutf8 "$manual" 2>&1)
[ -z "$warnings" ] || fail "groff warns about clp(1): $warnings"
grep -q '@[A-Z_]*@' "$manual" && fail "clp(1) holds a placeholder the build did not fill"

# shellcheck source=/dev/null
source "$completion"
# What the completion offers for the words of a command line, the last being completed.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _clp
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# The options a --help lists: the first word of each option line, and its long name after a comma.
help_options() { "$clp" "$@" --help | sed -n -E 's/^  (-[-a-zA-Z]+)(, (--[a-z-]+))?( .*)?$/\1 \3/p' | tr ' ' '\n' | sed '/^$/d'; }
for command in "" info decode text extract encode; do
  options=$(help_options $command)
  [ -n "$options" ] || fail "clp $command --help lists no options"
  completed=$(offered clp $command -)
  for option in $options; do
    grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$manual" || fail "clp(1) does not name $option of clp $command"
    grep -qxF -- "$option" <<<"$completed" || fail "the completion does not offer $option after clp $command"
  done
done

check() {  # check WHAT EXPECTED WORD...
  local what=$1 expected=$2
  shift 2
  local got
  got=$(offered "$@" | paste -sd ' ')
  [ "$got" = "$expected" ] || fail "$what: offered '$got', expected '$expected'"
}
check "commands" "decode" clp de
check "commands after --module" "encode extract" clp --module m.so e
check "formats" "bmp png" clp decode -o out --format ""
check "compressions" "best default fast" clp decode --compression ""
check "depths" "1 16 24 32 4 8" clp encode --bpp ""

mkdir "$work/files" "$work/files/sub"
touch "$work/files/a.clp" "$work/files/b.PNG" "$work/files/c.jpeg" "$work/files/notes.txt"
cd "$work/files"
check "encode's picture" "b.PNG c.jpeg sub" clp encode ""
check "encode's clipboard file" "a.clp sub" clp encode --bpp 8 b.PNG ""
check "decode's files" "a.clp b.PNG c.jpeg notes.txt sub" clp decode ""
check "-o's folder" "sub" clp extract -o ""

[ "$failed" = 0 ] && echo "clp(1) and the completion name every option clp lists"
exit "$failed"
