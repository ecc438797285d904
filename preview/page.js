// Draws the chart on the canvas as a player shows it, time running upwards, and only what is
// on screen: the notes are kept in typed arrays sorted by pulse and found by binary search.
'use strict';
(function () {
  const data = JSON.parse(document.getElementById('data').textContent);
  const res = data.res > 0 ? data.res : 240;
  const FINDING = 1, LAYERED = 2, ABSOLUTE = 4, CONT = 8;

  // Notes, decoded from five numbers each.
  const raw = data.n;
  const count = raw.length / 5;
  const lane = new Float64Array(count), ys = new Float64Array(count);
  const len = new Float64Array(count), chan = new Uint32Array(count);
  const flags = new Uint8Array(count);
  let prev = 0, maxLen = 0, end = 0;
  for (let i = 0, k = 0; i < count; ++i, k += 5) {
    lane[i] = raw[k];
    flags[i] = raw[k + 4];
    ys[i] = flags[i] & ABSOLUTE ? raw[k + 1] : prev + raw[k + 1];
    prev = ys[i];
    len[i] = raw[k + 2];
    chan[i] = raw[k + 3];
    if (len[i] > maxLen) maxLen = len[i];
    if (ys[i] + len[i] > end) end = ys[i] + len[i];
  }
  data.n = null;
  const lines = data.lines.slice().sort((a, b) => a - b);
  for (const y of lines) if (y > end) end = y;
  const starts = [0];
  for (const y of lines) if (y > starts[starts.length - 1]) starts.push(y);
  const bpm = pairs(data.bpm), stops = pairs(data.stops);
  for (const e of bpm.concat(stops)) if (e.y > end) end = e.y;
  // Past this the page cannot scroll in steps of a pixel anyway; it keeps the sums finite.
  end = Math.min(end + res * 4, 1e15);

  function pairs(flat) {
    const out = [];
    for (let i = 0; i + 1 < flat.length; i += 2) out.push({ y: flat[i], v: flat[i + 1] });
    return out.sort((a, b) => a.y - b.y);
  }

  // Columns left to right: the mode's lanes, one for lanes outside it, the background.
  const WHITE = '#e6e6e6', BLUE = '#4c8cff', RED = '#ff3b3b', OUTSIDE = '#c070ff';
  const BACK = '#9a9a9a', POPN = ['#f0f0f0', '#ffd23c', '#44d27a', '#4c8cff', '#ff5050'];
  const GUTTER = 44, MARGIN = 24, HEAD = 6;
  const columns = [];
  const byLane = new Map();
  let x = GUTTER;
  function addColumn(laneNo, colour, w, label) {
    const col = { lane: laneNo, colour, x, w, label };
    columns.push(col);
    x += w;
    return col;
  }
  for (let i = 0; i + 2 < data.cols.length; i += 3) {
    const [l, kind, c] = [data.cols[i], data.cols[i + 1], data.cols[i + 2]];
    if (kind === 4) { x += 14; continue; }
    const colour = kind === 0 ? WHITE : kind === 1 ? BLUE : kind === 2 ? RED : POPN[c];
    byLane.set(l, addColumn(l, colour, kind === 2 ? 44 : 30, String(l)));
  }
  let outside = null;
  for (let i = 0; i < count; ++i) {
    if (lane[i] > 0 && !byLane.has(lane[i])) {
      x += 8;
      outside = addColumn(-1, OUTSIDE, 30, '外');
      break;
    }
  }
  x += 8;
  const background = addColumn(0, BACK, 70, 'BGM');
  const LABELS = x + 8;
  function columnOf(i) {
    if (lane[i] === 0) return background;
    return byLane.get(lane[i]) || outside;
  }

  const pane = document.getElementById('pane');
  const scroll = document.getElementById('scroll');
  const space = document.getElementById('space');
  const canvas = document.getElementById('chart');
  const tip = document.getElementById('tip');
  const zoom = document.getElementById('zoom');
  const ctx = canvas.getContext('2d');
  const MAX_SPACE = 1.5e7; // browsers cap an element's height; longer charts scroll scaled
  let ppp = 1, chartPx = 0, spacePx = 0, viewH = 0, target = -1, drawn = false;

  function layout(keep) {
    viewH = scroll.clientHeight;
    canvas.width = scroll.clientWidth;
    canvas.height = viewH;
    ppp = Number(zoom.value) / res;
    chartPx = end * ppp + MARGIN;
    spacePx = Math.min(Math.max(chartPx, viewH), MAX_SPACE);
    space.style.height = spacePx + 'px';
    scrollToPulse(keep, viewH - MARGIN);
  }

  // The pulse at the view's bottom line.
  function bottomPulse() {
    const range = spacePx - viewH;
    const fromBottom = range > 0 ? (range - scroll.scrollTop) * (chartPx - viewH) / range : 0;
    return Math.max(0, fromBottom / ppp);
  }

  // Scrolls so that pulse y sits `at` pixels from the top.
  function scrollToPulse(y, at) {
    const range = spacePx - viewH;
    if (range <= 0) return;
    const fromBottom = Math.max(0, y * ppp - (viewH - MARGIN - at));
    scroll.scrollTop = range - fromBottom * range / (chartPx - viewH);
  }

  function lowerBound(arr, v, n) {
    let lo = 0, hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (arr[mid] < v) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  function draw() {
    const bottom = bottomPulse();
    const top = bottom + viewH / ppp;
    const base = viewH - MARGIN;
    const py = (y) => base - (y - bottom) * ppp;
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    for (const col of columns) {
      ctx.fillStyle = '#101216';
      ctx.fillRect(col.x, 0, col.w, viewH);
      ctx.fillStyle = '#2a2d35';
      ctx.fillRect(col.x + col.w - 1, 0, 1, viewH);
    }
    drawGrid(bottom, top, py);
    drawNotes(bottom, top, py);
    drawMarks(bottom, top, py);
    if (target >= 0) {
      ctx.fillStyle = '#ffe600';
      ctx.fillRect(0, Math.round(py(target)), LABELS, 2);
    }
    ctx.fillStyle = '#000';
    ctx.fillRect(0, viewH - MARGIN + 4, canvas.width, MARGIN);
    ctx.fillStyle = '#aab';
    ctx.font = '12px sans-serif';
    for (const col of columns) ctx.fillText(col.label, col.x + 4, viewH - 6);
    canvas.dataset.view = JSON.stringify({ bottom, ppp, base });
    if (!drawn) {
      drawn = true;
      document.documentElement.dataset.drawn = String(performance.now());
    }
  }

  function drawGrid(bottom, top, py) {
    ctx.font = '12px sans-serif';
    // Beat lines, faint, where they are far enough apart.
    if (res * ppp >= 12) {
      ctx.fillStyle = '#1e2128';
      // Counted, so that pulses too large to step by one beat still end the loop.
      const first = Math.ceil(bottom / res);
      for (let n = 0; n < 5000 && (first + n) * res <= top; ++n)
        ctx.fillRect(GUTTER, Math.round(py((first + n) * res)), LABELS - GUTTER, 1);
    }
    // Bars start at 0 and at each bar line; past the last line, every four beats, as the
    // report counts them.
    const last = starts.length - 1;
    const barAt = (k) => (k <= last ? starts[k] : starts[last] + (k - last) * 4 * res);
    let k = bottom <= starts[last] ? lowerBound(starts, bottom, starts.length)
      : last + Math.ceil((bottom - starts[last]) / (4 * res));
    for (let n = 0; barAt(k) <= top && n < 5000; ++k, ++n) {
      const p = Math.round(py(barAt(k)));
      ctx.fillStyle = '#80848f';
      ctx.fillRect(GUTTER, p, LABELS - GUTTER, 1);
      ctx.fillStyle = '#aab';
      ctx.fillText(String(k + 1), 4, p + 4);
    }
    marks(bpm, bottom, top, py, '#5fe35f', (v) => 'BPM ' + v);
    marks(stops, bottom, top, py, '#ff6b6b', (v) => 'STOP ' + v);
  }

  function marks(list, bottom, top, py, colour, text) {
    for (const e of list) {
      if (e.y < bottom || e.y > top) continue;
      const p = Math.round(py(e.y));
      ctx.fillStyle = colour;
      ctx.fillRect(GUTTER, p, LABELS - GUTTER + 6, 1);
      ctx.fillText(text(e.v), LABELS + 8, p + 4);
    }
  }

  function drawNotes(bottom, top, py) {
    const from = lowerBound(ys, bottom - maxLen - HEAD / ppp, count);
    for (let i = from; i < count && ys[i] <= top + HEAD / ppp; ++i) {
      const col = columnOf(i);
      if (!col) continue;
      const p = py(ys[i]);
      ctx.fillStyle = col.colour;
      if (len[i] > 0) {
        const q = py(ys[i] + len[i]);
        ctx.globalAlpha = 0.55;
        ctx.fillRect(col.x + 5, q, col.w - 10, p - q);
        ctx.globalAlpha = 1;
        ctx.fillRect(col.x + 2, Math.round(q) - HEAD / 2, col.w - 4, HEAD);
      }
      ctx.fillRect(col.x + 2, Math.round(p) - HEAD / 2, col.w - 4, HEAD);
    }
  }

  // Finding and layered marks over the notes, so a neighbour never covers them.
  function drawMarks(bottom, top, py) {
    const from = lowerBound(ys, bottom - HEAD / ppp, count);
    for (let i = from; i < count && ys[i] <= top + HEAD / ppp; ++i) {
      if (!(flags[i] & (FINDING | LAYERED))) continue;
      const col = columnOf(i);
      const p = Math.round(py(ys[i]));
      if (flags[i] & FINDING) {
        ctx.strokeStyle = '#ff9d00';
        ctx.lineWidth = 2;
        ctx.strokeRect(col.x, p - HEAD / 2 - 2, col.w, HEAD + 4);
      }
      if (flags[i] & LAYERED) {
        ctx.fillStyle = '#00e5ff';
        ctx.fillRect(col.x + col.w - 6, p - 2, 4, 4);
      }
    }
  }

  // The note under the pointer, within a few pixels.
  function noteAt(px, py) {
    const bottom = bottomPulse();
    const base = viewH - MARGIN;
    const y = bottom + (base - py) / ppp;
    const slack = (HEAD / 2 + 3) / ppp;
    let best = -1;
    for (let i = lowerBound(ys, y - slack - maxLen, count); i < count && ys[i] <= y + slack; ++i) {
      const col = columnOf(i);
      if (!col || px < col.x || px >= col.x + col.w) continue;
      if (Math.abs(ys[i] - y) <= slack || (len[i] > 0 && y >= ys[i] && y <= ys[i] + len[i]))
        best = i;
    }
    return best;
  }

  let pending = false;
  function redraw() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; draw(); });
  }

  scroll.addEventListener('scroll', redraw);
  window.addEventListener('resize', () => { layout(bottomPulse()); draw(); });
  zoom.addEventListener('input', () => { layout(bottomPulse()); draw(); });
  scroll.addEventListener('mousemove', (e) => {
    const r = scroll.getBoundingClientRect();
    const i = noteAt(e.clientX - r.left, e.clientY - r.top);
    if (i < 0) { tip.hidden = true; return; }
    tip.textContent = (data.names[chan[i]] || '') + '\nレーン ' + (lane[i] || 'BGM') +
      '  y ' + ys[i] + (len[i] > 0 ? '  l ' + len[i] : '') + '  c ' + !!(flags[i] & CONT);
    tip.style.left = (e.clientX - r.left + 14) + 'px';
    tip.style.top = (e.clientY - r.top + 14) + 'px';
    tip.hidden = false;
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

  pane.dataset.columns = JSON.stringify(columns.map((c) => [c.lane, c.x, c.w, c.colour]));
  layout(0);
  draw();
})();
