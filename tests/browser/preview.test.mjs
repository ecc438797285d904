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
import { chromium } from 'playwright-core';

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
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    // playwright-core gives the browser a fresh profile folder of its own (--user-data-dir)
    // and removes it at the end.
  });
});

after(async () => {
  await browser?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// Runs the program on a copy of the chart; the report's figure lines and finding lines, and
// the page's path.
function preview(file) {
  const chart = path.join(dir, path.basename(file));
  fs.copyFileSync(file, chart);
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
    assert.ok(tip.startsWith(fx.channel + '\nレーン ' + fx.lane), tip);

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
