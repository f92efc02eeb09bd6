#!/usr/bin/env bash
# Lists the C and C++ sources whose layout differs from .clang-format and exits 1 if any do.
# With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check-format: clang-format is not installed" >&2
  exit 2
fi
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${sources[@]}"
  exit 0
fi
drift=0
for f in "${sources[@]}"; do
  if ! "$format" "$f" | cmp -s - "$f"; then
    echo "check-format: $f differs from .clang-format (scripts/check-format.sh --fix)"
    drift=1
  fi
done
exit $drift
