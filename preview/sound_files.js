// The page's sound files: the chart's folder chosen with a button or dropped on the page (or,
// in the live view, the files its server gives), each channel's file found in it by the same
// rule as the report's check, the list of what was found and what is missing with mute and
// solo per channel, and the decoded sounds, made when a channel is first needed and kept per
// file (channels naming one file share it). A new chart keeps where the sounds come from, and
// each channel's mute and solo by its name.
let timing = null, channelCount = 0;
const SOUND_HELP = '譜面のフォルダーを選ぶか、このページにドロップすると、その音声で鳴らせます。';

// The controls: over the chart, beside the zoom.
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

// The list: in the header, under the findings.
const soundSection = document.createElement('section');
soundSection.id = 'sounds';
soundSection.innerHTML = '<h2>音声ファイル</h2><p class="note"></p>' +
  '<div class="sound-list"><table id="sound-list"><thead><tr><th>チャンネル</th><th>ファイル</th>' +
  '<th title="ミュート">M</th><th title="ソロ">S</th></tr></thead><tbody></tbody></table></div>';
document.querySelector('header').append(soundSection);
const soundNote = soundSection.querySelector('.note');
soundNote.textContent = SOUND_HELP;
const soundStatus = document.getElementById('sound-status');
const listBody = soundSection.querySelector('tbody');
// The chart keeps its place in the room the controls left it.
layout(bottomNow);
draw();

// Per channel: the files it may be (in the order to try them), its state and its row.
let channelFiles = [], channelState = [], rowNames = [], channelNotes = new Uint32Array(0);
let muted = new Uint8Array(0), solo = new Uint8Array(0), soloCount = 0;
const rows = [];
const onAudible = []; // told when mute or solo changes
const onFiles = []; // told when the files change: f(the channels whose files changed, or null)

function makeRows() {
  rows.length = 0;
  listBody.textContent = '';
  rowNames = model.names.slice();
  const frag = document.createDocumentFragment();
  for (let c = 0; c < channelCount; ++c) {
    const tr = document.createElement('tr');
    tr.dataset.channel = String(c);
    tr.dataset.state = 'none';
    tr.innerHTML = '<td class="name"></td><td class="file"></td><td><input type="checkbox" ' +
      'class="mute" title="ミュート"></td><td><input type="checkbox" class="solo" title="ソロ"></td>';
    tr.querySelector('.name').textContent = model.names[c];
    tr.querySelector('.mute').addEventListener('change', (e) => {
      muted[c] = e.target.checked ? 1 : 0;
      for (const f of onAudible) f();
    });
    tr.querySelector('.solo').addEventListener('change', (e) => {
      soloCount += e.target.checked ? 1 : -1;
      solo[c] = e.target.checked ? 1 : 0;
      for (const f of onAudible) f();
    });
    rows.push(tr);
    frag.append(tr);
  }
  listBody.append(frag);
}

function audible(c) {
  return !muted[c] && (soloCount === 0 || solo[c] === 1);
}

function setState(c, state, text) {
  channelState[c] = state;
  rows[c].dataset.state = state;
  rows[c].querySelector('.file').textContent = text;
}

// Where the sounds come from: `find(name)` gives the files a channel's sound may be, in the
// order to try them, and `where` begins the note on what was found; null: nowhere yet.
let soundSource = null;
const pathOf = new Map(); // each file's path as the list shows it

function useSource(find, where) {
  soundSource = { find, where };
  findFiles();
  for (const f of onFiles) f(null);
}

// Each channel's files found again, from the source as it is now.
function findFiles() {
  if (!soundSource) {
    soundNote.textContent = SOUND_HELP;
    return;
  }
  let found = 0, silent = 0;
  for (let c = 0; c < channelCount; ++c) {
    if (model.silent.has(c)) {
      // A channel that loads no file: its notes are silent key notes, or it is not used.
      channelFiles[c] = [];
      ++silent;
      setState(c, 'silent', channelNotes[c] ? '音なし（音を鳴らさないノーツ）' : '使われていません');
      continue;
    }
    channelFiles[c] = soundSource.find(model.names[c]);
    if (channelFiles[c].length) {
      ++found;
      setState(c, 'found', pathOf.get(channelFiles[c][0]));
    } else {
      setState(c, 'missing', '見つかりません');
    }
  }
  const sounding = channelCount - silent;
  soundNote.textContent = `${soundSource.where}${sounding} チャンネル中 ` +
    `${found} チャンネルの音声が見つかりました` +
    (found < sounding ? `（見つからない ${sounding - found}: 鳴らない所はクリック音で鳴らします）。` : '。') +
    (silent ? `ほかに音声ファイルを読まないチャンネル（名前が空）が ${silent} あります。` : '');
  document.getElementById('sound-list').dataset.ready = String(found);
}

// Whether the sounds come from a folder the user chose (rather than the live view's server,
// whose files are fetched only once they are played).
let folderChosen = false;

// A folder's files, as {path under the folder, file}.
function useFiles(list) {
  folderChosen = true;
  pathOf.clear();
  for (const { path, file } of list) pathOf.set(file, path);
  const index = soundModel.fileIndex(list);
  useSource((name) => soundModel.findSound(name, index, model.exts), `${list.length} 個のファイルから、`);
}

// A new chart: its timing, its channels' rows (mute and solo kept by name) and their files.
function soundsForModel() {
  timing = soundModel.timing(res, model.init, model.bpm, model.stops);
  const kept = (flag) => new Set(rowNames.filter((_, c) => flag[c]));
  const wasMuted = kept(muted), wasSolo = kept(solo);
  channelCount = model.names.length;
  channelNotes = new Uint32Array(channelCount);
  for (let i = 0; i < notes.count; ++i) ++channelNotes[notes.chan[i]];
  channelFiles = Array.from({ length: channelCount }, () => []);
  channelState = new Array(channelCount).fill('none');
  muted = new Uint8Array(channelCount);
  solo = new Uint8Array(channelCount);
  soloCount = 0;
  makeRows();
  for (let c = 0; c < channelCount; ++c) {
    muted[c] = wasMuted.has(model.names[c]) ? 1 : 0;
    solo[c] = wasSolo.has(model.names[c]) ? 1 : 0;
    soloCount += solo[c];
    rows[c].querySelector('.mute').checked = !!muted[c];
    rows[c].querySelector('.solo').checked = !!solo[c];
  }
  findFiles();
}
soundsForModel();
onModel.push(soundsForModel);

// A chosen folder: its files come with paths that begin with the folder's own name.
document.getElementById('sound-folder').addEventListener('change', (e) => {
  const list = [];
  for (const file of e.target.files) {
    const rel = file.webkitRelativePath || file.name;
    list.push({ path: rel.slice(rel.indexOf('/') + 1), file });
  }
  useFiles(list);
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
  soundStatus.textContent = 'フォルダーを読んでいます…';
  try {
    useFiles(await soundModel.readEntries(entries));
    soundStatus.textContent = '';
  } catch (err) {
    soundStatus.textContent = 'フォルダーを読めませんでした: ' + err;
  }
});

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
async function channelSound(ac, cache, c) {
  for (const file of channelFiles[c]) {
    const buffer = await decodeFile(ac, cache, file);
    if (buffer) {
      if (channelState[c] !== 'found' || rows[c].dataset.file !== pathOf.get(file)) {
        rows[c].dataset.file = pathOf.get(file);
        setState(c, 'found', pathOf.get(file));
      }
      return buffer;
    }
  }
  if (channelFiles[c].length) setState(c, 'unreadable', '読めません');
  return null;
}
