#!/usr/bin/env bash
# Load, memory and start-up, each figure beside its mark:
#   - 200 downloads of 50 pages started at once (a bare task list, then the main window
#     painting its rows, through its download queue at the limit of 5 and without a limit):
#     every file right, the longest stall of the user-interface thread, the peak memory, and
#     the most connections the service had open at once (at most 5 at the limit of 5);
#   - the start-up of the main window with a task list of 10,000 tasks to restore: the time
#     the list adds;
#   - one document of 2000 pages (about 10 MB of text): peak memory over the base;
#   - start-up of the program to its first painted window beside an empty Qt window and beside
#     the mark's reference, an empty window showing one label of Chinese text in the program's
#     Song face; and the exit, from the window's close to the end of the process, idle and with
#     the rules updater in a name look-up that hangs;
#   - the completion sound on the first chime: how soon after the notice the sound is read and
#     handed to the sound device.
# The sample service runs as a process of its own on a free 127.0.0.1 port (plain HTTP: the
# figures are those of the fetching and the saving, not of TLS), at the lowest
# priority (it stands in for a server on another machine, and must not take the processor
# from the program it serves); it is stopped at the end.
# --no-configure: bench/run.sh has configured the build already. --runs N: start-up runs
# (default 11). --startup-only: only the start-up and the sound, without the sample service.
# --compare PATH: another build of Pagelift (main's, say) started by turns with the others.
# PAGELIFT_BENCH_BUILD: another build folder (default build/default).
# Exit status 1 when a run failed or a figure missed its mark.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=11
configure=1
startup_only=0
compare=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-configure) configure=0 ;;
    --runs) runs="$2"; shift ;;
    --startup-only) startup_only=1 ;;
    --compare) compare=(--compare "$2"); shift ;;
    *) echo "usage: bench/load.sh [--no-configure] [--runs N] [--startup-only] [--compare PATH]" >&2; exit 2 ;;
  esac
  shift
done

if [ "$configure" = 1 ]; then
  ./tools/install-deps.sh
  cmake --preset default -DPAGELIFT_BUILD_BENCH=ON >/dev/null
fi
build=${PAGELIFT_BENCH_BUILD:-build/default}
targets=(startup_bench startup_chime_bench)
[ "$startup_only" = 1 ] || targets+=(load_bench sample-service)
if [ "$build" = build/default ]; then
  cmake --build --preset default --target "${targets[@]}"
else
  cmake --build "$build" --target "${targets[@]}"
fi

work=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$startup_only" = 0 ]; then
  nice -n 19 "$build/tools/sample-service/sample-service" --port 0 --no-tls --quiet >"$work/service.out" 2>&1 &
  service_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/service.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "bench/load.sh: the sample service did not start:" >&2
    cat "$work/service.out" >&2
    exit 1
  fi
fi

