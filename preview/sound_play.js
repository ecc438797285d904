// Playing the chart: the audio context is made (or resumed) by the Play click, as browsers
// allow sound only after one; a timer queues on the audio clock, every 25 ms, the slices that
// begin within the next 200 ms, so that a chart of a million notes plays without ever being
// queued at once; a play line follows the sound and the view follows the line. Channels
// without a sound tick, by lane; the metronome ticks the beats. A new chart plays on from the
// pulse the sound was at, in the same audio context. Its state is page.play (playState).
const AHEAD = 0.2, EVERY = 25, PREFETCH = 8;
const SLICING_KEY = 'bmson-preview-slicing';

function playState() {
  return {
    choice: null, button: null, // the slicing rule's list and the Play button
    // The chart's slices by the rule chosen, bmson's or beatoraja's (soundModel.slicings):
    // made once a chart and rule, when a folder is chosen or at the first Play or export, a
    // chunk of notes at a time so that the page never stops drawing (a promise of them; of
    // null where a new chart came meanwhile), by rule; `slices`: the list playing.
    slices: null, slicesMade: {}, modelGen: 0,
    ac: null, master: null, gains: null, // the audio context, its volume, a gain per channel
    // What the scheduler has done, on the page's root element for the benchmark and the
    // tests: the time taken to make the slices, the time spent queueing and its worst turn,
    // the slices, ticks and beats queued, the song second the playing started from and the
    // seconds played.
    sched: { prepare: 0, busy: 0, worst: 0, pumps: 0, slices: 0, ticks: 0, beats: 0 },
    // A start that is still decoding when another begins gives up (gen); `from` is where the
    // last start was asked for, `queued` whether it has begun queueing.
    player: { on: false, gen: 0, timer: 0, song: 0, ctx: 0, next: 0, fetched: 0, beatY: 0,
      from: 0, queued: false, sources: new Set() },
    paused: -1, // the song second a pause holds, -1: none
    chosen: -1, // the pulse of a clicked bar, -1: none
    // Decoded sounds of the playing context, by file: kept over new charts while their files are.
    live: new WeakMap(),
    // Per channel: its AudioBuffer, null (none), a Promise (decoding) or undefined (not asked for).
    soundReady: [],
    folderGen: 0, // a sound decoded from files found before is not kept
    tickSounds: new Map(), // the ticks made, by pitch and loudness
    lineY: -1, following: false, // the play line's pulse (-1: none), and the view following it
    playOn: -1, pausedY: -1, // the pulses playing and paused at, over a new chart
  };
}

function chartSlices(page, rule = page.play.choice.value) {
  const p = page.play;
  if (!p.slicesMade[rule]) p.slicesMade[rule] = makeSlices(page, p.modelGen, rule);
  return p.slicesMade[rule];
}
async function makeSlices(page, gen, rule) {
  const p = page.play, sched = p.sched, { notes, flags } = page.model, status = page.sound.status;
  let t0 = performance.now();
  const n = { count: notes.count, ys: notes.ys, lane: notes.lane, chan: notes.chan,
    cont: new Uint8Array(notes.count) };
  for (let i = 0; i < notes.count; ++i) n.cont[i] = notes.flags[i] & flags.c ? 1 : 0;
  const steps = soundModel.slicings[rule](n, page.sound.channelCount, page.sound.timing.seconds,
    100000);
  for (let r = steps.next(); ; r = steps.next()) {
    sched.prepare += performance.now() - t0;
    if (gen !== p.modelGen) return null;
    if (r.done) {
      sched.prepare = Math.round(sched.prepare);
      if (status.textContent.startsWith('準備')) status.textContent = '';
      return r.value;
    }
    status.textContent = `準備しています… ${Math.round(r.value / notes.count * 100)}%`;
    await new Promise((ok) => setTimeout(ok, 0));
    t0 = performance.now();
  }
}

function volume() {
  return Number(document.getElementById('volume').value) / 100;
}

