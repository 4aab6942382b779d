#!/usr/bin/env bash
# Build the fuzz targets (if needed) and run every one of them for SECONDS, all at once, each
# on a working copy of its seed corpus (the committed corpus does not grow). Exits non-zero
# when any target found a crash, a leak, a timeout or a sanitizer report.
#   fuzz/run.sh SECONDS [BUILD_DIR]
set -uo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${2:-$root/build-fuzz}
# One target per NAME_fuzz.cpp, as fuzz/CMakeLists.txt builds them.
targets=()
for source in "$here"/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  targets+=("$name")
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKORVELL_FUZZ=ON -DKORVELL_TESTS=OFF \
    -DKORVELL_WINDOW=OFF || exit 1
fi
cmake --build "$build" -j"$(nproc)" --target fuzz_all || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/korvell-fuzz.XXXXXX")
echo "fuzzing ${#targets[@]} targets for ${seconds}s each in $work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp "$here/corpus/$t"/* "$work/$t/corpus/"
  (
    cd "$work/$t" &&
      "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$t/artifacts/" corpus >"$work/$t/log" 2>&1
    echo $? >"$work/$t/status"
  ) &
done
wait

failed=0
printf '%-14s %12s %8s %8s %8s  %s\n' target executions cov ft slowest result
for t in "${targets[@]}"; do
  log=$work/$t/log
  status=$(cat "$work/$t/status" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log" | tail -1)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  result=clean
  if [ "$status" != 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|fuzz check failed|SUMMARY: ' "$log" ||
    [ -n "$(ls -A "$work/$t/artifacts")" ]; then
    result="FOUND SOMETHING (exit $status): $log, inputs in $work/$t/artifacts/"
    failed=1
  fi
  printf '%-14s %12s %8s %8s %7ss  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${slowest:-?}" "$result"
done
if [ $failed != 0 ]; then
  for t in "${targets[@]}"; do
    if [ -n "$(ls -A "$work/$t/artifacts")" ] || [ "$(cat "$work/$t/status" 2>/dev/null)" != 0 ]; then
      echo "---- $t"
      grep -E -A25 'ERROR:|runtime error:|fuzz check failed' "$work/$t/log" | head -60
    fi
  done
  exit 1
fi
rm -rf "$work"
exit 0
