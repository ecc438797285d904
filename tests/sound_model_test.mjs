// The page's sound model (preview/sound_model.js) in tables, without a browser: time, slices,
// their shapes, beats, sound names, a dropped folder's entries and the export's WAV samples.
// It is loaded the way the page joins it, after the page's model, inside one strict function.
//
//   node --test sound_model_test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

const part = (name) => fs.readFileSync(new URL(`../preview/${name}`, import.meta.url), 'utf8');
const m = new Function(`'use strict';\n${part('page_model.js')}\n${part('sound_model.js')}\n` +
  'return soundModel;')();

const EXTS = ['.wav', '.ogg', '.m4a', '.flac', '.mp3'];
const close = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} is not ${b}`);

// Notes as the page holds them, from [lane, y, channel, c] sorted by pulse.
function notes(list) {
  const sorted = list.slice().sort((a, b) => a[1] - b[1]);
  return {
    count: sorted.length,
    ys: Float64Array.from(sorted, (n) => n[1]),
    lane: Int32Array.from(sorted, (n) => n[0]),
    chan: Uint32Array.from(sorted, (n) => n[2]),
    cont: Uint8Array.from(sorted, (n) => (n[3] ? 1 : 0)),
  };
}

// Tempo changes or stops as the page's model holds them, from [y, value, ...].
const ev = (flat) =>
  Array.from({ length: flat.length / 2 }, (_, i) => ({ y: flat[2 * i], v: flat[2 * i + 1] }));
const timing = (res, init, bpm, stops) => m.timing(res, init, ev(bpm), ev(stops));

const sliceRows = (l) => Array.from({ length: l.count }, (_, s) =>
  [l.chan[s], +l.start[s].toFixed(6), +l.offset[s].toFixed(6), +l.dur[s].toFixed(6), l.lane[s],
    l.shared[s], l.flags[s] & m.RESTART ? 'restart' : 'go on']);

test('seconds and pulses with tempo changes and stops', () => {
  const cases = [
    // res, init, [y, bpm...], [y, stop...], [[pulse, seconds]...]
    { name: 'one tempo', t: [240, 120, [], []], at: [[0, 0], [240, 0.5], [1680, 3.5]] },
    { name: 'a tempo change and a stop', t: [240, 120, [480, 240], [960, 240]],
      at: [[480, 1], [720, 1.25], [960, 1.5], [1200, 2]] },
    { name: 'tempos at one pulse: the last holds', t: [240, 120, [480, 60, 480, 240], []],
      at: [[480, 1], [720, 1.25]] },
    { name: 'a tempo of 0 is skipped', t: [240, 120, [480, 0], []], at: [[960, 2]] },
    { name: 'no initial tempo: the first one', t: [240, 0, [0, 60, 480, 120], []],
      at: [[480, 2], [720, 2.5]] },
    { name: 'stops at one pulse add up', t: [240, 120, [], [240, 240, 240, 120]],
      at: [[240, 0.5], [480, 1.75]] },
    { name: 'a negative stop is skipped', t: [240, 120, [], [240, -240]], at: [[480, 1]] },
    { name: 'a stop at 0', t: [240, 120, [], [0, 480]], at: [[0, 0], [240, 1.5]] },
  ];
  for (const c of cases) {
    const time = timing(...c.t);
    for (const [y, t] of c.at) {
      close(time.seconds(y), t, `${c.name}: seconds of ${y}`);
      close(time.pulse(t), y, `${c.name}: pulse at ${t}`);
    }
  }
  // Within a stop the chart stands still at its pulse.
  const time = timing(240, 120, [480, 240], [960, 240]);
  for (const t of [1.5, 1.6, 1.75]) close(time.pulse(t), 960, `stop at ${t}`);
});

test('slices of one channel as the worked example cuts them', () => {
  // 120 BPM: restarts at 240 and 720.
  const n = notes([[1, 240, 0, false], [1, 360, 0, true], [2, 720, 0, false], [1, 840, 0, true],
    [1, 1200, 0, true], [1, 1680, 0, true]]);
  const l = m.slices(n, 1, timing(240, 120, [], []).seconds);
  assert.deepEqual(sliceRows(l), [
    [0, 0.5, 0, 0.25, 1, 1, 'restart'],
    [0, 0.75, 0.25, 0.75, 1, 1, 'go on'],
    [0, 1.5, 0, 0.25, 2, 1, 'restart'],
    [0, 1.75, 0.25, 0.75, 1, 1, 'go on'],
    [0, 2.5, 1, 1, 1, 1, 'go on'],
    [0, 3.5, 2, -1, 1, 1, 'go on'],
  ]);
});

test('slices: shared pulses, mixed flags, background notes, channels, time between', () => {
  const at120 = timing(240, 120, [], []).seconds;
  const cases = [
    { name: 'the first pulse restarts even when it continues',
      n: [[1, 480, 0, true], [1, 720, 0, true]],
      rows: [[0, 1, 0, 0.5, 1, 1, 'restart'], [0, 1.5, 0.5, -1, 1, 1, 'go on']] },
    { name: 'mixed c at one pulse restarts',
      n: [[1, 0, 0, false], [1, 480, 0, true], [2, 480, 0, false], [1, 720, 0, true]],
      rows: [[0, 0, 0, 1, 1, 1, 'restart'], [0, 1, 0, 0.5, 1, 2, 'restart'],
        [0, 1.5, 0.5, -1, 1, 1, 'go on']] },
    { name: 'notes on two lanes share one slice',
      n: [[3, 240, 0, false], [5, 240, 0, false]],
      rows: [[0, 0.5, 0, -1, 3, 2, 'restart']] },
    { name: 'a background note beside a lane note',
      n: [[0, 240, 0, false], [4, 240, 0, false], [0, 480, 0, true]],
      rows: [[0, 0.5, 0, 0.5, 4, 2, 'restart'], [0, 1, 0.5, -1, 0, 1, 'go on']] },
    { name: 'two channels cut apart, in time order',
      n: [[1, 240, 1, false], [2, 240, 0, false], [1, 480, 0, true], [2, 720, 1, true]],
      rows: [[1, 0.5, 0, 1, 1, 1, 'restart'], [0, 0.5, 0, 0.5, 2, 1, 'restart'],
        [0, 1, 0.5, -1, 1, 1, 'go on'], [1, 1.5, 1, -1, 2, 1, 'go on']] },
  ];
  for (const c of cases) {
    const l = m.slices(notes(c.n), 2, at120);
    assert.deepEqual(sliceRows(l), c.rows, c.name);
  }
  // A tempo change and a stop between two notes: the slice lasts through both and the next
  // starts that far into the file.
  const time = timing(240, 120, [480, 240], [960, 240]);
  const l = m.slices(notes([[1, 240, 0, false], [1, 1200, 0, true]]), 1, time.seconds);
  assert.deepEqual(sliceRows(l),
    [[0, 0.5, 0, 1.5, 1, 1, 'restart'], [0, 2, 1.5, -1, 1, 1, 'go on']]);
});

test('beatoraja\'s slices: one a note, the place kept across channels, to the end before a restart',
  () => {
    const at120 = timing(240, 120, [], []).seconds;
    const cases = [
      { name: 'a chord moves the place on: 0-1, 1-2 and 2-3, then 3-4, then 4 s to the end',
        n: [[1, 0, 0, false], [1, 480, 0, true], [2, 480, 0, true], [1, 960, 0, true],
          [1, 1440, 0, true]],
        rows: [[0, 0, 0, 1, 1, 1, 'restart'], [0, 1, 1, 1, 1, 1, 'go on'],
          [0, 1, 2, 1, 2, 1, 'go on'], [0, 2, 3, 1, 1, 1, 'go on'], [0, 3, 4, -1, 1, 1, 'go on']] },
      { name: 'a slice before a restart plays on to the end of the file',
        n: [[1, 0, 0, false], [1, 480, 0, true], [1, 960, 0, false], [1, 1440, 0, true]],
        rows: [[0, 0, 0, 1, 1, 1, 'restart'], [0, 1, 1, -1, 1, 1, 'go on'],
          [0, 2, 0, 1, 1, 1, 'restart'], [0, 3, 1, -1, 1, 1, 'go on']] },
      { name: 'a first note with c true goes on from the channel before',
        n: [[1, 0, 0, false], [1, 480, 0, true], [2, 240, 1, true]],
        rows: [[0, 0, 0, 1, 1, 1, 'restart'], [1, 0.5, 1, -1, 2, 1, 'go on'],
          [0, 1, 1, -1, 1, 1, 'go on']] },
      { name: 'a mixed-c chord',
        n: [[1, 0, 0, false], [1, 480, 0, false], [2, 480, 0, true], [1, 960, 0, true]],
        rows: [[0, 0, 0, -1, 1, 1, 'restart'], [0, 1, 0, 1, 1, 1, 'restart'],
          [0, 1, 1, 1, 2, 1, 'go on'], [0, 2, 2, -1, 1, 1, 'go on']] },
      { name: 'a background note beside a lane note sounds too',
        n: [[0, 240, 0, false], [4, 240, 0, false], [0, 480, 0, true]],
        rows: [[0, 0.5, 0, 0.5, 0, 1, 'restart'], [0, 0.5, 0, 0.5, 4, 1, 'restart'],
          [0, 1, 0.5, -1, 0, 1, 'go on']] },
    ];
    for (const c of cases) {
      const n = notes(c.n);
      const l = m.slices(n, 2, at120, 'beatoraja');
      assert.deepEqual(sliceRows(l), c.rows, c.name);
      for (let i = 0; i < n.count; ++i) assert.equal(m.dropped(l, n, i), false, c.name);
    }
  });

test('slices made a chunk at a time are the same', () => {
  const list = [];
  for (let i = 0; i < 50; ++i) list.push([i % 9, Math.floor(i / 3) * 60, i % 4, i % 5 !== 0]);
  const n = notes(list);
  const seconds = timing(240, 120, [300, 90], [600, 120]).seconds;
  const steps = m.slicing(n, 4, seconds, 7);
  const done = [];
  let r;
  while (!(r = steps.next()).done) done.push(r.value);
  assert.deepEqual(done, [6, 13, 20, 27, 34, 41, 48, 50]);
  assert.deepEqual(sliceRows(r.value), sliceRows(m.slices(n, 4, seconds)));
  const ours = m.slicingBeatoraja(n, 4, seconds, 7);
  const doneToo = [];
  while (!(r = ours.next()).done) doneToo.push(r.value);
  assert.deepEqual(doneToo, [6, 13, 20, 27, 34, 41, 48, 50]);
  assert.deepEqual(sliceRows(r.value), sliceRows(m.slices(n, 4, seconds, 'beatoraja')));
});

test('only a background note sharing a slice with a lane note is dropped', () => {
  const n = notes([[0, 240, 0, false], [4, 240, 0, false], [0, 240, 1, false], [0, 480, 0, true]]);
  const l = m.slices(n, 2, timing(240, 120, [], []).seconds);
  const dropped = Array.from({ length: n.count }, (_, i) => [n.lane[i], n.chan[i], n.ys[i],
    m.dropped(l, n, i)]);
  assert.deepEqual(dropped, [[0, 0, 240, true], [4, 0, 240, false], [0, 1, 240, false],
    [0, 0, 480, false]]);
});

test('a slice shaped by its fades and cut to a window', () => {
  // Slices at 0.5 (0-0.25 of the file, going on), 0.75 (0.25 to the end), in a 2 s file.
  const l = m.slices(notes([[1, 240, 0, false], [1, 360, 0, true]]), 1,
    timing(240, 120, [], []).seconds);
  const F = m.FADE;
  // The first fades out over the file's next millisecond, as the second fades in over it.
  assert.deepEqual(m.shape(l, 0, 2),
    { start: 0.5, offset: 0, len: 0.25 + F, fadeIn: F, fadeOut: F });
  assert.deepEqual(m.shape(l, 1, 2),
    { start: 0.75, offset: 0.25, len: 1.75, fadeIn: F, fadeOut: F });
  // A file that ends inside the slice: it ends there, fading out before.
  assert.deepEqual(m.shape(l, 0, 0.1), { start: 0.5, offset: 0, len: 0.1, fadeIn: F, fadeOut: F });
  assert.equal(m.shape(l, 1, 0.2), null);
  const place = (from, to) => {
    const p = m.place(m.shape(l, 1, 2), from, to);
    return p && { at: +p.at.toFixed(6), offset: +p.offset.toFixed(6), len: +p.len.toFixed(6),
      gains: p.gains.map(([x, v]) => [+x.toFixed(6), +v.toFixed(6)]) };
  };
  assert.deepEqual(place(0, 10), { at: 0.75, offset: 0.25, len: 1.75,
    gains: [[0.75, 0], [0.751, 1], [2.499, 1], [2.5, 0]] });
  assert.deepEqual(place(1, 2), { at: 1, offset: 0.5, len: 1, gains: [[1, 1], [2, 1]] });
  assert.deepEqual(place(0.7505, 1), { at: 0.7505, offset: 0.2505, len: 0.2495,
    gains: [[0.7505, 0.5], [0.751, 1], [1, 1]] });
  assert.equal(place(2.5, 3), null);
});

test('the slices sounding in a window: under way at its start, and begun inside', () => {
  // Channel 0: a stem cut at 0.5, 1.0, 1.5; channel 1: a short sound at 0.5 and 2.
  const n = notes([[0, 240, 0, false], [0, 480, 0, true], [0, 720, 0, true], [1, 240, 1, false],
    [1, 960, 1, false]]);
  const l = m.slices(n, 2, timing(240, 120, [], []).seconds);
  const lengths = (c) => (c === 0 ? 10 : 0.2);
  const rows = (from, to) => m.sounding(l, from, to, lengths).map((s) => [l.chan[s], l.start[s]]);
  assert.deepEqual(rows(1.2, 1.6), [[0, 1], [0, 1.5]]);
  assert.deepEqual(rows(0.6, 0.7), [[0, 0.5], [1, 0.5]]);
  assert.deepEqual(rows(0.8, 0.9), [[0, 0.5]]); // channel 1's sound has ended
  assert.deepEqual(rows(1.0005, 1.1), [[0, 0.5], [0, 1]]); // the one before still fading out
  assert.deepEqual(m.sounding(l, 0, 5, () => -1).length, 5); // no file: begun inside only
});

test('beats of bars from the bar lines, and past the last one', () => {
  const cases = [
    { bars: [0, 960, 1680], y: [0, 1200], want: [[0, 1], [240, 0], [480, 0], [720, 0], [960, 1]] },
    { bars: [0, 960, 1680], y: [1000, 2700], want: [[1200, 0], [1440, 0], [1680, 1], [1920, 0],
      [2160, 0], [2400, 0], [2640, 1]] },
    { bars: [0], y: [3840, 4100], want: [[3840, 1], [4080, 0]] },
  ];
  // Bars as the page's model gives them: from the bar lines, then four quarter notes each.
  const bars = (starts, res) => {
    const n = starts.length - 1;
    return {
      barAt: (k) => (k <= n ? starts[k] : starts[n] + (k - n) * 4 * res),
      barIndex: (y) => (y <= starts[n] ? starts.filter((s) => s <= y).length - 1
        : n + Math.floor((y - starts[n]) / (4 * res))),
    };
  };
  for (const c of cases)
    assert.deepEqual(m.beats(bars(c.bars, 240), 240, ...c.y).map((b) => [b.y, +b.down]), c.want);
  assert.equal(m.beats(bars([0], 1), 1, 0, 1e12).length, 1000);
});

test('the names a sound is looked for under', () => {
  const cases = [
    ['a.ogg', ['a.ogg', 'a.wav', 'a.m4a', 'a.flac', 'a.mp3']],
    ['a.wav', ['a.wav', 'a.ogg', 'a.m4a', 'a.flac', 'a.mp3']],
    ['Sub\\Dir\\b.WAV', ['Sub/Dir/b.WAV', 'Sub/Dir/b.wav', 'Sub/Dir/b.ogg', 'Sub/Dir/b.m4a',
      'Sub/Dir/b.flac', 'Sub/Dir/b.mp3']],
    ['noext', ['noext', 'noext.wav', 'noext.ogg', 'noext.m4a', 'noext.flac', 'noext.mp3']],
    ['v1.2/kick', ['v1.2/kick', 'v1.2/kick.wav', 'v1.2/kick.ogg', 'v1.2/kick.m4a',
      'v1.2/kick.flac', 'v1.2/kick.mp3']],
    ['./a//b.wav', ['a/b.wav', 'a/b.ogg', 'a/b.m4a', 'a/b.flac', 'a/b.mp3']],
    ['.ogg', ['.ogg', '.ogg.wav', '.ogg.ogg', '.ogg.m4a', '.ogg.flac', '.ogg.mp3']],
    ['', []], ['../up.wav', []], ['a/../../up.wav', []], ['/abs.wav', []], ['\\abs.wav', []],
    ['C:\\x.wav', []], ['c:x.wav', []], ['nul\0.wav', []],
  ];
  for (const [name, want] of cases) assert.deepEqual(m.soundNames(name, EXTS), want, name);
});

test('a sound found as named, ignoring case, or by another extension', () => {
  const index = m.fileIndex(['kick.wav', 'Kick.WAV', 'sub/snare.ogg', 'pad.flac', 'pad.wav',
    'Hat.m4a', 'Été.wav'].map((path) => ({ path, file: 'file:' + path })));
  const cases = [
    ['kick.wav', ['file:kick.wav']],
    ['Kick.WAV', ['file:Kick.WAV']],
    // Of files alike but for case, the first by name, as the report's check takes it.
    ['KICK.wav', ['file:Kick.WAV']],
    ['SUB\\Snare.wav', ['file:sub/snare.ogg']],
    ['pad.ogg', ['file:pad.wav', 'file:pad.flac']],
    ['hat', ['file:Hat.m4a']],
    ['gone.wav', []],
    // Only ASCII letters are matched ignoring case.
    ['Été.WAV', ['file:Été.wav']],
    ['été.wav', []],
    ['../kick.wav', []],
  ];
  for (const [name, want] of cases) assert.deepEqual(m.findSound(name, index, EXTS), want, name);
});

test('a dropped folder is read to its last batch of entries', async () => {
  const file = (name) => ({ isFile: true, isDirectory: false, name, file: (ok) => ok('F' + name) });
  const folder = (name, children, size) => ({
    isFile: false, isDirectory: true, name,
    createReader() {
      let at = 0;
      return { readEntries(ok) { const b = children.slice(at, at + size); at += size; ok(b); } };
    },
  });
  const many = Array.from({ length: 250 }, (_, i) => file(`s${i}.wav`));
  const root = folder('song', [...many, folder('Sub', [file('x.ogg')], 100)], 100);
  const got = await m.readEntries([root, file('loose.wav')]);
  assert.equal(got.length, 252);
  assert.deepEqual(got.slice(-2), [{ path: 'Sub/x.ogg', file: 'Fx.ogg' },
    { path: 'loose.wav', file: 'Floose.wav' }]);
  assert.deepEqual(got[249], { path: 's249.wav', file: 'Fs249.wav' });
});

test('the WAV header and samples clamped to 16 bits', () => {
  const h = Buffer.from(m.wavHeader(1000, 44100, 2));
  const text = (from, to) => h.toString('latin1', from, to);
  assert.equal(text(0, 4) + text(8, 16) + text(36, 40), 'RIFFWAVEfmt data');
  assert.deepEqual([h.readUInt32LE(4), h.readUInt16LE(20), h.readUInt16LE(22), h.readUInt32LE(24),
    h.readUInt32LE(28), h.readUInt16LE(32), h.readUInt16LE(34), h.readUInt32LE(40)],
  [4036, 1, 2, 44100, 176400, 4, 16, 4000]);
  const { samples, clipped } = m.pcm16([Float32Array.of(0, 0.5, 1.5, 2, 0, -3),
    Float32Array.of(-1, -0.5, 0, 0, 0, 0)]);
  assert.deepEqual([...samples], [0, -32768, 16384, -16384, 32767, 0, 32767, 0, 0, 0, -32768, 0]);
  assert.deepEqual(clipped, [2, 5]);
});
