// The export: the whole chart or a range of bars rendered offline from the same slices as the
// playback and saved as a 44.1 kHz 16-bit stereo WAV, for checking by ear or as the chart's
// preview_music. It is the plain sum of the slices at the page's volume (mute and solo heard
// as set): no compressor, limiter or normalising, so that what it holds can be checked against
// the rules; where the sum passes full scale it is clamped and the page says where. It is
// rendered 30 seconds at a time, and each file's sound is let go after its last slice, so that
// a long chart never holds its whole mix, nor every stem, at once. The export under way, if
// any, is page.exporting: a new chart waits for it to end.
const RATE = 44100, PIECE = 30;

// Where a channel's last sounding slice stops, given its file's length. Earlier slices end by
// the next one's start, and their fade a millisecond later at most.
function channelEnd(list, c, length) {
  const { first, index } = soundModel.byChannel(list);
  let end = -Infinity, found = 0;
  for (let k = first[c + 1]; k-- > first[c] && found < 2;) {
    const sh = soundModel.shape(list, index[k], length);
    if (sh && ++found) end = Math.max(end, sh.start + sh.len);
  }
  return end;
}

// The song seconds of the range asked for: bars from..to (both included), else all of it.
function exportRange(page, list) {
  const timing = page.sound.timing, { barAt, lastLine } = page.model;
  const fromBar = Number(document.getElementById('export-from').value) || 1;
  const toBar = Number(document.getElementById('export-to').value) || 0;
  const from = timing.seconds(barAt(Math.max(0, fromBar - 1)));
  const to = toBar >= fromBar ? timing.seconds(barAt(toBar)) : -1; // -1: to the song's end
  const lastStart = list.count ? list.start[list.count - 1] : 0;
  return { from, to, fromBar, toBar, lastStart,
    lastLine: timing.seconds(lastLine) };
}

// Renders one piece [p0, p1) of song time; `sound(c)` gives a channel's decoded sound or null.
async function renderPiece(page, list, p0, p1, sound, lengthOf) {
  const frames = Math.round((p1 - p0) * RATE);
  const oc = new OfflineAudioContext(2, frames, RATE);
  const out = oc.createGain();
  out.gain.value = volume();
  out.connect(oc.destination);
  for (const s of soundModel.sounding(list, p0, p1, lengthOf)) {
    const c = list.chan[s], buffer = sound(c);
    if (!buffer || !audible(page, c)) continue;
    const p = soundModel.place(soundModel.shape(list, s, buffer.duration), p0, p1);
    if (!p) continue;
    const src = oc.createBufferSource();
    src.buffer = buffer;
    const g = oc.createGain();
    g.gain.setValueAtTime(p.gains[0][1], p.gains[0][0] - p0);
    for (let k = 1; k < p.gains.length; ++k)
      g.gain.linearRampToValueAtTime(p.gains[k][1], p.gains[k][0] - p0);
    src.connect(g).connect(out);
    src.start(p.at - p0, p.offset, p.len);
  }
  const done = await oc.startRendering();
  return soundModel.pcm16([done.getChannelData(0), done.getChannelData(1)]);
}

async function exportWav(page) {
  const { channelCount, channelFiles, status } = page.sound;
  const exportNote = document.getElementById('export-note');
  const list = await chartSlices(page);
  const range = exportRange(page, list);
  // Decoded at the WAV's rate. sounds[c]: undefined until needed, then the sound or null.
  const decoder = new OfflineAudioContext(2, 1, RATE);
  const cache = new Map(), sounds = new Array(channelCount).fill(undefined);
  const lengths = new Array(channelCount).fill(-1), ends = new Array(channelCount).fill(-1);
  const parts = [], clipped = [];
  let frames = 0, end = range.to, heard = false;
  exportNote.textContent = '';
  for (let p0 = range.from; end < 0 || p0 < end; p0 += PIECE) {
    status.textContent = `書き出しています… ${Math.round(p0 - range.from)} 秒`;
    const p1 = p0 + PIECE;
    // The channels that begin sounding in this piece or are under way at its start.
    for (const s of soundModel.sounding(list, p0, p1, () => 1e9)) {
      const c = list.chan[s];
      if (sounds[c] !== undefined) continue;
      sounds[c] = (channelFiles[c].length && await channelSound(page, decoder, cache, c)) || null;
      if (sounds[c]) {
        heard = true;
        lengths[c] = sounds[c].duration;
        ends[c] = channelEnd(list, c, lengths[c]);
      }
    }
    if (range.to < 0 && p1 > range.lastStart) {
      // Past the last slice's start every sound is known: the song ends where the last stops,
      // or at the last bar line where that comes later (a sound let go keeps its end).
      end = Math.max(range.from, range.lastStart, range.lastLine);
      for (let c = 0; c < channelCount; ++c) end = Math.max(end, ends[c]);
    }
    const stop = end >= 0 ? Math.min(p1, end) : p1;
    if (stop <= p0) break;
    const piece = await renderPiece(page, list, p0, stop, (c) => sounds[c], (c) => lengths[c]);
    for (const f of piece.clipped) clipped.push(p0 + f / RATE);
    parts.push(piece.samples);
    frames += piece.samples.length / 2;
    // A sound no later slice needs is let go (channels naming its file decode it again).
    for (let c = 0; c < channelCount; ++c) {
      if (!sounds[c] || ends[c] > stop) continue;
      sounds[c] = null;
      for (const f of channelFiles[c]) cache.delete(f);
    }
  }
  status.textContent = heard && frames ? '' :
    '書き出す音がありません（音声フォルダーを選んでください）。';
  if (!heard || !frames) return;
  save(new Blob([soundModel.wavHeader(frames, RATE, 2), ...parts], { type: 'audio/wav' }), range,
    page.play.choice.value);
  tellClipped(page, exportNote, clipped);
}

function save(blob, range, rule) {
  const page = decodeURIComponent(location.pathname.split('/').pop() || 'chart.html');
  const base = page.replace(/\.html?$/i, '') || 'chart';
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  const bars = range.toBar >= range.fromBar && range.toBar ? `_${range.fromBar}-${range.toBar}` : '';
  // Heard as another player plays it: the file says which.
  a.download = base + bars + (rule === 'bmson' ? '' : '_' + rule) + '.wav';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// Where the mix was clamped: the bars, the first few of them.
function tellClipped(page, exportNote, times) {
  if (!times.length) return;
  const { barIndex } = page.model, timing = page.sound.timing;
  const bars = [];
  for (const t of times) {
    const bar = barIndex(timing.pulse(t)) + 1;
    if (!bars.includes(bar)) bars.push(bar);
  }
  const listed = bars.slice(0, 10).map((b) => b + '小節').join('、');
  exportNote.textContent = `音割れ: 合計が最大音量を超えた所を切り詰めました（${listed}` +
    (bars.length > 10 ? ` ほか ${bars.length - 10} 小節` : '') + '）。音量を下げて書き出し直せます。';
}

// The export's start: its button listened to.
function startExport(page) {
  const button = document.getElementById('export');
  button.addEventListener('click', async () => {
    button.disabled = true;
    page.exporting = exportWav(page);
    try {
      await page.exporting;
    } catch (err) {
      page.sound.status.textContent = '書き出せませんでした: ' + err;
    } finally {
      page.exporting = null;
      button.disabled = false;
    }
  });
}
