// The page's view: draws the chart's model on the canvas as a player shows it, time running
// upwards, and only what is on screen; the pointer, the zoom, the bar box and the findings'
// links move it.
const model = chartModel(JSON.parse(document.getElementById('data').textContent));
const { res, notes, barAt, barIndex, lastBar } = model;
const { from, to, last, shownEnd, shown, pulseOf } = model;
const { count, lane, ys, len, chan, flags, maxLen } = notes;
const FINDING = model.flags.finding, LAYERED = model.flags.layered, CONT = model.flags.c;

// Columns left to right: the mode's lanes, one for lanes outside it, the background; all
// wider where there is room, narrower where there is not.
const WHITE = '#e6e6e6', BLUE = '#4c8cff', RED = '#ff3b3b', OUTSIDE = '#c070ff';
const BACK = '#9a9a9a', POPN = ['#f0f0f0', '#ffd23c', '#44d27a', '#4c8cff', '#ff5050'];
const GREEN = '#5fe35f', STOP = '#ff6b6b', MARK = '#ff9d00', LAYER = '#00e5ff';
const MARGIN = 28, HEAD = 6, FONT = '12px sans-serif';
const GROWTH = 3; // columns grow to fill the pane up to this many times their width
const columns = [], wanted = [];
const byLane = new Map();
function addColumn(laneNo, colour, w, min, label, space) {
  const col = { lane: laneNo, colour, x: 0, w, label };
  columns.push(col);
  wanted.push({ col, w, min, space });
  return col;
}
let before = 0; // the gap between the players
const KIND_COLOUR = { white: WHITE, blue: BLUE, scratch: RED };
for (const { lane: l, kind, colour: c } of model.cols) {
  if (kind === 'gap') { before += 14; continue; }
  const colour = kind === 'popn' ? POPN[c] : KIND_COLOUR[kind];
  const scratch = kind === 'scratch';
  byLane.set(l, addColumn(l, colour, scratch ? 44 : 30, scratch ? 6 : 4, String(l), before));
  before = 0;
}
let outside = null;
for (let i = 0; i < count; ++i) {
  if (lane[i] > 0 && !byLane.has(lane[i])) {
    outside = addColumn(-1, OUTSIDE, 30, 6, '外', 8);
    break;
  }
}
const background = addColumn(0, BACK, 70, 16, 'BGM', 8);
let gutter = 0, labels = 0, marksText = 0;
function columnOf(i) {
  if (lane[i] === 0) return background;
  return byLane.get(lane[i]) || outside;
}
// The longest label, a wide character counted twice, is measured for the labels' column.
const weight = (text) => text.length + text.replace(/[\x00-\x7f]/g, '').length;
const widest = model.labels.reduce((best, e) => (weight(e.text) > weight(best) ? e.text : best),
  '');
const barCount = barIndex(pulseOf(shownEnd)) + 1;

// The gutter fits the highest bar number and the labels' column the longest label, as far
// as the canvas allows; the lanes share the rest.
function fitWidth(width) {
  ctx.font = FONT;
  const digit = ctx.measureText('0').width;
  gutter = Math.ceil(String(barCount).length * digit) + 10;
  marksText = widest ? Math.ceil(ctx.measureText(widest).width) + 8 : 0;
  const room = width - gutter - (marksText ? marksText + 14 : 4);
  labels = fitColumns(wanted, gutter, room, GROWTH) + 6;
}

const pane = document.getElementById('pane');
const scroll = document.getElementById('scroll');
const spacer = document.getElementById('space');
const canvas = document.getElementById('chart');
const tip = document.getElementById('tip');
const zoom = document.getElementById('zoom');
const barBox = document.getElementById('bar');
const ctx = canvas.getContext('2d');
const MAX_SPACE = 1.5e7; // browsers cap an element's height; longer charts scroll scaled
let ppp = 1, chartPx = 0, viewH = 0, target = -1, drawn = false, bottomNow = 0;
const overlays = []; // drawn over the chart by the parts after this one: f(py)

