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
ticks=$(getconf CLK_TCK)
read -r -a start < "/proc/$pid/stat"
t0=$(date +%s.%N)
sleep "$seconds"
read -r -a stat < "/proc/$pid/stat"
t1=$(date +%s.%N)
cpu=$(( (stat[13] + stat[14]) - (start[13] + start[14]) ))
python3 -c "import sys; cpu, ticks, wall = map(float, sys.argv[1:]); print('%.2f %% of one core over %.1f s' % (100 * cpu / ticks / wall, wall))" \
  "$cpu" "$ticks" "$(echo "$t1 - $t0" | bc -l)"
