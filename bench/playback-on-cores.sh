#!/bin/sh
# The start of a song and a key change on 2 cores, 4 cores and unpinned, as
# kiosk PCs of different sizes run them: bench_queue_head (insert to the
# first audio, cached and uncached) and bench_key_change (how far a key
# change moves the song's place, and how soon the new key is heard).
#
#   bench/playback-on-cores.sh [BUILD_DIR]
#
# PIN2 and PIN4 choose the cores (default 0-1 and 0-3). Prints each program's
# figures under a heading, then the summary lines of all runs together.
# Builds nothing: build the project first (cmake --build build).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
for program in bench_queue_head bench_key_change; do
    [ -x "$build/bench/$program" ] || { echo "missing $build/bench/$program: build the project first" >&2; exit 1; }
done
command -v taskset >/dev/null || { echo "taskset is not installed (package util-linux)" >&2; exit 1; }

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
for cores in 2 4 all; do
    case $cores in
        2) pin="taskset -c ${PIN2:-0-1}"; label="2 cores (${PIN2:-0-1})" ;;
        4) pin="taskset -c ${PIN4:-0-3}"; label="4 cores (${PIN4:-0-3})" ;;
        *) pin=""; label="unpinned ($(nproc) cores)" ;;
    esac
    for program in bench_queue_head bench_key_change; do
        echo "== $program, $label; load $(cut -d' ' -f1-3 /proc/loadavg)"
        $pin "$build/bench/$program" 2>&1 | tee "$summary.out" || true
        {
            echo "$program, $label:"
            grep -E '^(cached|uncached|at )' "$summary.out" | sed 's/^/  /'
        } >>"$summary"
        rm -f "$summary.out"
    done
done
echo
echo "== summary"
cat "$summary"