function layout(keep) {
  viewH = scroll.clientHeight;
  canvas.width = scroll.clientWidth;
  canvas.height = viewH;
  fitWidth(canvas.width);
  pane.dataset.columns = JSON.stringify(columns.map((c) => [c.lane, c.x, c.w, c.colour]));
  ppp = Number(zoom.value) / res;
  chartPx = shownEnd * ppp + MARGIN;
  spacer.style.height = Math.min(Math.max(chartPx, viewH), MAX_SPACE) + 'px';
  scrollToPulse(keep, viewH - MARGIN);
}

// The shown pulse at the view's bottom line, from the scroll position as the browser has it.
function bottomShown() {
  const range = scroll.scrollHeight - scroll.clientHeight;
  if (range <= 0 || chartPx <= viewH) return 0;
  const fromBottom = Math.max(0, range - scroll.scrollTop) * (chartPx - viewH) / range;
  return fromBottom / ppp;
}

// Scrolls so that pulse y sits `at` pixels from the top.
function scrollToPulse(y, atPx) {
  const range = scroll.scrollHeight - scroll.clientHeight;
  if (range <= 0 || chartPx <= viewH) return;
  const fromBottom = Math.max(0, shown(y) * ppp - (viewH - MARGIN - atPx));
  scroll.scrollTop = range - Math.min(fromBottom, chartPx - viewH) * range / (chartPx - viewH);
}

function draw() {
  const bottomD = bottomShown();
  bottomNow = pulseOf(bottomD);
  const topD = bottomD + viewH / ppp;
  const bottom = bottomNow, top = pulseOf(topD);
  const base = viewH - MARGIN;
  const py = (y) => base - (shown(y) - bottomD) * ppp;
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  for (const col of columns) {
    ctx.fillStyle = '#101216';
    ctx.fillRect(col.x, 0, col.w, viewH);
    ctx.fillStyle = '#2a2d35';
    ctx.fillRect(col.x + col.w - 1, 0, 1, viewH);
  }
  ctx.font = FONT;
  const bars = drawGrid(bottom, top, py);
  const events = eventsInView(bottom, top, py);
  drawEventLines(events);
  drawNotes(bottom, top, py);
  drawMarks(bottom, top, py);
  const boxes = drawEventLabels(events);
  if (target >= 0) {
    ctx.fillStyle = '#ffe600';
    ctx.fillRect(0, Math.round(py(target)), labels, 2);
  }
  for (const f of overlays) f(py);
  drawFoot();
  canvas.dataset.view = JSON.stringify({ bottom, top, ppp, base });
  canvas.dataset.labels = JSON.stringify(boxes);
  canvas.dataset.bars = JSON.stringify(bars);
  if (!drawn) {
    drawn = true;
    document.documentElement.dataset.drawn = String(performance.now());
  }
}

// The lane numbers under the lanes; one that would run into the one before is left out.
function drawFoot() {
  ctx.fillStyle = '#000';
  ctx.fillRect(0, viewH - MARGIN + HEAD, canvas.width, MARGIN);
  ctx.fillStyle = '#aab';
  ctx.textAlign = 'center';
  let free = 0;
  for (const col of columns) {
    const w = ctx.measureText(col.label).width;
    const mid = Math.max(col.x + col.w / 2, w / 2);
    if (mid - w / 2 < free) continue;
    ctx.fillText(col.label, mid, viewH - 6);
    free = mid + w / 2 + 3;
  }
  ctx.textAlign = 'left';
}

// Beat and bar lines of each stretch in view, bar numbers in the gutter, and a band with
// the length of each squashed stretch.
function drawGrid(bottom, top, py) {
  let lastLabel = Infinity;
  const bars = [];
  for (let s = Math.max(0, upper(from, bottom) - 1); s <= last && from[s] <= top; ++s) {
    const lo = Math.max(bottom, from[s]), hi = s === last ? top : Math.min(top, to[s]);
    if (res * ppp >= 12) {
      ctx.fillStyle = '#1e2128';
      // Counted, so that pulses too large to step by one beat still end the loop.
      const first = Math.ceil(lo / res);
      for (let n = 0; n < 5000 && (first + n) * res <= hi; ++n)
        ctx.fillRect(gutter, Math.round(py((first + n) * res)), labels - gutter, 1);
    }
    let k = barIndex(lo);
    if (barAt(k) < lo) ++k;
    for (let n = 0; k <= lastBar && barAt(k) <= hi && n < 5000; ++k, ++n) {
      const p = Math.round(py(barAt(k)));
      ctx.fillStyle = '#80848f';
      ctx.fillRect(gutter, p, labels - gutter, 1);
      bars.push([k + 1, p]);
      if (lastLabel - p < 13) continue;
      ctx.fillStyle = '#aab';
      ctx.textAlign = 'right';
      ctx.fillText(String(k + 1), gutter - 5, p + 4);
      ctx.textAlign = 'left';
      lastLabel = p;
    }
    if (s < last && to[s] < top) drawSquashed(s, py);
  }
  return bars;
}

