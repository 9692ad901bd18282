// The page's benchmark: a DXF converted, checked and shown in headless Chromium, as a user does it (the
// file chosen, Convert, until the summary and the body stand, and the first frame that shows it), and
// through window.mesh2solid phase by phase. Prints the times and the browser's peak memory: the memory
// of all its processes together (the processes this benchmark started), sampled every 100 ms.
//
// node bench/bench_page.mjs PAGE.html MESH.dxf [BASE [THICKNESS]]
import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
import { pathToFileURL } from 'node:url';

const [pagePath, dxfPath, base = '-1000', thickness = '0'] = process.argv.slice(2);
if (!pagePath || !dxfPath) {
  console.error('usage: node bench/bench_page.mjs PAGE.html MESH.dxf [BASE [THICKNESS]]');
  process.exit(2);
}

function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) {
    try {
      const children = fs.readFileSync(`/proc/${all[i]}/task/${all[i]}/children`, 'utf8').trim();
      if (children) all.push(...children.split(/\s+/).map(Number));
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

// Resident memory that is the process's own (resident less shared pages): cheap to read, where the
// proportional figures would make the kernel walk every mapping of a WebAssembly reservation.
const pageKib = 4;
function ownKib(pid) {
  try {
    const [, resident, shared] = fs.readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ').map(Number);
    return (resident - shared) * pageKib;
  } catch {
    return 0;
  }
}

const browser = await puppeteer.launch({
  browser: 'chrome', headless: true, executablePath: process.env.M2S_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--disable-quic'],
});
let peak = 0;
const sampler = setInterval(() => {
  const total = descendants(process.pid).filter((pid) => pid !== process.pid).reduce((sum, pid) => sum + ownKib(pid), 0);
  peak = Math.max(peak, total);
}, 100);
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

const page = await browser.newPage();
await page.setViewport({ width: 1366, height: 768 });
const errors = [];
page.on('pageerror', (error) => errors.push(error.message));
await page.goto(pathToFileURL(pagePath).href);
const size = fs.statSync(dxfPath).size;
console.log(`page ${fs.statSync(pagePath).size} bytes; ${dxfPath}: ${(size / 1e6).toFixed(1)} MB, base ${base}, thickness ${thickness}`);

// As a user: choose the file, answer, Convert, until the summary and the body stand.
peak = 0;
let started = Date.now();
await (await page.$('#file')).uploadFile(dxfPath);
await page.waitForFunction(() => !document.getElementById('convert').disabled, { timeout: 600000 });
const chosen = (Date.now() - started) / 1000;
for (const [id, value] of [['zBase', base], ['thickness', thickness]]) {
  await page.$eval(`#${id}`, (field, text) => { field.value = text; field.dispatchEvent(new Event('input', { bubbles: true })); }, value);
}
started = Date.now();
await page.click('#convert');
await page.waitForFunction(() => !document.getElementById('outcome').hidden && document.getElementById('cancel').hidden,
  { timeout: 1800000, polling: 200 });
// Until the first frame that shows the body.
await page.waitForFunction(() => performance.getEntriesByName('mesh2solid-first-frame').length > 0, { timeout: 600000, polling: 100 });
const user = (Date.now() - started) / 1000;
const firstFrame = await page.evaluate(() => (performance.getEntriesByName('mesh2solid-first-frame')[0].startTime
  - performance.getEntriesByName('mesh2solid-body-ready')[0].startTime) / 1000);
const summary = await page.$eval('#summaryLine', (line) => line.dataset.summary);
const note = await page.$eval('#viewNote', (line) => line.textContent);
console.log(`as a user: file read and looked over in ${chosen.toFixed(1)} s; Convert to the body shown ${user.toFixed(1)} s `
  + `(its first frame ${firstFrame.toFixed(1)} s after it was ready); peak ${mib(peak)}`);
console.log(`  ${summary}${note ? `\n  ${note}` : ''}`);

// The large body's STEP file, built when its button is clicked (the download itself is refused here).
const session = await page.createCDPSession();
await session.send('Browser.setDownloadBehavior', { behavior: 'deny' });
const userPeak = peak;
peak = 0;
started = Date.now();
await page.click('#downloadStep');
await page.waitForFunction(() => document.getElementById('downloadStep').hasAttribute('href'), { timeout: 1800000, polling: 500 });
const stepSize = await page.$eval('#downloadStep', (link) => link.textContent);
console.log(`  then the STEP button: ${((Date.now() - started) / 1000).toFixed(1)} s, ${stepSize}; peak ${mib(Math.max(peak, userPeak))} over both`);

// Phase by phase, through the entry point, on a fresh page; the bytes come in through a file input, the
// way the page itself gets them.
const phases = await browser.newPage();
await phases.goto(pathToFileURL(pagePath).href);
await phases.evaluate(() => document.body.append(Object.assign(document.createElement('input'), { type: 'file', id: 'benchFile' })));
await (await phases.$('#benchFile')).uploadFile(dxfPath);
peak = 0;
const timing = await phases.evaluate(async ({ base: zBase, thickness: t }) => {
  const file = document.getElementById('benchFile').files[0];
  const dxf = new Uint8Array(await file.arrayBuffer());
  let at = performance.now();
  const converted = await window.mesh2solid.convert(dxf, [file.name, 'bench.scr', zBase, t]);
  const convertSeconds = (performance.now() - at) / 1000;
  at = performance.now();
  const stlOnly = await window.mesh2solid.check(converted.script, { stl: true, step: false });
  const stlSeconds = (performance.now() - at) / 1000;
  at = performance.now();
  const both = await window.mesh2solid.check(converted.script);
  const bothSeconds = (performance.now() - at) / 1000;
  return {
    status: converted.status, scriptBytes: converted.script.length, convertSeconds, stlSeconds, bothSeconds,
    stlBytes: stlOnly.stl.length, stepBytes: both.step.size,
    summary: `faces ${both.summary.faces}, solids ${both.summary.solids}, refused ${both.summary.refused}, volume ${both.summary.volume}, bodies ${both.summary.bodies}`,
  };
}, { base, thickness });
console.log(`through window.mesh2solid: convert ${timing.convertSeconds.toFixed(2)} s (status ${timing.status}, script ${timing.scriptBytes} bytes)`);
console.log(`  check with STL ${timing.stlSeconds.toFixed(2)} s (${timing.stlBytes} bytes); with STL and STEP ${timing.bothSeconds.toFixed(2)} s (STEP ${timing.stepBytes} bytes)`);
console.log(`  peak ${mib(peak)}; ${timing.summary}`);
if (errors.length) console.log(`page errors: ${errors.join('; ')}`);
clearInterval(sampler);
await browser.close();
