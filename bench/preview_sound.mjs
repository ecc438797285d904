// Measures the page's playing in Debian's headless chromium (through the browser tests'
// playwright-core): a folder of short sounds named as the chart's channels is chosen, Play is
// clicked at the chart's start and the sound runs for a minute of song. Prints the time taken
// to cut the chart into slices (done in chunks from the choice of the folder on), the time the
// scheduler spent queueing that minute, its worst single turn, and the longest gap between two
// frames while playing, from 2 s after the click on (a stall shows there; the click itself
// includes the browser's start of its audio, which a headless chromium here takes about a
// second for). Prints figures only.
//
//   node bench/preview_sound.mjs PAGE.html SOUNDS_FOLDER [SECONDS]
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../tests/browser/chromium.mjs';


const pageFile = path.resolve(process.argv[2]);
const sounds = path.resolve(process.argv[3]);
const seconds = Number(process.argv[4] || 60);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(pathToFileURL(pageFile).href, { timeout: 300000 });
  await page.waitForSelector('html[data-drawn]', { timeout: 300000 });
  await page.locator('#sound-folder').setInputFiles(sounds);
  await page.waitForSelector('#sound-list[data-ready]');
  const clicked = Date.now();
  await page.locator('#play').click();
  // Frame gaps while playing, from the page's own frames.
  await page.waitForTimeout(2000);
  await page.evaluate(() => {
    window.benchGap = 0;
    let last = performance.now();
    const frame = (t) => {
      window.benchGap = Math.max(window.benchGap, t - last);
      last = t;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await page.waitForFunction((s) => {
    const d = document.documentElement.dataset.sched;
    return d && JSON.parse(d).song >= s;
  }, seconds, { timeout: (seconds + 120) * 1000, polling: 500 });
  const wall = (Date.now() - clicked) / 1000;
  const sched = JSON.parse(await page.evaluate(() => document.documentElement.dataset.sched));
  const gap = await page.evaluate(() => window.benchGap);
  console.log(`${path.basename(pageFile)}: slices made in ${sched.prepare} ms; ` +
    `${sched.song.toFixed(0)} s of song queued in ${sched.busy.toFixed(0)} ms ` +
    `(${sched.slices} slices, ${sched.pumps} turns, worst turn ${sched.worst.toFixed(1)} ms); ` +
    `longest frame gap while playing ${gap.toFixed(0)} ms; ${wall.toFixed(1)} s from the click` +
    (errors.length ? `; script errors: ${errors.join(' | ')}` : ''));
} finally {
  await browser.close();
}
