#!/usr/bin/env bash
# The stereo plug-in in a real host without sound hardware: jalv on JACK's dummy driver, a few
# seconds of running, then stopped; it must have run without an error. The JACK server has a name
# of its own, so that tests side by side never meet. Exit 77 (skipped) where jalv or jackd is
# missing or JACK cannot start here.
# Usage: jalv_smoke_test.sh <bundle folder>
set -euo pipefail
bundle=$(realpath "$1")
for tool in jackd jalv jack_wait; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelmar-jalv-XXXXXX")
export JACK_DEFAULT_SERVER="zelmar-test-$$-$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
jack=
jalv=
finish() {
  [[ -n $jalv ]] && kill "$jalv" 2>/dev/null && wait "$jalv" 2>/dev/null
  [[ -n $jack ]] && kill "$jack" 2>/dev/null && wait "$jack" 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$scratch/jackd.log" 2>&1 &
jack=$!
if ! jack_wait -w -t 20 >/dev/null 2>&1; then
  echo "skipped: the JACK server did not start here"
  cat "$scratch/jackd.log"
  exit 77
fi

# jalv reads commands from its standard input: a pipe that stays open keeps it running.
LV2_PATH=$(dirname "$bundle") jalv -n zelmar2-test -c learn=1 urn:zelmar2:stereo \
  < <(sleep 4; echo "learn = 0"; sleep 1) >"$scratch/jalv.log" 2>&1 &
jalv=$!
sleep 4
if ! kill -0 "$jalv" 2>/dev/null; then
  cat "$scratch/jalv.log"
  echo "jalv ended early"
  exit 1
fi
wait "$jalv" || true
jalv=
cat "$scratch/jalv.log"
if grep -qi 'error\|fail\|unknown' "$scratch/jalv.log"; then
  echo "jalv reported an error"
  exit 1
fi
grep -q 'urn:zelmar2:stereo\|zelmar2' "$scratch/jalv.log" || { echo "jalv did not load the plug-in"; exit 1; }
echo "jalv ran the plug-in on JACK's dummy driver"
