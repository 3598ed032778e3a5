#!/usr/bin/env bash
# The loudness stage checked by an independent meter, and what it costs: zelmar2 --loudness on one
# file for several targets and ceilings, each output measured by FFmpeg's ebur128 filter
# (integrated loudness and true peak); then hard material (bench/hard-material.py: drums, square
# waves, a clipped master, at 44.1 and 48 kHz) brought to -9 LUFS under -1 dBTP, its true peak by
# FFmpeg and by an ideal band-limited reconstruction, both to stay within -0.9 dBTP; then the
# stage's extra wall time over the same run without it (hyperfine medians).
#
# usage: bench/loudness-check.sh [ZELMAR2 [INPUT]]
#   ZELMAR2  the binary (default: build/zelmar2)
#   INPUT    the sound (default: ../shared/bench/music-60s.wav)
# Environment: RUNS (default 10) for the timing; PYTHON (default /usr/bin/python3, with numpy and
# soundfile) for the hard material.
set -euo pipefail
cd "$(dirname "$0")/.."

zelmar=$(realpath "${1:-build/zelmar2}")
input=$(realpath "${2:-../shared/bench/music-60s.wav}")
runs=${RUNS:-10}
python=${PYTHON:-/usr/bin/python3}
for tool in hyperfine ffmpeg; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done
"$python" -c 'import numpy, soundfile' 2>/dev/null ||
  { echo "$python lacks numpy or soundfile (apt-get install python3-numpy python3-soundfile)" >&2; exit 1; }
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
defaults -9 -1 flac
RUNS

echo
echo "Hard material to -9 LUFS under -1 dBTP (FLAC): the ceiling holds when both true peaks are"
echo "at most -0.9 dBTP"
printf '%-22s %-34s %-12s %s\n' "input" "FFmpeg's ebur128" "ideal (8x)" "holds"
mkdir "$work/hard"
"$python" bench/hard-material.py make "$work/hard" >/dev/null
for sound in "$work"/hard/*.wav; do
  output="${sound%.wav}.flac"
  "$zelmar" "$sound" "$output" --loudness -9 --true-peak -1 </dev/null >/dev/null 2>"$work/line"
  measured=$(meter "$output")
  ffmpeg_peak=$(sed 's/.*LUFS, \(.*\) dBTP/\1/' <<<"$measured")
  ideal_peak=$("$python" bench/hard-material.py peak "$output")
  holds=$(awk -v a="$ffmpeg_peak" -v b="$ideal_peak" 'BEGIN {print (a <= -0.9 && b <= -0.9) ? "yes" : "NO"}')
  printf '%-22s %-34s %-12s %s\n' "$(basename "$sound")" "$measured" "$ideal_peak dBTP" "$holds"
  grep '^loudness:' "$work/line" | sed 's/^/    /'
done

echo
hyperfine --style basic -N --runs "$runs" --warmup 2 \
  -n "plain (defaults)" "$zelmar $input $work/a.wav" \
  -n "with --loudness -23 (a gain alone)" "$zelmar $input $work/b.wav --loudness -23" \
  -n "with --loudness -14 (limited)" "$zelmar $input $work/c.wav --loudness -14" \
  -n "plain, FLAC out" "$zelmar $input $work/d.flac" \
  -n "with --loudness -14, FLAC out" "$zelmar $input $work/e.flac --loudness -14" 2>&1 |
  grep -E '^(Benchmark|  Time)'
