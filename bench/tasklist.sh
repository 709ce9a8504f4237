#!/usr/bin/env bash
# The main window with a long task list, on its own thread (bench/TaskListBench.cpp):
#   - 10,000 view addresses pasted into a list of 20,000 tasks that all bear the one title
#     新建任务 (so every new name passes over 20,000 taken ones): the whole paste, and whether
#     each task got the name the unique-name rule gives;
#   - a list of 100,000 tasks: the window's start-up, one task added, and one save (the copy
#     handed over on the window's thread, then the writer's time to write the file).
# Marks: the paste under 1 s; with 100,000 tasks the start-up under 2 s, a task added under
# 16 ms, the save's hand-over under 16 ms and its write under 0.5 s.
# --no-configure: bench/run.sh has configured the build already. PAGELIFT_BENCH_BUILD:
# another build folder (default build/default). Exit status 1 when a run failed or a figure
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
cmake --build "$build" --target tasklist_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
"$build/bench/tasklist_bench" paste --tasks 20000 --paste 10000 >"$work/paste.txt" || status=1
"$build/bench/tasklist_bench" big --tasks 100000 >"$work/big.txt" || status=1

value() { sed -n "s/^$2=//p" "$work/$1.txt"; }
mark() { if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi; }
row() { printf "%-58s %-14s %-10s %s\n" "$1" "$2" "$3" "$4"; }

{
echo "a long task list on the window's thread ($(nproc) cores)"
row "" "time" "mark" ""
if [ -s "$work/paste.txt" ]; then
  paste_ms=$(value paste paste_ms)
  row "10,000 addresses pasted into 20,000 tasks" "$paste_ms ms" "< 1000 ms" "$(mark "$(value paste names_right) == 1 && $paste_ms < 1000")"
fi
if [ -s "$work/big.txt" ]; then
  right=$(value big right)
  start=$(value big start_ms); add=$(value big add_one_ms)
  handover=$(value big save_handover_ms); write=$(value big save_write_ms)
  row "100,000 tasks: start-up ($(value big file_bytes) bytes of Tasks.json)" "$start ms" "< 2000 ms" "$(mark "$right == 1 && $start < 2000")"
  row "  apart: Tasks.json read into tasks" "$(value big load_ms) ms" "" ""
  row "100,000 tasks: one task added" "$add ms" "< 16 ms" "$(mark "$right == 1 && $add < 16")"
  row "  then its events and the paint" "$(value big add_one_paint_ms) ms" "" ""
  row "100,000 tasks: save, hand-over on the window's thread" "$handover ms" "< 16 ms" "$(mark "$handover < 16")"
  row "100,000 tasks: save, written on the writer's thread" "$write ms" "< 500 ms" "$(mark "$write < 500")"
  row "  apart: the tasks turned into JSON" "$(value big to_json_ms) ms" "" ""
fi
} | tee "$work/table.txt"
grep -q MISSED "$work/table.txt" && status=1
exit $status
