// The page's sound as a person hears it, in Debian's headless chromium: each chart here comes
// with sound files the test writes (rising tones, each its own, so that a slice taken from the
// wrong place of its file or put at the wrong time shows), its folder is chosen on the page,
// the page exports its WAV, and the WAV is compared with the test's own model of bmson's
// slicing (slicing.mjs): every slice begins within 1 ms of its place, none is missing, none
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
import { launchChromium } from './chromium.mjs';
import { RATE, MS, tone, wavBytes, readWav, modelSlices, modelSlicesBeatoraja, compare,
  secondsOf } from './slicing.mjs';

const exe = process.env.BMSON_PREVIEW;

let browser;
let dir;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bmson-preview-sound-'));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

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
  info: { title: 'sound', subtitle: '', artist: '', level: 1, total: 100, back_image: '',
    preview_music: '', mode_hint: 'beat-7k', init_bpm: 120, resolution: 240, ...more.info },
  lines: Array.from({ length: more.bars || 30 }, (_, i) => ({ y: (i + 1) * 960 })),
  bpm_events: more.bpm_events || [], stop_events: more.stop_events || [],
  sound_channels: channels.map(([name, notes]) => ({
    name, notes: notes.map(([x, y, c, l = 0]) => ({ x, y, l, c })) })),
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
  { name: 'long notes sound their slices as any note, to the next note and not to their ends',
    channels: [['a.wav', [[1, 0, false, 720], [2, 240, true, 120], [1, 960, true],
      [3, 1200, false, 480], [4, 1320, true]]], ['b.wav', [[5, 480, false, 960]]]],
    files: { 'a.wav': A, 'b.wav': B } },
  { name: 'names with folders, other case and another extension',
    channels: [['Sub\\Tone_C.ogg', [[1, 240, false], [1, 600, true]]], ['B', [[2, 480, false]]]],
    files: { 'sub/tone_c.wav': C, 'b.wav': B } },
];

// The song's length: to the end of its last slice or to its last bar line, whichever is later.
const songEnd = (chart, slices) => Math.max(...slices.map((x) => x.start + x.len),
  secondsOf(chart, chart.lines.length ? chart.lines[chart.lines.length - 1].y : 0));

for (const c of cases) {
  test(`export: ${c.name}`, async () => {
    // Two bars: some songs end with their last slice, others at the last bar line.
    const chart = chartOf(c.channels, { bars: 2, ...c.more });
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
    const end = songEnd(chart, slices);
    assert.ok(Math.abs(wav[0].length - end * RATE) <= 2 * MS, `${wav[0].length} frames, ${end} s`);
    compare(wav, slices, 0, 1);
    assert.deepEqual(errors, []);
    assert.deepEqual(requests(), []);
    await context.close();
  });
}

// A chord, a restart after a continuing slice, and a channel whose first note has c true after
// another channel: exported as bmson plays it and as beatoraja does, each against its model;
// the choice is kept for the next page.
test('export: bmson\'s slicing and beatoraja\'s', async () => {
  const chart = chartOf([
    ['a.wav', [[1, 0, false], [1, 240, true], [2, 240, true], [1, 480, true], [1, 720, false],
      [1, 840, true]]],
    ['b.wav', [[0, 120, true], [3, 360, true]]]], { bars: 2 });
  const files = { 'a.wav': A, 'b.wav': B };
  const s = song('two_players', chart, files);
  const context = await browser.newContext({ acceptDownloads: true });
  const { page, errors } = await openWithSounds(s, context);
  assert.equal(await page.locator('#slicing').inputValue(), 'bmson');
  for (const [rule, model, file] of [['bmson', modelSlices, 'chart.wav'],
    ['beatoraja', modelSlicesBeatoraja, 'chart_beatoraja.wav']]) {
    await page.locator('#slicing').selectOption(rule);
    const { wav, name } = await exportWav(page);
    assert.equal(name, file);
    const slices = model(chart, files);
    const end = songEnd(chart, slices);
    assert.ok(Math.abs(wav[0].length - end * RATE) <= 2 * MS, `${rule}: ${wav[0].length} frames`);
    compare(wav, slices, 0, 1);
  }
  const again = await openWithSounds(s, context, false);
  assert.equal(await again.page.locator('#slicing').inputValue(), 'beatoraja');
  assert.deepEqual(errors, []);
  await context.close();
});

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

