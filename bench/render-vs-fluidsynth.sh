#!/bin/sh
# Render speed against the fluidsynth command line, in the same run: the
# hallelujah chorus with TimGM6mb.sf2, rendered alternately by
#   fluidsynth -ni -q -r 44100 -F out.wav SF2 MID
# and by the synthesizer library (bench_kar_render --render). Prints the
# median times, the ratio (goal: at most 1/3), the realtime factor, and the
# length and loudness of both outputs.
#
#   bench/render-vs-fluidsynth.sh [BUILD_DIR] [RUNS]
#
# Builds nothing: build the project first (cmake --build build).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
fixtures=${MELORUN_FIXTURES_DIR:-$here/../../shared/fixtures}
bench=$build/bench/bench_kar_render
sf2=$fixtures/sf2/TimGM6mb.sf2
mid=$fixtures/midi/haendel_hallelujah.mid

[ -x "$bench" ] || { echo "missing $bench: build the project first" >&2; exit 1; }
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
cli_times=""
lib_times=""
audio=0
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(now)
    fluidsynth -ni -q -r 44100 -F "$work/cli.wav" "$sf2" "$mid" >/dev/null 2>&1
    end=$(now)
    cli_times="$cli_times $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
    set -- $("$bench" --render "$work/lib.wav")
    lib_times="$lib_times $2"
    audio=$4
    i=$((i + 1))
done

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cli=$(median "$cli_times")
lib=$(median "$lib_times")

echo "runs:            $runs, alternating; cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "fluidsynth CLI:  median $cli s  (runs:$cli_times)"
echo "qx_render_wav:   median $lib s  (runs:$lib_times)"
awk -v l="$lib" -v c="$cli" -v a="$audio" 'BEGIN {
    printf "ratio:           %.3f  (goal: at most 0.333)\n", l / c
    printf "realtime factor: %.1f x  (%.1f s of audio)\n", a / l, a
}'
echo "outputs (length and audible length in s, loudness in dBFS RMS):"
"$bench" --compare "$work/cli.wav" "$work/lib.wav" | sed "s|$work/|  |"
