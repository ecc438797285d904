// The live view's part of the page, joined last (it sees the model, the view and the sound):
// it listens to the server's update stream, shows why the last conversion failed, and shows a
// new chart in place, its data fetched from the server, at the same place and zoom, playing on
// if it was; the chart's sounds come from the server without asking (a changed one is fetched
// again), and the tooltip tells where each note came from.
let liveData = JSON.parse(document.getElementById('live').textContent);
const banner = document.createElement('div');
banner.id = 'banner';
banner.hidden = true;
document.body.prepend(banner);
const KEEP = 'bmson-preview-place';
const root = document.documentElement;
root.dataset.gen = String(liveData.gen);

// The place kept over a reload, where a new chart could not be fetched: the pulse at the
// view's bottom, and the zoom.
const kept = JSON.parse(sessionStorage.getItem(KEEP) || 'null');
if (kept) {
  sessionStorage.removeItem(KEEP);
  zoom.value = kept.zoom;
  layout(kept.y);
  draw();
}

// The tooltip's second part: the note's origin in the MIDI file (the view's part already tells
// its bar and beat), six numbers a note, and where the end that paired it is (a pulse is a
// tick in a converted chart).
const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
function originText(i) {
  let text = '';
  const o = liveData.origins, k = i * 6;
  if (k + 5 < o.length) {
    const note = o[k + 2];
    text += '\nトラック ' + (o[k] + 1) + '  チャンネル ' + (o[k + 1] + 1) + '  ノート ' + note +
      ' (' + NOTE_NAMES[note % 12] + (Math.floor(note / 12) - 1) + ')  ベロシティ ' + o[k + 3] +
      '  tick ' + o[k + 4];
    const end = o[k + 5];
    if (end >= 0) text += '\n終わり tick ' + end + '  ' + placeText(model.placeAt(end));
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

// The sounds from the server, which finds each channel's file by the report's rule: one object
// per name, which fetches the file when the sound part decodes it; made anew when the file
// changes, so that the sound part fetches it again. The channels the program found no file for
// tick without asking.
const served = new Map();
let missingNames = new Set();
function servedFile(name) {
  if (!served.has(name)) {
    const file = {
      arrayBuffer: () => fetch('sound/' + encodeURIComponent(name), { cache: 'no-store' })
        .then((r) => {
          if (!r.ok) throw new Error('HTTP ' + r.status);
          return r.arrayBuffer();
        }),
    };
    served.set(name, file);
    pathOf.set(file, name);
  }
  return served.get(name);
}
const fromServer = (name) => (missingNames.has(name) ? [] : [servedFile(name)]);
function takeLiveData(data, names) {
  liveData = data;
  missingNames = new Set(data.missing.map((c) => names[c]));
}
takeLiveData(liveData, model.names);
useSource(fromServer, '譜面のフォルダーから、');

function soundChanged(name) {
  root.dataset.soundChanges = String(Number(root.dataset.soundChanges || 0) + 1);
  const old = served.get(name);
  if (!old || soundSource.find !== fromServer) return;
  served.delete(name);
  pathOf.delete(old);
  findFiles();
  const changed = [];
  for (let c = 0; c < channelCount; ++c) if (model.names[c] === name) changed.push(c);
  for (const f of onFiles) f(changed);
}

// A new chart: its header (the report, the findings, what the job tells) in place of the old
// one's, the sound list kept; then its model, which the view shows where it is.
function showChart(next, spent) {
  let t = performance.now();
  const took = () => -t + (t = performance.now());
  document.title = next.title;
  const header = document.querySelector('header');
  for (const el of [...header.children]) if (el !== soundSection) el.remove();
  header.insertAdjacentHTML('afterbegin', next.header);
  spent.header = took();
  if (next.since !== undefined) {
    next.data.n = spliced(encodeNotes(notes, model.flags.absolute), next.notes);
    next.live.origins = spliced(liveData.origins, next.origins);
    spent.lists = took();
  }
  const m = chartModel(next.data);
  takeLiveData(next.live, m.names);
  spent.model = took();
  showModel(m);
  spent.view = took();
  root.dataset.gen = String(liveData.gen);
  // Where the time went, in ms, for the benchmark.
  for (const k in spent) spent[k] = Math.round(spent[k]);
  root.dataset.update = JSON.stringify(spent);
}

// The generation the server last told of; the chart is fetched until the page shows it.
let told = liveData.gen, fetching = false;
// The server turns connections away while others hold all that it keeps, and closes those
// that stay silent after a few seconds: a fetch that gets no connection is tried again for a
// while before the page gives up and loads itself anew.
const FETCH_TRIES = 20, FETCH_PAUSE = 500;
async function fetchChart() {
  if (fetching) return;
  fetching = true;
  try {
    for (let missed = 0; told !== liveData.gen;) {
      const t0 = performance.now();
      // What changed since the chart the page shows, where the server still knows that one.
      let res;
      try {
        res = await fetch('data?since=' + liveData.gen, { cache: 'no-store' });
      } catch (err) {
        if (++missed >= FETCH_TRIES) throw err;
        await new Promise((resolve) => setTimeout(resolve, FETCH_PAUSE));
        continue;
      }
      if (!res.ok) throw new Error('HTTP ' + res.status);
      const text = await res.text();
      const t1 = performance.now();
      const next = JSON.parse(text);
      const spent = { fetch: t1 - t0, parse: performance.now() - t1 };
      // An export under way ends with the chart it began with.
      while (exporting) await exporting.catch(() => {});
      if (next.live.gen === liveData.gen) break;
      showChart(next, spent);
    }
  } catch (err) {
    // Where the data cannot be had, the page loads itself anew, at the same place.
    sessionStorage.setItem(KEEP, JSON.stringify({ y: bottomNow, zoom: zoom.value }));
    source.close();
    location.reload();
  } finally {
    fetching = false;
  }
}

const source = new EventSource('events');
source.addEventListener('chart', (e) => {
  told = Number(e.data);
  fetchChart();
});
source.addEventListener('failed', (e) => {
  const text = JSON.parse(e.data);
  banner.textContent = text ? '変換できませんでした: ' + text + '（前の譜面のままです）' : '';
  banner.hidden = !text;
  root.dataset.failed = text;
});
source.addEventListener('sound', (e) => soundChanged(JSON.parse(e.data)));
source.addEventListener('open', () => { root.dataset.live = 'open'; });
