// The studio's page: settings in, the excerpt rendered by the server on every change, A/B played
// with Web Audio (both sounds run together; switching cross-fades their gains, so the position
// stays), and the whole file exported as the command line shown makes it.
'use strict';

const RATE = 44100;
const FADE_SECONDS = 0.03;      // the A/B cross-fade
const RENDER_DELAY_MS = 60;     // settings changes within this time make one rendering
const POLL_MS = 200;            // the export's progress

const $ = (id) => document.getElementById(id);

const page = {
  state: null,          // the server's /api/state
  mode: null,           // the chosen mode's description
  excerptStart: null,   // seconds; null: the server's choice
  excerptSeconds: 0,
  renderSeq: 0,
  renderTimer: 0,
  original: null,       // {start, buffer, samples} of the excerpt A
};

const player = {
  context: null,
  a: null,              // AudioBuffers of the excerpt
  b: null,
  sources: null,        // {a, b, gainA, gainB} while playing
  startTime: 0,         // context time at which the excerpt's frame 0 played (or would have)
  pausedAt: 0,          // position in seconds while paused
  playing: false,
  current: 'A',
  realLevel: false,
  matchDb: 0,
};

// ---- Status, errors -----------------------------------------------------------------------

function setStatus(text, isError) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('error', Boolean(isError));
}

async function jsonOf(response) {
  try {
    return await response.json();
  } catch (e) {
    return {error: 'the server answered ' + response.status};
  }
}

// ---- Settings -----------------------------------------------------------------------------

function buildModes() {
  const select = $('preset');
  select.textContent = '';
  for (const mode of page.state.modes) {
    const option = document.createElement('option');
    option.value = mode.key;
    option.textContent = mode.key === 'simple' ? 'Simple numbers (the defaults)' : mode.key;
    option.title = mode.label;
    select.appendChild(option);
  }
  const loudness = $('loudness');
  for (const target of page.state.targets) {
    const option = document.createElement('option');
    option.value = target;
    option.textContent = target;
    loudness.appendChild(option);
  }
  const other = document.createElement('option');
  other.value = 'number';
  other.textContent = 'a number…';
  loudness.appendChild(other);
  const formats = $('export-format');
  const same = document.createElement('option');
  same.value = '';
  same.textContent = 'the input\'s';
  formats.appendChild(same);
  for (const format of page.state.formats) {
    const option = document.createElement('option');
    option.value = format;
    option.textContent = format;
    formats.appendChild(option);
  }
  chooseMode(page.state.modes[0].key);
}

function chooseMode(key) {
  page.mode = page.state.modes.find((mode) => mode.key === key);
  $('preset').value = key;
  const fields = $('fields');
  fields.textContent = '';
  for (const field of page.mode.fields) {
    const row = document.createElement('div');
    row.className = 'field';
    const label = document.createElement('label');
    label.textContent = field.label;
    label.htmlFor = 'field-' + field.key;
    const range = document.createElement('input');
    range.type = 'range';
    range.min = field.min;
    range.max = field.max;
    range.step = field.whole ? 1 : 0.5;
    range.value = field.default;
    range.setAttribute('aria-label', field.label);
    const number = document.createElement('input');
    number.type = 'number';
    number.id = 'field-' + field.key;
    number.dataset.test = 'field-' + field.key;
    number.min = field.min;
    number.max = field.max;
    number.step = field.whole ? 1 : 'any';
    number.value = field.default;
    const meaning = document.createElement('span');
    meaning.className = 'meaning';
    meaning.dataset.summary = field.summary;
    range.addEventListener('input', () => { number.value = range.value; settingsChanged(); });
    number.addEventListener('input', () => {
      if (number.value !== '' && number.checkValidity()) {
        range.value = number.value;
        settingsChanged();
      }
    });
    row.append(label, range, number, meaning);
    fields.appendChild(row);
  }
}

