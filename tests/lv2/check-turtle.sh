#!/usr/bin/env bash
# Validates the bundle's Turtle against the installed LV2 specifications (lv2_validate from
# lv2-dev, with sord_validate from sordi): it must find no error. Exit 77 (skipped) without them.
# Usage: check-turtle.sh <bundle folder>
set -euo pipefail
if ! command -v lv2_validate >/dev/null || ! command -v sord_validate >/dev/null; then
  echo "skipped: lv2_validate (lv2-dev) and sord_validate (sordi) are needed"
  exit 77
fi
report=$(lv2_validate "$1/manifest.ttl" "$1/zelmar2.ttl" 2>&1)
echo "$report"
grep -q '^Found 0 errors' <<<"$report"
