// The live view's figure: the time from a save of the MIDI file (a rename over it, as
// sequencers save) to the open page showing the new chart, for charts of 10k, 100k and 1M
// notes, in Debian's headless chromium; and the conversion's own time as the console line
// tells it.
//
// node bench/live.mjs BMSON_PREVIEW [NOTES...]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium } from '../tests/browser/chromium.mjs';


const [exe, ...counts] = process.argv.slice(2);
const sizes = counts.length ? counts.map(Number) : [10000, 100000, 1000000];

// A format 0 MIDI file: `count` Note On events on channel 1, a sixteenth note apart.
function song(count) {
  const bytes = Buffer.alloc(22 + count * 5 + 4);
  bytes.write('MThd', 0);
  bytes.writeUInt32BE(6, 4);
  bytes.writeUInt16BE(0, 8);
  bytes.writeUInt16BE(1, 10);
  bytes.writeUInt16BE(480, 12);
  bytes.write('MTrk', 14);
  let at = 22;
  for (let i = 0; i < count; ++i) {
    bytes[at++] = i ? 0x80 | (120 >> 7) : 0; // 120 ticks as a two-byte quantity
    bytes[at++] = i ? 120 & 0x7f : 0x90;
    if (i) bytes[at++] = 0x90;
    bytes[at++] = 60 + (i % 7);
    bytes[at++] = 100;
  }
  bytes.set([0, 0xff, 0x2f, 0], at);
  at += 4;
  bytes.writeUInt32BE(at - 22, 18);
  return bytes.subarray(0, at);
}

const browser = await launchChromium();
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'bmson-live-bench-'));
try {
  console.log('| notes | conversion (console) | save to console line | save to updated page | ' +
    'the page\'s steps (ms) |');
  console.log('| ---: | ---: | ---: | ---: | --- |');
  for (const n of sizes) {
    const dir = path.join(root, String(n));
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'job.json'), JSON.stringify({
      midi_file: 'song.mid', bmson_file: 'song.bmson', wav_files: ['a.wav'], keys_count: [7],
      keys_offset_in: [60], keys_offset_out: [1], bgm_flag: [0], info: { title: 'bench' },
    }));
    fs.writeFileSync(path.join(dir, 'song.mid'), song(n));
    const child = spawn(exe, ['job.json'], { cwd: dir, env: { ...process.env, TMPDIR: dir } });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    const updates = () => out.split('\n').filter((l) => l.includes('更新しました'));
    while (updates().length < 1) await new Promise((r) => setTimeout(r, 50));
    const address = out.match(/ライブビュー: (\S+)/)[1];
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(address, { timeout: 120000 });
    await page.waitForSelector('html[data-live="open"]', { timeout: 120000 });
    const changed = song(n + 1);
    const start = Date.now();
    fs.writeFileSync(path.join(dir, 'song.mid.saving'), changed);
    fs.renameSync(path.join(dir, 'song.mid.saving'), path.join(dir, 'song.mid'));
    let printed = 0;
    const seen = setInterval(() => {
      if (!printed && updates().length > 1) printed = Date.now() - start;
    }, 5);
    await page.waitForFunction((want) => {
      const li = document.querySelector('#figures ul.report li');
      return li && li.textContent.startsWith(want) && document.documentElement.dataset.drawn;
    }, `ノーツ: ${n + 1}（`, { timeout: 120000, polling: 20 });
    const ms = Date.now() - start;
    clearInterval(seen);
    const line = updates().pop();
    const parts = await page.evaluate(() => document.documentElement.dataset.update || '');
    console.log(`| ${n} | ${line.match(/（([\d.]+) 秒）/)[1]} s | ${(printed / 1000).toFixed(2)} s | ` +
      `${(ms / 1000).toFixed(2)} s | ${parts} |`);
    await page.close();
    child.kill('SIGINT');
    await new Promise((r) => child.on('exit', r));
  }
} finally {
  await browser.close();
  fs.rmSync(root, { recursive: true, force: true });
}
