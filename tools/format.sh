#!/usr/bin/env bash
# Writes every C++ file that git tracks in the way .clang-format describes.
#
#   tools/format.sh           format the files in place
#   tools/format.sh --check   change nothing; list the files that are not formatted and exit 1
#
# The build's target "format" runs the first form; the test format.cpp_files the second.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  unformatted=()
  for f in "${files[@]}"; do
    if ! "$formatter" --dry-run -Werror "$f" >/dev/null 2>&1; then unformatted+=("$f"); fi
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'not formatted (run tools/format.sh): %s\n' "${unformatted[@]}" >&2
    exit 1
  fi
  echo "every C++ file is formatted"
  exit 0
fi
"$formatter" -i "${files[@]}"
