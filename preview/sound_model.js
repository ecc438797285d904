// The page's sound model: seconds of pulses and back, the slices that bmson 1.0.0 cuts each
// channel's file into, where a slice sounds within a stretch of time (with its short fades),
// the beats of the metronome, the names a sound file is looked for under, the reading of a
// dropped folder and the WAV file of the export. Pure, as the page's model before it (whose
// searches it uses): the sound parts of the view only walk what this gives them, and
// `node --test` checks it with tables.
const soundModel = (() => {
  const lower = lowerBound;

  // Seconds of a pulse and the pulse at a second, from the tempo changes and stops given as
  // lists of { y: pulse, v: value }. A tempo that is not above 0 (or makes a pulse endless)
  // is skipped and the one before it holds, as in the report; so is a stop that is not above
  // 0. A note at a stop's pulse sounds when the stop begins.
  function timing(res, init, bpmList, stopList) {
    // Stable: of tempos at one pulse the last holds.
    const byPulse = (list) => list.slice().sort((a, b) => a.y - b.y);
    const spp = (b) => 60 / (b * res);
    const moves = (b) => b > 0 && Number.isFinite(spp(b));
    const tempos = byPulse(bpmList);
    let first = init;
    if (!moves(first)) first = tempos.length && moves(tempos[0].v) ? tempos[0].v : 120;
    const segY = [0], segT = [0], segSpp = [spp(first)];
    for (const e of tempos) {
      if (!moves(e.v)) continue;
      const k = segY.length - 1;
      segT.push(segT[k] + (e.y - segY[k]) * segSpp[k]);
      segY.push(e.y);
      segSpp.push(spp(e.v));
    }
    const sppAt = (y) => segSpp[Math.max(0, upper(segY, y) - 1)];
    const stopY = [], stopAfter = [];
    let total = 0;
    for (const s of byPulse(stopList)) {
      if (!(s.v > 0) || !Number.isFinite(s.v)) continue;
      total += s.v * sppAt(s.y);
      stopY.push(s.y);
      stopAfter.push(total);
    }
    function seconds(y) {
      const i = Math.max(0, upper(segY, y) - 1);
      const j = lower(stopY, y);
      return segT[i] + (y - segY[i]) * segSpp[i] + (j ? stopAfter[j - 1] : 0);
    }
    // Turning points for the way back: each segment's start and each stop, with the second it
    // is reached at and the second it is left at (later by the stops there).
    const turnY = [...new Set(segY.concat(stopY))].sort((a, b) => a - b);
    const turnIn = turnY.map(seconds);
    const turnOut = turnY.map((y) => {
      const i = lower(stopY, y), j = upper(stopY, y);
      return seconds(y) + (j > i ? stopAfter[j - 1] - (i ? stopAfter[i - 1] : 0) : 0);
    });
    function pulse(t) {
      const k = Math.max(0, upper(turnIn, t) - 1);
      if (t <= turnOut[k]) return t < turnIn[k] ? turnY[k] + (t - turnIn[k]) / sppAt(0) : turnY[k];
      return turnY[k] + (t - turnOut[k]) / sppAt(turnY[k]);
    }
    return { seconds, pulse };
  }

  // Slice flags.
  const RESTART = 1, BACKGROUND = 2;

  // The slices of every channel, in the order of their times. Notes come sorted by pulse:
  // { count, ys, lane, chan, cont } (cont[i] true: the note's c). For each channel every
  // distinct pulse of its notes is a cut; a pulse where any note has c false restarts the file
  // (so do mixed flags, and the channel's first pulse); a slice starts in the file at its time
  // less the time of the channel's last restart and lasts to the channel's next cut (dur -1:
  // to the end of the file). The notes at one pulse of a channel share its slice, which sounds
  // once: a background note there beside a lane note is dropped. lane: the slice's first lane
  // note's lane, 0 for background notes only.
  // The work is done `chunk` notes at a time, the count done so far yielded between (a page
  // keeps drawing meanwhile), and once more before each channel's list of its slices is made;
  // the list is the generator's value at its end.
  function* slicing(notes, channels, seconds, chunk = Infinity) {
    const n = notes.count;
    const start = new Float64Array(n), offset = new Float64Array(n), dur = new Float64Array(n);
    const chan = new Uint32Array(n), lane = new Int32Array(n), shared = new Uint32Array(n);
    const flags = new Uint8Array(n), noteSlice = new Int32Array(n);
    const cur = new Int32Array(channels).fill(-1), curY = new Float64Array(channels);
    const restartAt = new Float64Array(channels);
    let k = 0, left = chunk;
    for (let i = 0; i < n; ++i) {
      if (--left === 0) {
        left = chunk;
        yield i;
      }
      const ch = notes.chan[i], y = notes.ys[i];
      let s = cur[ch];
      if (s < 0 || curY[ch] !== y) {
        const t = seconds(y);
        if (s >= 0) dur[s] = t - start[s];
        const first = s < 0;
        s = k++;
        cur[ch] = s;
        curY[ch] = y;
        start[s] = t;
        chan[s] = ch;
        dur[s] = -1;
        if (first) {
          flags[s] = RESTART;
          restartAt[ch] = t;
        } else {
          offset[s] = t - restartAt[ch];
        }
      }
      noteSlice[i] = s;
      ++shared[s];
      if (!notes.cont[i] && !(flags[s] & RESTART)) {
        flags[s] |= RESTART;
        offset[s] = 0;
        restartAt[ch] = start[s];
      }
      if (notes.lane[i] > 0) {
        if (lane[s] === 0) lane[s] = notes.lane[i];
      } else {
        flags[s] |= BACKGROUND;
      }
    }
    const list = {
      count: k, start: start.subarray(0, k), offset: offset.subarray(0, k),
      dur: dur.subarray(0, k), chan: chan.subarray(0, k), lane: lane.subarray(0, k),
      shared: shared.subarray(0, k), flags: flags.subarray(0, k), noteSlice, channels,
      byChannel: null,
    };
    if (chunk < Infinity) {
      yield n;
      byChannel(list);
    }
    return list;
  }
  function slices(notes, channels, seconds, player = 'bmson') {
    const steps = slicings[player](notes, channels, seconds);
    for (;;) {
      const r = steps.next();
      if (r.done) return r.value;
    }
  }

  // The slices as beatoraja (and the players built on its chart reader) cuts them: one slice per
  // note, none shared. One place in the file is kept for the whole chart, channel after channel
  // and never set back between them: a note with c false sets it to 0; the note's slice starts
  // there in the file; it lasts to the channel's next later pulse where that pulse's first note
  // has c true, else to the end of the file (dur -1, overlapping the restart after it); the
  // place then grows by that length. So every note at a pulse moves the place on, and a chord
  // on a continuing channel plays the rest of the channel from too late in its file. The list
  // has the shape of slicing's (slice i is note i), worked out and yielded alike.
  function* slicingBeatoraja(notes, channels, seconds, chunk = Infinity) {
    const n = notes.count;
    const start = new Float64Array(n), offset = new Float64Array(n), dur = new Float64Array(n);
    const chan = new Uint32Array(n), lane = new Int32Array(n), shared = new Uint32Array(n).fill(1);
    const flags = new Uint8Array(n), noteSlice = new Int32Array(n);
    // Each channel's notes in the order of their pulses.
    const first = new Uint32Array(channels + 1);
    for (let i = 0; i < n; ++i) ++first[notes.chan[i] + 1];
    for (let c = 0; c < channels; ++c) first[c + 1] += first[c];
    const fill = first.slice(0, channels), order = new Uint32Array(n);
    for (let i = 0; i < n; ++i) order[fill[notes.chan[i]]++] = i;
    let place = 0, left = chunk, done = 0;
    for (let c = 0; c < channels; ++c) {
      for (let k = first[c]; k < first[c + 1];) {
        const y = notes.ys[order[k]], t = seconds(y);
        let next = k;
        while (next < first[c + 1] && notes.ys[order[next]] === y) ++next;
        const goesOn = next < first[c + 1] && notes.cont[order[next]];
        const length = goesOn ? seconds(notes.ys[order[next]]) - t : 0;
        for (; k < next; ++k) {
          if (--left === 0) {
            left = chunk;
            yield done;
          }
          ++done;
          const i = order[k];
          if (!notes.cont[i]) {
            place = 0;
            flags[i] = RESTART;
          }
          start[i] = t;
          offset[i] = place;
          dur[i] = goesOn ? length : -1;
          chan[i] = c;
          noteSlice[i] = i;
          if (notes.lane[i] > 0) lane[i] = notes.lane[i];
          else flags[i] |= BACKGROUND;
          place += length;
        }
      }
    }
    const list = { count: n, start, offset, dur, chan, lane, shared, flags, noteSlice, channels,
      byChannel: null };
    if (chunk < Infinity) {
      yield n;
      byChannel(list);
    }
    return list;
  }

  // The slicings the page can play, by the player whose rule they follow.
  const slicings = { bmson: slicing, beatoraja: slicingBeatoraja };

  // Whether note i is dropped: a background note sharing its slice with a lane note.
  function dropped(list, notes, i) {
    return !(notes.lane[i] > 0) && list.lane[list.noteSlice[i]] > 0;
  }

  // The slices of each channel, in time order (made on first use).
  function byChannel(list) {
    if (list.byChannel) return list.byChannel;
    const first = new Uint32Array(list.channels + 1);
    for (let s = 0; s < list.count; ++s) ++first[list.chan[s] + 1];
    for (let c = 0; c < list.channels; ++c) first[c + 1] += first[c];
    const fill = first.slice(0, list.channels), index = new Uint32Array(list.count);
    for (let s = 0; s < list.count; ++s) index[fill[list.chan[s]]++] = s;
    list.byChannel = { first, index };
    return list.byChannel;
  }

  // The first slice that starts at t or later.
  function firstFrom(list, t) {
    return lower(list.start, t, list.count);
  }

  const FADE = 0.001;

  // How slice s sounds, given its file's length in seconds: from its start it fades in over
  // about 1 ms; at its end (the next cut) it fades out over the next 1 ms of the file, so that
  // where the sound continues into the next slice the two cross-fade to the file itself; at the
  // file's end it fades out before it. null: the slice lies past the file's end.
  function shape(list, s, fileLength) {
    const st = list.start[s], off = list.offset[s];
    const left = fileLength - off;
    if (!(left > 0)) return null;
    let len = list.dur[s] >= 0 ? Math.min(list.dur[s], left) : left;
    const tail = Math.min(FADE, left - len);
    const fade = Math.min(FADE, (len + tail) / 2);
    len += tail;
    return { start: st, offset: off, len, fadeIn: fade, fadeOut: tail > 0 ? tail : fade };
  }

  // Where a shaped slice sounds within [from, to) of song time: when it begins, where in the
  // file, for how long, and its gain at the window's edges and at its fades' turns, all in song
  // seconds. null: it does not sound there.
  function place(sh, from, to) {
    if (!sh) return null;
    const end = sh.start + sh.len;
    const a = Math.max(sh.start, from), b = Math.min(end, to);
    if (!(b > a)) return null;
    const gain = (x) =>
      Math.max(0, Math.min(1, (x - sh.start) / sh.fadeIn, (end - x) / sh.fadeOut));
    const gains = [[a, gain(a)]];
    for (const x of [sh.start + sh.fadeIn, end - sh.fadeOut])
      if (x > a && x < b && x > gains[gains.length - 1][0]) gains.push([x, gain(x)]);
    gains.push([b, gain(b)]);
    return { at: a, offset: sh.offset + (a - sh.start), len: b - a, gains };
  }

  // The slices that sound at some moment of [from, to): those under way at `from` (of each
  // channel the last one begun before it, when it lasts past it) and those beginning inside.
  // fileLength(channel): its file's length in seconds, or a negative number for none.
  function sounding(list, from, to, fileLength) {
    const out = [];
    const { first, index } = byChannel(list);
    for (let c = 0; c < list.channels; ++c) {
      const lo = first[c], hi = first[c + 1];
      if (lo === hi) continue;
      let a = lo, b = hi;
      while (a < b) {
        const mid = (a + b) >> 1;
        if (list.start[index[mid]] < from) a = mid + 1; else b = mid;
      }
      // The one before the last may still be fading out.
      const length = fileLength(c);
      for (let k = Math.max(lo, a - 2); k < a && length >= 0; ++k) {
        const sh = shape(list, index[k], length);
        if (sh && sh.start + sh.len > from) out.push(index[k]);
      }
    }
    for (let s = firstFrom(list, from); s < list.count && list.start[s] < to; ++s) out.push(s);
    return out;
  }

  // Beats in [y0, y1): every quarter note from each bar's start, the bars as the page's model
  // numbers them (barAt: a bar's first pulse, barIndex: the bar of a pulse, both from 0).
  // down: a bar's first beat.
  function beats(bars, res, y0, y1, most = 1000) {
    const out = [];
    for (let k = bars.barIndex(y0); out.length < most; ++k) {
      const from = bars.barAt(k), to = bars.barAt(k + 1);
      if (from >= y1) break;
      if (!(to > from)) break; // past the last bar the page counts
      const j0 = Math.max(0, Math.ceil((y0 - from) / res));
      for (let j = j0; from + j * res < to && from + j * res < y1 && out.length < most; ++j)
        out.push({ y: from + j * res, down: j === 0 });
    }
    return out;
  }

  // The names a sound is looked for under: the name as written with `\` read as `/`, then
  // with each of the extensions in place of its own. None for a name that leaves the chart's
  // folder (absolute, a drive, `..`) or holds NUL.
  function soundNames(name, extensions) {
    if (!name || name.includes('\0')) return [];
    const path = name.replace(/\\/g, '/');
    if (path.startsWith('/') || /^[A-Za-z]:/.test(path)) return [];
    const parts = path.split('/').filter((p) => p !== '' && p !== '.');
    if (!parts.length || parts.includes('..')) return [];
    const base = parts.join('/');
    const dot = base.lastIndexOf('.'), slash = base.lastIndexOf('/');
    const stem = dot > slash + 1 ? base.slice(0, dot) : base;
    return [base, ...extensions.map((e) => stem + e).filter((n) => n !== base)];
  }

  // Only ASCII letters are told apart from their case, as the report's check does.
  const asciiLower = (s) => s.replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));

  // Files by their path under the chosen folder ('sub/a.wav'), as given and with ASCII letters
  // in lower case; of paths alike but for case, the first in the order of their names, so
  // that the same one is always taken.
  function fileIndex(list) {
    const exact = new Map(), folded = new Map();
    for (const { path, file } of list) {
      exact.set(path, file);
      const low = asciiLower(path);
      const had = folded.get(low);
      if (!had || path < had.path) folded.set(low, { path, file });
    }
    return { exact, folded };
  }

  // The files a sound may be, in the order to try them: each name, as written and else
  // ignoring the case of its ASCII letters, as Windows finds it.
  function findSound(name, index, extensions) {
    const found = [];
    for (const n of soundNames(name, extensions)) {
      const f = index.exact.get(n) || index.folded.get(asciiLower(n))?.file;
      if (f && !found.includes(f)) found.push(f);
    }
    return found;
  }

  // A dropped folder's files with their paths under it. A folder reader hands out its entries
  // in batches: it is read until it gives none.
  async function readEntries(entries) {
    const out = [];
    const fileOf = (e) => new Promise((ok, fail) => e.file(ok, fail));
    const batch = (r) => new Promise((ok, fail) => r.readEntries(ok, fail));
    async function walk(entry, path) {
      if (entry.isFile) {
        out.push({ path, file: await fileOf(entry) });
        return;
      }
      if (!entry.isDirectory) return;
      const reader = entry.createReader();
      for (let got = await batch(reader); got.length; got = await batch(reader))
        for (const e of got) await walk(e, path ? path + '/' + e.name : e.name);
    }
    for (const e of entries) await walk(e, e.isDirectory ? '' : e.name);
    return out;
  }

  // The export's WAV file: a 44-byte header for 16-bit PCM, and samples clamped to it.
  function wavHeader(frames, rate, channelCount) {
    const bytes = frames * channelCount * 2;
    const v = new DataView(new ArrayBuffer(44));
    const text = (at, s) => {
      for (let i = 0; i < s.length; ++i) v.setUint8(at + i, s.charCodeAt(i));
    };
    text(0, 'RIFF');
    v.setUint32(4, 36 + bytes, true);
    text(8, 'WAVE');
    text(12, 'fmt ');
    v.setUint32(16, 16, true);
    v.setUint16(20, 1, true);
    v.setUint16(22, channelCount, true);
    v.setUint32(24, rate, true);
    v.setUint32(28, rate * channelCount * 2, true);
    v.setUint16(32, channelCount * 2, true);
    v.setUint16(34, 16, true);
    text(36, 'data');
    v.setUint32(40, bytes, true);
    return new Uint8Array(v.buffer);
  }

  // Interleaves the channels as 16-bit samples; a sample beyond full scale is clamped and its
  // frame listed in `clipped` (frame numbers, the first of each run).
  function pcm16(channelData) {
    const c = channelData.length, frames = channelData[0].length;
    const out = new Int16Array(frames * c);
    const clipped = [];
    let inRun = false;
    for (let f = 0; f < frames; ++f) {
      let clip = false;
      for (let k = 0; k < c; ++k) {
        let v = channelData[k][f];
        if (v > 1) { v = 1; clip = true; } else if (v < -1) { v = -1; clip = true; }
        out[f * c + k] = Math.round(v < 0 ? v * 32768 : v * 32767);
      }
      if (clip && !inRun) clipped.push(f);
      inRun = clip;
    }
    return { samples: out, clipped };
  }

  return { timing, slicing, slicingBeatoraja, slicings, slices, dropped, byChannel, firstFrom, shape, place, sounding,
    beats, soundNames, fileIndex, findSound, readEntries, wavHeader, pcm16, RESTART, BACKGROUND,
    FADE };
})();
