// The live view's part of the page, joined last (it sees the model and the view): it listens
// to the server's update stream, shows why the last conversion failed, loads the new chart at
// the same place when the chart changed, and tells in the tooltip where each note came from.
const liveData = JSON.parse(document.getElementById('live').textContent);
const banner = document.createElement('div');
banner.id = 'banner';
banner.hidden = true;
document.body.prepend(banner);
const KEEP = 'bmson-preview-place';

// The place kept over the reload: the pulse at the view's bottom, and the zoom.
const kept = JSON.parse(sessionStorage.getItem(KEEP) || 'null');
if (kept) {
  sessionStorage.removeItem(KEEP);
  zoom.value = kept.zoom;
  layout(kept.y);
  draw();
}

// The tooltip's second part: the note's origin in the MIDI file (the view's part already tells
// its bar and beat).
const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
function originText(i) {
  let text = '';
  const o = liveData.origins, k = i * 5;
  if (k + 4 < o.length) {
    const note = o[k + 2];
    text += '\nトラック ' + (o[k] + 1) + '  チャンネル ' + (o[k + 1] + 1) + '  ノート ' + note +
      ' (' + NOTE_NAMES[note % 12] + (Math.floor(note / 12) - 1) + ')  ベロシティ ' + o[k + 3] +
      '  tick ' + o[k + 4];
  }
  return text;
}
scroll.addEventListener('mousemove', (e) => {
  if (tip.hidden) return;
  const r = scroll.getBoundingClientRect();
  const i = noteAt(e.clientX - r.left, e.clientY - r.top);
  if (i < 0) return;
  tip.textContent += originText(i);
  // Beside the pointer again, now that the box is taller.
  const x = e.clientX - r.left, y = e.clientY - r.top;
  const w = tip.offsetWidth, h = tip.offsetHeight;
  tip.style.left = Math.max(0, x + 14 + w <= r.width ? x + 14 : x - 14 - w) + 'px';
  tip.style.top = Math.max(0, y + 14 + h <= r.height ? y + 14 : y - 14 - h) + 'px';
});

const source = new EventSource('events');
source.addEventListener('chart', (e) => {
  if (Number(e.data) === liveData.gen) return;
  sessionStorage.setItem(KEEP, JSON.stringify({ y: bottomNow, zoom: zoom.value }));
  source.close();
  location.reload();
});
source.addEventListener('failed', (e) => {
  const text = JSON.parse(e.data);
  banner.textContent = text ? '変換できませんでした: ' + text + '（前の譜面のままです）' : '';
  banner.hidden = !text;
  document.documentElement.dataset.failed = text;
});
source.addEventListener('open', () => { document.documentElement.dataset.live = 'open'; });
