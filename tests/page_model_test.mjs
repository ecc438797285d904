// The page's model (preview/page_model.js) without a browser: node --test page_model_test.mjs.
// The file is loaded the way the page joins it, inside one strict function.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

const source = fs.readFileSync(new URL('../preview/page_model.js', import.meta.url), 'utf8');
const m = new Function(`'use strict';\n${source}\nreturn { upper, lowerBound, decodeNotes, ` +
  'pairs, barStarts, makeBars, squashStretches, fitColumns, noteNear, chartModel };')();

const plain = (typed) => Array.from(typed);

test('searches', () => {
  const arr = [0, 10, 10, 20];
  for (const [v, upper, lower] of [[-1, 0, 0], [0, 1, 0], [5, 1, 1], [10, 3, 1], [20, 4, 3],
    [25, 4, 4]]) {
    assert.equal(m.upper(arr, v), upper, `upper ${v}`);
    assert.equal(m.lowerBound(arr, v), lower, `lower ${v}`);
  }
  assert.equal(m.lowerBound([0, 10, 20], 15, 2), 2); // only the first n count
});

test('notes decoded from steps and absolute pulses', () => {
  // lane, pulse (the step from the note before), length, channel, flags (4: the pulse as it
  // stands, 8: c)
  const n = m.decodeNotes([
    1, 240, 0, 0, 0,
    2, 120, 480, 1, 8,
    0, 0.5, 0, 2, 4,
    3, 1e18, 0, 0, 5,
    4, 0, 10, 1, 1,
  ]);
  assert.equal(n.count, 5);
  assert.deepEqual(plain(n.lane), [1, 2, 0, 3, 4]);
  assert.deepEqual(plain(n.ys), [240, 360, 0.5, 1e18, 1e18]);
  assert.deepEqual(plain(n.len), [0, 480, 0, 0, 10]);
  assert.deepEqual(plain(n.chan), [0, 1, 2, 0, 1]);
  assert.deepEqual(plain(n.flags), [0, 8, 4, 5, 1]);
  assert.equal(n.maxLen, 480);
  assert.deepEqual(n.ends, [840, 1e18 + 10]);
});

test('tempo changes and stops by pulse', () => {
  const p = m.pairs([960, 150, 0, 120, 960, 90]);
  assert.deepEqual(p.map((e) => [e.y, e.v]), [[0, 120], [960, 150], [960, 90]]);
  assert.deepEqual(p.ys, [0, 960, 960]);
});

test('bars: starts from the bar lines', () => {
  for (const [lines, starts] of [
    [[], [0]],
    [[960, 1920], [0, 960, 1920]],
    [[1920, 960, 960, 0, -5], [0, 960, 1920]],
    [[100.5], [0, 100.5]],
  ])
    assert.deepEqual(m.barStarts(lines), starts, JSON.stringify(lines));
});

test('bars: index and start, past the last line every four beats', () => {
  const bars = m.makeBars([0, 960, 1440], 240);
  // pulse -> bar index; bar index -> its start
  for (const [y, k] of [[0, 0], [959, 0], [960, 1], [1439, 1], [1440, 2], [2399, 2],
    [2400, 3], [1440 + 10 * 960, 12]])
    assert.equal(bars.barIndex(y), k, `pulse ${y}`);
  for (const [k, y] of [[0, 0], [1, 960], [2, 1440], [3, 2400], [12, 1440 + 10 * 960]])
    assert.equal(bars.barAt(k), y, `bar ${k}`);
  const none = m.makeBars([0], 480);
  assert.equal(none.barIndex(1919), 0);
  assert.equal(none.barIndex(1920), 1);
  assert.equal(none.barAt(5), 5 * 1920);
});

// Empty stretches over 64 beats are shown 4 beats high; the rest keeps its pulses.
test('stretches: long empty ones squashed', () => {
  const res = 240, gap = 64 * res, squash = 4 * res;
  const ys = [0, 480, 100000, 100240];
  const s = m.squashStretches(ys, ys.length, [960], gap, squash, squash);
  assert.deepEqual([s.from, s.to, s.at], [[0, 100000], [960, 100240], [0, 960 + squash]]);
  assert.equal(s.shownEnd, 960 + squash + 240 + squash);
  for (const [y, d] of [[0, 0], [480, 480], [960, 960], [100000, 960 + squash],
    [100120, 960 + squash + 120], [960 + (100000 - 960) / 2, 960 + squash / 2]]) {
    assert.equal(s.shown(y), d, `shown ${y}`);
    assert.equal(s.pulseOf(d), y, `pulse of ${d}`);
  }
  // A gap of exactly 64 beats is not squashed.
  const near = m.squashStretches([0, gap], 2, [], gap, squash, squash);
  assert.equal(near.last, 0);
});

test('stretches: a note at 1e18 stays reachable', () => {
  const s = m.squashStretches([0, 1e18], 2, [1e18 + 1e18], 15360, 960, 960);
  assert.equal(s.last, 2);
  assert.ok(s.shownEnd < 5000, String(s.shownEnd));
  assert.equal(s.pulseOf(s.shown(1e18)), 1e18);
});

test('columns: natural widths where there is room, shrunk alike where not', () => {
  const wanted = () => [
    { col: {}, w: 44, min: 6, space: 0 },
    { col: {}, w: 30, min: 4, space: 0 },
    { col: {}, w: 70, min: 16, space: 8 },
  ];
  for (const [room, xs, ws, end] of [
    [1000, [20, 64, 102], [44, 30, 70], 172],
    [76, [20, 42, 61], [22, 15, 35], 96],
    [10, [20, 26, 31], [6, 4, 16], 47],
  ]) {
    const w = wanted();
    assert.equal(m.fitColumns(w, 20, room), end, `room ${room}`);
    assert.deepEqual(w.map((c) => [c.col.x, c.col.w]), xs.map((x, i) => [x, ws[i]]),
      `room ${room}`);
  }
});

test('the note under a point', () => {
  const notes = m.decodeNotes([ // lane, step, length, channel, flags
    1, 0, 480, 0, 0, // a long note on lane 1
    2, 240, 0, 0, 0,
    1, 0, 0, 1, 0, // inside the long note, same lane
    2, 480, 0, 0, 0,
  ]);
  const onLane = (l) => (i) => notes.lane[i] === l;
  for (const [lo, hi, y, l, want] of [
    [230, 250, 240, 2, 1],
    [230, 250, 240, 1, 2], // the later note is drawn over the long one
    [350, 370, 360, 1, 0], // the long note's body
    [350, 370, 360, 2, -1],
    [500, 520, 510, 1, -1], // past the long note's end
    [700, 740, 720, 2, 3],
  ])
    assert.equal(m.noteNear(notes, lo, hi, y, onLane(l)), want, `lane ${l} at ${y}`);
});

test('the model of a small chart', () => {
  const model = m.chartModel({
    res: 0, init: 120, known: true, cols: [8, 2, 0, 1, 0, 0], lines: [960],
    bpm: [480, 150], stops: [], names: ['a.wav'],
    n: [1, 0, 0, 0, 0, 8, 240, 0, 0, 0],
  });
  assert.equal(model.res, 240);
  assert.deepEqual(model.starts, [0, 960]);
  assert.deepEqual(plain(model.notes.ys), [0, 240]);
  assert.equal(model.last, 0);
  assert.equal(model.shownEnd, 960 + 960);
  assert.equal(model.barIndex(2000), 2);
});
