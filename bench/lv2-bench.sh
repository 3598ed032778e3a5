#!/usr/bin/env bash
# The LV2 plug-in's cost in a host: lv2bench (lilv-utils) runs the stereo plug-in from a build
# tree at its rate of 48 kHz in blocks of 512 frames, with the ports' defaults, and prints the
# processor time per second of sound as a share of one core.
# Usage: bench/lv2-bench.sh <build folder> [seconds of sound, 60 unless given]
set -euo pipefail
build=$(realpath "${1:?usage: $0 <build folder> [seconds]}")
seconds=${2:-60}
frames=$((seconds * 48000))
LV2_PATH=$build/lv2 lv2bench -b 512 -n "$frames" urn:zelmar2:stereo
