// What the page's browser tests share: Debian's Chromium or Firefox ESR (M2S_BROWSER) started headless
// through puppeteer-core (no browser download; Firefox over WebDriver BiDi), the page opened from disk as
// a user opens it, files chosen through its file input, bytes carried in and out of the page, the native
// program and mesh2solid-replay run on the same input, and small DXFs made to order.
import puppeteer from 'puppeteer-core';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const need = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest`);
  return value;
};

export const pagePath = need('M2S_PAGE');
export const programPath = need('M2S_PROGRAM');
export const replayPath = need('M2S_REPLAY');
export const stlCheckPath = need('M2S_STL_CHECK');
export const examplePath = need('M2S_EXAMPLE');
export const browserName = process.env.M2S_BROWSER || 'chromium';
const workRoot = need('M2S_WORK');

export async function launch() {
  if (browserName === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox', headless: true, executablePath: process.env.M2S_FIREFOX || '/usr/bin/firefox-esr',
      // Off the network: no updates, no telemetry, no captive-portal or connectivity checks.
      extraPrefsFirefox: {
        'app.update.enabled': false, 'network.captive-portal-service.enabled': false,
        'network.connectivity-service.enabled': false, 'datareporting.policy.dataSubmissionEnabled': false,
        'browser.safebrowsing.malware.enabled': false, 'browser.safebrowsing.phishing.enabled': false,
        // WebGL without a graphics card, drawn in software as Chromium's SwiftShader does.
        'webgl.force-enabled': true, 'webgl.disabled': false, 'layers.acceleration.disabled': true,
      },
    });
  }
  return puppeteer.launch({
    browser: 'chrome', headless: true, executablePath: process.env.M2S_CHROMIUM || '/usr/bin/chromium',
    // As root Chromium runs only without its sandbox; a container's small /dev/shm is not used; the rest
    // keeps it off the network.
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
  });
}

// The page from disk, in a context of its own, with the browser's language; any error the page throws
// fails the test that reads page.errors.
export async function openPage(browser, { locale = 'en-GB', viewport = { width: 1280, height: 800 } } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.context = () => context;
  await page.setViewport(viewport);
  await page.evaluateOnNewDocument((languages) => {
    Object.defineProperty(navigator, 'languages', { get: () => languages });
    Object.defineProperty(navigator, 'language', { get: () => languages[0] });
  }, [locale]);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  // Nothing may come from the network.
  page.requests = [];
  page.on('request', (request) => {
    if (!/^(file|blob|data|about):/.test(request.url())) page.requests.push(request.url());
  });
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => window.mesh2solid !== undefined);
  return page;
}

// Chooses a file through the page's file input, as the file chooser does: a path, or {name, buffer}
// written to a fresh folder first.
export async function chooseFile(page, file) {
  let filePath = file;
  if (typeof file !== 'string') {
    filePath = path.join(freshFolder(), file.name);
    fs.writeFileSync(filePath, file.buffer);
  }
  const input = await page.$('#file');
  await input.uploadFile(filePath);
}

// A file put in the page's reach as a File, through a file input of the tests' own (#testFile); the
// page's scripts read window.testFile.
export async function giveFile(page, filePath) {
  await page.evaluate(() => {
    window.testFile = null;
    if (document.getElementById('testFile')) return;
    const input = Object.assign(document.createElement('input'), { type: 'file', id: 'testFile', hidden: true });
    input.addEventListener('change', () => { window.testFile = input.files[0]; });
    document.body.append(input);
  });
  await (await page.$('#testFile')).uploadFile(filePath);
  await page.waitForFunction((name) => window.testFile && window.testFile.name === name, {}, path.basename(filePath));
}

// SHA-256 in hex, in node and (window.sha256, installed by installSha256) in the page, where bytes too
// large to carry out are compared by it.
export const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
export const installSha256 = (page) => page.evaluate(() => {
  window.sha256 = async (data) => {
    const bytes = data instanceof Blob ? await data.arrayBuffer() : data;
    return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
  };
});

export const textOf = (page, selector) => page.$eval(selector, (element) => element.textContent);
export const valueOf = (page, selector) => page.$eval(selector, (element) => element.value);
export const isHidden = (page, selector) => page.$eval(selector, (element) => element.hidden || element.closest('[hidden]') !== null);

// Sets a field as typing does.
export async function fill(page, selector, text) {
  await page.$eval(selector, (element, value) => {
    element.value = value;
    element.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
}

// What a download link offers: its file name and its bytes.
export async function linkDownload(page, selector) {
  const { name, base64 } = await page.$eval(selector, async (link) => {
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { name: link.download, base64: btoa(binary) };
  });
  return { name, bytes: Buffer.from(base64, 'base64') };
}

// mesh2solid.convert in the page; bytes travel as base64.
export async function pageConvert(page, dxf, answers) {
  const result = await page.evaluate(async ([dxfBase64, typed]) => {
    const bytes = Uint8Array.from(atob(dxfBase64), (c) => c.charCodeAt(0));
    const converted = await window.mesh2solid.convert(bytes, typed);
    let binary = '';
    for (let i = 0; i < converted.script.length; i += 0x8000) {
      binary += String.fromCharCode(...converted.script.subarray(i, i + 0x8000));
    }
    return { status: converted.status, console: converted.console, script: btoa(binary) };
  }, [Buffer.from(dxf).toString('base64'), answers]);
  return { ...result, script: Buffer.from(result.script, 'base64') };
}

export async function pageCheck(page, script) {
  const result = await page.evaluate(async (scriptBase64) => {
    const bytes = Uint8Array.from(atob(scriptBase64), (c) => c.charCodeAt(0));
    const checked = await window.mesh2solid.check(bytes);
    checked.step = new Uint8Array(await checked.step.arrayBuffer());
    const base64 = (data) => {
      let binary = '';
      for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
      return btoa(binary);
    };
    return {
      summary: checked.summary, refused: checked.refused.map(({ face, line, reason }) => ({ face, line, reason })),
      stl: base64(checked.stl), step: base64(checked.step), failure: checked.failure, status: checked.status,
    };
  }, Buffer.from(script).toString('base64'));
  return { ...result, stl: Buffer.from(result.stl, 'base64'), step: Buffer.from(result.step, 'base64') };
}

let folders = 0;
export function freshFolder() {
  const folder = path.join(workRoot, `${process.pid}-${++folders}`);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

// The answers as typed at the page's prompts, each ended by Enter.
export const typedAnswers = (answers) => answers.map((answer) => `${answer}\r\n`).join('');

// The native program on the same DXF and answers: the DXF lies in a fresh folder under the name typed
// first (where that is a plain file name), the answers come on standard input.
export function runNative(dxf, answers) {
  const folder = freshFolder();
  const name = answers[0];
  if (name !== '' && !/[\\/]/.test(name)) fs.writeFileSync(path.join(folder, name), dxf);
  const run = spawnSync(programPath, [], { cwd: folder, input: typedAnswers(answers) });
  const scriptPath = path.join(folder, answers[1]);
  const script = answers[1] !== '' && answers[1] !== name && fs.existsSync(scriptPath) ? fs.readFileSync(scriptPath) : Buffer.alloc(0);
  return { status: run.status, console: run.stdout.toString('latin1'), script };
}

// The tool's words for a refused face, by the codes the page receives.
const reasonCodes = {
  'footprint of zero area': 'zeroFootprint', 'extrusion of zero height': 'zeroHeight',
  'collinear slicing points': 'collinearSlicingPoints', 'keep point on the slicing plane': 'keepPointOnPlane',
  'nothing left after slicing': 'nothingLeft',
};

// The page's summary record as the tool's summary line writes it.
export const summaryLine = (s) => `faces ${s.faces}, solids ${s.solids}, refused ${s.refused}, volume ${s.volume}, bodies ${s.bodies}`;

// mesh2solid-replay --fuse --stl --step on a script: its report, the refused faces and the files.
export function runReplay(script) {
  const folder = freshFolder();
  fs.writeFileSync(path.join(folder, 'script.scr'), script);
  const run = spawnSync(replayPath, ['script.scr', '--fuse', '--stl', 'body.stl', '--step', 'body.step'], { cwd: folder });
  const lines = run.stdout.toString('latin1').split('\n').filter(Boolean);
  const refused = lines.map((line) => /^face (\d+) \(line (\d+)\): (.*)$/.exec(line)).filter(Boolean)
    .map((m) => ({ face: Number(m[1]), line: Number(m[2]), reason: reasonCodes[m[3]] ?? m[3] }));
  const read = (name) => (fs.existsSync(path.join(folder, name)) ? fs.readFileSync(path.join(folder, name)) : Buffer.alloc(0));
  return { status: run.status, summary: lines[lines.length - 1], refused, stl: read('body.stl'), step: read('body.step') };
}

// The body tests' own STL check on a file.
export function checkStl(stl) {
  const file = path.join(freshFolder(), 'body.stl');
  fs.writeFileSync(file, stl);
  const run = spawnSync(stlCheckPath, [file]);
  return { closed: run.status === 0, report: run.stdout.toString() };
}

// The failure message's location depends on the build; the rest of the console must be the same.
export const withoutLocation = (text) => text.replace(/(Runtime error +\d+ at )[0-9A-F]{8}/g, '$1########');

// A terrain of 2 n² faces on a square grid of survey coordinates. Its heights go in steps of 0.75, so that
// every solid's volume, and their sum, is exact in binary: the same in any precision.
export function terrainFaces(n) {
  const at = (i, j) => [512345 + 1.5 * i, 4612345 + 1.25 * j, 0.75 * Math.round((150 + 10 * Math.sin(i / 7) * Math.cos(j / 5)) / 0.75)];
  const faces = [];
  for (let i = 0; i < n; i++) {
    for (let j = 0; j < n; j++) {
      faces.push([at(i, j), at(i + 1, j), at(i + 1, j + 1)], [at(i, j), at(i + 1, j + 1), at(i, j + 1)]);
    }
  }
  return faces;
}

// A DXF of 3DFACEs, each given as three corners [x, y, z], with the line end asked for; the group codes
// right-aligned in three columns, as Release 12 writes them.
export function dxfOf(faces, { lineEnd = '\r\n', cutAfter = null } = {}) {
  const code = (n) => String(n).padStart(3);
  const lines = [code(0), 'SECTION', code(2), 'ENTITIES'];
  for (const corners of faces) {
    lines.push(code(0), '3DFACE', code(8), '0');
    const four = [...corners, corners[2]];
    four.forEach((corner, i) => {
      lines.push(code(10 + i), String(corner[0]), code(20 + i), String(corner[1]), code(30 + i), String(corner[2]));
    });
  }
  lines.push(code(0), 'ENDSEC', code(0), 'EOF');
  const kept = cutAfter === null ? lines : lines.slice(0, cutAfter);
  return Buffer.from(kept.map((line) => line + lineEnd).join(''), 'latin1');
}
