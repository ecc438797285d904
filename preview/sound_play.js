// Playing the chart: the audio context is made (or resumed) by the Play click, as browsers
// allow sound only after one; a timer queues on the audio clock, every 25 ms, the slices that
// begin within the next 200 ms, so that a chart of a million notes plays without ever being
// queued at once; a play line follows the sound and the view follows the line. Channels
// without a sound tick, by lane; the metronome ticks the beats. A new chart plays on from the
// pulse the sound was at, in the same audio context.
const AHEAD = 0.2, EVERY = 25, PREFETCH = 8;
// The chart's slices by the rule chosen, bmson's or beatoraja's (soundModel.slicings): made
// once a chart and rule, when a folder is chosen or at the first Play or export, a chunk of
// notes at a time so that the page never stops drawing (a promise of them; of null where a new
// chart came meanwhile). `slices`: the list playing. The choice is kept in the browser for the
// next page.
const slicingChoice = document.getElementById('slicing');
const SLICING_KEY = 'bmson-preview-slicing';
try {
  const saved = localStorage.getItem(SLICING_KEY);
  if (saved && saved in soundModel.slicings) slicingChoice.value = saved;
} catch (err) {
  // Storage may be off: the page plays by bmson's rule.
}
let slices = null, slicesMade = {}, modelGen = 0;
function chartSlices(rule = slicingChoice.value) {
  if (!slicesMade[rule]) slicesMade[rule] = makeSlices(modelGen, rule);
  return slicesMade[rule];
}
async function makeSlices(gen, rule) {
  let t0 = performance.now();
  const n = { count: notes.count, ys: notes.ys, lane: notes.lane, chan: notes.chan,
    cont: new Uint8Array(notes.count) };
  for (let i = 0; i < notes.count; ++i) n.cont[i] = notes.flags[i] & CONT ? 1 : 0;
  const steps = soundModel.slicings[rule](n, channelCount, timing.seconds, 100000);
  for (let r = steps.next(); ; r = steps.next()) {
    sched.prepare += performance.now() - t0;
    if (gen !== modelGen) return null;
    if (r.done) {
      sched.prepare = Math.round(sched.prepare);
      if (soundStatus.textContent.startsWith('準備')) soundStatus.textContent = '';
      return r.value;
    }
    soundStatus.textContent = `準備しています… ${Math.round(r.value / notes.count * 100)}%`;
    await new Promise((ok) => setTimeout(ok, 0));
    t0 = performance.now();
  }
}
onFiles.push(() => chartSlices());

let ac = null, master = null, gains = null;
// What the scheduler has done, on the page's root element for the benchmark and the tests:
// the time taken to make the slices, the time spent queueing and its worst turn, the slices,
// ticks and beats queued, the song second the playing started from and the seconds played.
const sched = { prepare: 0, busy: 0, worst: 0, pumps: 0, slices: 0, ticks: 0, beats: 0 };
// A start that is still decoding when another begins gives up (gen); `from` is where the last
// start was asked for, `queued` whether it has begun queueing.
const player = { on: false, gen: 0, timer: 0, song: 0, ctx: 0, next: 0, fetched: 0, beatY: 0,
  from: 0, queued: false, sources: new Set() };
let paused = -1; // the song second a pause holds, -1: none
let chosen = -1; // the pulse of a clicked bar, -1: none
// Decoded sounds of the playing context, by file: kept over new charts while their files are.
let live = new WeakMap();
// Per channel: its AudioBuffer, null (none), a Promise (decoding) or undefined (not asked for).
let soundReady = [];

function volume() {
  return Number(document.getElementById('volume').value) / 100;
}

function makeContext() {
  ac = new AudioContext({ latencyHint: 'interactive' });
  master = ac.createGain();
  master.gain.value = volume();
  master.connect(ac.destination);
  makeGains();
}
function makeGains() {
  if (gains) for (const g of gains) g.disconnect();
  gains = Array.from({ length: channelCount }, (_, c) => {
    const g = ac.createGain();
    g.gain.value = audible(c) ? 1 : 0;
    g.connect(master);
    return g;
  });
}
onAudible.push(() => {
  if (gains) for (let c = 0; c < channelCount; ++c) gains[c].gain.value = audible(c) ? 1 : 0;
});
let folderGen = 0; // a sound decoded from files found before is not kept
onFiles.push((changed) => {
  ++folderGen;
  if (!changed) {
    soundReady.fill(undefined);
    live = new WeakMap();
    return;
  }
  // A sound file that changed: fetched and decoded again at once where it was before.
  for (const c of changed) {
    const before = soundReady[c];
    soundReady[c] = undefined;
    if (before !== undefined && ac) channelReady(c);
  }
});
document.getElementById('volume').addEventListener('input', () => {
  if (master) master.gain.value = volume();
});

