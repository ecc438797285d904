// The finding that only the sound files tell, once the page has them: notes whose slice starts
// after the end of their channel's file are silent. That is what a short one-shot sound does
// on a channel whose notes continue it (c true): each note plays the file on from where the
// song is since the channel's last restart. Added to the report's list when the files or the
// chart change, where the files come from a chosen folder (the live view fetches its server's
// files only to play them); each file is decoded once for its length and let go.
const PAST_END_LABEL = '音声ファイルの終わりより後のノーツ';
const PAST_END_MEANING = 'ノーツの c が true（音を続ける）のため、そのチャンネルの音声ファイルを、' +
  '最後に頭から鳴らした所からの続きとして鳴らしますが、そこはもうファイルの終わりより後なので鳴りません';
const PAST_END_FIX = '音声ファイルを、曲と一緒に流れるステム（そのチャンネルの最初のノートから録った' +
  '1本の音声）にするか、ノーツごとに頭から鳴らす短い音ならそのノーツの c を false にしてください' +
  '（MIDIではベロシティ127、BGMにするノーツは2）';
// A check begun before the files or the chart changed again gives up (page.pastEndGen).
async function checkPastEnd(page) {
  const gen = ++page.pastEndGen;
  const { channelCount, channelFiles } = page.sound, { notes, names, placeAt } = page.model;
  const reportList = document.querySelector('#findings ul.report');
  if (!reportList) return;
  for (const li of reportList.querySelectorAll('li[data-kind="past_end"]')) li.remove();
  const none = [...reportList.children].find((li) => li.textContent === '問題は見つかりませんでした');
  if (none) none.hidden = false;
  if (!page.sound.source || !page.sound.folderChosen) return;
  const list = await chartSlices(page, 'bmson');
  if (!list || gen !== page.pastEndGen) return;
  // Each channel's file length, -1 where it has none.
  const decoder = new OfflineAudioContext(1, 1, 44100), cache = new Map();
  const lengths = new Float64Array(channelCount).fill(-1);
  for (let c = 0; c < channelCount; ++c) {
    if (!channelFiles[c].length) continue;
    const buffer = await channelSound(page, decoder, cache, c);
    if (gen !== page.pastEndGen) return;
    if (buffer) lengths[c] = buffer.duration;
    // The next channel naming the same file finds its length in `cache` once more.
    for (const file of [...cache.keys()]) if (!channelFiles[c + 1]?.includes(file)) cache.delete(file);
  }
  let count = 0;
  const places = [];
  for (let i = 0; i < notes.count; ++i) {
    const s = list.noteSlice[i], c = list.chan[s];
    if (lengths[c] < 0 || list.offset[s] < lengths[c] || soundModel.dropped(list, notes, i))
      continue;
    if (++count > 3) continue;
    places.push(placeText(placeAt(notes.ys[i])) +
      (notes.lane[i] > 0 ? ` レーン${notes.lane[i]}` : ' BGM') + ` 「${names[c]}」`);
  }
  if (!count) return;
  const li = document.createElement('li');
  li.dataset.kind = 'past_end';
  li.textContent = `［${PAST_END_LABEL}］${count} 件: ${PAST_END_MEANING}。最初: ` +
    places.join('、') + (count > 3 ? `、ほか ${count - 3} 件` : '') + `。直し方: ${PAST_END_FIX}`;
  if (none) none.hidden = true;
  reportList.append(li);
}
function startPastEnd(page) {
  page.on.files.push(checkPastEnd);
  page.on.model.push(checkPastEnd);
}
