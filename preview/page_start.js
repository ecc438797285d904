// The page starts here. Its state is one object, made here and given to each part: the model
// shown, the hooks by which the later parts hear of a new model, new files and a change of mute
// or solo, and each part's own section. The parts start in the order they build on each other;
// the live view's page gives its own part's state and start (page_live.js), which come last.
function startPage(liveState = null, startLive = null) {
  const page = {
    model: null, // the chart model the view shows (chartModel)
    // f(page) before and after a new model, f(page, the channels whose files changed, or null)
    // when the files change, f(page) when mute or solo changes.
    on: { beforeModel: [], model: [], files: [], audible: [] },
    view: viewState(),
    sound: soundState(),
    play: playState(),
    exporting: null, // the export under way (a promise), if any
    pastEndGen: 0, // the check for notes past their file's end, counted
    live: liveState ? liveState() : null,
  };
  startView(page);
  startSoundFiles(page);
  startPlay(page);
  startExport(page);
  startPastEnd(page);
  if (startLive) startLive(page);
}
