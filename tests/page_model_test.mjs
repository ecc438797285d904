// The page's model (preview/page_model.js) without a browser: node --test page_model_test.mjs.
// The file is loaded the way the page joins it, inside one strict function.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

const source = fs.readFileSync(new URL('../preview/page_model.js', import.meta.url), 'utf8');
const m = new Function(`'use strict';\n${source}\nreturn { upper, lowerBound, decodeNotes, ` +
  'encodeNotes, spliced, pairs, eventLabels, makeBars, numberText, placeText, squashStretches, ' +
  'fitColumns, noteNear, chartModel };')();

// The flags' bits as the program writes them into the page's data.
const FLAGS = { finding: 1, layered: 2, absolute: 4, c: 8 };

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
  ], FLAGS.absolute);
  assert.equal(n.count, 5);
  assert.deepEqual(plain(n.lane), [1, 2, 0, 3, 4]);
  assert.deepEqual(plain(n.ys), [240, 360, 0.5, 1e18, 1e18]);
  assert.deepEqual(plain(n.len), [0, 480, 0, 0, 10]);
  assert.deepEqual(plain(n.chan), [0, 1, 2, 0, 1]);
  assert.deepEqual(plain(n.flags), [0, 8, 4, 5, 1]);
  assert.equal(n.maxLen, 480);
  assert.deepEqual(n.ends, [840, 1e18 + 10]);
});

// The live view rebuilds the numbers it holds from its notes, and keeps of them what the
// program says stays.
test('notes encoded back to their numbers, and a list changed in its middle', () => {
  const raw = [1, 240, 0, 0, 0, 2, 120, 480, 1, 8, 0, 0.5, 0, 2, 4, 3, 1e18, 0, 0, 5,
    4, 0, 10, 1, 1, 5, 3, 0, 0, 4, 6, 7, 0, 0, 0];
  assert.deepEqual(plain(m.encodeNotes(m.decodeNotes(raw, FLAGS.absolute), FLAGS.absolute)), raw);
  for (const [old, change, made] of [
    [[1, 2, 3], { head: 1, tail: 1, mid: [5, 6] }, [1, 5, 6, 3]],
    [[1, 2, 3], { head: 1, tail: 1, mid: [] }, [1, 3]],
    [[1, 2], { head: 2, tail: 0, mid: [7] }, [1, 2, 7]],
    [[1, 2], { head: 0, tail: 0, mid: [] }, []],
    [[], { head: 0, tail: 0, mid: [4] }, [4]],
  ]) {
    assert.deepEqual(plain(m.spliced(old, change)), made);
    assert.deepEqual(plain(m.spliced(Float64Array.from(old), change)), made);
  }
});

test('tempo changes and stops by pulse', () => {
  const p = m.pairs([960, 150, 0, 120, 960, 90]);
  assert.deepEqual(p.map((e) => [e.y, e.v]), [[0, 120], [960, 150], [960, 90]]);
  assert.deepEqual(p.ys, [0, 960, 960]);
});

// One label per pulse for tempo changes: the last one, which players keep, naming those it
// overrides; stops each their own.
test('labels of tempo changes and stops', () => {
  for (const [bpm, stops, labels] of [
    [[], [], []],
    [[480, 150], [480, 240], ['480 BPM 150', '480 STOP 240']],
    [[960, 150, 960, 180, 0, 120], [], ['0 BPM 120', '960 BPM 180（150 を上書き）']],
    [[0, 1, 0, 2, 0, 3, 0, 4, 0, 5.5], [0, 1, 0, 2],
      ['0 BPM 5.5（1、2、3 ほか 1 を上書き）', '0 STOP 1', '0 STOP 2']],
  ]) {
    const all = m.eventLabels(m.pairs(bpm), m.pairs(stops));
    assert.deepEqual(all.map((e) => `${e.y} ${e.text}`), labels);
    assert.deepEqual(all.ys, all.map((e) => e.y));
  }
});