// A song whose last notes are silent (their file is missing) and whose sound ends early lasts
// to its last bar line, past the 30-second pieces the export is rendered in: 68 s.
test('export: a song whose end is silent lasts to its last bar line', async () => {
  const chart = chartOf([['b.wav', [[1, 0, false]]], ['gone.wav', [[2, 960 * 29, false]]]],
    { bars: 34 });
  const s = song('silent_end', chart, { 'b.wav': B });
  const context = await browser.newContext({ acceptDownloads: true });
  const { page, errors } = await openWithSounds(s, context);
  const { wav } = await exportWav(page);
  const slices = modelSlices(chart, { 'b.wav': B });
  assert.equal(songEnd(chart, slices), 68);
  assert.ok(Math.abs(wav[0].length - 68 * RATE) <= 2 * MS, `${wav[0].length / RATE} s`);
  compare(wav, slices, 0, 1);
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

// A short sound on a channel whose notes continue it: the notes whose slice starts after the
// file's end are a finding once the folder is chosen, with the fix; a stem as long as the song
// is none.
test('finding: notes whose slice starts after their file\'s end', async () => {
  const chart = chartOf([['short.wav', [[1, 0, false], [1, 480, true], [2, 960, true],
    [3, 1440, false]]], ['stem.wav', [[0, 0, false], [0, 960, true]]]], { bars: 2 });
  const s = song('past_end', chart, { 'short.wav': SHORT, 'stem.wav': A });
  const context = await browser.newContext();
  const { page, errors } = await openWithSounds(s, context, false);
  const report = () => page.$$eval('#findings ul.report li',
    (l) => l.filter((li) => !li.hidden).map((li) => li.textContent));
  assert.deepEqual(await report(), ['問題は見つかりませんでした']);
  await page.locator('#sound-folder').setInputFiles(s.folder);
  await page.waitForSelector('#findings li[data-kind="past_end"]');
  assert.deepEqual(await report(), [
    '［音声ファイルの終わりより後のノーツ］2 件: ノーツの c が true（音を続ける）のため、そのチャンネル' +
    'の音声ファイルを、最後に頭から鳴らした所からの続きとして鳴らしますが、そこはもうファイルの終わり' +
    'より後なので鳴りません。最初: 1小節 3拍 レーン1 「short.wav」、2小節 1拍 レーン2 「short.wav」。' +
    '直し方: 音声ファイルを、曲と一緒に流れるステム（そのチャンネルの最初のノートから録った1本の音声）' +
    'にするか、ノーツごとに頭から鳴らす短い音ならそのノーツの c を false にしてください（MIDIではベロ' +
    'シティ127、BGMにするノーツは2）']);
  assert.deepEqual(errors, []);
  await context.close();
});

// The bundled example with the sound files the build makes: every note of a channel with a
// file is heard (no slice past its file's end), so the first page a new user opens plays music.
test('the bundled example plays music', async () => {
  const folder = path.join(dir, 'example');
  fs.mkdirSync(folder);
  fs.copyFileSync(path.join(process.env.EXAMPLES, 'example.bmson'), path.join(folder, 'chart.bmson'));
  const made = spawnSync(process.env.MAKE_EXAMPLE, ['--sounds', folder], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const run = spawnSync(exe, ['chart.bmson'], { cwd: folder, input: '\n', encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout);
  const s = { page: path.join(folder, 'chart.html'), folder };
  const context = await browser.newContext({ acceptDownloads: true });
  const { page, errors } = await openWithSounds(s, context);
  const { wav } = await exportWav(page);
  assert.equal(await page.locator('#findings li[data-kind="past_end"]').count(), 0);
  const chart = JSON.parse(fs.readFileSync(path.join(folder, 'chart.bmson'), 'utf8'));
  const quiet = [];
  chart.sound_channels.forEach((ch) => {
    for (const n of ch.notes) {
      const at = Math.round(secondsOf(chart, n.y) * RATE);
      let sum = 0;
      for (let k = at; k < at + 20 * MS; ++k) sum += wav[0][k] * wav[0][k];
      if (Math.sqrt(sum / (20 * MS)) < 0.01) quiet.push(`${ch.name} ${n.y}`);
    }
  });
  assert.deepEqual(quiet, []);
  assert.deepEqual(errors, []);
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
  // A frame asked for before the pause still draws the line where it was then.
  await page.evaluate(() => new Promise((done) =>
    requestAnimationFrame(() => requestAnimationFrame(done))));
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