export QT_QPA_PLATFORM=offscreen
status=0
# Runs one measurement into $work/NAME.txt (key=value lines); a failed run is kept and marked.
measure() {
  local name=$1; shift
  if ! "$@" >"$work/$name.txt" 2>"$work/$name.err"; then
    status=1
    echo "bench/load.sh: $name failed:" >&2
    grep -v -e 'does not support' -e 'XDG_RUNTIME_DIR' -e 'PulseAudio' -e 'No audio device' "$work/$name.err" >&2 || true
  fi
}
value() { sed -n "s/^$2=//p" "$work/$1.txt"; }
# The most connections the service had open at once since the last call, into
# $work/NAME.txt as connections_at_once (the service prints it on SIGUSR1 and starts anew).
connections() {
  local before
  before=$(grep -c 'connections:' "$work/service.out" || true)
  kill -USR1 "$service_pid"
  for _ in $(seq 100); do
    [ "$(grep -c 'connections:' "$work/service.out" || true)" -gt "$before" ] && break
    sleep 0.05
  done
  echo "connections_at_once=$(grep 'connections:' "$work/service.out" | tail -1 | sed -n 's/.*at most \([0-9]*\) at once.*/\1/p')" >>"$work/$1.txt"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
if [ "$startup_only" = 0 ]; then
  for run in many window window0; do
    args=()
    [ "$run" = window ] && args=(--window --limit 5)
    [ "$run" = window0 ] && args=(--window --limit 0)
    connections "$run-before"
    measure "$run" "$build/bench/load_bench" many "${args[@]}" --port "$port" --tasks 200 --pages 50
    connections "$run"
  done
  measure big "$build/bench/load_bench" big --port "$port" --pages 2000 --scale 4
fi
measure restore "$build/bench/load_bench" restore --tasks 10000 --runs "$runs"
# The start-up and chime runs at a raised priority where that is allowed (as root), all of them
# alike, so that other work on the machine stretches them less.
priority=()
[ "$(nice -n -15 nice 2>/dev/null)" = -15 ] && priority=(nice -n -15)
measure startup "${priority[@]}" "$build/bench/startup_bench" --runs "$runs" --program "$build/shell/Pagelift" \
  --reference "$build/bench/startup_empty_window" --label-reference "$build/bench/startup_chinese_label" \
  "${compare[@]}" --probe "$build/bench/libstartup_paint_probe.so"
# The first chime of a new process each time, as often as the start-up runs: the median.
for run in $(seq "$runs"); do
  measure "chime$run" "${priority[@]}" "$build/bench/startup_chime_bench"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

mark() { if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1048576 }'; }
row() { printf "%-50s %-40s %-10s %s\n" "$1" "$2" "$3" "$4"; }

{
echo "load, memory and start-up ($(nproc) cores; load average $load_before before, $load_after after)"
[ ${#priority[@]} = 0 ] || echo "(start-up and chime runs at nice -15)"
row "figure" "measured" "mark" ""
for run in many window window0; do
  [ -s "$work/$run.txt" ] || continue
  label="200 x 50 pages at once, task list only"
  [ "$run" = window ] && label="200 x 50 pages, main window, limit 5"
  [ "$run" = window0 ] && label="200 x 50 pages, main window, no limit (不限)"
  tasks=$(value $run tasks); right=$(value $run right_files); files=$(value $run files)
  gap=$(value $run max_ui_gap_ms); burst=$(value $run start_burst_ms); peak=$(value $run peak_bytes)
  row "$label: files" "$right of $tasks right ($files files)" "all $tasks" "$(mark "$right == $tasks && $files == $tasks")"
  row "  longest user-interface stall" "$gap ms" "<= 50 ms" "$(mark "$gap <= 50")"
  row "    the handler starting all tasks (its CPU)" "$burst ms ($(value $run start_burst_cpu_ms) ms)" "" ""
  row "    longest stall after it" "$(value $run max_ui_gap_after_start_ms) ms" "" ""
  row "  processor time of the run (all threads)" "$(value $run process_cpu_ms) ms in $(value $run run_ms) ms" "" ""
  row "  peak memory" "$(mb "$peak")" "< 300 MB" "$(mark "$peak < 300 * 1048576")"
  at_once=$(value $run connections_at_once)
  if [ "$run" = window ]; then
    row "  connections open at once (the service's count)" "$at_once" "<= 5" "$(mark "${at_once:-99} <= 5")"
  else
    row "  connections open at once (the service's count)" "$at_once" "" ""
  fi
done
if [ -s "$work/restore.txt" ]; then
  added=$(value restore added_ms)
  row "start-up with 10,000 tasks to restore: added" "$added ms ($(mb "$(value restore file_bytes)") file)" "< 200 ms" "$(mark "$(value restore all_restored) == 1 && $added < 200")"
  row "  window start-up with / without the list" "$(value restore with_median_ms) / $(value restore without_median_ms) ms" "" ""
fi
if [ -s "$work/big.txt" ]; then
  base=$(value big base_bytes); peak=$(value big peak_bytes); text=$(value big text_bytes)
  ratio=$(awk -v p="$peak" -v b="$base" -v t="$text" 'BEGIN { printf "%.2f", (p - b) / t }')
  row "2000-page document: file right" "$(value big right_file) (text $(mb "$text"))" "1" "$(mark "$(value big right_file) == 1")"
  row "  base / peak memory" "$(mb "$base") / $(mb "$peak")" "" ""
  row "  (peak - base) / text size" "${ratio}x" "<= 4x" "$(mark "$ratio <= 4")"
fi
if [ -s "$work/startup.txt" ]; then
  row "start-up to first painted window (median of $runs)" "" "" ""
  whom=(program empty label)
  [ ${#compare[@]} = 0 ] || whom+=(compare)
  for who in "${whom[@]}"; do
    case $who in
      program) label="  Pagelift" ;;
      empty) label="  empty Qt window" ;;
      label) label="  empty window with one Chinese label" ;;
      compare) label="  the other Pagelift (${compare[1]})" ;;
    esac
    row "$label" "$(value startup ${who}_median_ms) ms" "" ""
    row "    before the application object" "$(value startup ${who}_application_median_ms) ms" "" ""
    row "    processor time of a whole run" "$(value startup ${who}_cpu_median_ms) ms" "" ""
  done
  row "  Pagelift / empty window" "$(value startup empty_ratio)x" "" ""
  ratio=$(value startup ratio)
  row "  Pagelift / window with one Chinese label" "${ratio}x" "<= 1.5x" "$(mark "$ratio <= 1.5")"
  [ ${#compare[@]} = 0 ] || row "  the other Pagelift / window with one Chinese label" "$(value startup compare_ratio)x" "" ""
  exit_ms=$(value startup program_exit_median_ms)
  row "window closed to process end: Pagelift (idle)" "$exit_ms ms (slowest $(value startup program_exit_max_ms))" "<= 200 ms" "$(mark "$exit_ms <= 200")"
  stalled_ms=$(value startup stalled_exit_median_ms)
  row "  with its rules updater in a look-up that hangs" "$stalled_ms ms (slowest $(value startup stalled_exit_max_ms))" "<= 200 ms" "$(mark "$stalled_ms <= 200")"
  row "  empty Qt window" "$(value startup empty_exit_median_ms) ms" "" ""
fi
# The median of one figure over the chime runs that gave it (ready_ms is -1 when the sound was
# neither read nor given up within 5 s: that counts as slower than any other run).
chime_median() {
  for run in $(seq "$runs"); do
    v=$(value "chime$run" "$1"); [ "$v" = -1.0 ] && v=1e9; echo "$v"
  done | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
ready=$(chime_median ready_ms)
if [ -n "$ready" ]; then
  row "completion sound read and playing after the notice" "$ready ms (median of $runs first chimes)" "<= 100 ms" "$(mark "$ready > 0 && $ready <= 100")"
  row "  the notice itself (window made, backend loaded, play)" "$(chime_median notice_ms) ms" "" ""
  row "  the sound effect then (first run)" "$(value chime1 status) at $(value chime1 ready_ms) ms" "" ""
fi
} | tee "$work/table.txt"
grep -q MISSED "$work/table.txt" && status=1
exit $status
