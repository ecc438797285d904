// The page's sound files: the chart's folder chosen with a button or dropped on the page (or,
// in the live view, the files its server gives), each channel's file found in it by the same
// rule as the report's check, the list of what was found and what is missing with mute and
// solo per channel, and the decoded sounds, made when a channel is first needed and kept per
// file (channels naming one file share it). A new chart keeps where the sounds come from, and
// each channel's mute and solo by its name. Its state is page.sound (soundState).
const SOUND_HELP = '譜面のフォルダーを選ぶか、このページにドロップすると、その音声で鳴らせます。';

function soundState() {
  return {
    // The elements this part adds: the list's section, its note and body, the status line.
    section: null, note: null, listBody: null, status: null,
    timing: null, // the chart's song seconds and pulses (soundModel.timing)
    channelCount: 0,
    // Per channel: the files it may be (in the order to try them), its state and its row,
    // its name and notes, mute and solo.
    channelFiles: [], channelState: [], rows: [], rowNames: [], channelNotes: new Uint32Array(0),
    muted: new Uint8Array(0), solo: new Uint8Array(0), soloCount: 0,
    // Where the sounds come from: `find(name)` gives the files a channel's sound may be, in the
    // order to try them, and `where` begins the note on what was found; null: nowhere yet.
    source: null,
    pathOf: new Map(), // each file's path as the list shows it
    // Whether the sounds come from a folder the user chose (rather than the live view's
    // server, whose files are fetched only once they are played).
    folderChosen: false,
  };
}

// The controls over the chart, beside the zoom, and the list in the header, under the
// findings; the chart keeps its place in the room the controls left it.
function makeSoundParts(page) {
  const s = page.sound;
  const soundBar = document.createElement('div');
  soundBar.className = 'controls sound';
  soundBar.innerHTML =
    '<label class="button">音声フォルダーを選ぶ<input id="sound-folder" type="file" ' +
    'webkitdirectory multiple></label> <button id="play" type="button">再生</button> ' +
    '<button id="stop" type="button">停止</button> <label>音量 <input id="volume" ' +
    'type="range" min="0" max="100" value="80"></label> <label><input id="metronome" ' +
    'type="checkbox">メトロノーム</label> <span id="sound-status"></span>' +
    '<div class="export"><label title="再生と書き出しで、音声ファイルのどこを鳴らすか">鳴らし方 ' +
    '<select id="slicing"><option value="bmson">bmson の決まり</option>' +
    '<option value="beatoraja">beatoraja</option></select></label> ' +
    '<button id="export" type="button">WAVに書き出し</button> ' +
    '<label>小節 <input id="export-from" type="number" min="1" placeholder="最初"></label> 〜 ' +
    '<label><input id="export-to" type="number" min="1" placeholder="最後"></label>' +
    '<span id="export-note" role="status"></span></div>';
  document.querySelector('#view .controls').after(soundBar);

  s.section = document.createElement('section');
  s.section.id = 'sounds';
  s.section.innerHTML = '<h2>音声ファイル</h2><p class="note"></p>' +
    '<div class="sound-list"><table id="sound-list"><thead><tr><th>チャンネル</th><th>ファイル</th>' +
    '<th title="ミュート">M</th><th title="ソロ">S</th></tr></thead><tbody></tbody></table></div>';
  document.querySelector('header').append(s.section);
  s.note = s.section.querySelector('.note');
  s.note.textContent = SOUND_HELP;
  s.status = document.getElementById('sound-status');
  s.listBody = s.section.querySelector('tbody');
  layout(page, page.view.bottomNow);
  draw(page);
}

function makeRows(page) {
  const s = page.sound, model = page.model;
  s.rows.length = 0;
  s.listBody.textContent = '';
  s.rowNames = model.names.slice();
  const frag = document.createDocumentFragment();
  for (let c = 0; c < s.channelCount; ++c) {
    const tr = document.createElement('tr');
    tr.dataset.channel = String(c);
    tr.dataset.state = 'none';
    tr.innerHTML = '<td class="name"></td><td class="file"></td><td><input type="checkbox" ' +
      'class="mute" title="ミュート"></td><td><input type="checkbox" class="solo" title="ソロ"></td>';
    tr.querySelector('.name').textContent = model.names[c];
    tr.querySelector('.mute').addEventListener('change', (e) => {
      s.muted[c] = e.target.checked ? 1 : 0;
      for (const f of page.on.audible) f(page);
    });
    tr.querySelector('.solo').addEventListener('change', (e) => {
      s.soloCount += e.target.checked ? 1 : -1;
      s.solo[c] = e.target.checked ? 1 : 0;
      for (const f of page.on.audible) f(page);
    });
    s.rows.push(tr);
    frag.append(tr);
  }
  s.listBody.append(frag);
}

function audible(page, c) {
  const s = page.sound;
  return !s.muted[c] && (s.soloCount === 0 || s.solo[c] === 1);
}

function setState(page, c, state, text) {
  const s = page.sound;
  s.channelState[c] = state;
  s.rows[c].dataset.state = state;
  s.rows[c].querySelector('.file').textContent = text;
}

function useSource(page, find, where) {
  page.sound.source = { find, where };
  findFiles(page);
  for (const f of page.on.files) f(page, null);
}

