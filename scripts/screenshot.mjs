// Takes the READMEs' picture of a page in Debian's headless chromium (through the browser
// tests' playwright-core): node scripts/screenshot.mjs PAGE.html OUT.png, or the live view's
// address in place of the page's file.
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../tests/browser/chromium.mjs';


const [page_file, out] = process.argv.slice(2);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
  const live = page_file.startsWith('http://');
  await page.goto(live ? page_file : pathToFileURL(path.resolve(page_file)).href);
  await page.waitForSelector('html[data-drawn]');
  // The first bars at a zoom that shows a few of them, and one note's details as pointed at.
  await page.locator('#zoom').fill('60');
  const spot = await page.evaluate(() => {
    const pane = document.getElementById('pane').getBoundingClientRect();
    const view = JSON.parse(document.getElementById('chart').dataset.view);
    const col = JSON.parse(document.getElementById('pane').dataset.columns).find((c) => c[0] === 3);
    return { x: pane.left + col[1] + col[2] / 2, y: pane.top + view.base - 480 * view.ppp };
  });
  await page.mouse.move(spot.x, spot.y);
  await page.screenshot({ path: out });
} finally {
  await browser.close();
}
