#!/usr/bin/env bash
# The text path in MB/s, each figure beside the raw PCRE2-JIT scan of the same bytes that it is
# measured against. --no-configure: bench/run.sh has configured the build already. Other
# arguments go to the benchmark program (e.g. --benchmark_filter=CleanPageText).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --no-configure ]; then
  shift
else
  ./tools/install-deps.sh
  cmake --preset default -DPAGELIFT_BUILD_BENCH=ON >/dev/null
fi
cmake --build --preset default --target text_bench

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
./build/default/bench/text_bench --benchmark_format=csv --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true "$@" 2>/dev/null >"$csv"

# Rows of the medians: name (with its page size), MB/s. "X_RawTagScan/N" is the reference of
# "X/N" and of "X_Y/N": the same bytes scanned for tags by PCRE2's JIT alone.
awk -F, '
  /_median"?,/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/^BM_/, "", name)
    order[++n] = name; speed[name] = $6 / 1e6
  }
  END {
    printf "%-34s %10s %14s %12s\n", "text path", "MB/s", "raw scan MB/s", "raw / ours"
    for (i = 1; i <= n; i++) {
      name = order[i]
      if (name ~ /_RawTagScan/) continue
      base = name; arg = ""
      if (match(name, /\/.*$/)) { base = substr(name, 1, RSTART - 1); arg = substr(name, RSTART) }
      ref = ""
      for (key = base; key != ""; ) {
        if ((key "_RawTagScan" arg) in speed) { ref = key "_RawTagScan" arg; break }
        if (!match(key, /_[^_]*$/)) break
        key = substr(key, 1, RSTART - 1)
      }
      if (ref != "")
        printf "%-34s %10.1f %14.1f %11.1fx\n", name, speed[name], speed[ref], speed[ref] / speed[name]
      else
        printf "%-34s %10.1f\n", name, speed[name]
    }
  }' "$csv"