// Each channel's files found again, from the source as it is now.
function findFiles(page) {
  const s = page.sound, model = page.model;
  if (!s.source) {
    s.note.textContent = SOUND_HELP;
    return;
  }
  let found = 0, silent = 0;
  for (let c = 0; c < s.channelCount; ++c) {
    if (model.silent.has(c)) {
      // A channel that loads no file: its notes are silent key notes, or it is not used.
      s.channelFiles[c] = [];
      ++silent;
      setState(page, c, 'silent', s.channelNotes[c] ? '音なし（音を鳴らさないノーツ）' : '使われていません');
      continue;
    }
    s.channelFiles[c] = s.source.find(model.names[c]);
    if (s.channelFiles[c].length) {
      ++found;
      setState(page, c, 'found', s.pathOf.get(s.channelFiles[c][0]));
    } else {
      setState(page, c, 'missing', '見つかりません');
    }
  }
  const sounding = s.channelCount - silent;
  s.note.textContent = `${s.source.where}${sounding} チャンネル中 ` +
    `${found} チャンネルの音声が見つかりました` +
    (found < sounding ? `（見つからない ${sounding - found}: 鳴らない所はクリック音で鳴らします）。` : '。') +
    (silent ? `ほかに音声ファイルを読まないチャンネル（名前が空）が ${silent} あります。` : '');
  document.getElementById('sound-list').dataset.ready = String(found);
}

// A folder's files, as {path under the folder, file}.
function useFiles(page, list) {
  const s = page.sound;
  s.folderChosen = true;
  s.pathOf.clear();
  for (const { path, file } of list) s.pathOf.set(file, path);
  const index = soundModel.fileIndex(list);
  useSource(page, (name) => soundModel.findSound(name, index, page.model.exts),
    `${list.length} 個のファイルから、`);
}

// A new chart: its timing, its channels' rows (mute and solo kept by name) and their files.
function soundsForModel(page) {
  const s = page.sound, model = page.model, notes = model.notes;
  s.timing = soundModel.timing(model.res, model.init, model.bpm, model.stops);
  const kept = (flag) => new Set(s.rowNames.filter((_, c) => flag[c]));
  const wasMuted = kept(s.muted), wasSolo = kept(s.solo);
  const count = s.channelCount = model.names.length;
  s.channelNotes = new Uint32Array(count);
  for (let i = 0; i < notes.count; ++i) ++s.channelNotes[notes.chan[i]];
  s.channelFiles = Array.from({ length: count }, () => []);
  s.channelState = new Array(count).fill('none');
  s.muted = new Uint8Array(count);
  s.solo = new Uint8Array(count);
  s.soloCount = 0;
  makeRows(page);
  for (let c = 0; c < count; ++c) {
    s.muted[c] = wasMuted.has(model.names[c]) ? 1 : 0;
    s.solo[c] = wasSolo.has(model.names[c]) ? 1 : 0;
    s.soloCount += s.solo[c];
    s.rows[c].querySelector('.mute').checked = !!s.muted[c];
    s.rows[c].querySelector('.solo').checked = !!s.solo[c];
  }
  findFiles(page);
}

// Decoded sounds of one decoding context, per file (File -> Promise<AudioBuffer|null>); a
// channel's sound is the first of its files that decodes: as players do with a file missing or
// unplayable, the next name is tried.
function decodeFile(ac, cache, file) {
  if (!cache.has(file)) {
    cache.set(file, file.arrayBuffer().then((bytes) => ac.decodeAudioData(bytes))
      .catch(() => null));
  }
  return cache.get(file);
}
async function channelSound(page, ac, cache, c) {
  const s = page.sound;
  for (const file of s.channelFiles[c]) {
    const buffer = await decodeFile(ac, cache, file);
    if (buffer) {
      if (s.channelState[c] !== 'found' || s.rows[c].dataset.file !== s.pathOf.get(file)) {
        s.rows[c].dataset.file = s.pathOf.get(file);
        setState(page, c, 'found', s.pathOf.get(file));
      }
      return buffer;
    }
  }
  if (s.channelFiles[c].length) setState(page, c, 'unreadable', '読めません');
  return null;
}

// The sound files' start: the controls and the list for the page's chart, and a folder
// chosen or dropped listened for.
function startSoundFiles(page) {
  makeSoundParts(page);
  soundsForModel(page);
  page.on.model.push(soundsForModel);

  // A chosen folder: its files come with paths that begin with the folder's own name.
  document.getElementById('sound-folder').addEventListener('change', (e) => {
    const list = [];
    for (const file of e.target.files) {
      const rel = file.webkitRelativePath || file.name;
      list.push({ path: rel.slice(rel.indexOf('/') + 1), file });
    }
    useFiles(page, list);
  });

  // A dropped folder (or files).
  document.addEventListener('dragover', (e) => {
    if (e.dataTransfer && [...e.dataTransfer.types].includes('Files')) e.preventDefault();
  });
  document.addEventListener('drop', async (e) => {
    if (!e.dataTransfer) return;
    e.preventDefault();
    const entries = [...e.dataTransfer.items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry())
      .filter(Boolean);
    const status = page.sound.status;
    status.textContent = 'フォルダーを読んでいます…';
    try {
      useFiles(page, await soundModel.readEntries(entries));
      status.textContent = '';
    } catch (err) {
      status.textContent = 'フォルダーを読めませんでした: ' + err;
    }
  });
}