function makeContext(page) {
  const p = page.play;
  p.ac = new AudioContext({ latencyHint: 'interactive' });
  p.master = p.ac.createGain();
  p.master.gain.value = volume();
  p.master.connect(p.ac.destination);
  makeGains(page);
}
function makeGains(page) {
  const p = page.play;
  if (p.gains) for (const g of p.gains) g.disconnect();
  p.gains = Array.from({ length: page.sound.channelCount }, (_, c) => {
    const g = p.ac.createGain();
    g.gain.value = audible(page, c) ? 1 : 0;
    g.connect(p.master);
    return g;
  });
}
function setGains(page) {
  const p = page.play;
  if (p.gains)
    for (let c = 0; c < page.sound.channelCount; ++c) p.gains[c].gain.value = audible(page, c) ? 1 : 0;
}
function filesChanged(page, changed) {
  const p = page.play;
  ++p.folderGen;
  if (!changed) {
    p.soundReady.fill(undefined);
    p.live = new WeakMap();
    return;
  }
  // A sound file that changed: fetched and decoded again at once where it was before.
  for (const c of changed) {
    const before = p.soundReady[c];
    p.soundReady[c] = undefined;
    if (before !== undefined && p.ac) channelReady(page, c);
  }
}

// The song second the sound is at now, and the audio clock's time of song second t.
const songNow = (p) => p.player.song + (p.ac.currentTime - p.player.ctx);
const ctxTime = (p, t) => p.player.ctx + (t - p.player.song);

// A channel's sound for the playing context: started decoding when first asked for.
function channelReady(page, c) {
  const p = page.play;
  if (p.soundReady[c] === undefined) {
    p.soundReady[c] = null;
    if (!page.sound.channelFiles[c].length) return null;
    const gen = p.folderGen;
    p.soundReady[c] = channelSound(page, p.ac, p.live, c).then((b) => {
      if (gen === p.folderGen) p.soundReady[c] = b;
      return b;
    });
  }
  return p.soundReady[c] instanceof Promise ? undefined : p.soundReady[c];
}

// A short tick: higher for the lanes further right, low for the background.
function tickSound(p, freq, loud) {
  const key = freq + ':' + loud, ac = p.ac;
  if (!p.tickSounds.has(key)) {
    const n = Math.round(ac.sampleRate * 0.03);
    const b = ac.createBuffer(1, n, ac.sampleRate);
    const d = b.getChannelData(0);
    for (let i = 0; i < n; ++i)
      d[i] = loud * Math.sin(2 * Math.PI * freq * i / ac.sampleRate) * Math.exp(-i / (n / 5));
    p.tickSounds.set(key, b);
  }
  return p.tickSounds.get(key);
}
const laneTick = (lane) => (lane > 0 ? 660 * Math.pow(2, ((lane - 1) % 12) / 12) : 330);

function startSource(p, buffer, when, offset, len, into, gainPoints) {
  const ac = p.ac, src = ac.createBufferSource();
  src.buffer = buffer;
  let out = src;
  if (gainPoints) {
    const g = ac.createGain();
    g.gain.setValueAtTime(gainPoints[0][1], ctxTime(p, gainPoints[0][0]));
    for (let k = 1; k < gainPoints.length; ++k)
      g.gain.linearRampToValueAtTime(gainPoints[k][1], ctxTime(p, gainPoints[k][0]));
    src.connect(g);
    out = g;
  }
  out.connect(into);
  // Late (a decoding that came in after its time): as much later into the sound.
  const late = Math.max(0, ac.currentTime - when);
  if (len !== undefined && late >= len) return;
  src.start(when + late, offset + late, len === undefined ? undefined : len - late);
  p.player.sources.add(src);
  src.onended = () => { p.player.sources.delete(src); out.disconnect(); };
}

// Queues slice s, begun or under way, at its place on the audio clock.
function queueSlice(page, s) {
  const p = page.play, { slices, player, sched } = p;
  const c = slices.chan[s];
  const buffer = channelReady(page, c);
  if (buffer === undefined) return; // still decoding
  if (buffer === null) {
    if (slices.start[s] < player.song || page.model.silent.has(c)) return;
    startSource(p, tickSound(p, laneTick(slices.lane[s]), 0.25), ctxTime(p, slices.start[s]), 0,
      undefined, p.gains[c]);
    ++sched.ticks;
    return;
  }
  const sh = soundModel.shape(slices, s, buffer.duration);
  const at = soundModel.place(sh, player.song, Infinity);
  if (!at) return;
  startSource(p, buffer, ctxTime(p, at.at), at.offset, at.len, p.gains[c], at.gains);
  ++sched.slices;
}

