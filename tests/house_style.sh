#!/usr/bin/env bash
# Every C++ file of the checkout is as the committed .clang-format lays it out.
#   tests/house_style.sh CLANG_FORMAT
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=$1
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing to check"
  exit 0
fi
off=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -r "$clang_format" --dry-run 2>&1 | grep 'clang-format-violations' | cut -d: -f1 | sort -u || true)
if [ -n "$off" ]; then
  echo "these files are not in the house style (run: $clang_format -i FILE):"
  echo "$off"
  exit 1
fi
echo "every C++ file is in the house style"
