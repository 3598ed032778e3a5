#!/usr/bin/env bash
# Renders a processing report in headless Chromium and checks, from the laid-out page, that every
# chart was drawn: each SVG chart is at least 900 x 200 px in a 1280 px window, has tick labels,
# a legend and visible lines, and the page is no wider than the window.
# Usage: check-report-in-browser.sh ZELMAR2 INPUT [SETTINGS...]
# Exit status 77 (skipped) when Chromium is not installed.
set -euo pipefail
program=$1
input=$2
shift 2

browser=$(command -v chromium || command -v chromium-browser || true)
if [[ -z $browser ]]; then
  echo "chromium is not installed (Debian package chromium): skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zelmar-browser-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$program" --report "$work/report.html" "$input" "$work/out.wav" "$@" >/dev/null 2>"$work/run.log" || { cat "$work/run.log"; exit 1; }

# The report forbids scripts (Content-Security-Policy); the probe copy drops that line and adds
# a script that measures the rendered charts and writes its verdict into the page.
grep -q "Content-Security-Policy" "$work/report.html"
grep -v "Content-Security-Policy" "$work/report.html" | sed 's|</body>||' >"$work/probe.html"
cat >>"$work/probe.html" <<'PROBE'
<script>
(function () {
  var problems = [];
  var seen = [];
  var wanted = { 'short-term': 2, 'spectrum': 2, 'eq-correction': 1, 'gain-reduction': 4 };
  Object.keys(wanted).forEach(function (id) {
    var svg = document.getElementById(id);
    if (!svg) { problems.push('no chart ' + id); return; }
    var box = svg.getBoundingClientRect();
    if (box.width < 900 || box.height < 200) {
      problems.push(id + ' is ' + Math.round(box.width) + 'x' + Math.round(box.height) + ' px');
    }
    var drawn = 0;
    svg.querySelectorAll('path.series').forEach(function (path) {
      var b = path.getBBox();
      if (path.getTotalLength() > 0 && (b.width > 0 || b.height > 0)) drawn++;
    });
    if (drawn < wanted[id]) problems.push(id + ' has ' + drawn + ' drawn lines');
    if (svg.querySelectorAll('.ticks.x text').length < 4) problems.push(id + ': few x ticks');
    if (svg.querySelectorAll('.ticks.y text').length < 3) problems.push(id + ': few y ticks');
    if (svg.querySelectorAll('.axis-title').length != 2) problems.push(id + ': axis titles');
    if (svg.querySelectorAll('.legend text').length < 1) problems.push(id + ': no legend');
    seen.push(id + '=' + Math.round(box.width) + 'x' + Math.round(box.height) + '/' + drawn);
  });
  if (document.documentElement.scrollWidth > window.innerWidth) {
    problems.push('page is ' + document.documentElement.scrollWidth + ' px wide');
  }
  var verdict = document.createElement('pre');
  verdict.id = 'probe-verdict';
  verdict.textContent = (problems.length ? 'PROBE-FAILED: ' + problems.join('; ') : 'PROBE-OK') +
      ' [' + seen.join(' ') + ']';
  document.body.appendChild(verdict);
})();
</script>
</body>
PROBE

# --disable-dev-shm-usage: a container's /dev/shm is often too small for Chromium.
timeout 120 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-dev-shm-usage \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --window-size=1280,1000 --dump-dom "file://$work/probe.html" \
  >"$work/dom.html" 2>"$work/browser.log" || { cat "$work/browser.log"; exit 1; }
verdict=$(grep -o 'id="probe-verdict">[^<]*' "$work/dom.html" | cut -d'>' -f2- || true)
echo "${verdict:-no verdict in the rendered page}"
[[ $verdict == PROBE-OK* ]]
