#!/usr/bin/env bash
# CPU and memory of a resting KORVELL: run it for SECONDS at the default delay with the real
# clock, then report CPU time over wall time and the peak resident memory.
# Usage: bench/rest_cpu.sh KORVELL SECONDS [extra options...]   (headless unless options say otherwise)
set -u
korvell=${1:?usage: rest_cpu.sh KORVELL SECONDS [options]}
seconds=${2:-30}
shift 2
[ $# -gt 0 ] || set -- --headless
"$korvell" "$@" < /dev/null > /dev/null 2>&1 &
pid=$!
sleep 0.5
read -r -a start < "/proc/$pid/stat"
ticks=$(getconf CLK_TCK)
t0=$(date +%s.%N)
sleep "$seconds"
read -r -a stat < "/proc/$pid/stat"
t1=$(date +%s.%N)
peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid" 2>/dev/null
# Fields 14 and 15 (utime, stime), counted from 1; the array counts from 0.
cpu=$(( (stat[13] + stat[14]) - (start[13] + start[14]) ))
python3 -c "import sys; cpu, ticks, wall, peak = map(float, sys.argv[1:]); print('cpu %.2f %% of one core over %.1f s, peak resident %.1f MB' % (100 * cpu / ticks / wall, wall, peak / 1024))" \
  "$cpu" "$ticks" "$(echo "$t1 - $t0" | bc -l)" "$peak"