function pump(page) {
  const p = page.play, { slices, player, sched } = p, timing = page.sound.timing;
  const t0 = performance.now();
  const now = songNow(p), horizon = now + AHEAD;
  for (; player.next < slices.count && slices.start[player.next] < horizon; ++player.next)
    queueSlice(page, player.next);
  if (document.getElementById('metronome').checked) {
    const y1 = timing.pulse(horizon);
    for (const b of soundModel.beats(page.model, page.model.res, player.beatY, y1)) {
      startSource(p, tickSound(p, b.down ? 1760 : 1320, 0.3), ctxTime(p, timing.seconds(b.y)), 0,
        undefined, p.master);
      ++sched.beats;
    }
    player.beatY = y1;
  } else {
    player.beatY = timing.pulse(horizon);
  }
  // Sounds needed soon start decoding now.
  player.fetched = Math.max(player.fetched, player.next);
  for (; player.fetched < slices.count && slices.start[player.fetched] < now + PREFETCH;
    ++player.fetched) channelReady(page, slices.chan[player.fetched]);
  // Past the last slice, once every sound has ended: the end.
  if (player.next >= slices.count && player.sources.size === 0 &&
    !document.getElementById('metronome').checked) stopPlaying(page);
  const spent = performance.now() - t0;
  sched.busy += spent;
  sched.worst = Math.max(sched.worst, spent);
  ++sched.pumps;
  if (sched.pumps % 40 === 0) publish(p);
}

function publish(p) {
  const sched = p.sched;
  document.documentElement.dataset.sched = JSON.stringify({ ...sched,
    busy: +sched.busy.toFixed(1), worst: +sched.worst.toFixed(2),
    song: p.ac ? +(songNow(p) - sched.from).toFixed(2) : 0 });
}

// Starts the sound at song second `from`: the sounds needed first are decoded before.
async function startPlaying(page, from) {
  const p = page.play, player = p.player, status = page.sound.status;
  const gen = ++player.gen;
  player.on = true;
  player.from = from;
  player.queued = false;
  p.button.textContent = '一時停止';
  const list = await chartSlices(page);
  if (!list || !player.on || gen !== player.gen) return;
  p.slices = list;
  status.textContent = '音声を読み込んでいます…';
  const first = soundModel.sounding(list, from, from + 2, () => 1e9);
  for (const s of first) channelReady(page, list.chan[s]);
  await Promise.all(first.map((s) => p.soundReady[list.chan[s]]));
  if (!player.on || gen !== player.gen) return;
  status.textContent = '';
  player.queued = true;
  player.song = from;
  player.ctx = p.ac.currentTime + 0.05;
  player.beatY = page.sound.timing.pulse(from);
  p.sched.from = from;
  // Slices under way: each from where the sound is at.
  const lengths = (c) => (p.soundReady[c] ? p.soundReady[c].duration : -1);
  for (const s of soundModel.sounding(list, from, from, lengths)) queueSlice(page, s);
  player.next = soundModel.firstFrom(list, from);
  pump(page);
  player.timer = setInterval(() => pump(page), EVERY);
  if (!p.following) {
    p.following = true;
    requestAnimationFrame(() => follow(page));
  }
}

function halt(p) {
  const player = p.player;
  player.on = false;
  clearInterval(player.timer);
  for (const src of player.sources) src.stop();
  player.sources.clear();
  p.button.textContent = '再生';
  publish(p);
}

// The play line: drawn over the chart, and the view keeps it a quarter up from its bottom.
function follow(page) {
  const p = page.play;
  if (!p.player.on) {
    p.following = false;
    return;
  }
  p.lineY = page.sound.timing.pulse(Math.max(p.player.song, songNow(p)));
  scrollToPulse(page, p.lineY, (page.view.viewH - MARGIN) * 0.75);
  redraw(page);
  requestAnimationFrame(() => follow(page));
}
function drawPlayLine(page, py) {
  const { chosen, lineY } = page.play, { ctx, gutter, labels, canvas } = page.view;
  if (chosen >= 0) {
    ctx.fillStyle = '#6cf';
    ctx.fillRect(0, Math.round(py(chosen)) - 1, gutter, 3);
  }
  if (lineY < 0) return;
  ctx.fillStyle = '#ff4fa0';
  ctx.fillRect(0, Math.round(py(lineY)) - 1, labels, 3);
  canvas.dataset.play = String(lineY);
}

