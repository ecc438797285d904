// A format 0 MIDI file from its one track's events, for the node tests that make their own
// songs: a variable-length number, and the header and track around the events.

// A MIDI variable-length quantity (a delta time).
export function vlq(v) {
  const out = [v & 0x7f];
  while ((v >>>= 7)) out.unshift(0x80 | (v & 0x7f));
  return out;
}

const be32 = (v) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];

// The file: format 0, one track holding `events` (delta times and messages, its End of Track
// included), `resolution` ticks a quarter note.
export function midiFile(resolution, events) {
  return Buffer.from([...Buffer.from('MThd'), ...be32(6), 0, 0, 0, 1, resolution >> 8,
    resolution & 255, ...Buffer.from('MTrk'), ...be32(events.length), ...events]);
}