function fieldValues() {
  const values = [];
  for (const field of page.mode.fields) {
    const input = $('field-' + field.key);
    const value = Number(input.value);
    values.push(input.value !== '' && Number.isFinite(value) ? value : field.default);
  }
  return values;
}

function loudnessValue() {
  const choice = $('loudness').value;
  if (choice === 'number') return $('loudness-number').value;
  return choice;
}

function settingsParams() {
  const params = new URLSearchParams();
  params.set('mode', page.mode.key);
  params.set('values', fieldValues().join(','));
  params.set('loudness', loudnessValue());
  params.set('ceiling', $('ceiling').value);
  params.set('format', $('export-format').value);
  return params;
}

function settingsChanged() {
  scheduleRender(RENDER_DELAY_MS);
}

// ---- The sound ----------------------------------------------------------------------------

function showSound() {
  const sound = page.state.sound;
  if (!sound) {
    $('file-line').textContent = 'No file is open: open one or drop it on the page.';
    setStatus('open a file');
    return;
  }
  $('file-line').textContent = sound.name + ' — ' + sound.description + ', ' +
      formatTime(sound.seconds);
  page.excerptStart = sound.excerpt_start;
  page.excerptSeconds = sound.excerpt_seconds;
  $('play').disabled = false;
  $('export').disabled = false;
  drawOverview();
}

function formatTime(seconds) {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - 60 * minutes;
  return minutes + ':' + rest.toFixed(1).padStart(4, '0');
}

function drawOverview() {
  const canvas = $('overview');
  const g = canvas.getContext('2d');
  const sound = page.state.sound;
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (!sound) return;
  const middle = canvas.height / 2;
  if (page.excerptStart !== null) {
    const x0 = canvas.width * page.excerptStart / sound.seconds;
    const width = canvas.width * page.excerptSeconds / sound.seconds;
    g.fillStyle = 'rgba(213, 94, 0, 0.16)';
    g.fillRect(x0, 0, width, canvas.height);
    g.strokeStyle = '#D55E00';
    g.strokeRect(x0 + 0.5, 0.5, Math.max(width - 1, 1), canvas.height - 1);
  }
  g.fillStyle = '#0072B2';
  const outline = sound.outline;
  for (let x = 0; x < canvas.width; x++) {
    const peak = outline[Math.floor(x * outline.length / canvas.width)] || 0;
    const h = Math.max(1, peak * middle);
    g.fillRect(x, middle - h, 1, 2 * h);
  }
}

function drawWave(canvas, buffer) {
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (!buffer) return;
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(1);
  const middle = canvas.height / 2;
  const per = Math.max(1, Math.floor(left.length / canvas.width));
  g.fillStyle = canvas.id === 'wave-a' ? '#0072B2' : '#D55E00';
  for (let x = 0; x < canvas.width; x++) {
    let low = 0;
    let high = 0;
    for (let i = x * per; i < Math.min((x + 1) * per, left.length); i++) {
      const v = (left[i] + right[i]) / 2;
      if (v < low) low = v;
      if (v > high) high = v;
    }
    g.fillRect(x, middle - high * middle, 1, Math.max(1, (high - low) * middle));
  }
}

async function openFile(file) {
  if (!file) return;
  if (page.state && file.size > page.state.upload_limit) {
    setStatus('error: the file is larger than the studio takes (1 GiB)', true);
    return;
  }
  stopPlaying();
  setStatus('opening ' + file.name);
  const response = await fetch('/api/open?name=' + encodeURIComponent(file.name), {
    method: 'POST', body: file, headers: {'Content-Type': 'application/octet-stream'},
  });
  const data = await jsonOf(response);
  if (!response.ok) {
    setStatus('error: ' + (data.error || 'the file could not be opened'), true);
    return;
  }
  page.state = data;
  page.original = null;
  showSound();
  scheduleRender(0);
}

// ---- Rendering ----------------------------------------------------------------------------

