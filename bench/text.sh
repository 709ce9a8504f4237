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

# JSON: each run carries its own counters there (the removal benchmarks add "removed"); the
# CSV reporter fixes its columns at the first benchmark and aborts on a counter added later.
json=$(mktemp)
trap 'rm -f "$json"' EXIT
./build/default/bench/text_bench --benchmark_format=json --benchmark_repetitions=3 "$@" 2>/dev/null >"$json"

# Rows of the medians: name (with its page size), processor time per run, MB/s, and a removal
# benchmark's number of removals. "X_RawTagScan/N" is the reference of "X/N" and of "X_Y/N":
# the same bytes scanned for tags by PCRE2's JIT alone. The reporter writes one key and its
# value a line; a benchmark that failed is named with its message, and the script then fails.
awk '
  BEGIN { scale["ns"] = 1; scale["us"] = 1e3; scale["ms"] = 1e6; scale["s"] = 1e9 }
  function value(line) {
    sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/^"|"$/, "", line)
    return line
  }
  /^ *"load_avg": / { load = value($0); gsub(/[][]/, "", load) }
  /^    {$/ { delete run; inrun = 1; next }
  inrun && /^      "[^"]*": / {
    key = $0; sub(/^ *"/, "", key); sub(/".*$/, "", key)
    run[key] = value($0)
    next
  }
  inrun && /^    },?$/ {
    inrun = 0
    name = run["run_name"]; sub(/^BM_/, "", name)
    if (run["error_occurred"] == "true") {
      if (!(name in failed)) { failed[name] = 1; failures[++nfailed] = name ": " run["error_message"] }
      next
    }
    if (run["run_type"] != "aggregate" || run["aggregate_name"] != "median") next
    order[++n] = name
    speed[name] = ("bytes_per_second" in run) ? run["bytes_per_second"] / 1e6 : ""
    ns = run["cpu_time"] * scale[run["time_unit"]]
    time[name] = ns < 1e3 ? sprintf("%.1f ns", ns) : ns < 1e6 ? sprintf("%.2f us", ns / 1e3) : sprintf("%.2f ms", ns / 1e6)
    removed[name] = ("removed" in run) ? sprintf("%d", run["removed"]) : ""
  }
  END {
    if (load != "") printf "load average (1, 5, 15 min) at the start: %s\n", load
    printf "%-34s %12s %10s %14s %11s %9s\n", "text path", "CPU time", "MB/s", "raw scan MB/s", "raw / ours", "removed"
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
      mbs = speed[name] == "" ? "" : sprintf("%.1f", speed[name])
      refs = ratio = ""
      if (ref != "" && speed[name] != "") {
        refs = sprintf("%.1f", speed[ref]); ratio = sprintf("%.1fx", speed[ref] / speed[name])
      }
      printf "%-34s %12s %10s %14s %11s %9s\n", name, time[name], mbs, refs, ratio, removed[name]
    }
    for (i = 1; i <= nfailed; i++) printf "failed: %s\n", failures[i] > "/dev/stderr"
    if (n == 0 || nfailed > 0) exit 1
  }' "$json"
