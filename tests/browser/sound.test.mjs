// The page's sound as a person hears it, in Debian's headless chromium: each chart here comes
// with sound files the test writes (rising tones, each its own, so that a slice taken from the
// wrong place of its file or put at the wrong time shows), its folder is chosen on the page,
// the page exports its WAV, and the WAV is compared with what this file's own model of
// bmson's slicing says: every slice begins within 1 ms of its place, none is missing, none
// doubled, and nothing else sounds (the 1 ms fades at the slices' edges aside). Then the
// interactive path: Play moves the play line and the view follows it.
//
// node --test sound.test.mjs, with BMSON_PREVIEW (the program) in the environment.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const exe = process.env.BMSON_PREVIEW;
const RATE = 44100;

let browser;
let dir;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bmson-preview-sound-'));
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// --- sound files ---

// A tone rising from f Hz to 1.5 f over its length, quieter on the right, as 16-bit stereo
// samples; never the same twice within a file, so that an offset into it shows.
function tone(seconds, f, amp = 0.2) {
  const n = Math.round(seconds * RATE);
  const left = new Float64Array(n), right = new Float64Array(n);
  const rise = 0.5 * f / seconds;
  for (let i = 0; i < n; ++i) {
    const t = i / RATE;
    const phase = 2 * Math.PI * (f * t + rise * t * t / 2);
    left[i] = Math.round(amp * Math.sin(phase) * 32767) / 32768;
    right[i] = Math.round(0.5 * amp * Math.sin(1.3 * phase) * 32767) / 32768;
  }
  return [left, right];
}

function wavBytes([left, right]) {
  const n = left.length;
  const b = Buffer.alloc(44 + n * 4);
  b.write('RIFF', 0, 'latin1');
  b.writeUInt32LE(36 + n * 4, 4);
  b.write('WAVEfmt ', 8, 'latin1');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(2, 22);
  b.writeUInt32LE(RATE, 24);
  b.writeUInt32LE(RATE * 4, 28);
  b.writeUInt16LE(4, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36, 'latin1');
  b.writeUInt32LE(n * 4, 40);
  for (let i = 0; i < n; ++i) {
    b.writeInt16LE(Math.round(left[i] * 32768), 44 + i * 4);
    b.writeInt16LE(Math.round(right[i] * 32768), 46 + i * 4);
  }
  return b;
}

// The exported file: its format and its samples as reals.
function readWav(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.toString('latin1', 0, 4) + b.toString('latin1', 8, 12), 'RIFFWAVE');
  const fmt = { tag: b.readUInt16LE(20), channels: b.readUInt16LE(22), rate: b.readUInt32LE(24),
    bits: b.readUInt16LE(34) };
  assert.deepEqual(fmt, { tag: 1, channels: 2, rate: RATE, bits: 16 });
  assert.equal(b.toString('latin1', 36, 40), 'data');
  const n = b.readUInt32LE(40) / 4;
  assert.equal(b.length, 44 + n * 4);
  const left = new Float64Array(n), right = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    left[i] = b.readInt16LE(44 + i * 4) / 32768;
    right[i] = b.readInt16LE(46 + i * 4) / 32768;
  }
  return [left, right];
}

// --- the model: bmson's slicing, written plainly ---

// Seconds of pulse y: tempo changes (those above 0; of several at one pulse the last) and the
// stops before y, each as long as its pulses last at the tempo holding at its pulse.
function secondsOf(chart, y) {
  const res = Math.abs(chart.info.resolution || 240);
  const tempos = (chart.bpm_events || []).filter((e) => e.bpm > 0).sort((a, b) => a.y - b.y);
  const tempoAt = (p) => {
    let bpm = chart.info.init_bpm;
    for (const e of tempos) if (e.y <= p) bpm = e.bpm;
    return bpm;
  };
  let t = 0, at = 0, bpm = chart.info.init_bpm;
  for (const e of tempos) {
    if (e.y >= y) break;
    t += (e.y - at) * 60 / (bpm * res);
    at = e.y;
    bpm = e.bpm;
  }
  t += (y - at) * 60 / (bpm * res);
  for (const s of chart.stop_events || [])
    if (s.y < y && s.duration > 0) t += s.duration * 60 / (tempoAt(s.y) * res);
  return t;
}

