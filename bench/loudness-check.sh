#!/usr/bin/env bash
# The loudness stage checked by an independent meter, and what it costs: zelmar2 --loudness on one
# file for several targets and ceilings, each output measured by FFmpeg's ebur128 filter
# (integrated loudness and true peak), then the stage's extra wall time over the same run without
# it (hyperfine medians).
#
# usage: bench/loudness-check.sh [ZELMAR2 [INPUT]]
#   ZELMAR2  the binary (default: build/zelmar2)
#   INPUT    the sound (default: ../shared/bench/music-60s.wav)
# Environment: RUNS (default 10) for the timing.
set -euo pipefail
cd "$(dirname "$0")/.."

zelmar=$(realpath "${1:-build/zelmar2}")
input=$(realpath "${2:-../shared/bench/music-60s.wav}")
runs=${RUNS:-10}
for tool in hyperfine ffmpeg; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "I: -14.0 LUFS" and "Peak: -1.1 dBFS" from the filter's summary.
meter() {
  ffmpeg -nostdin -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 |
    awk '/Integrated loudness:/ {section=1} section && /I:/ {i=$2}
         /True peak:/ {peak=1} peak && /Peak:/ {p=$2} END {printf "%s LUFS, %s dBTP", i, p}'
}

printf '%-44s %-12s %s\n' "run" "asked" "FFmpeg's ebur128 on the written file"
while read -r settings target ceiling extension; do
  output="$work/out.$extension"
  args=(--loudness "$target")
  [[ $ceiling != - ]] && args+=(--true-peak "$ceiling")
  preset=()
  [[ $settings != defaults ]] && preset=("$settings")
  "$zelmar" "$input" "$output" "${preset[@]}" "${args[@]}" </dev/null >/dev/null 2>"$work/line"
  printf '%-44s %-12s %s\n' "$settings ${args[*]} .$extension" "$target" "$(meter "$output")"
  grep '^loudness:' "$work/line" | sed 's/^/    /'
done <<'RUNS'
defaults -14 - wav
ZedeRU -14 - wav
ZedeRU -16 - flac
defaults -23 - wav
ZedeRU -10 -2 wav
ZedeRU -14 - mp3
RUNS

echo
hyperfine --style basic -N --runs "$runs" --warmup 2 \
  -n "plain (defaults)" "$zelmar $input $work/a.wav" \
  -n "--loudness -23 (a gain alone)" "$zelmar $input $work/b.wav --loudness -23" \
  -n "--loudness -14 (limited)" "$zelmar $input $work/c.wav --loudness -14" \
  -n "plain, FLAC out" "$zelmar $input $work/d.flac" \
  -n "--loudness -14, FLAC out" "$zelmar $input $work/e.flac --loudness -14" 2>&1 |
  grep -E '^(Benchmark|  Time)'