function playClicked(page) {
  const p = page.play, timing = page.sound.timing, m = page.model;
  // Made or resumed inside the click, where the browser allows it.
  if (!p.ac) makeContext(page);
  if (p.ac.state !== 'running') p.ac.resume();
  if (p.player.on) {
    p.paused = songNow(p);
    halt(p);
    return;
  }
  let from;
  if (p.chosen >= 0) from = timing.seconds(p.chosen);
  else if (p.paused >= 0) from = p.paused;
  else from = timing.seconds(m.barAt(m.barIndex(page.view.bottomNow)));
  p.chosen = -1;
  p.paused = -1;
  startPlaying(page, from);
}
function stopPlaying(page) {
  const p = page.play;
  halt(p);
  p.paused = -1;
  p.lineY = -1;
  delete page.view.canvas.dataset.play;
  redraw(page);
}

// Another rule: kept for the next page, and the playing goes on by it from where it is.
function ruleChosen(page) {
  const p = page.play;
  try {
    localStorage.setItem(SLICING_KEY, p.choice.value);
  } catch (err) {
    // Not kept where storage is off.
  }
  if (!p.player.on) return;
  const at = p.player.queued ? Math.max(p.player.song, songNow(p)) : p.player.from;
  halt(p);
  startPlaying(page, at);
}

// A click on the chart picks the bar to play from; while playing, it plays from there.
function chartClicked(page, e) {
  const p = page.play, v = page.view, m = page.model, scroll = v.scroll;
  const r = scroll.getBoundingClientRect();
  if (e.clientX - r.left >= scroll.clientWidth) return; // the scroll bar
  const d = bottomShown(page) + (v.viewH - MARGIN - (e.clientY - r.top)) / v.ppp;
  p.chosen = m.barAt(m.barIndex(m.pulseOf(Math.max(0, d))));
  p.paused = -1;
  if (p.player.on) {
    halt(p);
    startPlaying(page, page.sound.timing.seconds(p.chosen));
    p.chosen = -1;
  }
  redraw(page);
}

// A new chart: its slices made anew, the sounds found again for its channels (their decoded
// files kept), and the playing, or a pause, carried over at its pulse.
function playBeforeModel(page) {
  const p = page.play, timing = page.sound.timing;
  p.playOn = -1;
  p.pausedY = p.paused >= 0 ? timing.pulse(p.paused) : -1;
  if (!p.player.on) return;
  p.playOn = timing.pulse(p.player.queued ? Math.max(p.player.song, songNow(p)) : p.player.from);
  halt(p);
}
function playOnModel(page) {
  const p = page.play, timing = page.sound.timing;
  ++p.modelGen;
  p.slices = null;
  p.slicesMade = {};
  p.soundReady = new Array(page.sound.channelCount).fill(undefined);
  if (p.ac) makeGains(page);
  if (p.pausedY >= 0) p.paused = timing.seconds(p.pausedY);
  if (p.playOn >= 0) startPlaying(page, timing.seconds(p.playOn));
  else if (page.sound.source) chartSlices(page);
}

// The player's start: the rule kept in the browser from the page before, and the controls
// listened to.
function startPlay(page) {
  const p = page.play;
  p.choice = document.getElementById('slicing');
  p.button = document.getElementById('play');
  try {
    const saved = localStorage.getItem(SLICING_KEY);
    if (saved && saved in soundModel.slicings) p.choice.value = saved;
  } catch (err) {
    // Storage may be off: the page plays by bmson's rule.
  }
  page.on.files.push((pg) => chartSlices(pg), filesChanged);
  page.on.audible.push(setGains);
  document.getElementById('volume').addEventListener('input', () => {
    if (p.master) p.master.gain.value = volume();
  });
  page.view.overlays.push(drawPlayLine);
  p.button.addEventListener('click', () => playClicked(page));
  document.getElementById('stop').addEventListener('click', () => stopPlaying(page));
  p.choice.addEventListener('change', () => ruleChosen(page));
  page.view.scroll.addEventListener('click', (e) => chartClicked(page, e));
  page.on.beforeModel.push(playBeforeModel);
  page.on.model.push(playOnModel);
  p.soundReady = new Array(page.sound.channelCount).fill(undefined);
}
