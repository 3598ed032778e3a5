#!/usr/bin/env bash
# Remakes the seed files of the decode fuzz target in fuzz/corpus/fuzz_decode/ with the generator
# built in a fuzz tree (target make_decode_corpus).
# Usage: scripts/make-decode-corpus.sh <build dir configured with ZELMAR_FUZZ>
set -euo pipefail
source_dir=$(realpath "$(dirname "$0")/..")
build=$(realpath "${1:?usage: $0 <fuzz build dir>}")
corpus=$source_dir/fuzz/corpus/fuzz_decode
mkdir -p "$corpus"
"$build/fuzz/make_decode_corpus" "$corpus"
du -sh "$corpus"