// Every slice that sounds: its channel's file, its time, where it starts in the file and how
// long it lasts there.
function modelSlices(chart, files) {
  const out = [];
  chart.sound_channels.forEach((ch) => {
    const file = files[ch.name];
    if (!file) return;
    const fileLen = file[0].length / RATE;
    const ys = [...new Set(ch.notes.map((n) => n.y))].sort((a, b) => a - b);
    let restartT = 0;
    const cuts = ys.map((y, i) => {
      const t = secondsOf(chart, y);
      const restart = i === 0 || ch.notes.some((n) => n.y === y && n.c === false);
      if (restart) restartT = t;
      return { t, offset: t - restartT };
    });
    cuts.forEach((c, i) => {
      const last = i === cuts.length - 1;
      const len = Math.min(fileLen - c.offset, last ? Infinity : cuts[i + 1].t - c.t);
      if (len > 0) out.push({ name: ch.name, file, start: c.t, offset: c.offset, len });
    });
  });
  return out;
}

// The value of a slice at song time t (0 outside it), linear between the file's samples.
function sliceAt(s, side, t) {
  const x = (t - s.start + s.offset) * RATE;
  if (t < s.start || t >= s.start + s.len) return 0;
  const i = Math.floor(x), f = x - i;
  const d = s.file[side];
  return (d[i] || 0) * (1 - f) + (d[i + 1] || 0) * f;
}

// --- the comparison ---

const EDGE = 0.002; // the fades' room around each slice's ends
const MS = RATE / 1000;

// The WAV against the model's slices from song time `from` at volume `gain`: for each slice,
// the lag (within 3 ms) that best fits the WAV less every other slice, which must be within
// 1 ms and leave little of the slice (a missing slice leaves all of it, a doubled one as
// much again); then the WAV less every slice at its lag must be silent away from the edges.
function compare(wav, slices, from, gain, clamp = false) {
  const n = wav[0].length;
  const frameOf = (t) => Math.round((t - from) * RATE);
  const mix = (side, lagOf) => {
    const out = new Float64Array(n);
    for (const s of slices) {
      const lag = lagOf(s);
      const a = Math.max(0, frameOf(s.start) + lag - 1);
      const b = Math.min(n, frameOf(s.start + s.len) + lag + 2);
      for (let i = a; i < b; ++i) out[i] += gain * sliceAt(s, side, from + (i - lag) / RATE);
    }
    if (clamp) for (let i = 0; i < n; ++i) out[i] = Math.max(-1, Math.min(1, out[i]));
    return out;
  };
  const inEdge = new Uint8Array(n);
  for (const s of slices)
    for (const t of [s.start, s.start + s.len])
      for (let i = Math.max(0, frameOf(t - EDGE)); i < Math.min(n, frameOf(t + EDGE)); ++i)
        inEdge[i] = 1;
  const lags = new Map();
  const all = [0, 1].map((side) => mix(side, () => 0));
  for (const s of slices) {
    // Its first 200 ms, past the fade.
    const a = Math.max(0, frameOf(s.start + EDGE));
    const b = Math.min(n, frameOf(Math.min(s.start + s.len - EDGE, s.start + 0.2)));
    if (b - a < 4 * MS) continue;
    // The WAV less the other slices, and this slice's own samples a lag either side.
    const R = Math.round(3 * MS);
    const rest = [0, 1].map((side) => Float64Array.from({ length: b - a }, (_, k) =>
      wav[side][a + k] - all[side][a + k] + gain * sliceAt(s, side, from + (a + k) / RATE)));
    const own = [0, 1].map((side) => Float64Array.from({ length: b - a + 2 * R }, (_, k) =>
      gain * sliceAt(s, side, from + (a + k - R) / RATE)));
    let energy = 0;
    for (const side of [0, 1]) for (let k = R; k < R + b - a; ++k) energy += own[side][k] ** 2;
    let best = { lag: 0, err: Infinity };
    for (let lag = -R; lag <= R; ++lag) {
      let err = 0;
      for (const side of [0, 1])
        for (let k = 0; k < b - a; ++k) err += (rest[side][k] - own[side][k + R - lag]) ** 2;
      if (err < best.err) best = { lag, err };
    }
    const where = `${s.name} at ${s.start.toFixed(4)} s (offset ${s.offset.toFixed(4)})`;
    assert.ok(Math.abs(best.lag) <= MS, `${where}: ${(best.lag / MS).toFixed(2)} ms off`);
    assert.ok(best.err < 0.05 * energy,
      `${where}: missing or doubled (${(best.err / energy).toFixed(2)})`);
    lags.set(s, best.lag);
  }
  for (const side of [0, 1]) {
    const want = mix(side, (s) => lags.get(s) || 0);
    let worst = 0, at = -1;
    for (let i = 0; i < n; ++i) {
      if (inEdge[i]) continue;
      const d = Math.abs(wav[side][i] - want[i]);
      if (d > worst) { worst = d; at = i; }
    }
    assert.ok(worst < 0.01, `side ${side}: ${worst.toFixed(4)} away from the model at ` +
      `${(from + at / RATE).toFixed(4)} s`);
  }
}