function scheduleRender(delay) {
  if (!page.state || !page.state.sound) return;
  setStatus('rendering');
  clearTimeout(page.renderTimer);
  page.renderTimer = setTimeout(render, delay);
}

async function fetchSound(which, render) {
  const response = await fetch('/api/sound?which=' + which + '&render=' + render);
  if (!response.ok) return null;
  return new Float32Array(await response.arrayBuffer());
}

function audioBuffer(samples) {
  const context = audioContext();
  const frames = samples.length / 2;
  const buffer = context.createBuffer(2, Math.max(frames, 1), RATE);
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(1);
  for (let i = 0; i < frames; i++) {
    left[i] = samples[2 * i];
    right[i] = samples[2 * i + 1];
  }
  return buffer;
}

async function render() {
  const seq = ++page.renderSeq;
  const params = settingsParams();
  if (page.excerptStart !== null) params.set('start', page.excerptStart);
  let data;
  try {
    const response = await fetch('/api/render?' + params);
    data = await jsonOf(response);
    if (seq !== page.renderSeq || data.superseded) return;
    if (!response.ok) {
      setStatus('error: ' + data.error, true);
      return;
    }
    const newExcerpt = !page.original || page.original.start !== data.excerpt_start;
    const [a, b] = await Promise.all([
      newExcerpt ? fetchSound('a', data.render) : Promise.resolve(page.original.samples),
      fetchSound('b', data.render),
    ]);
    if (seq !== page.renderSeq) return;
    if (!a || !b) {
      setStatus('error: the rendering could not be fetched', true);
      return;
    }
    if (newExcerpt) page.original = {start: data.excerpt_start, samples: a, buffer: audioBuffer(a)};
    showRender(data, page.original.buffer, audioBuffer(b), newExcerpt);
    setStatus('ready');
  } catch (e) {
    if (seq === page.renderSeq) setStatus('error: ' + e.message, true);
  }
}

function showRender(data, a, b, newExcerpt) {
  page.excerptStart = data.excerpt_start;
  page.excerptSeconds = data.excerpt_seconds;
  drawOverview();
  $('excerpt-line').textContent = 'The excerpt: ' + formatTime(data.excerpt_start) + ' to ' +
      formatTime(data.excerpt_start + data.excerpt_seconds) +
      ' (click the waveform to move it).';
  $('command-line').textContent = data.command_line;
  showSummary(data.summary);
  showLoudness(data);
  $('stage-line').textContent = data.loudness_stage ? 'B, ' + data.loudness_stage : '';
  $('chart-spectrum').innerHTML = data.charts.spectrum;
  $('chart-eq').innerHTML = data.charts.eq;
  $('eq-part').hidden = data.charts.eq === '';
  $('chart-gain').innerHTML = data.charts.gain;
  $('server-time').textContent = 'Rendered in ' + Math.round(data.server_ms) +
      ' ms of server time.';
  player.matchDb = Number.isFinite(data.match_gain_db) ? data.match_gain_db : 0;
  showMatchGain(data.match_gain_db);
  drawWave($('wave-a'), a);
  drawWave($('wave-b'), b);
  setSounds(a, b, newExcerpt);
}

function showSummary(lines) {
  const rows = $('summary-rows');
  rows.textContent = '';
  const meanings = new Map();
  for (const [name, value] of lines) {
    const row = document.createElement('tr');
    const th = document.createElement('th');
    th.textContent = name;
    const td = document.createElement('td');
    td.textContent = value;
    if (!name) td.colSpan = 2;
    if (name) row.append(th, td); else row.append(td);
    rows.appendChild(row);
    if (name) meanings.set(name, value);
  }
  const weighted = lines.some(([name]) => name === '');
  for (const span of document.querySelectorAll('#fields .meaning')) {
    const name = span.dataset.summary;
    span.textContent = name ? (meanings.get(name) || '') : (weighted ? 'on (has bugs)' : 'off');
  }
}

function numberText(value, decimals, unit) {
  if (value === null || !Number.isFinite(value)) return '—';
  return value.toFixed(decimals) + ' ' + unit;
}

