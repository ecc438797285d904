// The page's model: the chart's data decoded, the squashing of empty stretches, bars, the
// columns' widths and the searches the view draws with. Pure: it touches no document and no
// canvas, and is tested with node --test.

const FINDING = 1, LAYERED = 2, ABSOLUTE = 4, CONT = 8;

// The first index in arr[0, n) whose value is above v (arr sorted).
function upper(arr, v, n = arr.length) {
  let lo = 0, hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (arr[mid] <= v) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// The first index in arr[0, n) whose value is not below v (arr sorted).
function lowerBound(arr, v, n = arr.length) {
  let lo = 0, hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (arr[mid] < v) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// Notes, in the order of their pulses, from five numbers each: lane, pulse, length, channel
// and flags. The pulse is the step from the note before, or the pulse itself where the flags
// say ABSOLUTE, so that no real is ever summed up.
function decodeNotes(raw) {
  const count = raw.length / 5;
  const lane = new Float64Array(count), ys = new Float64Array(count);
  const len = new Float64Array(count), chan = new Uint32Array(count);
  const flags = new Uint8Array(count);
  let prev = 0, maxLen = 0;
  const ends = [];
  for (let i = 0, k = 0; i < count; ++i, k += 5) {
    lane[i] = raw[k];
    flags[i] = raw[k + 4];
    ys[i] = flags[i] & ABSOLUTE ? raw[k + 1] : prev + raw[k + 1];
    prev = ys[i];
    len[i] = raw[k + 2];
    chan[i] = raw[k + 3];
    if (len[i] > maxLen) maxLen = len[i];
    if (len[i] > 0) ends.push(ys[i] + len[i]);
  }
  return { count, lane, ys, len, chan, flags, maxLen, ends };
}

// Tempo changes or stops from pulse, value pairs, by pulse; `ys` holds their pulses.
function pairs(flat) {
  const out = [];
  for (let i = 0; i + 1 < flat.length; i += 2) out.push({ y: flat[i], v: flat[i + 1] });
  out.sort((a, b) => a.y - b.y);
  out.ys = out.map((e) => e.y);
  return out;
}

// Where bars start: at 0 and at each bar line after it.
function barStarts(lines) {
  const sorted = lines.slice().sort((a, b) => a - b);
  const starts = [0];
  for (const y of sorted) if (y > starts[starts.length - 1]) starts.push(y);
  return starts;
}

// Bars start at each of `starts`; past the last, every four beats, as the report counts them.
function makeBars(starts, res) {
  const n = starts.length - 1;
  const barAt = (k) => (k <= n ? starts[k] : starts[n] + (k - n) * 4 * res);
  function barIndex(y) {
    if (y <= starts[n]) return Math.max(0, upper(starts, y) - 1);
    return n + Math.floor((y - starts[n]) / (4 * res));
  }
  return { barAt, barIndex };
}

// A stretch of more than `gap` pulses with nothing in it (no note, nor any pulse of `more`:
// ends of long notes, bar lines, tempo changes, stops) is drawn `squash` pulses high, so that
// a note far away neither makes the page taller than a browser allows nor leaves the rest too
// thin to scroll to. The drawing runs on "shown" pulses: the pulses with each such stretch
// squashed. Stretch k holds pulses from[k] to to[k] and is shown from at[k]; `ys` is sorted,
// `more` any order.
function squashStretches(ys, count, more, gap, squash, tail) {
  const from = [0], to = [0], at = [0];
  const others = more.slice().sort((a, b) => a - b);
  const take = (y) => {
    const k = to.length - 1;
    if (y - to[k] > gap) {
      at.push(at[k] + (to[k] - from[k]) + squash);
      from.push(y);
      to.push(y);
    } else if (y > to[k]) {
      to[k] = y;
    }
  };
  for (let i = 0, j = 0; i < count || j < others.length;)
    take(j >= others.length || (i < count && ys[i] < others[j]) ? ys[i++] : others[j++]);
  const last = from.length - 1;
  const shownEnd = at[last] + (to[last] - from[last]) + tail;

  function shown(y) {
    const k = Math.max(0, upper(from, y) - 1);
    if (y <= to[k] || k === last) return at[k] + (y - from[k]);
    return at[k] + (to[k] - from[k]) + (y - to[k]) / (from[k + 1] - to[k]) * squash;
  }
  function pulseOf(d) {
    const k = Math.max(0, upper(at, d) - 1);
    const inside = d - at[k], width = to[k] - from[k];
    if (inside <= width || k === last) return from[k] + inside;
    return to[k] + (inside - width) / squash * (from[k + 1] - to[k]);
  }
  return { from, to, at, last, shownEnd, shown, pulseOf };
}

// Places the columns left to right from `gutter` on: each wants its width `w` and the space
// `space` before it; where the room is short, all shrink alike, none below its `min`. Returns
// the x where the columns end.
function fitColumns(wanted, gutter, room) {
  const natural = wanted.reduce((s, c) => s + c.w + c.space, 0);
  const scale = Math.min(1, room / natural);
  let x = gutter;
  for (const c of wanted) {
    x += Math.round(c.space * scale);
    c.col.x = x;
    c.col.w = Math.max(c.min, Math.floor(c.w * scale));
    x += c.col.w;
  }
  return x;
}

// The note drawn under a point: the last whose head lies within pulses lo..hi, or whose long
// body holds pulse y, among the notes `hit` accepts (those in the pointed column).
function noteNear(notes, lo, hi, y, hit) {
  const { ys, len, count, maxLen } = notes;
  let best = -1;
  for (let i = lowerBound(ys, lo - maxLen, count); i < count && ys[i] <= hi; ++i) {
    if (!hit(i)) continue;
    if (ys[i] >= lo || (len[i] > 0 && y >= ys[i] && y <= ys[i] + len[i])) best = i;
  }
  return best;
}

// Everything the view needs from the page's data.
function chartModel(data) {
  const res = data.res > 0 ? data.res : 240;
  const notes = decodeNotes(data.n);
  const starts = barStarts(data.lines);
  const bpm = pairs(data.bpm), stops = pairs(data.stops);
  const more = notes.ends.concat(data.lines, bpm.ys, stops.ys);
  const stretches = squashStretches(notes.ys, notes.count, more, 64 * res, 4 * res, 4 * res);
  return { res, notes, starts, bpm, stops, names: data.names, cols: data.cols,
    ...makeBars(starts, res), ...stretches };
}