// --- the page ---

// Writes the chart and its files into a folder of their own, runs the program on the chart
// and returns the page's path and the folder.
function song(name, chart, files) {
  const folder = path.join(dir, name);
  fs.mkdirSync(folder);
  for (const [file, samples] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(folder, file)), { recursive: true });
    fs.writeFileSync(path.join(folder, file), wavBytes(samples));
  }
  const chartFile = path.join(folder, 'chart.bmson');
  fs.writeFileSync(chartFile, JSON.stringify(chart));
  const run = spawnSync(exe, ['chart.bmson'], { cwd: folder, input: '\n', encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  return { page: path.join(folder, 'chart.html'), folder };
}

async function openWithSounds(s, context, choose = true) {
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  context.on('request', (r) => requests.push(r.url()));
  const url = pathToFileURL(s.page).href;
  await page.goto(url);
  await page.waitForSelector('html[data-drawn]');
  if (choose) {
    await page.locator('#sound-folder').setInputFiles(s.folder);
    await page.waitForSelector('#sound-list[data-ready]');
  }
  await page.locator('#volume').fill('100');
  return { page, errors, requests: () => requests.filter((r) => r !== url) };
}

async function exportWav(page, range) {
  if (range) {
    await page.locator('#export-from').fill(String(range[0]));
    await page.locator('#export-to').fill(String(range[1]));
  }
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }),
    page.locator('#export').click()]);
  const file = path.join(dir, `export-${Date.now()}.wav`);
  await download.saveAs(file);
  return { wav: readWav(file), name: download.suggestedFilename() };
}

// The chart: 120 BPM, 240 pulses a beat, a bar every 960 (2 s).
const chartOf = (channels, more = {}) => ({
  version: '1.0.0',
  info: { title: 'sound', mode_hint: 'beat-7k', init_bpm: 120, resolution: 240, ...more.info },
  lines: Array.from({ length: more.bars || 30 }, (_, i) => ({ y: (i + 1) * 960 })),
  bpm_events: more.bpm_events || [], stop_events: more.stop_events || [],
  sound_channels: channels.map(([name, notes]) => ({
    name, notes: notes.map(([x, y, c]) => ({ x, y, l: 0, c })) })),
});

const A = tone(3, 300), B = tone(2, 420), C = tone(1.5, 550), SHORT = tone(0.3, 700);

