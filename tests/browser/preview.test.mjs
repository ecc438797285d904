// bmson-preview's page in a real browser, Debian's headless chromium: for each fixture chart the
// built program writes the page, and the page as the browser shows it must carry the same
// figures and findings as the report the program printed, draw a known note in its lane's
// colour where the page says it is, show the note's details when pointed at, log no script
// error and make no network request.
//
// node --test preview.test.mjs, with BMSON_PREVIEW (the program) and CHARTS (a folder of
// fixture charts; examples/example.bmson is one of ours) in the environment.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import { launchChromium } from './chromium.mjs';

const exe = process.env.BMSON_PREVIEW;
const examples = process.env.EXAMPLES;
const charts = process.env.CHARTS;

// Each fixture, and one note in it that the test finds drawn: its lane, pulse and channel.
const fixtures = [
  { file: path.join(examples, 'example.bmson'), lane: 3, y: 480, channel: 'piano.wav' },
  { file: path.join(charts, 'long_notes.bmson'), lane: 16, y: 240, channel: 'pad.wav' },
  { file: path.join(charts, 'unknown_mode.bmson'), lane: 2, y: 120.5,
    channel: '</script><script>alert(1)</script>.wav' },
];

let browser;
let dir;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bmson-preview-browser-'));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// A chart in an unknown mode with many lanes, a tempo change and a stop on one pulse, and two
// tempo changes on another.
function manyLanes() {
  const notes = Array.from({ length: 48 }, (_, i) => ({ x: i + 1, y: i * 60 }));
  const chart = {
    version: '1.0.0',
    info: { title: 'many lanes', mode_hint: 'keyboard-48k', init_bpm: 120, resolution: 240 },
    lines: [{ y: 960 }, { y: 1920 }],
    bpm_events: [{ y: 960, bpm: 187.625 }, { y: 1920, bpm: 100 }, { y: 1920, bpm: 90 }],
    stop_events: [{ y: 960, duration: 120.5 }],
    sound_channels: [{ name: 'a.wav', notes }],
  };
  const file = path.join(dir, 'many_lanes.bmson');
  fs.writeFileSync(file, JSON.stringify(chart));
  return file;
}

// A beat-7k chart whose notes run past its last bar line (1920), with a duplicate note (a
// finding) at 2880, a layered note at 3000 and a channel whose sound file is missing. The
// duplicate's channel comes second in the chart, so that its notes take other places in the
// page's order (by pulse) than in the chart's.
function barsAndMarks() {
  const chart = {
    version: '1.0.0',
    info: { title: 'bars and marks', mode_hint: 'beat-7k', init_bpm: 120, resolution: 240 },
    lines: [{ y: 960 }, { y: 1920 }],
    sound_channels: [
      { name: 'a.wav', notes: [{ x: 3, y: 0 }, { x: 5, y: 480 }, { x: 2, y: 3000 },
        { x: 4, y: 5000 }] },
      { name: 'b.wav', notes: [{ x: 1, y: 2880 }, { x: 1, y: 2880 }, { x: 2, y: 3000 }] },
      { name: 'missing.wav', notes: [{ x: 6, y: 1200 }, { x: 7, y: 1440 }] },
    ],
  };
  for (const name of ['a.wav', 'b.wav']) fs.writeFileSync(path.join(dir, name), '');
  const file = path.join(dir, 'bars_and_marks.bmson');
  fs.writeFileSync(file, JSON.stringify(chart));
  return file;
}

