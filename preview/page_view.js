// The page's view: draws the chart's model on the canvas as a player shows it, time running
// upwards, and only what is on screen; the pointer, the zoom, the bar box and the findings'
// links move it. It draws the model it was last given (page.model): the page's own data at
// first, and, in the live view, each new chart, at the place the view is at (showModel). Its
// own state is page.view (viewState); every function here is given the page's state.

// Columns left to right: the mode's lanes, one for lanes outside it, the background; all
// wider where there is room, narrower where there is not.
const WHITE = '#e6e6e6', BLUE = '#4c8cff', RED = '#ff3b3b', OUTSIDE = '#c070ff';
const BACK = '#9a9a9a', POPN = ['#f0f0f0', '#ffd23c', '#44d27a', '#4c8cff', '#ff5050'];
const GREEN = '#5fe35f', STOP = '#ff6b6b', MARK = '#ff9d00', LAYER = '#00e5ff';
const MARGIN = 28, HEAD = 6, FONT = '12px sans-serif';
const GROWTH = 3; // columns grow to fill the pane up to this many times their width
const MAX_SPACE = 1.5e7; // browsers cap an element's height; longer charts scroll scaled
const KIND_COLOUR = { white: WHITE, blue: BLUE, scratch: RED };

// The view's state: its elements, its columns, and where it is.
function viewState() {
  const canvas = document.getElementById('chart');
  return {
    pane: document.getElementById('pane'),
    scroll: document.getElementById('scroll'),
    spacer: document.getElementById('space'),
    canvas,
    ctx: canvas.getContext('2d'),
    tip: document.getElementById('tip'),
    zoom: document.getElementById('zoom'),
    barBox: document.getElementById('bar'),
    // The columns left to right, the wishes their widths are fitted from, and by lane.
    columns: [], wanted: [], byLane: new Map(), outside: null, background: null,
    widest: '', barCount: 1, // the longest label, the bars the box may ask for
    gutter: 0, labels: 0, marksText: 0, // where the bar numbers, the lanes and the labels end
    // Pixels per pulse, the chart's height and the view's in pixels, the pulse marked (-1:
    // none), the pulse at the bottom when last drawn, and a redraw asked for.
    ppp: 1, chartPx: 0, viewH: 0, target: -1, drawn: false, bottomNow: 0, pending: false,
    overlays: [], // drawn over the chart by the parts after this one: f(page, py)
  };
}

function addColumn(v, laneNo, colour, w, min, label, space) {
  const col = { lane: laneNo, colour, x: 0, w, label };
  v.columns.push(col);
  v.wanted.push({ col, w, min, space });
  return col;
}
function makeColumns(page) {
  const v = page.view, { count, lane } = page.model.notes;
  v.columns.length = 0;
  v.wanted.length = 0;
  v.byLane.clear();
  let before = 0; // the gap between the players
  for (const { lane: l, kind, colour: c } of page.model.cols) {
    if (kind === 'gap') { before += 14; continue; }
    const colour = kind === 'popn' ? POPN[c] : KIND_COLOUR[kind];
    const scratch = kind === 'scratch';
    v.byLane.set(l, addColumn(v, l, colour, scratch ? 44 : 30, scratch ? 6 : 4, String(l), before));
    before = 0;
  }
  v.outside = null;
  for (let i = 0; i < count; ++i) {
    if (lane[i] > 0 && !v.byLane.has(lane[i])) {
      v.outside = addColumn(v, -1, OUTSIDE, 30, 6, '外', 8);
      break;
    }
  }
  v.background = addColumn(v, 0, BACK, 70, 16, 'BGM', 8);
}
function columnOf(page, i) {
  const v = page.view, l = page.model.notes.lane[i];
  if (l === 0) return v.background;
  return v.byLane.get(l) || v.outside;
}
// The longest label, a wide character counted twice, is measured for the labels' column.
const weight = (text) => text.length + text.replace(/[\x00-\x7f]/g, '').length;

// Takes the model to draw: its columns, its labels' room and its bars.
function useModel(page, m) {
  const v = page.view;
  page.model = m;
  makeColumns(page);
  v.widest = m.labels.reduce((best, e) => (weight(e.text) > weight(best) ? e.text : best), '');
  v.barCount = m.barIndex(m.pulseOf(m.shownEnd)) + 1;
  v.barBox.max = String(v.barCount);
}

// The gutter fits the highest bar number and the labels' column the longest label, as far
// as the canvas allows; the lanes share the rest.
function fitWidth(page, width) {
  const v = page.view, ctx = v.ctx;
  ctx.font = FONT;
  const digit = ctx.measureText('0').width;
  v.gutter = Math.ceil(String(v.barCount).length * digit) + 10;
  v.marksText = v.widest ? Math.ceil(ctx.measureText(v.widest).width) + 8 : 0;
  const room = width - v.gutter - (v.marksText ? v.marksText + 14 : 4);
  v.labels = fitColumns(v.wanted, v.gutter, room, GROWTH) + 6;
}

