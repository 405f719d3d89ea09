#!/bin/sh
# Render speed, CPU time and peak memory of the synthesizer library against
# the fluidsynth command line doing the same work (the same SoundFont, 44.1
# kHz, synthesizer gain 0.2, chorus on, reverb off as the kiosk's default,
# all instrument-group gains 100 %), interleaved in one run, for three songs
# and both SoundFonts, pinned to 2 cores, pinned to 4 cores and unpinned:
#
#   bench/render-vs-fluidsynth.sh [BUILD_DIR] [RUNS] [SF2 ...]
#
# Each of the three runs prints a table of medians (bench_kar_render
# --versus-command) with the wall, CPU and memory ratios library/command.
# SF2 defaults to Debian's TimGM6mb.sf2 and FluidR3_GM.sf2
# (package fluid-soundfont-gm; a benchmark font only, the tests do not need
# it). RUNS defaults to 5. PIN2 and PIN4 choose the cores (default 0-1 and
# 0-3); MELORUN_BENCH_REVERB=0.5 compares with that reverb on both sides;
# MELORUN_BASELINE_LIBRARY=/path/libvaskel.so adds another build of the
# library to every row.
#
# Builds nothing: build the project first (cmake --build build).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
[ $# -ge 2 ] && shift 2 || shift $#
bench=$build/bench/bench_kar_render

[ -x "$bench" ] || { echo "missing $bench: build the project first" >&2; exit 1; }
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed (package util-linux)" >&2; exit 1; }

echo "== pinned to 2 cores (${PIN2:-0-1})"
taskset -c "${PIN2:-0-1}" "$bench" --versus-command "$runs" "$@"
echo
echo "== pinned to 4 cores (${PIN4:-0-3})"
taskset -c "${PIN4:-0-3}" "$bench" --versus-command "$runs" "$@"
echo
echo "== unpinned ($(nproc) cores)"
"$bench" --versus-command "$runs" "$@"
