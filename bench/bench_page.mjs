// The page's benchmark: a DXF converted, checked and shown in headless Chromium, as a user does it (the
// file chosen, Convert, until the summary and the body stand, and the first frame that shows it), and
// through window.mesh2solid phase by phase, given the file as the page gives it. Prints the times and the
// browser's peak memory: the memory of all its processes together (the processes this benchmark
// started), sampled every 100 ms. With M2S_PROGRAM and M2S_REPLAY set to the native mesh2solid and
// mesh2solid-replay, the same phases run natively first, in a folder of their own, and each page phase is
// given beside its native time (and the native peak memory, measured the same way). Each phase's
// processor time (all the browser's processes together, or the native tool's) is given beside its wall
// time: on a machine shared with other work, it is the steadier of the two.
//
// node bench/bench_page.mjs PAGE.html MESH.dxf [BASE [THICKNESS]]
import puppeteer from 'puppeteer-core';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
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

// The processor seconds of the given processes so far, and of this process's children that have ended.
function cpuSeconds(pids) {
  const ticks = (pid, fields) => {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      return fields.reduce((sum, field) => sum + Number(stat[field - 3]), 0);
    } catch {
      return 0;
    }
  };
  return pids.reduce((sum, pid) => sum + ticks(pid, [14, 15]), 0) / 100;
}
const childrenCpu = () => {
  const stat = fs.readFileSync('/proc/self/stat', 'utf8').split(') ')[1].split(' ');
  return (Number(stat[16 - 3]) + Number(stat[17 - 3])) / 100;
};
const browserCpu = () => cpuSeconds(descendants(process.pid).filter((pid) => pid !== process.pid));

// The native tools on the same input: the program with the answers on its standard input, then
// mesh2solid-replay with the STL, then with the STL and the STEP file.
async function timeNative(command, args, folder, input) {
  const started = Date.now();
  const cpuBefore = childrenCpu();
  const child = spawn(command, args, { cwd: folder, stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end(input ?? '');
  let most = 0;
  const sampling = setInterval(() => { most = Math.max(most, ownKib(child.pid)); }, 50);
  const status = await new Promise((resolve) => child.on('exit', resolve));
  clearInterval(sampling);
  return { seconds: (Date.now() - started) / 1000, cpu: childrenCpu() - cpuBefore, status, peak: most };
}
let native = null;
if (process.env.M2S_PROGRAM && process.env.M2S_REPLAY) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'm2s-bench-page-'));
  fs.symlinkSync(path.resolve(dxfPath), path.join(folder, 'mesh.dxf'));
  const replay = process.env.M2S_REPLAY;
  native = {
    convert: await timeNative(process.env.M2S_PROGRAM, [], folder, `mesh.dxf\r\nbench.scr\r\n${base}\r\n${thickness}\r\n`),
    stl: await timeNative(replay, ['bench.scr', '--fuse', '--stl', 'body.stl'], folder),
    both: await timeNative(replay, ['bench.scr', '--fuse', '--stl', 'body.stl', '--step', 'body.step'], folder),
  };
  fs.rmSync(folder, { recursive: true, force: true });
}
// A page phase's wall and processor seconds, and the native ones beside them.
const beside = (seconds, cpu, which) => `${seconds.toFixed(2)} s (processor ${cpu.toFixed(2)} s)` + (native
  ? `, natively ${native[which].seconds.toFixed(2)} s (processor ${native[which].cpu.toFixed(2)} s); `
    + `${(seconds / native[which].seconds).toFixed(1)}x, processor ${(cpu / native[which].cpu).toFixed(1)}x` : '');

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
const mib = (kib) => `${(kib / 1024).toFixed(kib < 10240 ? 1 : 0)} MiB`;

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
// The page's marks, in seconds from Convert.
const marks = await page.evaluate(() => Object.fromEntries(['convert', 'converted', 'checked', 'body-ready', 'first-frame']
  .map((name) => [name, performance.getEntriesByName(`mesh2solid-${name}`)[0].startTime / 1000])));
const firstFrame = marks['first-frame'] - marks['body-ready'];
const summary = await page.$eval('#summaryLine', (line) => line.dataset.summary);
const note = await page.$eval('#viewNote', (line) => line.textContent);
console.log(`as a user: file read and looked over in ${chosen.toFixed(1)} s; Convert to the body shown ${user.toFixed(1)} s `
  + `(its first frame ${firstFrame.toFixed(1)} s after it was ready); peak ${mib(peak)}`);
console.log(`  the script written ${(marks.converted - marks.convert).toFixed(1)} s after Convert, the body checked and its `
  + `triangles made ${(marks.checked - marks.convert).toFixed(1)} s, ready in the view ${(marks['body-ready'] - marks.convert).toFixed(1)} s`);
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

// Phase by phase, through the entry point, on a fresh page (the user's page closed, its files let go); the file comes in through a file input and
// goes to window.mesh2solid as the page gives it, the script and the files come back as Blobs.
await page.close();
const phases = await browser.newPage();
await phases.goto(pathToFileURL(pagePath).href);
await phases.evaluate(() => document.body.append(Object.assign(document.createElement('input'), { type: 'file', id: 'benchFile' })));
await (await phases.$('#benchFile')).uploadFile(dxfPath);
peak = 0;
// Each phase's end, as the page reaches it: wall and processor seconds.
const laps = [];
await phases.exposeFunction('benchLap', () => { laps.push({ at: Date.now() / 1000, cpu: browserCpu() }); });
const timing = await phases.evaluate(async ({ base: zBase, thickness: t }) => {
  const file = document.getElementById('benchFile').files[0];
  await window.benchLap();
  const inspected = await window.mesh2solid.inspect(file);
  await window.benchLap();
  const converted = await window.mesh2solid.convert(inspected, [file.name, 'bench.scr', zBase, t], { blob: true });
  await window.benchLap();
  const stlOnly = await window.mesh2solid.check(converted.script, { stl: true, step: false, blob: true });
  await window.benchLap();
  const both = await window.mesh2solid.check(converted.script, { blob: true });
  await window.benchLap();
  return {
    status: converted.status, scriptBytes: converted.script.size, stlBytes: stlOnly.stl.size, stepBytes: both.step.size,
    summary: `faces ${both.summary.faces}, solids ${both.summary.solids}, refused ${both.summary.refused}, volume ${both.summary.volume}, bodies ${both.summary.bodies}`,
  };
}, { base, thickness });
const lap = (i) => [laps[i + 1].at - laps[i].at, laps[i + 1].cpu - laps[i].cpu];
console.log(`through window.mesh2solid: looked over ${lap(0)[0].toFixed(2)} s; `
  + `convert ${beside(...lap(1), 'convert')} (status ${timing.status}, script ${timing.scriptBytes} bytes)`);
console.log(`  check with STL ${beside(...lap(2), 'stl')} (${timing.stlBytes} bytes)`);
console.log(`  with STL and STEP ${beside(...lap(3), 'both')} (STEP ${timing.stepBytes} bytes)`);
console.log(`  peak ${mib(peak)}; ${timing.summary}`);
if (native) {
  console.log(`natively: peak ${mib(native.convert.peak)} converting, ${mib(native.stl.peak)} checking with the STL, `
    + `${mib(native.both.peak)} with the STEP file too (exit status ${native.convert.status}, ${native.stl.status}, ${native.both.status})`);
}
if (errors.length) console.log(`page errors: ${errors.join('; ')}`);
clearInterval(sampler);
await browser.close();
