#!/usr/bin/env bash
# Fuzzes the KAR/MIDI parser with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), seeded with the MIDI and KAR fixtures.
#
#   bench/fuzz-parser.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS defaults to 60. Findings are written to build/fuzz/artifacts/ and make
# the script fail; new corpus entries go to build/fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
fixtures=${MELORUN_FIXTURES_DIR:-tests/fixtures}
out=build/fuzz
mkdir -p "$out/corpus" "$out/artifacts"

read -r -a qt_flags <<<"$(pkg-config --cflags --libs Qt6Core)"
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I. -isystem /usr/include/qcoro6 -isystem /usr/include/qcoro6/qcoro -isystem /usr/include/qcoro6/QCoro \
  bench/fuzz/fuzz_parse_midi.cpp songs/kar_parser.cpp base/errors.cpp \
  "${qt_flags[@]}" -fPIC -o "$out/fuzz_parse_midi"

"$out/fuzz_parse_midi" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$@" \
  "$out/corpus" "$fixtures/midi" "$fixtures/kar"