function showLoudness(data) {
  const rows = [
    ['Integrated loudness', 'integrated', 'LUFS'],
    ['Loudness range', 'range', 'LU'],
    ['True peak', 'true_peak', 'dBTP'],
  ];
  const body = $('loudness-rows');
  body.textContent = '';
  for (const [label, key, unit] of rows) {
    const row = document.createElement('tr');
    const th = document.createElement('th');
    th.textContent = label;
    const a = document.createElement('td');
    a.className = 'num';
    a.textContent = numberText(data.a[key], 1, unit);
    const b = document.createElement('td');
    b.className = 'num';
    b.textContent = numberText(data.b[key], 1, unit);
    row.append(th, a, b);
    body.appendChild(row);
  }
}

function showMatchGain(db) {
  const text = Number.isFinite(db)
      ? 'B matched to A: ' + (db > 0 ? '+' : db < 0 ? '-' : '') + Math.abs(db).toFixed(1) + ' dB'
      : 'B matched to A: no measurement';
  $('match-gain').textContent = text;
}

// ---- Playing: both sounds at once, one of them heard ----------------------------------------

function audioContext() {
  if (!player.context) {
    try {
      player.context = new AudioContext({sampleRate: RATE});
    } catch (e) {
      player.context = new AudioContext();
    }
  }
  return player.context;
}

function bLevel() {
  return player.realLevel ? 1 : Math.pow(10, player.matchDb / 20);
}

function position() {
  if (!player.a) return 0;
  const duration = player.a.duration;
  if (!player.playing) return player.pausedAt % duration;
  const elapsed = player.context.currentTime - player.startTime;
  return ((elapsed % duration) + duration) % duration;
}

// A looping source of `buffer` from `offset` seconds on, through a gain of `level`.
function startSource(buffer, offset, when, level) {
  const context = player.context;
  const gain = context.createGain();
  gain.gain.setValueAtTime(0, when);
  gain.gain.linearRampToValueAtTime(level, when + FADE_SECONDS);
  gain.connect(context.destination);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.loop = true;
  source.connect(gain);
  source.start(when, offset);
  return {source, gain};
}

function fadeOut(voice, when) {
  voice.gain.gain.cancelScheduledValues(when);
  voice.gain.gain.setValueAtTime(voice.gain.gain.value, when);
  voice.gain.gain.linearRampToValueAtTime(0, when + FADE_SECONDS);
  voice.source.stop(when + FADE_SECONDS + 0.01);
}

function levels() {
  return player.current === 'A' ? [1, 0] : [0, bLevel()];
}

function startPlaying(offset) {
  const context = audioContext();
  if (context.state === 'suspended') context.resume();
  const when = context.currentTime + 0.02;
  const [levelA, levelB] = levels();
  player.sources = {
    a: startSource(player.a, offset, when, levelA),
    b: startSource(player.b, offset, when, levelB),
  };
  player.startTime = when - offset;
  player.playing = true;
  $('play').textContent = 'Pause';
}

function stopPlaying() {
  if (!player.playing) return;
  player.pausedAt = position();
  const when = player.context.currentTime;
  fadeOut(player.sources.a, when);
  fadeOut(player.sources.b, when);
  player.sources = null;
  player.playing = false;
  $('play').textContent = 'Play';
}

// New sounds from a rendering: a new B replaces the old one where it plays, a new excerpt starts
// from its beginning.
function setSounds(a, b, newExcerpt) {
  const wasPlaying = player.playing;
  if (newExcerpt) {
    stopPlaying();
    player.pausedAt = 0;
    player.a = a;
    player.b = b;
    if (wasPlaying) startPlaying(0);
    return;
  }
  player.a = a;
  player.b = b;
  if (!wasPlaying) return;
  const offset = position();
  const when = player.context.currentTime + 0.01;
  fadeOut(player.sources.b, when);
  player.sources.b = startSource(b, (offset + (when - player.context.currentTime)) % b.duration,
                                 when, levels()[1]);
}

