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
