#!/usr/bin/env bash
# Builds the benchmarks of the default (release) preset and prints every table: the text path
# in MB/s, then the network walks and searches beside curl, then load, memory and start-up.
# Run it on an otherwise idle machine; each section script can also run alone.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh
cmake --preset default -DPAGELIFT_BUILD_BENCH=ON >/dev/null

for section in text net load rules tasklist; do
  script="bench/$section.sh"
  [ -x "$script" ] || continue
  echo
  "$script" --no-configure
done
