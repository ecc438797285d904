// Measures bmson-preview's pages in Debian's headless chromium (through the browser tests'
// playwright-core): the time from navigation to the page's "drawn" signal, then a scroll
// through the whole chart in steps, each step's drawing awaited. Prints figures only.
//
//   node bench/preview_page.mjs PAGE.html [STEPS]
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../tests/browser/chromium.mjs';


const page_file = path.resolve(process.argv[2]);
const steps = Number(process.argv[3] || 50);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const start = Date.now();
  await page.goto(pathToFileURL(page_file).href, { timeout: 300000 });
  await page.waitForSelector('html[data-drawn]', { timeout: 300000 });
  const wall = Date.now() - start;
  const drawn = Number(await page.evaluate(() => document.documentElement.dataset.drawn));
  // Scrolls from the start to the end in equal steps; each awaits the frame that draws it.
  const scroll = await page.evaluate(async (n) => {
    const s = document.getElementById('scroll');
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    let worst = 0;
    const t0 = performance.now();
    for (let i = 1; i <= n; ++i) {
      const t = performance.now();
      s.scrollTop = (s.scrollHeight - s.clientHeight) * (1 - i / n);
      await frame();
      await frame();
      worst = Math.max(worst, performance.now() - t);
    }
    return { mean: (performance.now() - t0) / n, worst };
  }, steps);
  console.log(`${path.basename(page_file)}: drawn ${drawn.toFixed(0)} ms after navigation ` +
    `(${wall} ms by the test's clock); scroll steps ${scroll.mean.toFixed(1)} ms mean, ` +
    `${scroll.worst.toFixed(1)} ms worst over ${steps}` +
    (errors.length ? `; script errors: ${errors.join(' | ')}` : ''));
} finally {
  await browser.close();
}
