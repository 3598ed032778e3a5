#!/usr/bin/env bash
# Runs zelmar2 on an input just over 2 GiB (2^31 + three half blocks + 100 bytes) generated on
# the fly into its standard input, with the output read from its standard output: "zelmar2 - -".
# Checks the exit status, the output's length, its first and last 512 bytes (the input's), and
# that the peak resident memory stays flat (under 64 MiB; measured with /usr/bin/time when it is
# installed). Standard input is spooled to a temporary file and the output made in another, so it
# needs about 4.3 GB of free disk under $TMPDIR (or /tmp); takes about a minute.
# Usage: scripts/large-pipe-check.sh <path to zelmar2> [settings...]
# Exit status: 0 passed, 1 failed, 77 skipped for lack of disk space.
set -euo pipefail

program=$(realpath "${1:?usage: $0 <path to zelmar2> [settings...]}")
shift

size=$(((1 << 31) + 32768 * 3 + 100))
end_copy=512
rss_limit_kib=65536
work=$(mktemp -d "${TMPDIR:-/tmp}/zelmar-large-pipe-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
if ((free_kib < 2 * (size / 1024) + 65536)); then
  echo "SKIP: $work has ${free_kib} KiB free, the run needs $((2 * size / 1024)) KiB" >&2
  exit 77
fi

start_mark='start of a large input'
end_mark='end of a large input'
# The input: zeros except for marks inside the bytes copied at either end, never on disk whole.
generate() {
  printf '%s' "$start_mark"
  head -c $((size - ${#start_mark} - ${#end_mark})) /dev/zero
  printf '%s' "$end_mark"
}
{ printf '%s' "$start_mark"; head -c $((end_copy - ${#start_mark})) /dev/zero; } >want-first.bin
{ head -c $((end_copy - ${#end_mark})) /dev/zero; printf '%s' "$end_mark"; } >want-last.bin

measure=()
if [[ -x /usr/bin/time ]]; then measure=(/usr/bin/time -v -o time.txt); fi
mkdir spool
mkfifo to-head to-count
head -c "$end_copy" <to-head >first.bin &
head_job=$!
wc -c <to-count >count.txt &
count_job=$!
set +e
generate | TMPDIR="$work/spool" "${measure[@]}" "$program" - - "$@" 2>console.txt |
  tee -p to-head to-count | tail -c "$end_copy" >last.bin
statuses=("${PIPESTATUS[@]}")
set -e
wait "$head_job" "$count_job"

if ((statuses[1] != 0)); then
  echo "FAIL: zelmar2 exited with status ${statuses[1]}; console ends with:" >&2
  tail -c 400 console.txt | tr '\r' '\n' | tail -n 5 >&2
  exit 1
fi
output_size=$(<count.txt)
if ((output_size != size)); then
  echo "FAIL: standard output carried $output_size bytes, the input $size" >&2
  exit 1
fi
if ! cmp -s want-first.bin first.bin; then
  echo "FAIL: output's first $end_copy bytes differ from the input's" >&2
  exit 1
fi
if ! cmp -s want-last.bin last.bin; then
  echo "FAIL: output's last $end_copy bytes differ from the input's" >&2
  exit 1
fi
if [[ -n "$(ls -A spool)" ]]; then
  echo "FAIL: temporary files left behind: $(ls -A spool)" >&2
  exit 1
fi
peak="not measured (no /usr/bin/time)"
if [[ -f time.txt ]]; then
  peak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
  if ((peak_kib > rss_limit_kib)); then
    echo "FAIL: peak resident memory $peak_kib KiB, more than $rss_limit_kib KiB" >&2
    exit 1
  fi
  peak="$peak_kib KiB"
fi
echo "PASS: $size-byte input through pipes, output of equal length with equal ends, peak resident memory $peak, in ${SECONDS} s"