// Bars as the report counts them: from the bar lines the program hands over, then every
// `past` pulses, up to the most bars past the last line it counts.
test('bars: index, start and place, past the last line too', () => {
  const bars = m.makeBars([0, 960, 1440], 960, 1e15, 240);
  // pulse -> bar index -> its start
  for (const [y, k, start] of [[0, 0, 0], [959, 0, 0], [960, 1, 960], [1439, 1, 960],
    [1440, 2, 1440], [2399, 2, 1440], [2400, 3, 2400], [2401, 3, 2400],
    [1440 + 10 * 960, 12, 1440 + 10 * 960]]) {
    assert.equal(bars.barIndex(y), k, `pulse ${y}`);
    assert.equal(bars.barAt(k), start, `bar ${k}`);
  }
  for (const [y, text] of [[0, '1小節 1拍'], [1200, '2小節 2拍'], [2400, '4小節 1拍'],
    [2600, '4小節 1.83拍'], [3000, '4小節 3.5拍']])
    assert.equal(m.placeText(bars.placeAt(y)), text, `pulse ${y}`);
  const none = m.makeBars([0], 1920, 1e15, 480);
  assert.deepEqual([none.barIndex(1919), none.barIndex(1920), none.barAt(5)], [0, 1, 5 * 1920]);
  // No bar past the most counted: the last one runs on.
  const few = m.makeBars([0], 960, 3, 240);
  assert.deepEqual([few.barIndex(3 * 960), few.barIndex(100 * 960), few.lastBar], [3, 3, 3]);
  assert.equal(m.placeText(few.placeAt(5 * 960)), '4小節 9拍');
});

// The report's numbers: C++'s shortest text (std::to_chars), a long fraction to two decimals.
test('numbers as the report writes them', () => {
  for (const [v, text] of [[3, '3'], [-2, '-2'], [1.5, '1.5'], [1.125, '1.125'],
    [1.8333333333333333, '1.83'], [2.999, '2.999'], [2.9999, '3'], [0.0001234, '0'],
    [-0.0001234, '-0'], [999999999, '999999999'], [1e9, '1×10^9'], [-2.5e10, '-2.5×10^10'],
    [4166666666666666.5, '4.17×10^15'], [9.999e12, '1×10^13'], [9.995e12, '1×10^13'], [1e15, '1×10^15'],
    [1234567890123456, '1.23×10^15'], [9007199254740992, '9.01×10^15'], [1e20, '1×10^20'],
    [1.5e-7, '0'], [1e-7, '1e-07'], [123456789.123, '123456789.123'],
    [123456789.1234, '123456789.12'], [5e-324, '5e-324'],
    [1.7976931348623157e308, '1.8×10^308']])
    assert.equal(m.numberText(v), text, String(v));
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

test('columns: grown alike to fill the room up to the most, shrunk alike where short', () => {
  const wanted = () => [
    { col: {}, w: 44, min: 6, space: 0 },
    { col: {}, w: 30, min: 4, space: 0 },
    { col: {}, w: 70, min: 16, space: 8 },
  ];
  for (const [room, most, xs, ws, end] of [
    [152, 3, [20, 64, 102], [44, 30, 70], 172],
    [1000, 1, [20, 64, 102], [44, 30, 70], 172],
    [304, 3, [20, 108, 184], [88, 60, 140], 324],
    [1000, 3, [20, 152, 266], [132, 90, 210], 476],
    [76, 3, [20, 42, 61], [22, 15, 35], 96],
    [10, 3, [20, 26, 31], [6, 4, 16], 47],
  ]) {
    const w = wanted();
    assert.equal(m.fitColumns(w, 20, room, most), end, `room ${room}`);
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
  ], FLAGS.absolute);
  const onLane = (l) => (i) => notes.lane[i] === l;
  for (const [lo, hi, y, l, want] of [
    [230, 250, 240, 2, 1],
    [230, 250, 240, 1, 2], // the later note is drawn over the long one
    [350, 370, 360, 1, 0], // the long note's body
    [350, 370, 360, 2, -1],
    [470, 490, 480, 1, 0], // exactly at the long note's end
    [500, 520, 510, 1, -1], // past the long note's end
    [700, 740, 720, 2, 3],
  ])
    assert.equal(m.noteNear(notes, lo, hi, y, onLane(l)), want, `lane ${l} at ${y}`);
});

test('the model of a small chart', () => {
  const model = m.chartModel({
    res: 0, init: 120, known: true, flags: { ...FLAGS, absolute: 16 },
    cols: [{ lane: 8, kind: 'scratch', colour: 0 }], bars: [0, 960], past_bar: 480,
    past_bars_most: 1e15, bpm: [480, 150], stops: [], names: ['a.wav'],
    n: [1, 0, 0, 0, 0, 8, 240, 0, 0, 0, 8, 100, 0, 0, 16],
  });
  assert.equal(model.res, 240);
  assert.deepEqual(plain(model.notes.ys), [0, 240, 100]); // the absolute bit as named
  assert.equal(model.last, 0);
  assert.equal(model.shownEnd, 960 + 960);
  assert.equal(model.barIndex(2000), 3); // bars of 480 pulses past the last line
});
