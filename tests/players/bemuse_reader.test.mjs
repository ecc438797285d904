// A chart of long notes read by Bemuse's own bmson reader (the `bmson` package): the built
// smf2bmson converts a small MIDI file whose note lengths are known, and every note the reader
// gives must start and end where the MIDI file's note does, in beats and in seconds, with a
// change of tempo inside a held note.
//
// node --test bemuse_reader.test.mjs, with SMF2BMSON (the converter) in the environment.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import bmson from 'bmson';
import { midiFile, vlq } from '../midi_bytes.mjs';

const converter = process.env.SMF2BMSON;
const resolution = 480;

// The song: channel 1 (long notes from a quarter note on), channel 2 (none), lanes from note
// 60 on lane 1. `end` is where the note's end comes, by a Note Off or by a Note On of velocity
// 0 (`by`), or none; `long` whether it must be a long note.
const notes = [
  { ch: 0, key: 60, start: 0, end: 960, by: 'off', long: true },
  { ch: 0, key: 61, start: 0, end: 240, by: 'on0', long: false }, // shorter than a quarter note
  { ch: 1, key: 64, start: 0, end: 1920, by: 'on0', long: false }, // channel without long notes
  { ch: 0, key: 62, start: 480, end: 1920, by: 'on0', long: true }, // across the tempo change
  { ch: 0, key: 63, start: 960, end: 1440, by: 'off', long: true }, // exactly a quarter note
  { ch: 0, key: 61, start: 960, end: null, long: false }, // never ended
  { ch: 0, key: 60, start: 1440, end: 2400, by: 'off', long: true },
  { ch: 0, key: 65, start: 2400, end: 2400 + 3 * 480 + 7, by: 'off', long: true },
];
// Set Tempo: 120 beats per minute from the start, 150 from tick 960.
const tempos = [
  { tick: 0, us: 500000 },
  { tick: 960, us: 400000 },
];

// The MIDI file: format 0, every event at its tick; at one tick ends come before Note Ons.
function song() {
  const events = [];
  for (const t of tempos)
    events.push({ tick: t.tick, order: 0, bytes: [0xff, 0x51, 3, t.us >> 16, (t.us >> 8) & 255, t.us & 255] });
  for (const n of notes) {
    events.push({ tick: n.start, order: 2, bytes: [0x90 | n.ch, n.key, 100] });
    if (n.end !== null)
      events.push({ tick: n.end, order: 1,
        bytes: n.by === 'off' ? [0x80 | n.ch, n.key, 64] : [0x90 | n.ch, n.key, 0] });
  }
  events.sort((a, b) => a.tick - b.tick || a.order - b.order);
  const body = [];
  let at = 0;
  for (const e of events) {
    body.push(...vlq(e.tick - at), ...e.bytes);
    at = e.tick;
  }
  body.push(0, 0xff, 0x2f, 0);
  return midiFile(resolution, body);
}

// Seconds at a tick under the tempos above, worked out from the MIDI file's own terms.
function seconds(tick) {
  let s = 0;
  for (let i = 0; i < tempos.length && tempos[i].tick < tick; ++i) {
    const to = Math.min(tick, i + 1 < tempos.length ? tempos[i + 1].tick : Infinity);
    s += ((to - tempos[i].tick) / resolution) * (tempos[i].us / 1e6);
  }
  return s;
}

test("Bemuse's bmson reader reads each long note's end where the MIDI note ends", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'smf2bmson-bemuse-'));
  try {
    fs.writeFileSync(path.join(dir, 'song.mid'), song());
    fs.writeFileSync(path.join(dir, 'job.json'), JSON.stringify({
      midi_file: 'song.mid',
      bmson_file: 'song.bmson',
      wav_files: ['a.wav', 'b.wav'],
      keys_count: [7, 7],
      keys_offset_in: [60, 60],
      keys_offset_out: [1, 1],
      bgm_flag: [0, 0],
      long_note_min: [1, 0],
      velocity_0_is_note_off: true,
      info: { title: 'long notes', mode_hint: 'beat-7k' },
    }));
    const run = spawnSync(converter, ['job.json'], { cwd: dir, input: '\n' });
    assert.equal(run.status, 0, String(run.stdout) + String(run.stderr));
    const chart = JSON.parse(fs.readFileSync(path.join(dir, 'song.bmson'), 'utf8'));

    const score = bmson.musicalScoreForBmson(chart);
    const read = score.notes.all().map((n) => ({
      column: n.column,
      beat: n.beat,
      endBeat: n.endBeat,
      seconds: score.timing.beatToSeconds(n.beat),
      endSeconds: n.endBeat === undefined ? undefined : score.timing.beatToSeconds(n.endBeat),
    }));
    const expected = notes.map((n) => ({
      column: String(n.key - 59),
      beat: n.start / resolution,
      endBeat: n.long ? n.end / resolution : undefined,
      seconds: seconds(n.start),
      endSeconds: n.long ? seconds(n.end) : undefined,
    }));
    const order = (a, b) => a.beat - b.beat || a.column.localeCompare(b.column);
    read.sort(order);
    expected.sort(order);
    // Seconds within a microsecond: the reader sums them in floating point.
    const rounded = (list) => list.map((n) => ({
      ...n,
      seconds: Math.round(n.seconds * 1e6),
      endSeconds: n.endSeconds === undefined ? undefined : Math.round(n.endSeconds * 1e6),
    }));
    assert.deepEqual(rounded(read), rounded(expected));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
