// The browser's sound test's own side: sound files it writes and reads, and a model of
// bmson 1.0.0's slicing written plainly from the format's rules, apart from the page's code,
// with the comparison of an exported WAV against it.
import assert from 'node:assert/strict';
import fs from 'node:fs';

export const RATE = 44100;

// --- sound files ---

// A tone rising from f Hz to 1.5 f over its length, quieter on the right, as 16-bit stereo
// samples; never the same twice within a file, so that an offset into it shows.
export function tone(seconds, f, amp = 0.2) {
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

export function wavBytes([left, right]) {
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
export function readWav(file) {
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
export function secondsOf(chart, y) {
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
export function modelSlices(chart, files) {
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

// The same as beatoraja plays it, written plainly from its rule: a slice for every note; one
// place in the file for the whole chart, channel after channel; in each channel, notes by
// pulse: c false sets the place to 0, the note plays from the place, until the channel's next
// later pulse when that pulse's first note has c true (else to the end of the file), and the
// place grows by that length. Channels without a file move the place too.
export function modelSlicesBeatoraja(chart, files) {
  const out = [];
  let place = 0;
  chart.sound_channels.forEach((ch) => {
    const file = files[ch.name];
    const notes = ch.notes.map((n, i) => ({ ...n, i })).sort((a, b) => a.y - b.y || a.i - b.i);
    notes.forEach((n) => {
      if (!n.c) place = 0;
      const next = notes.find((m) => m.y > n.y);
      const length = next && next.c ? secondsOf(chart, next.y) - secondsOf(chart, n.y) : 0;
      const offset = place;
      place += length;
      if (!file) return;
      const len = Math.min(file[0].length / RATE - offset, length > 0 ? length : Infinity);
      if (len > 0) out.push({ name: ch.name, file, start: secondsOf(chart, n.y), offset, len });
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
export const MS = RATE / 1000;

// The WAV against the model's slices from song time `from` at volume `gain`: for each slice,
// the lag (within 3 ms) that best fits the WAV less every other slice, which must be within
// 1 ms and leave little of the slice (a missing slice leaves all of it, a doubled one as
// much again); then the WAV less every slice at its lag must be silent away from the edges.
export function compare(wav, slices, from, gain, clamp = false) {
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