function layout(page, keep) {
  const v = page.view, { scroll, canvas } = v;
  v.viewH = scroll.clientHeight;
  canvas.width = scroll.clientWidth;
  canvas.height = v.viewH;
  fitWidth(page, canvas.width);
  v.pane.dataset.columns = JSON.stringify(v.columns.map((c) => [c.lane, c.x, c.w, c.colour]));
  v.ppp = Number(v.zoom.value) / page.model.res;
  v.chartPx = page.model.shownEnd * v.ppp + MARGIN;
  v.spacer.style.height = Math.min(Math.max(v.chartPx, v.viewH), MAX_SPACE) + 'px';
  scrollToPulse(page, keep, v.viewH - MARGIN);
}

// The shown pulse at the view's bottom line, from the scroll position as the browser has it.
function bottomShown(page) {
  const { scroll, chartPx, viewH, ppp } = page.view;
  const range = scroll.scrollHeight - scroll.clientHeight;
  if (range <= 0 || chartPx <= viewH) return 0;
  const fromBottom = Math.max(0, range - scroll.scrollTop) * (chartPx - viewH) / range;
  return fromBottom / ppp;
}

// Scrolls so that pulse y sits `at` pixels from the top.
function scrollToPulse(page, y, atPx) {
  const { scroll, chartPx, viewH, ppp } = page.view;
  const range = scroll.scrollHeight - scroll.clientHeight;
  if (range <= 0 || chartPx <= viewH) return;
  const fromBottom = Math.max(0, page.model.shown(y) * ppp - (viewH - MARGIN - atPx));
  scroll.scrollTop = range - Math.min(fromBottom, chartPx - viewH) * range / (chartPx - viewH);
}

function draw(page) {
  const v = page.view, { canvas, ctx, columns, viewH, ppp, labels } = v;
  const { shown, pulseOf } = page.model;
  const bottomD = bottomShown(page);
  v.bottomNow = pulseOf(bottomD);
  const topD = bottomD + viewH / ppp;
  const bottom = v.bottomNow, top = pulseOf(topD);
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
  const bars = drawGrid(page, bottom, top, py);
  const events = eventsInView(page, bottom, top, py);
  drawEventLines(v, events);
  drawNotes(page, bottom, top, py);
  drawMarks(page, bottom, top, py);
  const boxes = drawEventLabels(v, events);
  if (v.target >= 0) {
    ctx.fillStyle = '#ffe600';
    ctx.fillRect(0, Math.round(py(v.target)), labels, 2);
  }
  for (const f of v.overlays) f(page, py);
  drawFoot(v);
  canvas.dataset.view = JSON.stringify({ bottom, top, ppp, base });
  canvas.dataset.labels = JSON.stringify(boxes);
  canvas.dataset.bars = JSON.stringify(bars);
  if (!v.drawn) {
    v.drawn = true;
    document.documentElement.dataset.drawn = String(performance.now());
  }
}

// The lane numbers under the lanes; one that would run into the one before is left out.
function drawFoot(v) {
  const { ctx, canvas, columns, viewH } = v;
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
function drawGrid(page, bottom, top, py) {
  const { ctx, ppp, gutter, labels } = page.view;
  const { res, from, to, last, barAt, barIndex, lastBar } = page.model;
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
    if (s < last && to[s] < top) drawSquashed(page, s, py);
  }
  return bars;
}

