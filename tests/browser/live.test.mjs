// The live view in a real browser, Debian's headless chromium, as an author meets it: the
// built bmson-preview started on a job, the page opened at the printed address, the MIDI file
// replaced by a rename as sequencers save (the page shows it in place), a broken save, the
// chart played with its sounds from the server across a save and a changed sound, the
// requests others could make (a sound's link leading out of the chart's folder too), idle
// connections from another process and a server out of descriptors, Ctrl+C with the page
// open, and a job whose chart would take the place of its own MIDI file or job.
//
// node --test live.test.mjs, with BMSON_PREVIEW and SMF2BMSON (the programs) in the
// environment.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { launchChromium } from './chromium.mjs';
import { tone, wavBytes } from './slicing.mjs';
import { midiFile, vlq } from '../midi_bytes.mjs';

const exe = process.env.BMSON_PREVIEW;
const converter = process.env.SMF2BMSON;

// A format 0 MIDI file at 480 ticks per quarter note: `count` Note On events on channel 1, an
// eighth note apart, cycling through note numbers 60 to 66.
function song(count) {
  const events = [];
  for (let i = 0; i < count; ++i) events.push(...vlq(i ? 240 : 0), 0x90, 60 + (i % 7), 100);
  events.push(0, 0xff, 0x2f, 0);
  return midiFile(480, events);
}

const job = {
  midi_file: 'song.mid',
  bmson_file: 'song.bmson',
  wav_files: ['piano.wav'],
  keys_count: [7],
  keys_offset_in: [60],
  keys_offset_out: [1],
  bgm_flag: [0],
  info: { title: 'live', mode_hint: 'beat-7k' },
};

let browser;
let root;

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'bmson-preview-live-'));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  fs.rmSync(root, { recursive: true, force: true });
});

// A folder with the job, its MIDI file and a private temporary folder for the program.
function folder(name, notes) {
  const dir = path.join(root, name);
  fs.mkdirSync(path.join(dir, 'tmp'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'job.json'), JSON.stringify(job));
  fs.writeFileSync(path.join(dir, 'song.mid'), song(notes));
  fs.writeFileSync(path.join(dir, 'piano.wav'), Buffer.from('RIFF....WAVE'));
  return dir;
}

// Starts the live view in the folder; resolves with the process, its address and the lines
// it printed so far (kept up to date). `files`, where given, is the most files the process
// may have open.
function start(dir, files) {
  const env = { ...process.env, TMPDIR: path.join(dir, 'tmp') };
  const child = files
    ? spawn('sh', ['-c', `ulimit -n ${files} && exec "$0" job.json`, exe], { cwd: dir, env })
    : spawn(exe, ['job.json'], { cwd: dir, env });
  const out = { child, lines: [], address: null };
  let text = '';
  child.stdout.on('data', (d) => {
    text += d;
    out.lines = text.split('\n');
  });
  return new Promise((resolve, reject) => {
    const wait = setInterval(() => {
      const line = out.lines.find((l) => l.startsWith('ライブビュー: '));
      if (line && out.lines.some((l) => l.includes('更新しました') || l.includes('できませんでした'))) {
        clearInterval(wait);
        out.address = line.slice('ライブビュー: '.length);
        resolve(out);
      }
    }, 20);
    child.on('exit', (code) => { clearInterval(wait); reject(new Error('ended: ' + code + text)); });
  });
}

// Replaces the file as sequencers save: a new file beside it, renamed over it.
function save(file, bytes) {
  fs.writeFileSync(file + '.saving', bytes);
  fs.renameSync(file + '.saving', file);
}

// A raw GET with the given path and Host header: status and body.
function get(port, target, host) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, headers: { Host: host } },
      (res) => {
        let body = '';
        res.on('data', (d) => { body += d; });
        res.on('end', () => resolve({ status: res.statusCode, body }));
      });
    req.on('error', reject);
    req.end();
  });
}