function drawSquashed(s, py) {
  const lo = py(to[s]), hi = py(from[s + 1]);
  ctx.fillStyle = '#252a36';
  ctx.fillRect(gutter, hi + 4, labels - gutter, lo - hi - 8);
  const beats = Math.round((from[s + 1] - to[s]) / res).toLocaleString('en-US');
  const text = '… 空白 ' + beats + ' 拍を詰めて表示 …';
  ctx.fillStyle = '#c8cbd4';
  ctx.textAlign = 'center';
  // In the middle of the band's part on screen.
  const mid = (Math.max(hi, 0) + Math.min(lo, viewH - MARGIN)) / 2;
  ctx.fillText(text, Math.max((gutter + labels) / 2, ctx.measureText(text).width / 2 + 2),
    mid + 4);
  ctx.textAlign = 'left';
}

// Tempo changes and stops in view, from the bottom up: a line across the lanes under the
// notes, and the label beside it over them.
function eventsInView(bottom, top, py) {
  const all = model.labels, list = [];
  for (let i = lowerBound(all.ys, bottom); i < all.length && all[i].y <= top; ++i)
    list.push({ p: Math.round(py(all[i].y)), colour: all[i].stop ? STOP : GREEN, text: all[i].text });
  return list.sort((a, b) => b.p - a.p);
}

function drawEventLines(list) {
  for (const e of list) {
    ctx.fillStyle = e.colour;
    ctx.fillRect(gutter, e.p, labels - gutter + 4, 1);
  }
}

// Each value in the labels' column or, where the canvas is too narrow for it, over the
// lanes' right end; a label that would overlap the one below is moved up.
function drawEventLabels(list) {
  const boxes = [];
  let above = Infinity;
  for (const e of list) {
    const w = ctx.measureText(e.text).width;
    const x = Math.max(0, Math.min(labels + 6, canvas.width - w - 4));
    const y = Math.min(e.p + 4, above - 14);
    above = y;
    if (x < labels) {
      ctx.fillStyle = 'rgba(0,0,0,0.75)';
      ctx.fillRect(x - 3, y - 11, w + 6, 14);
    }
    ctx.fillStyle = e.colour;
    ctx.fillText(e.text, x, y);
    boxes.push({ text: e.text, x, y: y - 10, w, h: 13, colour: e.colour });
  }
  return boxes;
}

function drawNotes(bottom, top, py) {
  const slack = HEAD / ppp;
  for (let i = lowerBound(ys, bottom - maxLen - slack, count); i < count && ys[i] <= top + slack;
    ++i) {
    const col = columnOf(i);
    if (!col) continue;
    if (len[i] > 0 && ys[i] + len[i] < bottom - slack) continue;
    const p = py(ys[i]);
    const inset = col.w >= 10 ? 2 : 0;
    ctx.fillStyle = col.colour;
    if (len[i] > 0) {
      const q = py(ys[i] + len[i]);
      ctx.globalAlpha = 0.55;
      ctx.fillRect(col.x + inset * 2.5, q, col.w - inset * 5, p - q);
      ctx.globalAlpha = 1;
      ctx.fillRect(col.x + inset, Math.round(q) - HEAD / 2, col.w - inset * 2, HEAD);
    }
    ctx.fillRect(col.x + inset, Math.round(p) - HEAD / 2, col.w - inset * 2, HEAD);
  }
}

