// The live view's part of the page, served by bmson-preview's own server: it listens to the
// update stream, shows why the last conversion failed, and loads the new chart at the same
// place when the chart changed.
'use strict';
(function () {
  const banner = document.createElement('div');
  banner.id = 'banner';
  banner.hidden = true;
  document.body.prepend(banner);
  const live = JSON.parse(document.getElementById('live').textContent);
  const KEEP = 'bmson-preview-place';

  // The place kept over the reload: the pulse at the view's bottom, and the zoom.
  const kept = JSON.parse(sessionStorage.getItem(KEEP) || 'null');
  if (kept) {
    sessionStorage.removeItem(KEEP);
    document.getElementById('zoom').value = kept.zoom;
    window.bmsonView.show(kept.y);
  }

  // The tooltip's second part: where the note is in bars and beats, and where it came from in
  // the MIDI file.
  const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  const origins = live.origins;
  window.bmsonTip = (i) => {
    const view = window.bmsonView, y = view.y(i);
    const beat = Math.round(view.beat(y) * 1000) / 1000;
    let text = '\n' + view.bar(y) + ' 小節 ' + beat + ' 拍';
    const k = i * 5;
    if (k + 4 < origins.length) {
      const note = origins[k + 2];
      text += '\nトラック ' + (origins[k] + 1) + '  チャンネル ' + (origins[k + 1] + 1) +
        '  ノート ' + note + ' (' + NAMES[note % 12] + (Math.floor(note / 12) - 1) + ')' +
        '  ベロシティ ' + origins[k + 3] + '  tick ' + origins[k + 4];
    }
    return text;
  };

  const source = new EventSource('events');
  source.addEventListener('chart', (e) => {
    if (Number(e.data) === live.gen) return;
    const zoom = document.getElementById('zoom').value;
    sessionStorage.setItem(KEEP, JSON.stringify({ y: window.bmsonView.bottom(), zoom }));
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
})();
