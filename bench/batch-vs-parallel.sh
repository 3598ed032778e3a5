#!/usr/bin/env bash
# The batch mode against GNU parallel: eight files of a minute each (variants of one music file,
# each a little louder than the last, as WAV and as FLAC), processed by one batch run
# (`zelmar2 --out-dir`, its default jobs and threads) and by GNU parallel running the single-file
# program two at a time with --threads 1 and --every-frame (the batch's outputs, byte for byte).
# Prints hyperfine's medians and the ratio of the batch's to parallel's, per format.
#
# usage: bench/batch-vs-parallel.sh [ZELMAR2 [INPUT.wav]]
#   ZELMAR2    the binary to time (default: build/zelmar2)
#   INPUT.wav  a 60-second 16-bit stereo 44.1 kHz file (default: ../shared/bench/music-60s.wav)
# Environment: RUNS (default 10), WARMUP (default 2), JOBS (default: the cores, as the batch's
# default), RESULTS (JSON export, default in a temporary folder that is kept and named at the end).
set -euo pipefail
cd "$(dirname "$0")/.."

zelmar=$(realpath "${1:-build/zelmar2}")
input=$(realpath "${2:-../shared/bench/music-60s.wav}")
runs=${RUNS:-10}
warmup=${WARMUP:-2}
jobs=${JOBS:-$(nproc)}

for tool in hyperfine parallel sox; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[[ -x $zelmar ]] || { echo "no zelmar2 binary at $zelmar" >&2; exit 1; }
[[ -r $input ]] || { echo "input $input not readable" >&2; exit 1; }

work=$(mktemp -d)
results=${RESULTS:-$work/batch-results.json}
mkdir -p "$work/wav" "$work/flac"
for i in 1 2 3 4 5 6 7 8; do
  sox "$input" "$work/wav/track$i.wav" gain "-$((9 - i))"
  sox "$work/wav/track$i.wav" "$work/flac/track$i.flac"
done
commands=()
for format in wav flac; do
  commands+=(
    -n "batch, $format" "$zelmar --out-dir $work/batch-$format --overwrite --jobs $jobs $work/$format"
    -n "parallel, $format"
    "mkdir -p $work/parallel-$format && parallel -j $jobs '$zelmar {} $work/parallel-$format/{/} --every-frame --threads 1 >/dev/null 2>&1' ::: $work/$format/*.$format"
  )
done
hyperfine --runs "$runs" --warmup "$warmup" --export-json "$results" "${commands[@]}" >&2

# The same bytes either way.
for format in wav flac; do
  for i in 1 2 3 4 5 6 7 8; do
    cmp -s "$work/batch-$format/track$i.$format" "$work/parallel-$format/track$i.$format" ||
      { echo "track$i.$format differs between the batch and the single-file run" >&2; exit 1; }
  done
done

python3 - "$results" <<'PY'
import json, sys
rows = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for format in ("wav", "flac"):
    batch, par = rows[f"batch, {format}"], rows[f"parallel, {format}"]
    cpu = lambda r: r["user"] + r["system"]
    print(f"{format}: batch {batch['median']:.3f} s (cpu {cpu(batch):.2f} s), "
          f"parallel {par['median']:.3f} s (cpu {cpu(par):.2f} s), "
          f"batch / parallel {batch['median'] / par['median']:.3f}")
PY
echo "results: $results (work folder $work)"