function drawSquashed(page, s, py) {
  const { ctx, gutter, labels, viewH } = page.view, { res, from, to } = page.model;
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
function eventsInView(page, bottom, top, py) {
  const all = page.model.labels, list = [];
  for (let i = lowerBound(all.ys, bottom); i < all.length && all[i].y <= top; ++i)
    list.push({ p: Math.round(py(all[i].y)), colour: all[i].stop ? STOP : GREEN, text: all[i].text });
  return list.sort((a, b) => b.p - a.p);
}

function drawEventLines(v, list) {
  const { ctx, gutter, labels } = v;
  for (const e of list) {
    ctx.fillStyle = e.colour;
    ctx.fillRect(gutter, e.p, labels - gutter + 4, 1);
  }
}

// Each value in the labels' column or, where the canvas is too narrow for it, over the
// lanes' right end; a label that would overlap the one below is moved up.
function drawEventLabels(v, list) {
  const { ctx, canvas, labels } = v;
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

function drawNotes(page, bottom, top, py) {
  const { ctx, ppp } = page.view, { count, ys, len, maxLen } = page.model.notes;
  const slack = HEAD / ppp;
  for (let i = lowerBound(ys, bottom - maxLen - slack, count); i < count && ys[i] <= top + slack;
    ++i) {
    const col = columnOf(page, i);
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
function drawMarks(page, bottom, top, py) {
  const { ctx, ppp } = page.view, { count, ys, flags } = page.model.notes;
  const bits = page.model.flags;
  const slack = HEAD / ppp;
  const first = lowerBound(ys, bottom - slack, count);
  for (const [bit, mark] of [[bits.finding, frame], [bits.layered, tab]]) {
    for (let i = first; i < count && ys[i] <= top + slack; ++i)
      if (flags[i] & bit) mark(ctx, columnOf(page, i), Math.round(py(ys[i])));
  }
}

function frame(ctx, col, p) {
  ctx.strokeStyle = MARK;
  ctx.lineWidth = 2;
  ctx.strokeRect(col.x, p - HEAD / 2 - 2, col.w, HEAD + 4);
}

function tab(ctx, col, p) {
  const w = Math.max(3, Math.min(8, Math.round(col.w / 5)));
  const x = col.x + col.w - w - 1;
  ctx.fillStyle = '#000';
  ctx.fillRect(x - 1, p - HEAD / 2 - 3, w + 2, HEAD + 6);
  ctx.fillStyle = LAYER;
  ctx.fillRect(x, p - HEAD / 2 - 2, w, HEAD + 4);
}

// The note under the pointer, within a few pixels.
function noteAt(page, px, py) {
  const { viewH, ppp } = page.view, { notes, pulseOf } = page.model;
  const base = viewH - MARGIN;
  const d = bottomShown(page) + (base - py) / ppp;
  const slack = (HEAD / 2 + 3) / ppp;
  const lo = pulseOf(d - slack), hi = pulseOf(d + slack), y = pulseOf(d);
  return noteNear(notes, lo, hi, y, (i) => {
    const col = columnOf(page, i);
    return col && px >= col.x && px < col.x + col.w;
  });
}

function redraw(page) {
  const v = page.view;
  if (v.pending) return;
  v.pending = true;
  requestAnimationFrame(() => { v.pending = false; draw(page); });
}

// The tooltip beside the pointer, on whichever side keeps the box inside the pane.
function placeTip(tip, r, e) {
  const x = e.clientX - r.left, y = e.clientY - r.top;
  const w = tip.offsetWidth, h = tip.offsetHeight;
  tip.style.left = Math.max(0, x + 14 + w <= r.width ? x + 14 : x - 14 - w) + 'px';
  tip.style.top = Math.max(0, y + 14 + h <= r.height ? y + 14 : y - 14 - h) + 'px';
}

// A bar asked for by its number: its start a quarter of the view above the bottom, marked.
// Enter goes there again after the view has moved.
function goToBar(page) {
  const v = page.view, n = Math.round(Number(v.barBox.value));
  if (!(n >= 1)) return;
  const k = Math.min(n, v.barCount) - 1;
  v.barBox.value = String(k + 1);
  v.target = page.model.barAt(k);
  scrollToPulse(page, v.target, (v.viewH - MARGIN) * 0.75);
  redraw(page);
}

// Shows a new chart where the view is: the pulse at its bottom stays there, at the same zoom.
// The parts after this one are told before (the old model still in place) and after.
function showModel(page, m) {
  for (const f of page.on.beforeModel) f(page);
  useModel(page, m);
  for (const f of page.on.model) f(page);
  layout(page, page.view.bottomNow);
  draw(page);
}

// The view's start: the page's own chart drawn, and its controls listened to.
function startView(page) {
  const v = page.view, { scroll, tip, zoom, barBox } = v;
  useModel(page, chartModel(JSON.parse(document.getElementById('data').textContent)));
  layout(page, 0);
  draw(page);
  // A resize may already have moved the scroll position; the pulse last drawn is kept.
  scroll.addEventListener('scroll', () => redraw(page));
  window.addEventListener('resize', () => { layout(page, v.bottomNow); draw(page); });
  zoom.addEventListener('input', () => { layout(page, v.bottomNow); draw(page); });
  scroll.addEventListener('mousemove', (e) => {
    const r = scroll.getBoundingClientRect();
    const i = noteAt(page, e.clientX - r.left, e.clientY - r.top);
    if (i < 0) { tip.hidden = true; return; }
    // Its place as the report writes places, then its numbers as the chart has them.
    const m = page.model, { lane, ys, len, chan, flags } = m.notes;
    tip.textContent = (m.names[chan[i]] || '') + '\n' + placeText(m.placeAt(ys[i])) +
      (lane[i] ? ' レーン' + lane[i] : ' BGM') + '\ny ' + ys[i] +
      (len[i] > 0 ? '  l ' + len[i] : '') + '  c ' + !!(flags[i] & m.flags.c);
    tip.hidden = false;
    placeTip(tip, r, e);
  });
  scroll.addEventListener('mouseleave', () => { tip.hidden = true; });
  // The findings' links, in the header (which a new chart's header replaces).
  document.querySelector('header').addEventListener('click', (e) => {
    const a = e.target.closest && e.target.closest('a[data-y]');
    if (!a) return;
    e.preventDefault();
    document.getElementById('view').scrollIntoView({ block: 'nearest' });
    v.target = Number(a.dataset.y);
    scrollToPulse(page, v.target, v.viewH / 2);
    redraw(page);
  });
  barBox.addEventListener('change', () => goToBar(page));
  barBox.addEventListener('keydown', (e) => { if (e.key === 'Enter') goToBar(page); });
}