const cases = [
  { name: 'restart and continue, the last slice to the end of its file',
    channels: [['a.wav', [[1, 240, false], [1, 360, true], [2, 720, false], [1, 840, true],
      [1, 1200, true], [3, 1680, true]]]],
    files: { 'a.wav': A } },
  { name: 'mixed c at one pulse restarts',
    channels: [['a.wav', [[1, 0, false], [1, 480, true], [2, 480, false], [1, 720, true]]]],
    files: { 'a.wav': A } },
  { name: 'a slice shared by notes on two lanes sounds once',
    channels: [['a.wav', [[1, 240, false], [2, 240, false], [1, 480, true]]]],
    files: { 'a.wav': A } },
  { name: 'a background note beside a lane note is dropped',
    channels: [['b.wav', [[0, 240, false], [3, 240, false], [0, 600, true]]]],
    files: { 'b.wav': B } },
  { name: 'a tempo change and a stop between notes',
    channels: [['a.wav', [[1, 240, false], [1, 960, true], [2, 1200, true]]],
      ['b.wav', [[0, 600, false], [0, 840, true]]]],
    more: { bpm_events: [{ y: 480, bpm: 150 }], stop_events: [{ y: 720, duration: 240 }] },
    files: { 'a.wav': A, 'b.wav': B } },
  { name: 'a missing file, and a file shorter than its slices',
    channels: [['gone.wav', [[1, 0, false], [1, 480, true]]],
      ['short.wav', [[2, 240, false], [2, 480, true], [2, 960, false]]],
      ['b.wav', [[0, 0, false]]]],
    files: { 'short.wav': SHORT, 'b.wav': B }, missing: ['gone.wav'] },
  { name: 'two channels naming one file sound together',
    channels: [['a.wav', [[1, 240, false], [1, 480, true]]], ['a.wav', [[0, 360, false]]]],
    files: { 'a.wav': A } },
  { name: 'names with folders, other case and another extension',
    channels: [['Sub\\Tone_C.ogg', [[1, 240, false], [1, 600, true]]], ['B', [[2, 480, false]]]],
    files: { 'sub/tone_c.wav': C, 'b.wav': B } },
];

for (const c of cases) {
  test(`export: ${c.name}`, async () => {
    const chart = chartOf(c.channels, c.more);
    const s = song(c.name.replace(/\W+/g, '_'), chart, c.files);
    const context = await browser.newContext({ acceptDownloads: true });
    const { page, errors, requests } = await openWithSounds(s, context);
    const states = await page.$$eval('#sound-list tr[data-channel]',
      (rows) => rows.map((r) => [r.querySelector('.name').textContent, r.dataset.state]));
    assert.deepEqual(states, chart.sound_channels.map((ch) =>
      [ch.name, (c.missing || []).includes(ch.name) ? 'missing' : 'found']));
    const { wav, name } = await exportWav(page);
    assert.equal(name, 'chart.wav');
    // The files as the model finds them: by the channel's name here.
    const files = {};
    for (const ch of chart.sound_channels) {
      const key = Object.keys(c.files).find((f) =>
        f.toLowerCase().replace(/\.\w+$/, '') ===
        ch.name.replace(/\\/g, '/').toLowerCase().replace(/\.\w+$/, ''));
      if (key) files[ch.name] = c.files[key];
    }
    const slices = modelSlices(chart, files);
    const end = Math.max(...slices.map((x) => x.start + x.len));
    assert.ok(Math.abs(wav[0].length - end * RATE) <= 2 * MS, `${wav[0].length} frames, ${end} s`);
    compare(wav, slices, 0, 1);
    assert.deepEqual(errors, []);
    assert.deepEqual(requests(), []);
    await context.close();
  });
}

// A stem of 40 s cut every three bars, exported from bar 3 to bar 20 at half volume: the
// slice under way at bar 3 starts there at its offset, and the pieces the export is rendered
// in join without a seam.
test('export: a range of bars of a long stem, at half volume', async () => {
  const stem = tone(40, 200);
  const notes = [];
  for (let bar = 0; bar < 20; bar += 3) notes.push([0, bar * 960, bar !== 9]);
  const chart = chartOf([['stem.wav', notes], ['b.wav', [[1, 2400, false]]]]);
  const s = song('range', chart, { 'stem.wav': stem, 'b.wav': B });
  const context = await browser.newContext({ acceptDownloads: true });
  const { page, errors } = await openWithSounds(s, context);
  await page.locator('#volume').fill('50');
  const { wav } = await exportWav(page, [3, 20]);
  assert.equal(wav[0].length, 36 * RATE);
  const files = { 'stem.wav': stem, 'b.wav': B };
  compare(wav, modelSlices(chart, files), 4, 0.5);
  assert.equal(await page.locator('#export-note').textContent(), '');
  assert.deepEqual(errors, []);
  await context.close();
});

