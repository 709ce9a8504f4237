#!/usr/bin/env bash
# Builds the benchmarks of the default (release) preset and prints every table: the text path
# in MB/s, then the network walks and searches beside curl, then load, memory and start-up.
# Run it on an otherwise idle machine; each section script can also run alone.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh
cmake --preset default -DPAGELIFT_BUILD_BENCH=ON >/dev/null

# A section that fails or misses a mark does not keep the later ones from running; the run
# then ends with status 1, naming those sections.
failed=()
for section in text net load rules tasklist; do
  script="bench/$section.sh"
  [ -x "$script" ] || continue
  echo
  "$script" --no-configure || failed+=("$section")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo >&2
  echo "bench/run.sh: failed or missed a mark: ${failed[*]}" >&2
  exit 1
fi