// Moves the pointer onto the note of `lane` at pulse `y`, in view; returns where that is.
async function hoverNote(page, lane, y) {
  await page.locator('#pane').scrollIntoViewIfNeeded();
  const spot = await page.evaluate(([lane, y]) => {
    const pane = document.getElementById('pane');
    const v = JSON.parse(document.getElementById('chart').dataset.view);
    const col = JSON.parse(pane.dataset.columns).find((c) => c[0] === lane);
    const box = pane.getBoundingClientRect();
    return { x: box.left + col[1] + col[2] / 2, y: box.top + v.base - (y - v.bottom) * v.ppp };
  }, [lane, y]);
  await page.mouse.move(spot.x, spot.y);
  return spot;
}

const view = (page) =>
  page.evaluate(() => JSON.parse(document.getElementById('chart').dataset.view));
const barsIn = async (page) => Number(await page.locator('#bar').getAttribute('max'));
const notesFigure = (page) =>
  page.$eval('#figures ul.report li', (li) => li.textContent);

test('a save shows at the same bar, a broken save keeps the chart, the chart is smf2bmson\'s',
  async () => {
    const dir = folder('edit', 200);
    const run = await start(dir);
    try {
      // The chart, byte for byte as the converter writes it from the same job.
      const twin = folder('twin', 200);
      const conv = spawnSync(converter, ['job.json'], { cwd: twin, input: '\n' });
      assert.equal(conv.status, 0, String(conv.stdout));
      const chart = () => fs.readFileSync(path.join(dir, 'song.bmson'));
      assert.deepEqual(chart(), fs.readFileSync(path.join(twin, 'song.bmson')));

      const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      let navigations = 0;
      page.on('framenavigated', (f) => { if (f === page.mainFrame()) ++navigations; });
      await page.goto(run.address);
      await page.waitForSelector('html[data-drawn]');
      await page.waitForSelector('html[data-live="open"]');
      assert.match(await notesFigure(page), /^ノーツ: 200（/);
      // The page opened at the address, the forwarding page has done its work.
      assert.deepEqual(fs.readdirSync(path.join(dir, 'tmp')), []);

      // A note's tooltip tells where it came from: the 9th note (note 61, tick 1920) is at the
      // start of bar 2, in lane 2.
      const spot = await hoverNote(page, 2, 1920);
      assert.equal(await page.locator('#tip').textContent(),
        'piano.wav\n2小節 1拍 レーン2\ny 1920  c true\n' +
        'トラック 1  チャンネル 1  ノート 61 (C#4)  ベロシティ 100  tick 1920');

      // Somewhere in the middle, scrolled to as a user does: bar 12 or later at the bottom.
      const bar = 4 * 480;
      await page.mouse.move(spot.x, spot.y - 100);
      while ((await view(page)).bottom < 11 * bar) {
        await page.mouse.wheel(0, -200);
        await page.waitForTimeout(50);
      }
      const before = await view(page);
      const atBar = Math.floor(before.bottom / bar);
      const zoomed = await page.locator('#zoom').inputValue();
      await page.evaluate(() => { window.marker = 'kept'; });
      const barsBefore = await barsIn(page);

      // A rename over the MIDI file: the new figures within 2 s, at the same bar and zoom, in
      // the same page (no navigation: what the page held stays).
      const saved = Date.now();
      save(path.join(dir, 'song.mid'), song(300));
      await page.waitForFunction(() => document.querySelector('#figures ul.report li')
        .textContent.startsWith('ノーツ: 300（'), null, { timeout: 2000 });
      const shownAfter = Date.now() - saved;
      await page.waitForSelector('html[data-drawn]');
      const converted = run.lines.filter((l) => l.includes('更新しました')).pop();
      const afterView = await view(page);
      assert.equal(Math.floor(afterView.bottom / bar), atBar, JSON.stringify(afterView));
      assert.equal(afterView.ppp, before.ppp);
      assert.equal(await page.locator('#zoom').inputValue(), zoomed);
      assert.equal(await page.evaluate(() => window.marker), 'kept');
      assert.equal(navigations, 1);
      // The new chart's model in the view: the bar box counts its bars (up to the one after
      // the last note's), 150 beats of notes where there were 100.
      assert.deepEqual([barsBefore, await barsIn(page)], [27, 40]);
      const twice = folder('twin300', 300);
      spawnSync(converter, ['job.json'], { cwd: twice, input: '\n' });
      assert.deepEqual(chart(), fs.readFileSync(path.join(twice, 'song.bmson')));
      assert.ok(run.lines.some((l) => / 更新しました: ノーツ 300 個、問題 \d+ 件（[\d.]+ 秒）$/.test(l)),
        run.lines.join('\n'));
      console.log(`save to page: ${shownAfter} ms; ${converted}`);

      // A broken save: the banner says why, the chart, the file and the figures stay.
      const good = chart();
      save(path.join(dir, 'song.mid'), Buffer.from('MThd broken'));
      await page.waitForSelector('#banner:not([hidden])', { timeout: 2000 });
      const banner = await page.locator('#banner').textContent();
      assert.match(banner, /^変換できませんでした: MIDIファイル song\.mid/);
      assert.match(await notesFigure(page), /^ノーツ: 300（/);
      assert.deepEqual(chart(), good);
      const failed = run.lines.find((l) => l.includes('変換できませんでした'));
      assert.ok(failed && banner.includes(failed.split('変換できませんでした: ')[1].replace(
        '（前の譜面とページのままです）', '')), failed);

      // Mended: the banner goes.
      save(path.join(dir, 'song.mid'), song(250));
      await page.waitForFunction(() => document.querySelector('#figures ul.report li')
        .textContent.startsWith('ノーツ: 250（'), null, { timeout: 2000 });
      await page.waitForSelector('#banner[hidden]', { state: 'attached' });
      assert.deepEqual(errors, []);
      await page.close();
    } finally {
      run.child.kill('SIGKILL');
    }
  });

