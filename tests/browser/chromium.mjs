// Debian's chromium, headless, through playwright-core: one set of options for the browser
// tests, the benchmarks and the READMEs' pictures. playwright-core gives the browser a fresh
// profile folder of its own (--user-data-dir) and removes it at the end.
import { chromium } from 'playwright-core';

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}
