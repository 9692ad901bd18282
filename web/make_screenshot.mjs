// The README's picture of the page: the example mesh chosen, its proposed answers, Convert, the body shown
// with its relief drawn twice as high. Headless Chromium through playwright-core.
//
// node web/make_screenshot.mjs PAGE.html examples/terrain.dxf docs/web-page.png [LOCALE]
import { chromium } from 'playwright-core';
import { pathToFileURL } from 'node:url';

const [pagePath, meshPath, picturePath, locale = 'en-GB'] = process.argv.slice(2);
if (!pagePath || !meshPath || !picturePath) {
  console.error('usage: node web/make_screenshot.mjs PAGE.html MESH.dxf PICTURE.png [LOCALE]');
  process.exit(2);
}
const browser = await chromium.launch({
  executablePath: process.env.M2S_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic', '--use-angle=swiftshader'],
});
const page = await browser.newPage({ locale, viewport: { width: 1280, height: 760 }, deviceScaleFactor: 1 });
await page.goto(pathToFileURL(pagePath).href);
await page.setInputFiles('#file', meshPath);
await page.waitForFunction(() => !document.getElementById('convert').disabled);
await page.click('#convert');
await page.waitForFunction(() => !document.getElementById('summaryBox').hidden);
await page.selectOption('#exaggeration', '2');
await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
await page.screenshot({ path: picturePath });
await browser.close();
console.log(`${picturePath} written`);