// The song second the sound is at now.
const songNow = () => player.song + (ac.currentTime - player.ctx);
const ctxTime = (t) => player.ctx + (t - player.song);

// A channel's sound for the playing context: started decoding when first asked for.
function channelReady(c) {
  if (soundReady[c] === undefined) {
    soundReady[c] = null;
    if (!channelFiles[c].length) return null;
    const gen = folderGen;
    soundReady[c] = channelSound(ac, live, c).then((b) => {
      if (gen === folderGen) soundReady[c] = b;
      return b;
    });
  }
  return soundReady[c] instanceof Promise ? undefined : soundReady[c];
}

// A short tick: higher for the lanes further right, low for the background.
const tickSounds = new Map();
function tickSound(freq, loud) {
  const key = freq + ':' + loud;
  if (!tickSounds.has(key)) {
    const n = Math.round(ac.sampleRate * 0.03);
    const b = ac.createBuffer(1, n, ac.sampleRate);
    const d = b.getChannelData(0);
    for (let i = 0; i < n; ++i)
      d[i] = loud * Math.sin(2 * Math.PI * freq * i / ac.sampleRate) * Math.exp(-i / (n / 5));
    tickSounds.set(key, b);
  }
  return tickSounds.get(key);
}
const laneTick = (lane) => (lane > 0 ? 660 * Math.pow(2, ((lane - 1) % 12) / 12) : 330);

function startSource(buffer, when, offset, len, into, gainPoints) {
  const src = ac.createBufferSource();
  src.buffer = buffer;
  let out = src;
  if (gainPoints) {
    const g = ac.createGain();
    g.gain.setValueAtTime(gainPoints[0][1], ctxTime(gainPoints[0][0]));
    for (let k = 1; k < gainPoints.length; ++k)
      g.gain.linearRampToValueAtTime(gainPoints[k][1], ctxTime(gainPoints[k][0]));
    src.connect(g);
    out = g;
  }
  out.connect(into);
  // Late (a decoding that came in after its time): as much later into the sound.
  const late = Math.max(0, ac.currentTime - when);
  if (len !== undefined && late >= len) return;
  src.start(when + late, offset + late, len === undefined ? undefined : len - late);
  player.sources.add(src);
  src.onended = () => { player.sources.delete(src); out.disconnect(); };
}

// Queues slice s, begun or under way, at its place on the audio clock.
function queueSlice(s) {
  const c = slices.chan[s];
  const buffer = channelReady(c);
  if (buffer === undefined) return; // still decoding
  if (buffer === null) {
    if (slices.start[s] < player.song || model.silent.has(c)) return;
    startSource(tickSound(laneTick(slices.lane[s]), 0.25), ctxTime(slices.start[s]), 0,
      undefined, gains[c]);
    ++sched.ticks;
    return;
  }
  const sh = soundModel.shape(slices, s, buffer.duration);
  const p = soundModel.place(sh, player.song, Infinity);
  if (!p) return;
  startSource(buffer, ctxTime(p.at), p.offset, p.len, gains[c], p.gains);
  ++sched.slices;
}

function pump() {
  const t0 = performance.now();
  const now = songNow(), horizon = now + AHEAD;
  for (; player.next < slices.count && slices.start[player.next] < horizon; ++player.next)
    queueSlice(player.next);
  if (document.getElementById('metronome').checked) {
    const y1 = timing.pulse(horizon);
    for (const b of soundModel.beats(model, res, player.beatY, y1)) {
      startSource(tickSound(b.down ? 1760 : 1320, 0.3), ctxTime(timing.seconds(b.y)), 0,
        undefined, master);
      ++sched.beats;
    }
    player.beatY = y1;
  } else {
    player.beatY = timing.pulse(horizon);
  }
  // Sounds needed soon start decoding now.
  player.fetched = Math.max(player.fetched, player.next);
  for (; player.fetched < slices.count && slices.start[player.fetched] < now + PREFETCH;
    ++player.fetched) channelReady(slices.chan[player.fetched]);
  // Past the last slice, once every sound has ended: the end.
  if (player.next >= slices.count && player.sources.size === 0 &&
    !document.getElementById('metronome').checked) stopPlaying();
  const spent = performance.now() - t0;
  sched.busy += spent;
  sched.worst = Math.max(sched.worst, spent);
  ++sched.pumps;
  if (sched.pumps % 40 === 0) publish();
}

function publish() {
  document.documentElement.dataset.sched = JSON.stringify({ ...sched,
    busy: +sched.busy.toFixed(1), worst: +sched.worst.toFixed(2),
    song: ac ? +(songNow() - sched.from).toFixed(2) : 0 });
}

