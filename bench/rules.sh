#!/usr/bin/env bash
# Loading a rules file of 1 MiB with LoadWenkuPerlConfigFile, as the main window does at
# start-up and after the rules updater (a bigger answer is never stored): the time of a load
# and its peak memory over the memory held before, for three shapes of the file (see
# bench/RulesLoadBench.cpp). Mark: under 100 ms and under 10 times the file.
# --no-configure: bench/run.sh has configured the build already. PAGELIFT_BENCH_BUILD:
# another build folder (default build/default). Exit status 1 when a load failed or a figure
# missed its mark.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --no-configure ]; then
  shift
else
  ./tools/install-deps.sh
  cmake --preset default -DPAGELIFT_BUILD_BENCH=ON >/dev/null
fi
build=${PAGELIFT_BENCH_BUILD:-build/default}
cmake --build "$build" --target rules_load_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for shape in long short tiny; do
  if ! "$build/bench/rules_load_bench" --shape "$shape" --bytes 1048576 >"$work/$shape.txt"; then
    status=1
    echo "bench/rules.sh: the load of the $shape file failed" >&2
  fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

value() { sed -n "s/^$2=//p" "$work/$1.txt"; }
mark() { if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi; }
row() { printf "%-44s %-12s %-12s %-24s %-12s %s\n" "$1" "$2" "$3" "$4" "$5" "$6"; }

{
echo "rules file of 1 MiB loaded ($(nproc) cores; load average $load_before before, $load_after after)"
row "file" "time" "(processor)" "peak memory over base" "x file" "mark: < 100 ms and < 10x"
for shape in long short tiny; do
  [ -s "$work/$shape.txt" ] || continue
  case $shape in
    long) label="long patterns ($(value $shape entries) entries)" ;;
    short) label="short patterns ($(value $shape entries) entries)" ;;
    tiny) label="lines of 1-3 characters, each a key" ;;
  esac
  ms=$(value $shape load_ms); cpu=$(value $shape load_cpu_ms)
  over=$(value $shape peak_over_base_bytes); bytes=$(value $shape file_bytes)
  times=$(awk -v o="$over" -v b="$bytes" 'BEGIN { printf "%.1f", o / b }')
  row "$label" "$(printf '%.1f ms' "$ms")" "$(printf '%.1f ms' "$cpu")" \
    "$(awk -v o="$over" 'BEGIN { printf "%.1f MB", o / 1048576 }')" "${times}x" \
    "$(mark "$ms < 100 && $times < 10")"
done
} | tee "$work/table.txt"
grep -q MISSED "$work/table.txt" && status=1
exit $status