// Two loud channels together go past full scale: the WAV holds them clamped, and the page
// says where.
test('export: a mix past full scale is clamped and the page says where', async () => {
  const loud = tone(1, 300, 0.7);
  const chart = chartOf([['loud.wav', [[1, 960, false]]], ['loud.wav', [[2, 960, false]]]]);
  const s = song('loud', chart, { 'loud.wav': loud });
  const context = await browser.newContext({ acceptDownloads: true });
  const { page } = await openWithSounds(s, context);
  const { wav } = await exportWav(page);
  compare(wav, modelSlices(chart, { 'loud.wav': loud }), 0, 1, true);
  assert.match(await page.locator('#export-note').textContent(), /音割れ.*2小節/);
  await context.close();
});

// What the page's scheduler has queued so far.
const queued = (page) => page.evaluate(() => JSON.parse(document.documentElement.dataset.sched));

// Playing: the Play click makes the sound start, the play line moves up the chart and the
// view follows it, the metronome ticks; pause holds it; stop ends it.
test('play: the play line moves and the view follows', async () => {
  const notes = [];
  for (let y = 0; y < 960 * 12; y += 120) notes.push([1 + (y / 120) % 7, y, false]);
  const chart = chartOf([['b.wav', notes]]);
  const s = song('play', chart, { 'b.wav': B });
  const context = await browser.newContext({ viewport: { width: 1200, height: 700 } });
  const { page, errors } = await openWithSounds(s, context);
  await page.locator('#zoom').fill('200');
  // The view's bottom and top pulses, and the play line's pulse.
  const view = () => page.evaluate(() => {
    const canvas = document.getElementById('chart');
    return { ...JSON.parse(canvas.dataset.view), play: Number(canvas.dataset.play ?? -1) };
  });
  assert.equal((await view()).bottom, 0);
  await page.locator('#metronome').check();
  await page.locator('#play').click();
  await page.waitForFunction(() => document.getElementById('chart').dataset.play > 960 * 3, null,
    { timeout: 20000 });
  const v = await view();
  assert.ok(v.bottom > 0 && v.play >= v.bottom && v.play <= v.top, JSON.stringify(v));
  await page.screenshot({ path: path.join(process.env.SHOTS || dir, 'playing.png') });
  await page.locator('#play').click(); // pause
  const held = (await view()).play;
  const done = await queued(page);
  assert.ok(done.slices >= 3 * 8 && done.beats >= 3 * 4 && done.ticks === 0, JSON.stringify(done));
  await page.waitForTimeout(300);
  assert.equal((await view()).play, held);
  await page.locator('#stop').click();
  assert.equal(await page.locator('#play').textContent(), '再生');
  assert.deepEqual(errors, []);
  await context.close();
});

// Without sound files each note ticks; a click on a bar plays from there; the playing ends
// after the last sound.
test('play: ticks without sounds, from a clicked bar', async () => {
  const chart = chartOf([['b.wav', [[1, 0, false], [2, 960 * 5, false],
    [3, 960 * 5 + 240, false]]]], { bars: 6 });
  const s = song('ticks', chart, {});
  const context = await browser.newContext({ viewport: { width: 1200, height: 700 } });
  const { page, errors } = await openWithSounds(s, context, false);
  // The whole chart in view, and bar 6 clicked.
  await page.locator('#zoom').fill('20');
  const at = await page.evaluate((y) => {
    const canvas = document.getElementById('chart');
    const v = JSON.parse(canvas.dataset.view);
    const box = canvas.getBoundingClientRect();
    return { x: box.left + 200, y: box.top + v.base - (y - v.bottom) * v.ppp };
  }, 960 * 5 + 100);
  await page.mouse.click(at.x, at.y);
  await page.locator('#play').click();
  await page.waitForFunction(
    () => JSON.parse(document.documentElement.dataset.sched || '{}').ticks >= 2, null,
    { timeout: 20000 });
  // From bar 6 (10 s), one tick per note there, and then the end.
  const done = await queued(page);
  assert.deepEqual([done.from, done.ticks, done.slices], [10, 2, 0]);
  await page.waitForFunction(() => document.getElementById('play').textContent === '再生');
  assert.deepEqual(errors, []);
  await context.close();
});