// Waits until `ok()` holds, looking every 20 ms, for at most `ms`.
async function until(ok, ms, what) {
  for (const end = Date.now() + ms; !ok(); await new Promise((r) => setTimeout(r, 20)))
    if (Date.now() > end) throw new Error('not within ' + ms + ' ms: ' + what);
}

test('Play needs no folder: the sounds come from the server, playing goes on across a save, a ' +
  'changed sound is fetched again', async () => {
  const dir = folder('sound', 200);
  // Long enough for every slice the test plays: the notes go on in the file.
  fs.writeFileSync(path.join(dir, 'piano.wav'), wavBytes(tone(20, 440)));
  const run = await start(dir);
  const context = await browser.newContext({ viewport: { width: 1200, height: 700 } });
  try {
    // Every audio context the page makes, to see that the playing goes on in the same one.
    await context.addInitScript(() => {
      const Made = window.AudioContext;
      window.contexts = [];
      window.AudioContext = class extends Made {
        constructor(...args) {
          super(...args);
          window.contexts.push(this);
        }
      };
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const fetched = [];
    page.on('requestfinished', (r) => {
      if (new URL(r.url()).pathname.endsWith('/sound/piano.wav')) fetched.push(r.url());
    });
    await page.goto(run.address);
    await page.waitForSelector('html[data-live="open"]');
    assert.equal(await page.locator('#sound-list tr[data-channel="0"]').getAttribute('data-state'),
      'found');
    assert.deepEqual(fetched, []);

    // Play, with no folder chosen: the slices sound the server's file, no tick stands in.
    await page.locator('#play').click();
    const sched = () => page.evaluate(() => JSON.parse(document.documentElement.dataset.sched || '{}'));
    await page.waitForFunction(() => JSON.parse(document.documentElement.dataset.sched || '{}')
      .slices >= 4, null, { timeout: 10000 });
    assert.equal(fetched.length, 1);
    assert.equal((await sched()).ticks, 0);

    // A save while playing: the page shows the new chart and plays on from where it was, in
    // the same audio context, with the sound it had (not fetched again).
    const playAt = async () => Number(await page.locator('#chart').getAttribute('data-play'));
    const gen = Number(await page.locator('html').getAttribute('data-gen'));
    const before = await playAt();
    save(path.join(dir, 'song.mid'), song(300));
    await page.waitForFunction((g) => Number(document.documentElement.dataset.gen) === g + 1, gen,
      { timeout: 2000 });
    const after = await playAt();
    assert.ok(after >= before && after - before < 2 * 960, `${before} -> ${after}`);
    await page.waitForFunction((p) => Number(document.getElementById('chart').dataset.play) > p + 480,
      after, { timeout: 5000 });
    assert.equal(await page.locator('#play').textContent(), '一時停止');
    assert.deepEqual(await page.evaluate(() => window.contexts.map((c) => c.state)), ['running']);
    assert.equal(fetched.length, 1);

    // The sound file saved anew: fetched again, and the chart, which did not change, stays.
    save(path.join(dir, 'piano.wav'), wavBytes(tone(20, 660)));
    await until(() => fetched.length === 2, 2000, 'the changed sound fetched again');
    await page.waitForSelector('html[data-sound-changes="1"]', { state: 'attached' });
    assert.equal(Number(await page.locator('html').getAttribute('data-gen')), gen + 1);
    assert.equal((await sched()).ticks, 0);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    run.child.kill('SIGKILL');
  }
});

test('requests without the token, for another host or outside the chart are refused',
  async () => {
    const dir = folder('refuse', 20);
    fs.writeFileSync(path.join(root, 'secret.txt'), 'secret');
    const run = await start(dir);
    try {
      const url = new URL(run.address);
      const port = Number(url.port);
      const host = `127.0.0.1:${port}`;
      const base = url.pathname; // /TOKEN/
      const cases = [
        ['the page', base, host, 200],
        ['a named sound', base + 'sound/piano.wav', host, 200],
        ['the update stream, elsewhere', base + 'nothing', host, 404],
        ['no token', '/', host, 403],
        ['no token, a sound', '/sound/piano.wav', host, 403],
        ['a wrong token', '/' + '0'.repeat(base.length - 2) + '/', host, 403],
        ['another Host', base, `attacker.example:${port}`, 403],
        ['localhost by name', base, `localhost:${port}`, 403],
        ['..', base + 'sound/../job.json', host, 404],
        ['.. escaped', base + 'sound/..%2F..%2Fsecret.txt', host, 404],
        ['an absolute path', base + 'sound/%2Fetc%2Fpasswd', host, 404],
        ['a file the chart does not name', base + 'sound/job.json', host, 404],
        ['the chart itself', base + 'sound/song.bmson', host, 404],
        ['a listing', base + 'sound/', host, 404],
      ];
      for (const [name, target, h, status] of cases) {
        const res = await get(port, target, h);
        assert.equal(res.status, status, name);
        if (status !== 200) assert.ok(!res.body.includes('secret') && !res.body.includes('midi_file'), name);
      }
      // A sound is the file its links lead to, only inside the chart's folder.
      fs.mkdirSync(path.join(dir, 'sounds'));
      fs.writeFileSync(path.join(dir, 'sounds', 'real.wav'), 'RIFF inside');
      for (const [to, status] of [['sounds/real.wav', 200], ['../secret.txt', 404],
        [path.join(root, 'secret.txt'), 404]]) {
        fs.rmSync(path.join(dir, 'piano.wav'));
        fs.symlinkSync(to, path.join(dir, 'piano.wav'));
        const res = await get(port, base + 'sound/piano.wav', host);
        assert.equal(res.status, status, to);
        assert.equal(res.body.includes('RIFF inside'), status === 200, to);
        assert.ok(!res.body.includes('secret'), to);
      }
      // Nothing listens beyond the loopback address.
      const outside = Object.values(os.networkInterfaces()).flat()
        .find((i) => i.family === 'IPv4' && !i.internal);
      if (outside) {
        await assert.rejects(new Promise((resolve, reject) => {
          const req = http.get({ host: outside.address, port, path: base, timeout: 1000 }, resolve);
          req.on('error', reject);
          req.on('timeout', () => req.destroy(new Error('timeout')));
        }));
      }
    } finally {
      run.child.kill('SIGKILL');
    }
  });

// Another process that opens `count` connections to the port and sends nothing; it prints
// "open" once all are made, then "closed N" each time the server closes some.
function idle(port, count) {
  const script = `
    const net = require('node:net');
    let made = 0, closed = 0;
    for (let i = 0; i < ${count}; ++i) {
      const s = net.connect(${port}, '127.0.0.1', () => { if (++made === ${count}) console.log('open'); });
      s.on('error', () => {});
      s.on('close', () => console.log('closed ' + ++closed));
    }`;
  const child = spawn(process.execPath, ['-e', script]);
  const out = { child, open: false, closed: 0 };
  let text = '';
  child.stdout.on('data', (d) => {
    text += d;
    out.open = text.includes('open\n');
    const last = text.match(/closed (\d+)\n/g);
    if (last) out.closed = Number(last.pop().slice(7));
  });
  return out;
}

test('200 idle connections from another process: the page updates after a save, and the ' +
  'server closes them, those beyond its bound at once', async () => {
  const dir = folder('crowd', 20);
  // Few files, so that connections held beyond the server's bound would leave none for the
  // chart's write.
  const run = await start(dir, 60);
  const context = await browser.newContext();
  try {
    // Every error of the page's update stream (a dropped stream is one).
    await context.addInitScript(() => {
      const Made = window.EventSource;
      window.streamErrors = 0;
      window.EventSource = class extends Made {
        constructor(...args) {
          super(...args);
          this.addEventListener('error', () => ++window.streamErrors);
        }
      };
    });
    const page = await context.newPage();
    await page.goto(run.address);
    await page.waitForSelector('html[data-live="open"]');
    const crowd = idle(Number(new URL(run.address).port), 200);
    try {
      await until(() => crowd.open, 5000, 'the connections made');
      save(path.join(dir, 'song.mid'), song(30));
      await page.waitForFunction(() => document.querySelector('#figures ul.report li')
        .textContent.startsWith('ノーツ: 30（'), null, { timeout: 15000 });
      assert.ok(run.lines.some((l) => l.includes('更新しました: ノーツ 30 ')), run.lines.join('\n'));
      // Those beyond the bound were closed at once, the others after the time for a head.
      assert.ok(crowd.closed >= 200 - 64, String(crowd.closed));
      await until(() => crowd.closed === 200, 10000, 'every idle connection closed');
      assert.equal(await page.evaluate(() => window.streamErrors), 0);
    } finally {
      crowd.child.kill('SIGKILL');
    }
  } finally {
    await context.close();
    run.child.kill('SIGKILL');
  }
});

// The CPU time the process has taken so far, in seconds (Linux).
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime and stime, in ticks
}

test('a server out of descriptors waits to accept again instead of spinning', async () => {
  const dir = folder('spin', 10);
  // So few files that the first idle connection takes the last one: accepting then fails.
  const run = await start(dir, 12);
  const crowd = idle(Number(new URL(run.address).port), 20);
  try {
    await until(() => crowd.open, 5000, 'the connections made');
    const before = cpuSeconds(run.child.pid);
    await new Promise((r) => setTimeout(r, 2000));
    const spent = cpuSeconds(run.child.pid) - before;
    assert.ok(spent < 0.5, `${spent} s of CPU in 2 s`);
  } finally {
    crowd.child.kill('SIGKILL');
    run.child.kill('SIGKILL');
  }
});

test('Ctrl+C ends the program within a second with the page open, leaving nothing behind',
  async () => {
    const dir = folder('stop', 50);
    const run = await start(dir);
    const page = await browser.newPage();
    await page.goto(run.address);
    await page.waitForSelector('html[data-live="open"]');
    const files = fs.readdirSync(dir).sort();
    const sent = Date.now();
    const ended = new Promise((resolve) => run.child.on('exit', (code, signal) =>
      resolve({ code, signal, ms: Date.now() - sent })));
    run.child.kill('SIGINT');
    const end = await ended;
    console.log(`SIGINT to end: ${end.ms} ms`);
    assert.equal(end.signal, 'SIGINT');
    assert.ok(end.ms < 1000, `${end.ms} ms`);
    assert.deepEqual(fs.readdirSync(dir).sort(), files);
    assert.deepEqual(fs.readdirSync(path.join(dir, 'tmp')), []);
    await page.close();
  });

test('the forwarding page is private and leads to the page; a closed page keeps the program',
  async () => {
    const dir = folder('forward', 10);
    const run = await start(dir);
    try {
      const tmp = path.join(dir, 'tmp');
      const [sub] = fs.readdirSync(tmp);
      const forward = path.join(tmp, sub, 'open.html');
      assert.equal(fs.statSync(path.join(tmp, sub)).mode & 0o777, 0o700);
      assert.equal(fs.statSync(forward).mode & 0o777, 0o600);
      const page = await browser.newPage();
      await page.goto('file://' + forward);
      await page.waitForURL(run.address);
      await page.waitForSelector('html[data-live="open"]');
      await page.close();
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(run.child.exitCode, null);
      assert.deepEqual(fs.readdirSync(tmp), []);
    } finally {
      run.child.kill('SIGKILL');
    }
  });

test('a job whose MIDI file is broken at the start shows the banner, then the chart once mended',
  async () => {
    const dir = folder('broken', 10);
    fs.writeFileSync(path.join(dir, 'song.mid'), Buffer.from('MThd'));
    const run = await start(dir);
    try {
      assert.ok(run.lines.some((l) => l.includes('変換できませんでした')), run.lines.join('\n'));
      assert.ok(!fs.existsSync(path.join(dir, 'song.bmson')));
      const page = await browser.newPage();
      await page.goto(run.address);
      await page.waitForSelector('#banner:not([hidden])');
      assert.match(await page.locator('#banner').textContent(), /MIDIファイル song\.mid/);
      save(path.join(dir, 'song.mid'), song(10));
      await page.waitForFunction(() => document.querySelector('#figures ul.report li')
        .textContent.startsWith('ノーツ: 10（'), null, { timeout: 2000 });
      await page.waitForSelector('#banner[hidden]', { state: 'attached' });
      await page.close();
    } finally {
      run.child.kill('SIGKILL');
    }
  });

test('a chart over its own MIDI file or job is refused as smf2bmson refuses it; the program ' +
  'goes on and shows why in its banner', async () => {
  const dir = folder('own', 10);
  const saveJob = (bmsonFile) => save(path.join(dir, 'job.json'),
    JSON.stringify({ ...job, bmson_file: bmsonFile }));
  saveJob('song.mid');
  const inputs = () => ['job.json', 'song.mid'].map((f) => fs.readFileSync(path.join(dir, f)));
  const before = inputs();
  // What the converter says of the same job, in a folder of its own.
  const said = (bmsonFile) => {
    const twin = folder('own-twin', 10);
    fs.writeFileSync(path.join(twin, 'job.json'), JSON.stringify({ ...job, bmson_file: bmsonFile }));
    const conv = spawnSync(converter, ['job.json'], { cwd: twin, input: '\n' });
    return String(conv.stdout).split('\n')[0];
  };
  const run = await start(dir);
  try {
    const page = await browser.newPage();
    await page.goto(run.address);
    for (const [bmsonFile, what, input] of [['song.mid', 'MIDIファイル', 'song.mid'],
      ['./job.json', 'ジョブファイル', 'job.json']]) {
      if (bmsonFile !== 'song.mid') saveJob(bmsonFile);
      const refusal = `出力ファイル ${bmsonFile} は${what} ${input} と同じファイルなので、` +
        `書き込みません（${what}が失われます）`;
      assert.equal(said(bmsonFile), refusal);
      await page.waitForFunction((text) => {
        const banner = document.getElementById('banner');
        return !banner.hidden && banner.textContent.includes(text);
      }, refusal, { timeout: 2000 });
      await until(() => run.lines.some((l) => l.includes('変換できませんでした: ' + refusal)), 2000,
        'the console line of the refusal');
      if (bmsonFile === 'song.mid') assert.deepEqual(inputs(), before);
      assert.deepEqual(fs.readFileSync(path.join(dir, 'song.mid')), before[1]);
      assert.equal(run.child.exitCode, null);
    }
    assert.deepEqual(fs.readdirSync(dir).sort(), ['job.json', 'piano.wav', 'song.mid', 'tmp']);
    // Mended: the chart is written and the banner goes.
    saveJob('song.bmson');
    await page.waitForFunction(() => document.querySelector('#figures ul.report li')
      .textContent.startsWith('ノーツ: 10（'), null, { timeout: 2000 });
    await page.waitForSelector('#banner[hidden]', { state: 'attached' });
    assert.ok(fs.existsSync(path.join(dir, 'song.bmson')));
    assert.deepEqual(fs.readFileSync(path.join(dir, 'song.mid')), before[1]);
    await page.close();
  } finally {
    run.child.kill('SIGKILL');
  }
});

test('with silent_chord_notes, a moved note\'s tooltip names its MIDI event; the silent channel ' +
  'is listed as silent, not missing', async () => {
  const dir = folder('silent', 8);
  // Notes 60 and 62 together at tick 1920 (bar 2), on lanes 1 and 3: the second moves.
  const events = [0, 0x90, 60, 100, 0x8f, 0x00, 0x90, 60, 100, 0, 0x90, 62, 90, 0, 0xff, 0x2f, 0];
  fs.writeFileSync(path.join(dir, 'song.mid'), midiFile(480, events));
  fs.writeFileSync(path.join(dir, 'job.json'), JSON.stringify({ ...job, silent_chord_notes: true }));
  const run = await start(dir);
  try {
    const chart = JSON.parse(fs.readFileSync(path.join(dir, 'song.bmson'), 'utf8'));
    assert.deepEqual(chart.sound_channels.map((c) => [c.name, c.notes.map((n) => [n.x, n.y])]),
      [['piano.wav', [[1, 0], [1, 1920]]], ['', [[3, 1920]]]]);
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(run.address);
    await page.waitForSelector('html[data-drawn]');
    await hoverNote(page, 3, 1920);
    assert.match(await page.locator('#tip').textContent(),
      /\nトラック 1 {2}チャンネル 1 {2}ノート 62 \(D4\) {2}ベロシティ 90 {2}tick 1920$/);
    const rows = await page.$$eval('#sound-list tbody tr',
      (trs) => trs.map((tr) => [tr.dataset.state, tr.querySelector('.file').textContent]));
    assert.deepEqual(rows, [['found', 'piano.wav'], ['silent', '音なし（音を鳴らさないノーツ）']]);
    await page.close();
  } finally {
    run.child.kill('SIGKILL');
  }
});

test('long notes: the tooltip tells the MIDI end of a note, also of one left plain; a save that ' +
  'only moves a Note Off shows the new length', async () => {
  const dir = folder('held', 8);
  // Notes 60 and 62 at tick 1920 (bar 2), on lanes 1 and 3; 62 ends at 2160, too short for a
  // long note (a quarter note at least); 60 at `end`.
  const midi = (end) => {
    const events = [...vlq(1920), 0x90, 60, 100, 0, 0x90, 62, 90, ...vlq(240), 0x80, 62, 64,
      ...vlq(end - 2160), 0x80, 60, 64, 0, 0xff, 0x2f, 0];
    return midiFile(480, events);
  };
  fs.writeFileSync(path.join(dir, 'song.mid'), midi(2880));
  fs.writeFileSync(path.join(dir, 'job.json'), JSON.stringify({ ...job, long_note_min: [1] }));
  const run = await start(dir);
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(run.address);
    await page.waitForSelector('html[data-drawn]');
    await hoverNote(page, 1, 1920);
    assert.equal(await page.locator('#tip').textContent(),
      'piano.wav\n2小節 1拍 レーン1\ny 1920  l 960  c false\n' +
      'トラック 1  チャンネル 1  ノート 60 (C4)  ベロシティ 100  tick 1920\n' +
      '終わり tick 2880  2小節 3拍');
    await hoverNote(page, 3, 1920);
    assert.match(await page.locator('#tip').textContent(),
      /\ny 1920 {2}c true\n.* {2}tick 1920\n終わり tick 2160 {2}2小節 1\.5拍$/);

    const gen = await page.evaluate(() => document.documentElement.dataset.gen);
    save(path.join(dir, 'song.mid'), midi(2400));
    await page.waitForFunction((g) => document.documentElement.dataset.gen !== g, gen,
      { timeout: 5000 });
    await page.waitForSelector('html[data-drawn]');
    await page.mouse.move(0, 0);
    await hoverNote(page, 1, 1920);
    assert.match(await page.locator('#tip').textContent(),
      /\ny 1920 {2}l 480 {2}c false\n.* {2}tick 1920\n終わり tick 2400 {2}2小節 2拍$/);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    run.child.kill('SIGKILL');
  }
});
