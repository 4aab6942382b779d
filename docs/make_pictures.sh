#!/usr/bin/env bash
# The README's pictures, made by the program itself on the simulated clock, so that they
# show what it draws today:
#
#   docs/make_pictures.sh [KORVELL [FOLDER]]      (default: build/korvell, into docs/)
#
# lines.png, discs.png, squares.png, triangles.png: --headless --start-time --frames
# --screenshot, no keys. A display's 60 seconds are about 560 frames of the default 0.1 s
# pause; from this start time the four displays begin at frames 1, 562, 1122 and 1682.
# terminal.png: the terminal view (--terminal=blocks) in a tmux pane, its cells drawn by
# ansi_to_png.py; made last, and skipped when the program or the machine has no terminal
# view or no tmux.
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
korvell=$(realpath "${1:-$docs/../build/korvell}")
out=$(realpath "${2:-$docs}")
start=21:30:00.00

picture() {  # NAME FRAMES
    "$korvell" --headless --start-time "$start" --frames "$2" --screenshot "$out/$1.png" < /dev/null > /dev/null
    echo "$out/$1.png: frame $2"
}
picture lines 400
picture discs $((561 + 300))
picture squares $((1121 + 300))
picture triangles $((1681 + 300))

# The terminal view: keys through a FIFO, one per frame, then none, so the program waits in
# the key poll with the picture after the last one on the screen. "N" skips to the discs;
# "LS" pairs change the display's length and back, which nothing shows.
if ! "$korvell" --terminal=blocks --help > /dev/null 2>&1; then
    echo "$out/terminal.png: skipped, this korvell has no terminal view (--terminal=blocks)"
    exit 0
fi
if ! command -v tmux > /dev/null; then
    echo "$out/terminal.png: skipped, no tmux"
    exit 0
fi
work=$(mktemp -d)
socket="korvell-pictures-$$"
cleanup() {
    tmux -L "$socket" kill-server 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/keys"
columns=160 rows=61
tmux -L "$socket" -f /dev/null new-session -d -x "$columns" -y "$rows" \
    "env -u COLORTERM -u TERM_PROGRAM TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 \
     '$korvell' --terminal=blocks --start-time $start < '$work/keys'; sleep 60"
exec 3> "$work/keys"
frames=301
{ printf 'N'; for ((i = 1; i < frames; i += 2)); do printf 'LS'; done; } >&3
# Wait until the picture stands still: the program has taken every key and waits for more.
previous=""
for _ in $(seq 100); do
    sleep 0.3
    # -N keeps the blank cells at the end of a row, which carry a background colour too.
    tmux -L "$socket" capture-pane -p -e -N > "$work/screen.txt"
    current=$(md5sum < "$work/screen.txt")
    [[ "$current" == "$previous" ]] && break
    previous=$current
done
printf 'q' >&3  # a key that is no command ends it
exec 3>&-
python3 "$docs/ansi_to_png.py" "$work/screen.txt" "$out/terminal.png"
echo "$out/terminal.png: frame $((frames + 1)) in a ${columns}x${rows} terminal"
