// Pictures of the page: the example mesh chosen, its proposed answers, Convert, the body shown with its
// relief drawn twice as high. Headless Chromium through puppeteer-core. The README's picture is the
// laptop's; a phone's (400 px wide), a mistake at its field, and a mesh with refused faces (the first
// picked) are made the same way.
//
// node web/make_screenshot.mjs PAGE.html MESH.dxf PICTURE.png [laptop|phone|mistake|refused] [LOCALE]
import puppeteer from 'puppeteer-core';
import { pathToFileURL } from 'node:url';

const [pagePath, meshPath, picturePath, kind = 'laptop', locale = 'en-GB'] = process.argv.slice(2);
if (!pagePath || !meshPath || !picturePath) {
  console.error('usage: node web/make_screenshot.mjs PAGE.html MESH.dxf PICTURE.png [laptop|phone|mistake|refused] [LOCALE]');
  process.exit(2);
}

const browser = await puppeteer.launch({
  browser: 'chrome', headless: true, executablePath: process.env.M2S_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic', '--use-angle=swiftshader', `--lang=${locale}`],
});
const page = await browser.newPage();
await page.setViewport(kind === 'phone' ? { width: 400, height: 800 } : { width: 1366, height: 768 });
await page.evaluateOnNewDocument((language) => {
  Object.defineProperty(navigator, 'languages', { get: () => [language] });
}, locale);
await page.goto(pathToFileURL(pagePath).href);
await (await page.$('#file')).uploadFile(meshPath);
await page.waitForFunction(() => !document.getElementById('convert').disabled);
if (kind === 'mistake') {
  await page.$eval('#zBase', (field) => { field.value = '-10,5'; field.dispatchEvent(new Event('input', { bubbles: true })); });
  await page.click('#convert');
} else {
  await page.click('#convert');
  await page.waitForFunction(() => !document.getElementById('summaryBox').hidden);
  await page.select('#exaggeration', '2');
  await page.evaluate(() => document.getElementById('exaggeration').dispatchEvent(new Event('change')));
  if (kind === 'refused') await page.click('#refused li:first-child button');
}
await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
await page.screenshot({ path: picturePath });
await browser.close();
console.log(`${picturePath} written`);
