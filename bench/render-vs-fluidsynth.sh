#!/bin/sh
# Render speed and peak memory against the fluidsynth command line, in the
# same run: the hallelujah chorus rendered alternately by
#   fluidsynth -ni -q -r 44100 -F out.wav SF2 MID
# and by the synthesizer library (bench_kar_render --render). Prints the
# median times, the ratio (goal: at most 1/3), the realtime factor, the peak
# resident memory of both (goal: the library at most 2x the command line's),
# and the length and loudness of both outputs.
#
#   bench/render-vs-fluidsynth.sh [BUILD_DIR] [RUNS] [SF2]
#
# SF2 defaults to the fixture TimGM6mb.sf2; Debian's 148 MB FluidR3_GM.sf2
# (package fluid-soundfont-gm) shows the memory of a large font:
#   bench/render-vs-fluidsynth.sh build 5 /usr/share/sounds/sf2/FluidR3_GM.sf2
# Prefix with "taskset -c 0-3" for a kiosk PC's four cores.
#
# Builds nothing: build the project first (cmake --build build).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
fixtures=${MELORUN_FIXTURES_DIR:-$here/../tests/fixtures}
bench=$build/bench/bench_kar_render
sf2=${3:-$fixtures/sf2/TimGM6mb.sf2}
mid=$fixtures/midi/haendel_hallelujah.mid

[ -x "$bench" ] || { echo "missing $bench: build the project first" >&2; exit 1; }
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cli_times=""
lib_times=""
cli_rss=""
lib_rss=""
lib_after=""
audio=0
i=0
while [ "$i" -lt "$runs" ]; do
    # GNU time: elapsed seconds and peak resident set size in KB.
    /usr/bin/time -o "$work/cli.time" -f "%e %M" fluidsynth -ni -q -r 44100 -F "$work/cli.wav" "$sf2" "$mid" \
        >/dev/null 2>&1
    set -- $(cat "$work/cli.time")
    cli_times="$cli_times $1"
    cli_rss="$cli_rss $2"
    /usr/bin/time -o "$work/lib.time" -f "%M" "$bench" --render "$work/lib.wav" "$sf2" >"$work/lib.out"
    set -- $(cat "$work/lib.out")
    lib_times="$lib_times $2"
    audio=$4
    lib_after="$lib_after $6"
    lib_rss="$lib_rss $(cat "$work/lib.time")"
    i=$((i + 1))
done

median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cli=$(median "$cli_times")
lib=$(median "$lib_times")
cli_mem=$(median "$cli_rss")
lib_mem=$(median "$lib_rss")

echo "runs:            $runs, alternating; cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "SoundFont:       $sf2 ($(du -k "$sf2" | cut -f1) KB)"
echo "fluidsynth CLI:  median $cli s  (runs:$cli_times)"
echo "qx_render_wav:   median $lib s  (runs:$lib_times)"
awk -v l="$lib" -v c="$cli" -v a="$audio" 'BEGIN {
    printf "ratio:           %.3f  (goal: at most 0.333)\n", l / c
    printf "realtime factor: %.1f x  (%.1f s of audio)\n", a / l, a
}'
echo "peak RSS CLI:    median $cli_mem KB  (runs:$cli_rss)"
echo "peak RSS lib:    median $lib_mem KB  (runs:$lib_rss)"
awk -v l="$lib_mem" -v c="$cli_mem" 'BEGIN { printf "memory ratio:    %.2f  (goal: at most 2)\n", l / c }'
echo "RSS after render: median $(median "$lib_after") KB  (runs:$lib_after; the render's memory given back)"
echo "outputs (length and audible length in s, loudness in dBFS RMS):"
"$bench" --compare "$work/cli.wav" "$work/lib.wav" | sed "s|$work/|  |"
