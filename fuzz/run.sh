#!/usr/bin/env bash
# Builds the preset "fuzz" and runs the fuzz targets with libFuzzer.
#
#   fuzz/run.sh [-t SECONDS] [-j PARALLEL] [-n] [target ...]
#                                                         run each target (all when none named)
#                                                         for SECONDS each, PARALLEL at a time;
#                                                         -n: run the targets as built, no build
#   fuzz/run.sh merge [-n] [target ...]                   rebuild the committed corpora: merge
#                                                         the seeds and the scratch corpus into
#                                                         corpus/<target>/, keeping only inputs
#                                                         that add edges (counters left out, so
#                                                         the corpora stay small)
#
# A run reads corpus/<target>/ and regressions/<target>/, writes the inputs it finds to a
# scratch folder (build/fuzz/scratch/<target>/, not under git) and crash, timeout and
# out-of-memory inputs to fuzz/findings/<target>/ (ignored by git). Logs go to
# build/fuzz/logs/<target>.log; the last lines of each are printed at the end.
# Environment: FUZZ_SEEDS_BUILD (build folder for the seed writer, default
# build/h-fuzz-seeds), FUZZ_TIMEOUT (seconds per input, default 10), FUZZ_RSS_MB (default 2048),
# FUZZ_NICE (default 10).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build/fuzz"
all=(fuzz_clean_page_text fuzz_profile_file fuzz_combine_url fuzz_perl_regex fuzz_http_client fuzz_kept_text)

mode=run
seconds=600
parallel=1
build_first=1
if [ "${1:-}" = merge ]; then mode=merge; shift; fi
while getopts "t:j:n" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    n) build_first=0 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

cd "$root"
if [ "$build_first" = 1 ]; then
  PAGELIFT_WITH_FUZZ=1 "$root/tools/install-deps.sh"
  cmake --preset fuzz >/dev/null
  nice -n "${FUZZ_NICE:-10}" cmake --build --preset fuzz
fi

common=(-timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -print_final_stats=1)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"

if [ "$mode" = merge ]; then
  seeds="$build/seeds"
  rm -rf "$seeds"
  # The seed writer is an ordinary program of a build with tests (FUZZ_SEEDS_BUILD).
  seeds_build="${FUZZ_SEEDS_BUILD:-$root/build/h-fuzz-seeds}"
  if [ ! -f "$seeds_build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$seeds_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DPAGELIFT_BUILD_BENCH=OFF -DPAGELIFT_BUILD_TOOLS=OFF >/dev/null
  fi
  cmake --build "$seeds_build" --target fuzz_make_seeds
  "$seeds_build/fuzz/fuzz_make_seeds" "$seeds" "$root/tests/data"
  # Found inputs longer than FUZZ_MERGE_MAX_BYTES (default 2048) stay out of git: the
  # committed corpora are replayed by every test run and should stay small.
  max_bytes="${FUZZ_MERGE_MAX_BYTES:-2048}"
  for t in "${targets[@]}"; do
    fresh="$build/merge/$t"
    found="$build/merge/$t.found"
    rm -rf "$fresh" "$found" && mkdir -p "$fresh" "$found" "$here/corpus/$t" "$build/scratch/$t"
    find "$build/scratch/$t" -type f -size -"$((max_bytes + 1))"c -exec cp {} "$found/" \;
    "$build/fuzz/$t" -merge=1 -use_counters=0 "${common[@]}" "$fresh" "$here/corpus/$t" "$seeds/$t" \
      "$found" >"$build/merge/$t.log" 2>&1
    find "$here/corpus/$t" -type f ! -name '.*' -delete
    cp "$fresh"/* "$here/corpus/$t/"
    echo "$t: $(ls "$here/corpus/$t" | wc -l) inputs, $(du -sk "$here/corpus/$t" | cut -f1) KiB"
  done
  exit 0
fi

mkdir -p "$build/logs"
run_one() {
  local t="$1"
  mkdir -p "$build/scratch/$t" "$here/findings/$t" "$here/regressions/$t"
  local dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  # Every read of a profile file parses the whole file, so long files only slow the run down;
  # 4 KiB holds every structure the reader knows (the 2047-character cut included).
  [ "$t" = fuzz_profile_file ] && dict+=(-max_len=4096)
  nice -n "${FUZZ_NICE:-10}" "$build/fuzz/$t" "${common[@]}" "${dict[@]}" \
    -max_total_time="$seconds" -artifact_prefix="$here/findings/$t/" \
    "$build/scratch/$t" "$here/corpus/$t" "$here/regressions/$t" \
    >"$build/logs/$t.log" 2>&1
}

status=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

for t in "${targets[@]}"; do
  echo "=== $t"
  grep -E "^#[0-9]+ +DONE|^stat::|^Done|ERROR|SUMMARY|fuzz check failed" "$build/logs/$t.log" | tail -12 || true
  ls "$here/findings/$t" 2>/dev/null | sed 's/^/  finding: /' || true
done
exit "$status"