// Finding and layered marks over the notes, so that a neighbour never covers them: first a
// frame around each finding's note, then a tab at the right end of each layered note, drawn
// over any frame and as tall as the frame whatever the zoom.
function drawMarks(bottom, top, py) {
  const slack = HEAD / ppp;
  const first = lowerBound(ys, bottom - slack, count);
  for (const [bit, mark] of [[FINDING, frame], [LAYERED, tab]]) {
    for (let i = first; i < count && ys[i] <= top + slack; ++i)
      if (flags[i] & bit) mark(columnOf(i), Math.round(py(ys[i])));
  }
}

function frame(col, p) {
  ctx.strokeStyle = MARK;
  ctx.lineWidth = 2;
  ctx.strokeRect(col.x, p - HEAD / 2 - 2, col.w, HEAD + 4);
}

function tab(col, p) {
  const w = Math.max(3, Math.min(8, Math.round(col.w / 5)));
  const x = col.x + col.w - w - 1;
  ctx.fillStyle = '#000';
  ctx.fillRect(x - 1, p - HEAD / 2 - 3, w + 2, HEAD + 6);
  ctx.fillStyle = LAYER;
  ctx.fillRect(x, p - HEAD / 2 - 2, w, HEAD + 4);
}

// The note under the pointer, within a few pixels.
function noteAt(px, py) {
  const base = viewH - MARGIN;
  const d = bottomShown() + (base - py) / ppp;
  const slack = (HEAD / 2 + 3) / ppp;
  const lo = pulseOf(d - slack), hi = pulseOf(d + slack), y = pulseOf(d);
  return noteNear(notes, lo, hi, y, (i) => {
    const col = columnOf(i);
    return col && px >= col.x && px < col.x + col.w;
  });
}

let pending = false;
function redraw() {
  if (pending) return;
  pending = true;
  requestAnimationFrame(() => { pending = false; draw(); });
}

// A resize may already have moved the scroll position; the pulse last drawn is kept.
scroll.addEventListener('scroll', redraw);
window.addEventListener('resize', () => { layout(bottomNow); draw(); });
zoom.addEventListener('input', () => { layout(bottomNow); draw(); });
scroll.addEventListener('mousemove', (e) => {
  const r = scroll.getBoundingClientRect();
  const i = noteAt(e.clientX - r.left, e.clientY - r.top);
  if (i < 0) { tip.hidden = true; return; }
  // Its place as the report writes places, then its numbers as the chart has them.
  tip.textContent = (model.names[chan[i]] || '') + '\n' + placeText(model.placeAt(ys[i])) +
    (lane[i] ? ' レーン' + lane[i] : ' BGM') + '\ny ' + ys[i] +
    (len[i] > 0 ? '  l ' + len[i] : '') + '  c ' + !!(flags[i] & CONT);
  tip.hidden = false;
  // Beside the pointer, on whichever side keeps the box inside the pane.
  const x = e.clientX - r.left, y = e.clientY - r.top;
  const w = tip.offsetWidth, h = tip.offsetHeight;
  tip.style.left = Math.max(0, x + 14 + w <= r.width ? x + 14 : x - 14 - w) + 'px';
  tip.style.top = Math.max(0, y + 14 + h <= r.height ? y + 14 : y - 14 - h) + 'px';
});
scroll.addEventListener('mouseleave', () => { tip.hidden = true; });
for (const a of document.querySelectorAll('a[data-y]')) {
  a.addEventListener('click', (e) => {
    e.preventDefault();
    document.getElementById('view').scrollIntoView({ block: 'nearest' });
    target = Number(a.dataset.y);
    scrollToPulse(target, viewH / 2);
    redraw();
  });
}
// A bar asked for by its number: its start a quarter of the view above the bottom, marked.
// Enter goes there again after the view has moved.
barBox.max = String(barCount);
function goToBar() {
  const n = Math.round(Number(barBox.value));
  if (!(n >= 1)) return;
  const k = Math.min(n, barCount) - 1;
  barBox.value = String(k + 1);
  target = barAt(k);
  scrollToPulse(target, (viewH - MARGIN) * 0.75);
  redraw();
}
barBox.addEventListener('change', goToBar);
barBox.addEventListener('keydown', (e) => { if (e.key === 'Enter') goToBar(); });

layout(0);
draw();