function setLevels() {
  if (!player.playing) return;
  const now = player.context.currentTime;
  const [levelA, levelB] = levels();
  for (const [voice, level] of [[player.sources.a, levelA], [player.sources.b, levelB]]) {
    voice.gain.gain.cancelScheduledValues(now);
    voice.gain.gain.setValueAtTime(voice.gain.gain.value, now);
    voice.gain.gain.linearRampToValueAtTime(level, now + FADE_SECONDS);
  }
}

function switchAB() {
  player.current = player.current === 'A' ? 'B' : 'A';
  $('ab').textContent = player.current;
  $('ab').classList.toggle('b', player.current === 'B');
  setLevels();
}

// ---- Export -------------------------------------------------------------------------------

async function startExport() {
  const params = settingsParams();
  $('export').disabled = true;
  $('export-message').textContent = 'exporting';
  const progress = $('export-progress');
  progress.hidden = false;
  progress.value = 0;
  const response = await fetch('/api/export?' + params, {method: 'POST'});
  const data = await jsonOf(response);
  if (!response.ok) {
    $('export-message').textContent = 'error: ' + data.error;
    $('export').disabled = false;
    return;
  }
  pollExport();
}

async function pollExport() {
  const response = await fetch('/api/export');
  const data = await jsonOf(response);
  $('export-progress').value = data.progress || 0;
  if (data.state === 'running') {
    setTimeout(pollExport, POLL_MS);
    return;
  }
  $('export').disabled = false;
  if (data.state === 'done') {
    $('export-message').textContent = 'exported: ' + data.file_name;
    const link = document.createElement('a');
    link.href = '/api/export/file';
    link.download = data.file_name;
    document.body.appendChild(link);
    link.click();
    link.remove();
  } else {
    $('export-message').textContent = 'error: ' + (data.message || 'the export failed');
  }
}

// ---- Wiring -------------------------------------------------------------------------------

function moveExcerpt(event) {
  const sound = page.state && page.state.sound;
  if (!sound) return;
  const canvas = $('overview');
  const box = canvas.getBoundingClientRect();
  const at = (event.clientX - box.left) / box.width * sound.seconds;
  page.excerptStart = Math.max(0, at - page.excerptSeconds / 2);
  drawOverview();
  scheduleRender(0);
}

function wire() {
  $('preset').addEventListener('change', () => {
    chooseMode($('preset').value);
    settingsChanged();
  });
  $('loudness').addEventListener('change', () => {
    $('loudness-number-row').hidden = $('loudness').value !== 'number';
    settingsChanged();
  });
  $('loudness-number').addEventListener('input', () => {
    if ($('loudness-number').checkValidity()) settingsChanged();
  });
  $('ceiling').addEventListener('input', () => {
    if ($('ceiling').checkValidity()) settingsChanged();
  });
  $('open-file').addEventListener('change', () => openFile($('open-file').files[0]));
  $('play').addEventListener('click', () => {
    if (!player.a) return;
    if (player.playing) stopPlaying(); else startPlaying(player.pausedAt);
  });
  $('ab').addEventListener('click', switchAB);
  $('real-level').addEventListener('change', () => {
    player.realLevel = $('real-level').checked;
    setLevels();
  });
  $('overview').addEventListener('click', moveExcerpt);
  $('export').addEventListener('click', startExport);
  $('export-format').addEventListener('change', settingsChanged);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer.files.length) openFile(event.dataTransfer.files[0]);
  });
}

async function start() {
  wire();
  const response = await fetch('/api/state');
  page.state = await jsonOf(response);
  if (!response.ok) {
    setStatus('error: ' + page.state.error, true);
    return;
  }
  buildModes();
  showSound();
  const exporting = await jsonOf(await fetch('/api/export'));
  if (exporting.state === 'running') pollExport();
  scheduleRender(0);
}

start();
