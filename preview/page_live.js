// The live view's part of the page, joined last (it sees the model, the view and the sound):
// it listens to the server's update stream, shows why the last conversion failed, and shows a
// new chart in place, its data fetched from the server, at the same place and zoom, playing on
// if it was; the chart's sounds come from the server without asking (a changed one is fetched
// again), and the tooltip tells where each note came from. Its state is page.live (liveState).
const KEEP = 'bmson-preview-place';
const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
// The server turns connections away while others hold all that it keeps, and closes those
// that stay silent after a few seconds: a fetch that gets no connection is tried again for a
// while before the page gives up and loads itself anew.
const FETCH_TRIES = 20, FETCH_PAUSE = 500;

function liveState() {
  const data = JSON.parse(document.getElementById('live').textContent);
  return {
    data, // what the server tells beside the chart: its generation, origins, missing files
    banner: null, // why the last conversion failed
    // The sounds from the server, which finds each channel's file by the report's rule: one
    // object per name, which fetches the file when the sound part decodes it; made anew when
    // the file changes, so that the sound part fetches it again. The channels the program
    // found no file for tick without asking.
    served: new Map(), missingNames: new Set(),
    // The generation the server last told of; the chart is fetched until the page shows it.
    told: data.gen, fetching: false,
    source: null, // the server's update stream
  };
}

// The tooltip's second part: the note's origin in the MIDI file (the view's part already tells
// its bar and beat), six numbers a note, and where the end that paired it is (a pulse is a
// tick in a converted chart).
function originText(page, i) {
  let text = '';
  const o = page.live.data.origins, k = i * 6;
  if (k + 5 < o.length) {
    const note = o[k + 2];
    text += '\nトラック ' + (o[k] + 1) + '  チャンネル ' + (o[k + 1] + 1) + '  ノート ' + note +
      ' (' + NOTE_NAMES[note % 12] + (Math.floor(note / 12) - 1) + ')  ベロシティ ' + o[k + 3] +
      '  tick ' + o[k + 4];
    const end = o[k + 5];
    if (end >= 0) text += '\n終わり tick ' + end + '  ' + placeText(page.model.placeAt(end));
  }
  return text;
}

function servedFile(page, name) {
  const served = page.live.served;
  if (!served.has(name)) {
    const file = {
      arrayBuffer: () => fetch('sound/' + encodeURIComponent(name), { cache: 'no-store' })
        .then((r) => {
          if (!r.ok) throw new Error('HTTP ' + r.status);
          return r.arrayBuffer();
        }),
    };
    served.set(name, file);
    page.sound.pathOf.set(file, name);
  }
  return served.get(name);
}
function takeLiveData(page, data, names) {
  page.live.data = data;
  page.live.missingNames = new Set(data.missing.map((c) => names[c]));
}

function soundChanged(page, name, fromServer) {
  const root = document.documentElement, s = page.sound, served = page.live.served;
  root.dataset.soundChanges = String(Number(root.dataset.soundChanges || 0) + 1);
  const old = served.get(name);
  if (!old || s.source.find !== fromServer) return;
  served.delete(name);
  s.pathOf.delete(old);
  findFiles(page);
  const changed = [];
  for (let c = 0; c < s.channelCount; ++c) if (page.model.names[c] === name) changed.push(c);
  for (const f of page.on.files) f(page, changed);
}

// A new chart: its header (the report, the findings, what the job tells) in place of the old
// one's, the sound list kept; then its model, which the view shows where it is.
function showChart(page, next, spent) {
  let t = performance.now();
  const took = () => -t + (t = performance.now());
  document.title = next.title;
  const header = document.querySelector('header');
  for (const el of [...header.children]) if (el !== page.sound.section) el.remove();
  header.insertAdjacentHTML('afterbegin', next.header);
  spent.header = took();
  if (next.since !== undefined) {
    next.data.n = spliced(encodeNotes(page.model.notes, page.model.flags.absolute), next.notes);
    next.live.origins = spliced(page.live.data.origins, next.origins);
    spent.lists = took();
  }
  const m = chartModel(next.data);
  takeLiveData(page, next.live, m.names);
  spent.model = took();
  showModel(page, m);
  spent.view = took();
  const root = document.documentElement;
  root.dataset.gen = String(page.live.data.gen);
  // Where the time went, in ms, for the benchmark.
  for (const k in spent) spent[k] = Math.round(spent[k]);
  root.dataset.update = JSON.stringify(spent);
}

async function fetchChart(page) {
  const l = page.live;
  if (l.fetching) return;
  l.fetching = true;
  try {
    for (let missed = 0; l.told !== l.data.gen;) {
      const t0 = performance.now();
      // What changed since the chart the page shows, where the server still knows that one.
      let res;
      try {
        res = await fetch('data?since=' + l.data.gen, { cache: 'no-store' });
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
      while (page.exporting) await page.exporting.catch(() => {});
      if (next.live.gen === l.data.gen) break;
      showChart(page, next, spent);
    }
  } catch (err) {
    // Where the data cannot be had, the page loads itself anew, at the same place.
    sessionStorage.setItem(KEEP, JSON.stringify({ y: page.view.bottomNow, zoom: page.view.zoom.value }));
    l.source.close();
    location.reload();
  } finally {
    l.fetching = false;
  }
}

// The live view's start: the banner, the place kept over a reload, the tooltip's origins, the
// server's sounds, and the update stream.
function startLive(page) {
  const l = page.live, v = page.view, { scroll, tip } = v;
  const root = document.documentElement;
  l.banner = document.createElement('div');
  l.banner.id = 'banner';
  l.banner.hidden = true;
  document.body.prepend(l.banner);
  root.dataset.gen = String(l.data.gen);

  // The place kept over a reload, where a new chart could not be fetched: the pulse at the
  // view's bottom, and the zoom.
  const kept = JSON.parse(sessionStorage.getItem(KEEP) || 'null');
  if (kept) {
    sessionStorage.removeItem(KEEP);
    v.zoom.value = kept.zoom;
    layout(page, kept.y);
    draw(page);
  }

  scroll.addEventListener('mousemove', (e) => {
    if (tip.hidden) return;
    const r = scroll.getBoundingClientRect();
    const i = noteAt(page, e.clientX - r.left, e.clientY - r.top);
    if (i < 0) return;
    tip.textContent += originText(page, i);
    // Beside the pointer again, now that the box is taller.
    placeTip(tip, r, e);
  });

  const fromServer = (name) => (l.missingNames.has(name) ? [] : [servedFile(page, name)]);
  takeLiveData(page, l.data, page.model.names);
  useSource(page, fromServer, '譜面のフォルダーから、');

  l.source = new EventSource('events');
  l.source.addEventListener('chart', (e) => {
    l.told = Number(e.data);
    fetchChart(page);
  });
  l.source.addEventListener('failed', (e) => {
    const text = JSON.parse(e.data);
    l.banner.textContent = text ? '変換できませんでした: ' + text + '（前の譜面のままです）' : '';
    l.banner.hidden = !text;
    root.dataset.failed = text;
  });
  l.source.addEventListener('sound', (e) => soundChanged(page, JSON.parse(e.data), fromServer));
  l.source.addEventListener('open', () => { root.dataset.live = 'open'; });
}