// Runs the program on a copy of the chart; the report's figure lines and finding lines, and
// the page's path.
function preview(file) {
  const chart = path.join(dir, path.basename(file));
  if (chart !== file) fs.copyFileSync(file, chart);
  const run = spawnSync(exe, [path.basename(chart)], { cwd: dir, input: '\n', encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  const lines = run.stdout.split('\n');
  const blank = lines.indexOf('');
  const next = lines.indexOf('', blank + 1);
  const written = lines.find((l) => l.startsWith('出力しました:'));
  return {
    figures: lines.slice(0, blank),
    findings: lines.slice(blank + 1, next),
    page: path.join(dir, written.slice('出力しました:'.length)),
  };
}

// The colour of one pixel of a screenshot, as '#rrggbb'. A 1x1 PNG holds one filtered row,
// which with no neighbours is the pixel itself.
async function pixel(page, x, y) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  let at = 8;
  const idat = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    if (type === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  const row = zlib.inflateSync(Buffer.concat(idat));
  return '#' + [...row.subarray(1, 4)].map((v) => v.toString(16).padStart(2, '0')).join('');
}

// The marks drawn around each note's head (given by lane, and canvas row): 'finding',
// 'layered', both or none, from their colours.
function marksAt(page, { notes, rows }) {
  return page.evaluate(({ notes, rows }) => {
    const canvas = document.getElementById('chart');
    const ctx = canvas.getContext('2d');
    const columns = JSON.parse(document.getElementById('pane').dataset.columns);
    return notes.map(([lane], i) => {
      const col = columns.find((c) => c[0] === lane);
      const px = ctx.getImageData(col[1] - 1, rows[i] - 8, col[2] + 2, 17).data;
      const found = new Set();
      for (let k = 0; k < px.length; k += 4) {
        const hex = '#' + [0, 1, 2].map((c) => px[k + c].toString(16).padStart(2, '0')).join('');
        if (hex === '#ff9d00') found.add('finding');
        if (hex === '#00e5ff') found.add('layered');
      }
      return [...found].sort().join(' ');
    });
  }, { notes, rows });
}

for (const fx of fixtures) {
  test(`page of ${path.basename(fx.file)}`, async () => {
    const report = preview(fx.file);
    const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
    const page = await context.newPage();
    const errors = [];
    const requests = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('dialog', (d) => { errors.push('dialog: ' + d.message()); d.dismiss(); });
    context.on('request', (r) => requests.push(r.url()));
    const url = pathToFileURL(report.page).href;
    await page.goto(url);
    await page.waitForSelector('html[data-drawn]');

    // The report as the browser shows it.
    const shown = (sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
    assert.deepEqual(await shown('#figures ul.report li'), report.figures);
    assert.deepEqual(await shown('#findings ul.report li'), report.findings);
    assert.notEqual(await page.title(), 'pwned');

    // The note, found in its lane's colour where the page's layout puts it.
    await page.locator('#pane').scrollIntoViewIfNeeded();
    const spot = await page.evaluate(({ lane, y }) => {
      const pane = document.getElementById('pane');
      const view = JSON.parse(document.getElementById('chart').dataset.view);
      const col = JSON.parse(pane.dataset.columns).find((c) => c[0] === lane);
      const box = pane.getBoundingClientRect();
      return { x: Math.round(box.left + col[1] + col[2] / 2),
        y: Math.round(box.top + view.base - (y - view.bottom) * view.ppp), colour: col[3] };
    }, { lane: fx.lane, y: fx.y });
    assert.equal(await pixel(page, spot.x, spot.y), spot.colour);
    await page.mouse.move(spot.x, spot.y);
    const tip = await page.locator('#tip').textContent();

    // The lanes take the pane's width but for the labels' column.
    const widths = await page.evaluate(() => ({ canvas: document.getElementById('chart').width,
      end: Math.max(...JSON.parse(document.getElementById('pane').dataset.columns)
        .map((c) => c[1] + c[2])) }));
    assert.ok(widths.end >= 0.8 * widths.canvas && widths.end <= widths.canvas,
      JSON.stringify(widths));
    assert.equal(tip.split('\n')[0], fx.channel);
    assert.match(tip.split('\n')[1], new RegExp(` レーン${fx.lane}$`));

    // A finding's link brings its place into view.
    const link = page.locator('a[data-y]').first();
    if (await link.count()) {
      const y = Number(await link.getAttribute('data-y'));
      await link.click();
      await page.waitForFunction((t) => {
        const v = JSON.parse(document.getElementById('chart').dataset.view);
        const h = document.getElementById('chart').height;
        return t >= v.bottom && t <= v.bottom + h / v.ppp;
      }, y);
    }

    assert.deepEqual(errors, []);
    assert.deepEqual(requests.filter((r) => r !== url), []);
    await context.close();
  });
}

// Tempo changes and stops carry their values where they can be read, whatever the window's
// width: every one in view has a label, inside the canvas, drawn there in its colour, and no
// two labels overlap. Tempo changes at one pulse share a label: the last one, which players
// keep, and those it overrides.
const longNotesLabels = ['BPM 75', 'BPM 300.25', 'STOP 480', 'STOP 240.5'];
for (const [name, width, expected] of [['long_notes.bmson', 1000, longNotesLabels],
  ['long_notes.bmson', 1920, longNotesLabels],
  ['many lanes', 1000, ['BPM 187.625', 'STOP 120.5', 'BPM 90（100 を上書き）']]]) {
  test(`tempo and stop labels of ${name} at ${width} wide`, async () => {
    const file = name === 'many lanes' ? manyLanes() : path.join(charts, name);
    const page = await browser.newPage({ viewport: { width, height: 800 } });
    await page.goto(pathToFileURL(preview(file).page).href);
    await page.waitForSelector('html[data-drawn]');
    const seen = await page.evaluate(() => {
      const canvas = document.getElementById('chart');
      const ctx = canvas.getContext('2d');
      const labels = JSON.parse(canvas.dataset.labels).map((b) => {
        // The label's colour among the pixels of the right half of its box.
        const x = Math.max(0, Math.floor(b.x + b.w / 2));
        const w = Math.max(1, Math.min(canvas.width, Math.ceil(b.x + b.w)) - x);
        const px = ctx.getImageData(x, Math.floor(b.y), w, Math.ceil(b.h)).data;
        const want = [1, 3, 5].map((i) => parseInt(b.colour.slice(i, i + 2), 16));
        let inked = false;
        for (let i = 0; i < px.length; i += 4)
          inked ||= want.every((v, c) => Math.abs(px[i + c] - v) < 40);
        return { ...b, inked };
      });
      return { labels, width: canvas.width, view: JSON.parse(canvas.dataset.view) };
    });
    assert.deepEqual(seen.labels.map((b) => b.text).sort(), expected.sort());
    const boxes = seen.labels.sort((a, b) => a.y - b.y);
    for (const [i, b] of boxes.entries()) {
      assert.ok(b.x >= 0 && b.x + b.w <= seen.width, `${b.text} at ${b.x}+${b.w} of ${seen.width}`);
      assert.ok(b.inked, `${b.text} not drawn in its colour`);
      if (i > 0) assert.ok(boxes[i - 1].y + boxes[i - 1].h <= b.y, `${b.text} overlaps`);
    }
    await page.close();
  });
}

// A note at pulse 1e18: the page opens at the song's start, keeps it when the window changes
// size, and scrolling to the top reaches the far note.
test('far note: first view at the start, the far note reachable', async () => {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(pathToFileURL(preview(path.join(charts, 'unknown_mode.bmson')).page).href);
  await page.waitForSelector('html[data-drawn]');
  const view = () => page.evaluate(() => JSON.parse(document.getElementById('chart').dataset.view));
  assert.equal((await view()).bottom, 0);
  for (const size of [{ width: 1000, height: 700 }, { width: 1600, height: 1000 }]) {
    await page.setViewportSize(size);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    assert.equal((await view()).bottom, 0, JSON.stringify(size));
  }
  await page.evaluate(() => { document.getElementById('scroll').scrollTop = 0; });
  await page.waitForFunction(() =>
    JSON.parse(document.getElementById('chart').dataset.view).top >= 2e18);
  // Pointing along lane 3 finds the far long note.
  const lane3 = await page.evaluate(() => {
    const pane = document.getElementById('pane').getBoundingClientRect();
    const col = JSON.parse(document.getElementById('pane').dataset.columns).find((c) => c[0] === 3);
    return { x: pane.left + col[1] + col[2] / 2, top: pane.top, bottom: pane.bottom };
  });
  let tip = '';
  for (let y = lane3.top + 5; y < lane3.bottom && !tip.includes('y 1000000000000000000'); y += 8) {
    await page.mouse.move(lane3.x, y);
    tip = await page.locator('#tip').textContent();
  }
  assert.match(tip, /レーン3\ny 1000000000000000000 {2}l 1000000000000000000/);
  await page.close();
});

// Past the last bar line, bars of four beats: drawn where they start and numbered as the
// report numbers them. A finding's note carries its mark, a layered note its own, every other
// note none; and the tooltip gives a note's place as the report writes it.
test('bars past the last line, the marks of findings, places', async () => {
  const report = preview(barsAndMarks());
  const page = await browser.newPage({ viewport: { width: 1200, height: 1400 } });
  await page.goto(pathToFileURL(report.page).href);
  await page.waitForSelector('html[data-drawn]');
  await page.locator('#zoom').fill('30');
  const view = await page.evaluate(() => JSON.parse(document.getElementById('chart').dataset.view));
  const row = (y) => Math.round(view.base - (y - view.bottom) * view.ppp);

  const bars = await page.evaluate(() => JSON.parse(document.getElementById('chart').dataset.bars));
  const start = (bar) => (bar <= 3 ? [0, 960, 1920][bar - 1] : 1920 + (bar - 3) * 960);
  assert.deepEqual(bars.map((b) => b[0]).slice(0, 7), [1, 2, 3, 4, 5, 6, 7]);
  for (const [bar, p] of bars) assert.equal(p, row(start(bar)), `bar ${bar}`);

  const marks = await marksAt(page, { notes: [[3, 0], [5, 480], [1, 2880], [2, 3000], [4, 5000], [6, 1200], [7, 1440]],
    rows: [0, 480, 2880, 3000, 5000, 1200, 1440].map(row) });
  assert.deepEqual(marks, ['', '', 'finding', 'layered', '', 'finding', 'finding']);

  const pane = await page.evaluate(() => {
    const box = document.getElementById('pane').getBoundingClientRect();
    return { left: box.left, top: box.top,
      columns: JSON.parse(document.getElementById('pane').dataset.columns) };
  });
  const tipAt = async (lane, y) => {
    const col = pane.columns.find((c) => c[0] === lane);
    await page.mouse.move(pane.left + col[1] + col[2] / 2, pane.top + row(y));
    return (await page.locator('#tip').textContent()).split('\n');
  };
  const duplicate = await page.locator('a[data-y="2880"]').textContent();
  const [name, place] = await tipAt(1, 2880);
  assert.ok(duplicate.endsWith(`: ${place} 「${name}」`), `${duplicate} / ${place}`);
  assert.deepEqual((await tipAt(4, 5000)).slice(0, 2), ['a.wav', '6小節 1.83拍 レーン4']);
  await page.close();
});

// A layered note among notes 15 pulses apart whose sound file is missing, each a finding with
// its frame: the layered note's mark shows over them at the smallest zoom, the default and
// the largest. The bar box brings bar 2 (pulse 960) to a
// quarter of the view above its bottom, and a bar past the end to the last bar.
test('layered mark at every zoom, the bar box', async () => {
  const notes = Array.from({ length: 160 }, (_, i) => ({ x: 2, y: i * 15 }));
  const chart = {
    version: '1.0.0', info: { title: 'dense', mode_hint: 'beat-7k', init_bpm: 120 },
    sound_channels: [{ name: 'gone.wav', notes }, { name: 'b.wav', notes: [{ x: 2, y: 1200 }] }],
  };
  fs.writeFileSync(path.join(dir, 'b.wav'), '');
  const file = path.join(dir, 'dense.bmson');
  fs.writeFileSync(file, JSON.stringify(chart));
  const page = await browser.newPage({ viewport: { width: 1200, height: 1000 } });
  await page.goto(pathToFileURL(preview(file).page).href);
  await page.waitForSelector('html[data-drawn]');
  const bar = page.locator('#bar');
  const view = () => page.evaluate(() => JSON.parse(document.getElementById('chart').dataset.view));
  const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  for (const zoom of ['10', '80', '600']) {
    await page.locator('#zoom').fill(zoom);
    await bar.fill('2');
    await bar.press('Enter');
    await frame();
    const v = await view();
    const row = (y) => Math.round(v.base - (y - v.bottom) * v.ppp);
    if (zoom === '600') assert.ok(Math.abs(row(960) - 0.75 * v.base) <= 2, JSON.stringify(v));
    assert.ok(v.bottom <= 1200 && v.top >= 1200, JSON.stringify(v));
    const [mark] = await marksAt(page, { notes: [[2, 1200]], rows: [row(1200)] });
    assert.match(mark, /layered/, `zoom ${zoom}`);
  }
  await bar.fill('99');
  await bar.press('Enter');
  assert.equal(await bar.inputValue(), '4'); // 2400 pulses and a tail of four beats: bar 4
  await page.close();
});

// The page allows its own script and style by their hashes: a script that got into the page
// some other way (an escaping mistake) does not run, while the page's own still draws.
test('an inline script the program did not write does not run', async () => {
  const written = preview(path.join(charts, 'long_notes.bmson')).page;
  const html = fs.readFileSync(written, 'utf8');
  assert.doesNotMatch(html, /unsafe-inline/);
  const tampered = path.join(dir, 'tampered.html');
  fs.writeFileSync(tampered, html.replace('</body>',
    '<script>document.title = "pwned"</script><div style="display:none" id="styled">styled</div></body>'));
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  const refused = [];
  page.on('console', (m) => { if (/Content Security Policy/.test(m.text())) refused.push(m.text()); });
  await page.goto(pathToFileURL(tampered).href);
  await page.waitForSelector('html[data-drawn]');
  assert.notEqual(await page.title(), 'pwned');
  assert.equal(await page.locator('#styled').isVisible(), true);
  assert.equal(refused.length, 2, refused.join('\n'));
  await page.close();
});
