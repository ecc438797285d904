// The page's model: the chart's data decoded, the squashing of empty stretches, bars, the
// columns' widths and the searches the view draws with. Pure: it touches no document and no
// canvas, and is tested with node --test. The data names the bits of the notes' flags, the
// column kinds and where bars start: the program that writes the page decides them.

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
// hold the bit `absolute`, so that no real is ever summed up.
function decodeNotes(raw, absolute) {
  const count = raw.length / 5;
  const lane = new Float64Array(count), ys = new Float64Array(count);
  const len = new Float64Array(count), chan = new Uint32Array(count);
  const flags = new Uint8Array(count);
  let prev = 0, maxLen = 0;
  const ends = [];
  for (let i = 0, k = 0; i < count; ++i, k += 5) {
    lane[i] = raw[k];
    flags[i] = raw[k + 4];
    ys[i] = flags[i] & absolute ? raw[k + 1] : prev + raw[k + 1];
    prev = ys[i];
    len[i] = raw[k + 2];
    chan[i] = raw[k + 3];
    if (len[i] > maxLen) maxLen = len[i];
    if (len[i] > 0) ends.push(ys[i] + len[i]);
  }
  return { count, lane, ys, len, chan, flags, maxLen, ends };
}

// The five numbers a note of the decoded notes came from, as the data gave them: the step is
// the difference of two whole pulses, exact as they are.
function encodeNotes(notes, absolute) {
  const { count, lane, ys, len, chan, flags } = notes;
  const raw = new Float64Array(count * 5);
  for (let i = 0, k = 0; i < count; ++i, k += 5) {
    raw[k] = lane[i];
    raw[k + 1] = flags[i] & absolute ? ys[i] : ys[i] - (i ? ys[i - 1] : 0);
    raw[k + 2] = len[i];
    raw[k + 3] = chan[i];
    raw[k + 4] = flags[i];
  }
  return raw;
}

// A list of numbers changed as the program says: the first `head` and the last `tail` numbers
// of `old` stay, `mid` comes between.
function spliced(old, { head, tail, mid }) {
  const out = new Float64Array(head + mid.length + tail);
  out.set(old.subarray ? old.subarray(0, head) : old.slice(0, head));
  out.set(mid, head);
  if (tail) out.set(old.subarray ? old.subarray(old.length - tail) : old.slice(old.length - tail),
    head + mid.length);
  return out;
}

// Tempo changes or stops from pulse, value pairs, by pulse (in the chart's order at one
// pulse); `ys` holds their pulses.
function pairs(flat) {
  const out = [];
  for (let i = 0; i + 1 < flat.length; i += 2) out.push({ y: flat[i], v: flat[i + 1] });
  out.sort((a, b) => a.y - b.y);
  out.ys = out.map((e) => e.y);
  return out;
}

// The labels of tempo changes and stops, by pulse. Several tempo changes at one pulse make one
// label: players keep the last, and the label names the ones it overrides.
function eventLabels(bpm, stops) {
  const out = [];
  for (let i = 0; i < bpm.length;) {
    let j = i + 1;
    while (j < bpm.length && bpm[j].y === bpm[i].y) ++j;
    const over = bpm.slice(i, j - 1).map((e) => e.v);
    const shown = over.length > 3 ? over.slice(0, 3).join('、') + ' ほか ' + (over.length - 3)
      : over.join('、');
    out.push({ y: bpm[i].y, stop: false,
      text: 'BPM ' + bpm[j - 1].v + (over.length ? '（' + shown + ' を上書き）' : '') });
    i = j;
  }
  for (const e of stops) out.push({ y: e.y, stop: true, text: 'STOP ' + e.v });
  out.sort((a, b) => a.y - b.y);
  out.ys = out.map((e) => e.y);
  return out;
}

// Bars start at each of `starts`; past the last, every `past` pulses, up to `most` bars past it.
// placeAt gives a pulse's bar (from 1) and beat (from 1, fractional between beats); lastLine is
// the last bar line's pulse (0 without any).
function makeBars(starts, past, most, res) {
  const n = starts.length - 1;
  const barAt = (k) => (k <= n ? starts[k] : starts[n] + (k - n) * past);
  function barIndex(y) {
    if (y <= starts[n]) return Math.max(0, upper(starts, y) - 1);
    return n + Math.min(Math.floor((y - starts[n]) / past), most);
  }
  function placeAt(y) {
    const k = barIndex(y);
    return { bar: k + 1, beat: 1 + (y - barAt(k)) / res };
  }
  return { barAt, barIndex, placeAt, lastBar: n + most, lastLine: starts[n] };
}

// A number as the report writes it: from a thousand million on, three digits and a power of
// ten; whole numbers in full; otherwise the shortest text that reads back as the number, with
// a long fraction cut to two decimals (as std::to_chars and the report's number_text).
function numberText(v) {
  if (Math.abs(v) >= 1e9 && Number.isFinite(v)) {
    let power = Math.floor(Math.log10(Math.abs(v)));
    let digits = v / 10 ** power;
    if (Math.abs(digits) >= 9.995) {
      digits /= 10;
      ++power;
    }
    return digits.toFixed(2).replace(/\.?0+$/, '') + '×10^' + power;
  }
  if (Number.isSafeInteger(v)) return String(v);
  const s = shortest(v), point = s.indexOf('.');
  if (point < 0 || s.length - point <= 4 || Math.abs(v) >= 2 ** 53) return s;
  return v.toFixed(2).replace(/\.?0+$/, '');
}

function shortest(v) {
  if (!Number.isFinite(v)) return String(v).toLowerCase().replace('infinity', 'inf');
  const [mantissa, e] = v.toExponential().split('e');
  const exp = Number(e), sign = v < 0 ? '-' : '';
  const digits = mantissa.replace(/[-.]/g, '');
  const sci = mantissa + 'e' + (exp < 0 ? '-' : '+') + String(Math.abs(exp)).padStart(2, '0');
  let fixed;
  if (exp >= digits.length - 1) fixed = BigInt(Math.abs(v)).toString(); // every digit exact
  else if (exp >= 0) fixed = digits.slice(0, exp + 1) + '.' + digits.slice(exp + 1);
  else fixed = '0.' + '0'.repeat(-exp - 1) + digits;
  return (sign + fixed).length <= sci.length ? sign + fixed : sci;
}

function placeText(p) {
  return p.bar + '小節 ' + numberText(p.beat) + '拍';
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
// `space` before it; all grow alike to fill the room, up to `most` times their width, or
// shrink alike where it is short, none below its `min`. Returns the x where the columns end.
function fitColumns(wanted, gutter, room, most) {
  const natural = wanted.reduce((s, c) => s + c.w + c.space, 0);
  const scale = Math.min(most, room / natural);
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
  const notes = decodeNotes(data.n, data.flags.absolute);
  const bpm = pairs(data.bpm), stops = pairs(data.stops);
  const more = notes.ends.concat(data.bars, bpm.ys, stops.ys);
  const stretches = squashStretches(notes.ys, notes.count, more, 64 * res, 4 * res, 4 * res);
  return { res, notes, flags: data.flags, bpm, stops, labels: eventLabels(bpm, stops),
    names: data.names, silent: new Set(data.silent || []), cols: data.cols, init: data.init,
    exts: data.exts,
    ...makeBars(data.bars, data.past_bar, data.past_bars_most, res), ...stretches };
}