// Starts the sound at song second `from`: the sounds needed first are decoded before.
async function startPlaying(from) {
  const gen = ++player.gen;
  player.on = true;
  player.from = from;
  player.queued = false;
  playButton.textContent = '一時停止';
  const list = await chartSlices();
  if (!list || !player.on || gen !== player.gen) return;
  slices = list;
  soundStatus.textContent = '音声を読み込んでいます…';
  const first = soundModel.sounding(list, from, from + 2, () => 1e9);
  for (const s of first) channelReady(list.chan[s]);
  await Promise.all(first.map((s) => soundReady[list.chan[s]]));
  if (!player.on || gen !== player.gen) return;
  soundStatus.textContent = '';
  player.queued = true;
  player.song = from;
  player.ctx = ac.currentTime + 0.05;
  player.beatY = timing.pulse(from);
  sched.from = from;
  // Slices under way: each from where the sound is at.
  const lengths = (c) => (soundReady[c] ? soundReady[c].duration : -1);
  for (const s of soundModel.sounding(list, from, from, lengths)) queueSlice(s);
  player.next = soundModel.firstFrom(list, from);
  pump();
  player.timer = setInterval(pump, EVERY);
  if (!following) {
    following = true;
    requestAnimationFrame(follow);
  }
}

function halt() {
  player.on = false;
  clearInterval(player.timer);
  for (const src of player.sources) src.stop();
  player.sources.clear();
  playButton.textContent = '再生';
  publish();
}

// The play line: drawn over the chart, and the view keeps it a quarter up from its bottom.
let lineY = -1, following = false;
function follow() {
  if (!player.on) {
    following = false;
    return;
  }
  lineY = timing.pulse(Math.max(player.song, songNow()));
  scrollToPulse(lineY, (viewH - MARGIN) * 0.75);
  redraw();
  requestAnimationFrame(follow);
}
overlays.push((py) => {
  if (chosen >= 0) {
    ctx.fillStyle = '#6cf';
    ctx.fillRect(0, Math.round(py(chosen)) - 1, gutter, 3);
  }
  if (lineY < 0) return;
  ctx.fillStyle = '#ff4fa0';
  ctx.fillRect(0, Math.round(py(lineY)) - 1, labels, 3);
  canvas.dataset.play = String(lineY);
});

const playButton = document.getElementById('play');
playButton.addEventListener('click', () => {
  // Made or resumed inside the click, where the browser allows it.
  if (!ac) makeContext();
  if (ac.state !== 'running') ac.resume();
  if (player.on) {
    paused = songNow();
    halt();
    return;
  }
  let from;
  if (chosen >= 0) from = timing.seconds(chosen);
  else if (paused >= 0) from = paused;
  else from = timing.seconds(barAt(barIndex(bottomNow)));
  chosen = -1;
  paused = -1;
  startPlaying(from);
});
function stopPlaying() {
  halt();
  paused = -1;
  lineY = -1;
  delete canvas.dataset.play;
  redraw();
}
document.getElementById('stop').addEventListener('click', stopPlaying);

// Another rule: kept for the next page, and the playing goes on by it from where it is.
slicingChoice.addEventListener('change', () => {
  try {
    localStorage.setItem(SLICING_KEY, slicingChoice.value);
  } catch (err) {
    // Not kept where storage is off.
  }
  if (!player.on) return;
  const at = player.queued ? Math.max(player.song, songNow()) : player.from;
  halt();
  startPlaying(at);
});

// A click on the chart picks the bar to play from; while playing, it plays from there.
scroll.addEventListener('click', (e) => {
  const r = scroll.getBoundingClientRect();
  if (e.clientX - r.left >= scroll.clientWidth) return; // the scroll bar
  const d = bottomShown() + (viewH - MARGIN - (e.clientY - r.top)) / ppp;
  chosen = barAt(barIndex(pulseOf(Math.max(0, d))));
  paused = -1;
  if (player.on) {
    halt();
    startPlaying(timing.seconds(chosen));
    chosen = -1;
  }
  redraw();
});

// A new chart: its slices made anew, the sounds found again for its channels (their decoded
// files kept), and the playing, or a pause, carried over at its pulse.
let playOn = -1, pausedY = -1;
beforeModel.push(() => {
  playOn = -1;
  pausedY = paused >= 0 ? timing.pulse(paused) : -1;
  if (!player.on) return;
  playOn = timing.pulse(player.queued ? Math.max(player.song, songNow()) : player.from);
  halt();
});
onModel.push(() => {
  ++modelGen;
  slices = null;
  slicesMade = {};
  soundReady = new Array(channelCount).fill(undefined);
  if (ac) makeGains();
  if (pausedY >= 0) paused = timing.seconds(pausedY);
  if (playOn >= 0) startPlaying(timing.seconds(playOn));
  else if (soundSource) chartSlices();
});
soundReady = new Array(channelCount).fill(undefined);
