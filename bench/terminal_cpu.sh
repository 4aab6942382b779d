#!/usr/bin/env bash
# CPU of the terminal view at the default delay: KORVELL runs in a tmux pane of WIDTH x HEIGHT
# for SECONDS on the real clock, and its CPU time over wall time is reported (tmux's own
# work is not counted: it is the terminal).
# Usage: bench/terminal_cpu.sh KORVELL WIDTH HEIGHT SECONDS [options...]  (default --terminal=blocks)
set -u
korvell=$(readlink -f "${1:?usage: terminal_cpu.sh KORVELL WIDTH HEIGHT SECONDS [options]}")
width=${2:-200} height=${3:-60} seconds=${4:-20}
shift 4
[ $# -gt 0 ] || set -- --terminal=blocks
dir=$(mktemp -d)
trap 'tmux -S "$dir/s" kill-server 2>/dev/null; rm -rf "$dir"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u TMUX -u COLORTERM LC_ALL=C.UTF-8 TERM=xterm-256color \
  tmux -u -S "$dir/s" -f /dev/null new-session -d -x "$width" -y "$height" "$korvell" "$@"
sleep 1.5
pid=$(tmux -S "$dir/s" display-message -p -t 0 '#{pane_pid}')
# Nanoseconds on a processor, all threads (the 10 ms ticks of /proc/PID/stat are too coarse
# for a program at a few tenths of a percent).
on_cpu() { cat /proc/"$pid"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
start=$(on_cpu)
t0=$(date +%s.%N)
sleep "$seconds"
end=$(on_cpu)
t1=$(date +%s.%N)
python3 -c "import sys; cpu, wall = map(float, sys.argv[1:]); print('%.3f %% of one core over %.1f s' % (100 * cpu / 1e9 / wall, wall))" \
  "$((end - start))" "$(echo "$t1 - $t0" | bc -l)"
