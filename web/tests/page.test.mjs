// The page in Chromium or Firefox (M2S_BROWSER), opened from disk, against the native program and
// mesh2solid-replay: the same script bytes or the same failure number for the same DXF and answers, the
// same refused faces and summary, a closed STL; and the page as a user works it: the mistakes said at
// their fields, the files chosen again, the keyboard alone, the downloads, the language, Cancel, the
// layout, and axe-core's accessibility rules.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  launch, openPage, pageConvert, pageCheck, runNative, runReplay, checkStl, withoutLocation, dxfOf, examplePath,
  chooseFile, textOf, valueOf, isHidden, fill, linkDownload, summaryLine, browserName, pagePath, giveFile, sha256,
  installSha256, terrainFaces, freshFolder,
} from './support.mjs';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const example = fs.readFileSync(examplePath);
const exampleLf = Buffer.from(example.toString('latin1').replace(/\r\n/g, '\n'), 'latin1');
// The example cut in the middle of its last face.
const exampleCut = example.subarray(0, example.toString('latin1').lastIndexOf('3DFACE') + 60);

// Two faces that give solids and, between them, one of zero footprint (its corners on one line seen from
// above) and a vertical one.
const brokenMesh = dxfOf([
  [[0, 0, 5], [10, 0, 6], [0, 10, 7]],
  [[0, 0, 5], [5, 5, 6], [10, 10, 7]],
  [[10, 0, 6], [10, 10, 7], [0, 10, 7]],
  [[10, 0, 6], [10, 0, 9], [10, 10, 7]],
]);

// Two faces of a ground and, drawn over both, a third higher up: its solid overlaps theirs in plan.
const roofMesh = dxfOf([
  [[0, 0, 5], [10, 0, 6], [0, 10, 7]],
  [[10, 0, 6], [10, 10, 7], [0, 10, 7]],
  [[2, 2, 9], [9, 3, 10], [4, 8, 11]],
]);

const conversions = [
  { name: 'the example, flat', dxf: example, answers: ['terrain.dxf', 'terrain.scr', '-10', '0'] },
  { name: 'the example as a slab', dxf: example, answers: ['terrain.dxf', 'terrain.scr', '100', '1.5'] },
  { name: 'a negative thickness', dxf: example, answers: ['terrain.dxf', 'out.scr', '-10', '-0.75'] },
  { name: 'LF line ends only', dxf: exampleLf, answers: ['lf.dxf', 'lf.scr', '-10', '0'] },
  { name: 'a decimal comma in the base answer', dxf: example, answers: ['terrain.dxf', 'terrain.scr', '-10,5', '0'] },
  { name: 'a base given with an exponent and blanks', dxf: example, answers: ['terrain.dxf', 'terrain.scr', ' -1.5E1 ', '2'] },
  { name: 'a face cut short', dxf: exampleCut, answers: ['cut.dxf', 'cut.scr', '-10', '0'] },
  { name: 'no ENTITIES', dxf: dxfOf([], { cutAfter: 2 }), answers: ['empty.dxf', 'empty.scr', '-10', '0'] },
  { name: 'a coordinate that is not a number', dxf: Buffer.from(dxfOf([[[0, 0, 1], [1, 0, 1], [0, 1, 1]]]).toString('latin1').replace('\r\n1\r\n', '\r\nx1\r\n'), 'latin1'), answers: ['bad.dxf', 'bad.scr', '-10', '0'] },
  { name: 'a base beyond the extended range', dxf: example, answers: ['terrain.dxf', 'terrain.scr', '-1e5000', '0'] },
  { name: 'faces that give no solid', dxf: brokenMesh, answers: ['broken.dxf', 'broken.scr', '0', '0'] },
  { name: 'the script named as the DXF', dxf: example, answers: ['terrain.dxf', 'terrain.dxf', '-10', '0'] },
  { name: 'a script in a folder that is not there', dxf: example, answers: ['terrain.dxf', 'nowhere/terrain.scr', '-10', '0'] },
  { name: 'an empty script name', dxf: example, answers: ['terrain.dxf', '', '-10', '0'] },
];

let browser;
let page;
before(async () => {
  browser = await launch();
  page = await openPage(browser);
});
after(async () => {
  await browser?.close();
});

test('the page carries the licence of the three.js it bundles, word for word', () => {
  const page = fs.readFileSync(pagePath, 'utf8');
  const threeDir = path.dirname(path.dirname(createRequire(import.meta.url).resolve('three')));
  const licence = fs.readFileSync(path.join(threeDir, 'LICENSE'), 'utf8').trim();
  assert.ok(page.includes(licence), 'three.js\'s licence text in the page');
  assert.match(page, /mesh2solid [0-9.]+: MIT licence/);
});

describe('the page converts as the program does', () => {
  for (const c of conversions) {
    test(c.name, async () => {
      const native = runNative(c.dxf, c.answers);
      const inPage = await pageConvert(page, c.dxf, c.answers);
      assert.equal(inPage.status, native.status, `exit status; the page's console:\n${inPage.console}`);
      assert.equal(withoutLocation(inPage.console), withoutLocation(native.console));
      assert.ok(inPage.script.equals(native.script),
        `script: ${inPage.script.length} bytes in the page, ${native.script.length} from the program`);
      assert.deepEqual(page.errors, []);
    });
  }

  test('the same module converts again and again without carrying anything over', async () => {
    const first = await pageConvert(page, example, ['terrain.dxf', 'a.scr', '-10', '0']);
    await pageConvert(page, exampleCut, ['cut.dxf', 'b.scr', '-10', '0']);
    const again = await pageConvert(page, example, ['terrain.dxf', 'a.scr', '-10', '0']);
    assert.equal(again.status, 0);
    assert.ok(again.script.equals(first.script));
  });
});

describe('the page checks and builds the body as mesh2solid-replay does', () => {
  const scripts = [
    { name: 'the example, flat', dxf: example, answers: ['terrain.dxf', 'terrain.scr', '-10', '0'] },
    { name: 'the example as a slab', dxf: example, answers: ['terrain.dxf', 'terrain.scr', '100', '1.5'] },
    { name: 'faces that give no solid', dxf: brokenMesh, answers: ['broken.dxf', 'broken.scr', '0', '0'] },
    // Solids that overlap, united exactly in the page as by the tool.
    { name: 'a negative thickness', dxf: example, answers: ['terrain.dxf', 'terrain.scr', '-10', '-0.75'] },
    { name: 'a face above two others, flat', dxf: roofMesh, answers: ['roof.dxf', 'roof.scr', '0', '0'] },
    { name: 'a face above two others, as a slab', dxf: roofMesh, answers: ['roof.dxf', 'roof.scr', '0', '1.5'] },
  ];
  for (const c of scripts) {
    test(c.name, async () => {
      const { script } = runNative(c.dxf, c.answers);
      const tool = runReplay(script);
      const inPage = await pageCheck(page, script);
      assert.equal(inPage.status, tool.status);
      assert.equal(summaryLine(inPage.summary), tool.summary);
      assert.deepEqual(inPage.refused, tool.refused);
      assert.equal(inPage.failure, null);
      assert.ok(inPage.stl.length > 84, 'an STL');
      assert.ok(inPage.stl.equals(tool.stl), 'the STL is the tool\'s, byte for byte');
      const stl = checkStl(inPage.stl);
      assert.ok(stl.closed, stl.report);
      // The STEP file differs from the tool's only in the time it was written.
      const stamp = (step) => step.toString('latin1').replace(/FILE_NAME\('[^']*','[^']*'/, "FILE_NAME('',''");
      assert.equal(stamp(inPage.step), stamp(tool.step));
    });
  }

  test('refused faces come with their corners, for the view', async () => {
    const { script } = runNative(brokenMesh, ['broken.dxf', 'broken.scr', '0', '0']);
    const corners = await page.evaluate(async (text) => {
      const checked = await window.mesh2solid.check(new TextEncoder().encode(text));
      return checked.refused.map((r) => r.corners);
    }, script.toString('latin1'));
    assert.deepEqual(corners, [
      [[0, 0, 5], [5, 5, 6], [10, 10, 7]],
      [[10, 0, 6], [10, 0, 9], [10, 10, 7]],
    ]);
  });
});

describe('files larger than the pieces they are read and written in', () => {
  // A terrain whose DXF and script are each larger than the blocks the worker reads a Blob in (16 MiB)
  // and than the module's window (4 MiB), so that numbers and lines fall across their edges: given as
  // files, as the page gives them, and handed back as Blobs.
  const answers = ['hills.dxf', 'hills.scr', '100', '0'];
  const dxf = dxfOf(terrainFaces(215));
  const dxfPath = path.join(freshFolder(), 'hills.dxf');
  fs.writeFileSync(dxfPath, dxf);
  const native = runNative(dxf, answers);
  const tool = runReplay(native.script);
  const stamp = (step) => step.toString('latin1').replace(/FILE_NAME\('[^']*','[^']*'/, "FILE_NAME('',''");

  test('a DXF given as a file converts to the program\'s script, handed back as a Blob', async () => {
    assert.ok(dxf.length > 16 * 2 ** 20 && native.script.length > 16 * 2 ** 20, 'larger than a block');
    await installSha256(page);
    await giveFile(page, dxfPath);
    const got = await page.evaluate(async (typed) => {
      const inspected = await window.mesh2solid.inspect(window.testFile);
      const converted = await window.mesh2solid.convert(inspected, typed, { blob: true });
      window.hillsScript = converted.script;
      return {
        faces: inspected.faces, status: converted.status, console: converted.console,
        blob: converted.script instanceof Blob, script: await window.sha256(converted.script),
      };
    }, answers);
    assert.equal(got.faces, 2 * 215 * 215);
    assert.equal(got.status, native.status);
    assert.equal(got.console, native.console);
    assert.ok(got.blob, 'a Blob');
    assert.equal(got.script, sha256(native.script), 'the program\'s script, byte for byte');
  });

  test('that script, given as a Blob, checks to the tool\'s STL and STEP; the view\'s triangles are the STL\'s', async () => {
    const got = await page.evaluate(async () => {
      const checked = await window.mesh2solid.check(window.hillsScript, { blob: true, view: true });
      const step = new TextDecoder('latin1').decode(await checked.step.arrayBuffer()).replace(/FILE_NAME\('[^']*','[^']*'/, "FILE_NAME('',''");
      const { view } = checked;
      return {
        summary: checked.summary, refused: checked.refused.length, blob: checked.stl instanceof Blob,
        stl: await window.sha256(checked.stl), step: await window.sha256(new TextEncoder().encode(step)),
        view: { shown: view.shown, all: view.all, zLow: view.zLow, zHigh: view.zHigh, colors: view.colors.length, positions: await window.sha256(view.positions) },
      };
    });
    assert.equal(summaryLine(got.summary), tool.summary);
    assert.equal(got.refused, 0);
    assert.ok(got.blob, 'the STL as a Blob');
    assert.equal(got.stl, sha256(tool.stl), 'the tool\'s STL');
    assert.equal(got.step, sha256(Buffer.from(stamp(tool.step), 'latin1')), 'the tool\'s STEP, but for when it was written');
    // Every triangle's corners as the STL holds them; the tint spans the heights of those facing up.
    const count = tool.stl.readUInt32LE(80);
    const corners = new Float32Array(9 * count);
    let zLow = Infinity;
    let zHigh = -Infinity;
    for (let i = 0; i < count; i++) {
      for (let k = 0; k < 9; k++) corners[9 * i + k] = tool.stl.readFloatLE(84 + 50 * i + 12 + 4 * k);
      if (tool.stl.readFloatLE(84 + 50 * i + 8) > 0.01) {
        for (const k of [2, 5, 8]) {
          zLow = Math.min(zLow, corners[9 * i + k]);
          zHigh = Math.max(zHigh, corners[9 * i + k]);
        }
      }
    }
    assert.deepEqual(got.view, {
      shown: count, all: count, zLow, zHigh, colors: 9 * count, positions: sha256(Buffer.from(corners.buffer)),
    });
  });

  test('a file\'s record stands for it after Cancel ended the worker that read it', async () => {
    const example = fs.readFileSync(examplePath);
    const want = runNative(example, ['terrain.dxf', 'terrain.scr', '-10', '0']);
    await giveFile(page, examplePath);
    const got = await page.evaluate(async () => {
      const inspected = await window.mesh2solid.inspect(window.testFile);
      window.mesh2solid.cancel();
      const held = window.mesh2solid.holds(inspected);
      const converted = await window.mesh2solid.convert(inspected, ['terrain.dxf', 'terrain.scr', '-10', '0']);
      return { held, status: converted.status, script: Array.from(converted.script) };
    });
    assert.equal(got.held, true);
    assert.equal(got.status, 0);
    assert.ok(Buffer.from(got.script).equals(want.script));
  });
});

describe('the DXF looked over by the program\'s scanner before the run', () => {
  // A CR LF split between two of the blocks the DXF is read in must still end one line.
  const faces = dxfOf([[[0, 0, -3.25], [1, 0, 2], [0, 1, 7]], [[1, 0, 2], [1, 1, 5], [0, 1, 7]]]).toString('latin1');
  const [head, rest] = [faces.slice(0, faces.indexOf('  0\r\n3DFACE')), faces.slice(faces.indexOf('  0\r\n3DFACE'))];
  const padded = `${head}999\r\n${'x'.repeat(4 * 1024 * 1024 - head.length - 6)}\r\n${rest}`;
  // The fourth corner is read and never used: its Z does not count.
  const fourth = faces.replace(/\r\n 33\r\n7\r\n/, '\r\n 33\r\n-50\r\n');
  const cases = [
    { name: 'CR LF', dxf: faces, want: { status: 0, faces: 2, lowest: -3.25, highest: 7 } },
    { name: 'LF only', dxf: faces.replace(/\r\n/g, '\n'), want: { status: 0, faces: 2, lowest: -3.25, highest: 7 } },
    { name: 'a long line before the faces', dxf: padded, want: { status: 0, faces: 2, lowest: -3.25, highest: 7 } },
    { name: 'a fourth corner lower than the rest', dxf: fourth, want: { status: 0, faces: 2, lowest: -3.25, highest: 7 } },
    { name: 'no faces', dxf: dxfOf([]).toString('latin1'), want: { status: 0, faces: 0, lowest: null, highest: null, entities: true } },
    { name: 'no ENTITIES', dxf: dxfOf([], { cutAfter: 2 }).toString('latin1'), want: { status: 100, faces: 0, entities: false } },
    { name: 'a face cut short', dxf: exampleCut.toString('latin1'), want: { status: 100, faces: 31, entities: true } },
    { name: 'a coordinate that is not a number', dxf: faces.replace('\r\n-3.25\r\n', '\r\n-3,25\r\n'), want: { status: 106 } },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const got = await page.evaluate(async (text) => {
        const result = await window.mesh2solid.inspect(Uint8Array.from(atob(text), (ch) => ch.charCodeAt(0)));
        return { ...result, starts: Array.from(result.starts) };
      }, Buffer.from(c.dxf, 'latin1').toString('base64'));
      for (const [key, value] of Object.entries(c.want)) assert.equal(got[key], value, key);
      assert.equal(got.starts.length, got.faces);
    });
  }

  test('a face\'s DXF line is the line of its 3DFACE', async () => {
    const lines = await page.evaluate(async (text) => {
      const bytes = Uint8Array.from(atob(text), (ch) => ch.charCodeAt(0));
      const inspected = await window.mesh2solid.inspect(bytes);
      // By the worker's copy, and by the bytes given again.
      return [await window.mesh2solid.dxfLines(inspected, inspected.starts, [1, 2, 3, 4]),
        await window.mesh2solid.dxfLines(bytes, inspected.starts, [4, 2])];
    }, brokenMesh.toString('base64'));
    const text = brokenMesh.toString('latin1').split('\r\n');
    const want = text.map((line, i) => (line === '3DFACE' ? i + 1 : null)).filter(Boolean);
    assert.deepEqual(lines, [want, [want[3], want[1]]]);
  });
});

async function axeViolations(userPage) {
  if (!(await userPage.evaluate(() => typeof window.axe !== 'undefined'))) await userPage.evaluate(axeSource);
  const results = await userPage.evaluate(async () => {
    const outcome = await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } });
    return outcome.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  return results;
}

const idle = (userPage) => userPage.waitForFunction(() => document.getElementById('cancel').hidden
  && document.getElementById('progress').hidden, { timeout: 60000 });

async function chooseAndWait(userPage, file) {
  await chooseFile(userPage, file);
  await userPage.waitForFunction(() => document.getElementById('chosen').textContent !== '' || !document.getElementById('fileError').hidden);
  await idle(userPage);
}

async function convertAndWait(userPage) {
  await userPage.click('#convert');
  await idle(userPage);
}

// Whether an element lies wholly within the window.
const inView = (userPage, selector) => userPage.$eval(selector, (element) => {
  const box = element.getBoundingClientRect();
  return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight && box.left >= 0 && box.right <= window.innerWidth;
});

describe('the page as a user works it', () => {
  test('Italian by the browser\'s language, English by the switch', async () => {
    const italian = await openPage(browser, { locale: 'it-IT' });
    assert.match(await textOf(italian, '#convert'), /Converti/);
    await italian.click('#language');
    assert.match(await textOf(italian, '#convert'), /Convert/);
    assert.equal(await italian.evaluate(() => document.documentElement.lang), 'en');
    await italian.context().close();
  });

  test('a DXF gives the summary, the body and the downloads the program and the tool give, in view at 1366x768', async () => {
    const user = await openPage(browser, { viewport: { width: 1366, height: 768 } });
    assert.deepEqual(await axeViolations(user), [], 'axe-core before a conversion');
    await chooseAndWait(user, examplePath);
    // The names come from the file; the base lies below the mesh's lowest corner (152.8615).
    assert.equal(await valueOf(user, '#dxfName'), 'terrain.dxf');
    assert.equal(await valueOf(user, '#scriptName'), 'terrain.scr');
    assert.equal(await valueOf(user, '#zBase'), '151');
    assert.equal(await valueOf(user, '#thickness'), '0');
    await convertAndWait(user);
    const native = runNative(example, ['terrain.dxf', 'terrain.scr', '151', '0']);
    const tool = runReplay(native.script);
    assert.match(await user.$eval('#summaryLine', (e) => e.dataset.summary), new RegExp(`^${tool.summary}`));
    for (const id of ['#summary', '#downloadScript', '#downloadStl', '#downloadStep']) assert.ok(await inView(user, id), `${id} in view`);
    const downloads = {};
    for (const id of ['#downloadScript', '#downloadStl', '#downloadStep']) {
      const { name, bytes } = await linkDownload(user, id);
      downloads[name] = bytes;
      assert.match(await textOf(user, id), new RegExp(`\\(${bytes.length < 1024 ? `${bytes.length} B` : `${(bytes.length / 1024).toFixed(1)} KiB`}\\)`));
    }
    assert.deepEqual(Object.keys(downloads), ['terrain.scr', 'terrain.stl', 'terrain.step']);
    assert.ok(downloads['terrain.scr'].equals(native.script), 'the script offered is the program\'s');
    assert.ok(downloads['terrain.stl'].equals(tool.stl), 'the STL offered is the tool\'s');
    assert.ok(checkStl(downloads['terrain.stl']).closed);
    assert.match(downloads['terrain.step'].toString('latin1', 0, 20), /^ISO-10303-21;/);
    assert.equal(await isHidden(user, '#legend'), false, 'the legend');
    assert.match(await textOf(user, '#legend'), /152\.86.*154\.67/);
    assert.deepEqual(await axeViolations(user), [], 'axe-core after a conversion');
    assert.deepEqual(user.errors, []);
    assert.deepEqual(user.requests, [], 'nothing loaded from the network');
    await user.context().close();
  });

  test('at 400 px the view takes most of the height and the downloads come into view after Convert', async () => {
    const user = await openPage(browser, { viewport: { width: 400, height: 800 } });
    await chooseAndWait(user, examplePath);
    await convertAndWait(user);
    assert.ok(await inView(user, '#downloadScript'), 'the script\'s download in view');
    const { view, height } = await user.evaluate(() => ({ view: document.getElementById('view').getBoundingClientRect().height, height: window.innerHeight }));
    assert.ok(view > height / 2, `the view is ${view} px of ${height}`);
    assert.deepEqual(user.errors, []);
    await user.context().close();
  });

  // Each mistake gives its message at its field; the page then recovers without a reload.
  const mistakes = [
    { name: 'a decimal comma', field: 'zBase', text: '-10,5', note: /Use a point: 1\.5/, blocks: true },
    { name: 'a word for a number', field: 'thickness', text: 'one', note: /Enter a number/, blocks: true },
    { name: 'an empty number', field: 'thickness', text: '', note: /Enter a number/, blocks: true },
    { name: 'a base above the mesh\'s lowest Z', field: 'zBase', text: '160', note: /160.*152\.8615.*You can go on/, blocks: false },
    { name: 'a negative thickness', field: 'thickness', text: '-2', note: /negative thickness.*You can go on/, blocks: false },
    { name: 'a thickness beyond the height range', field: 'thickness', text: '1e6', note: /1000000.*height range.*You can go on/, blocks: false },
    { name: 'an empty DXF name', field: 'dxfName', text: '', note: /terrain\.dxf filled in/, blocks: false },
    { name: 'an empty script name', field: 'scriptName', text: '', note: /terrain\.scr filled in/, blocks: false },
  ];
  for (const m of mistakes) {
    test(`the answers: ${m.name}`, async () => {
      const user = await openPage(browser);
      await chooseAndWait(user, examplePath);
      await fill(user, `#${m.field}`, m.text);
      await convertAndWait(user);
      assert.match(await textOf(user, `#${m.field}Note`), m.note);
      if (m.blocks) {
        assert.equal(await user.$eval(`#${m.field}`, (e) => e.getAttribute('aria-invalid')), 'true');
        assert.match(await textOf(user, '#errorSummary'), m.note);
        assert.equal(await isHidden(user, '#outcome'), true, 'nothing ran');
        assert.deepEqual(await axeViolations(user), [], 'axe-core after a mistake');
        await fill(user, `#${m.field}`, m.field === 'zBase' ? '-10' : '0');
        await convertAndWait(user);
        assert.equal(await isHidden(user, '#errorSummary'), true, 'the summary of mistakes is gone');
        assert.equal(await textOf(user, `#${m.field}Note`), '');
      }
      assert.equal(await isHidden(user, '#downloadScript'), false, 'the run went ahead');
      assert.deepEqual(user.errors, []);
      await user.context().close();
    });
  }

  const badFiles = [
    { name: 'an empty file', file: { name: 'empty.dxf', buffer: Buffer.alloc(0) }, message: /The file is empty/ },
    { name: 'a binary file', file: { name: 'bin.dxf', buffer: Buffer.from('AutoCAD Binary DXF\r\n\x1a\x00\x01\x02', 'latin1') }, message: /not a text DXF.*binary/ },
    { name: 'a text without ENTITIES', file: { name: 'notes.dxf', buffer: Buffer.from('hello\r\nworld\r\n') }, message: /no ENTITIES section/ },
    { name: 'a DXF cut short', file: { name: 'cut.dxf', buffer: exampleCut }, message: /cut short/ },
    { name: 'a DXF without faces', file: { name: 'none.dxf', buffer: dxfOf([]) }, message: /No 3DFACE found: export the faces as DXF R12, one per triangle/ },
  ];
  for (const b of badFiles) {
    test(`the file: ${b.name}`, async () => {
      const user = await openPage(browser);
      await chooseAndWait(user, b.file);
      assert.match(await textOf(user, '#fileError'), b.message);
      assert.match(await textOf(user, '#errorSummary'), b.message);
      assert.equal(await user.$eval('#convert', (e) => e.disabled), true, 'nothing to convert');
      assert.equal(await isHidden(user, '#downloadBox'), true, 'no download');
      assert.deepEqual(await axeViolations(user), [], 'axe-core after an error');
      // A good file next: the message goes and the run goes ahead.
      await chooseAndWait(user, examplePath);
      assert.equal(await isHidden(user, '#fileError'), true);
      assert.equal(await isHidden(user, '#errorSummary'), true);
      await convertAndWait(user);
      assert.equal(await isHidden(user, '#downloadScript'), false);
      assert.deepEqual(user.errors, []);
      await user.context().close();
    });
  }

  test('a stray face far from the survey: no STL, said in plain words with the face and its DXF line, the STEP offered', async () => {
    // A survey in UTM coordinates, its corners half a unit apart, and one face at the origin: over ten
    // million units the STL's numbers keep whole units only.
    const survey = [];
    for (let i = 0; i < 6; i++) {
      for (let j = 0; j < 6; j++) {
        const at = (a, b) => [9876500 + 0.5 * a, 4612300 + 0.5 * b, 150 + 0.25 * ((a * 7 + b * 3) % 5)];
        survey.push([at(i, j), at(i + 1, j), at(i + 1, j + 1)], [at(i, j), at(i + 1, j + 1), at(i, j + 1)]);
      }
    }
    survey.splice(40, 0, [[0, 0, 151], [2.5, 0, 152], [0, 2.5, 153]]);
    const user = await openPage(browser, { viewport: { width: 1366, height: 768 } });
    await chooseAndWait(user, { name: 'far.dxf', buffer: dxfOf(survey) });
    await fill(user, '#zBase', '140');
    await convertAndWait(user);
    // Face 41's 3DFACE is line 4 + 40 * 28 + 2 of the DXF: four lines before the faces, 28 a face.
    assert.match(await textOf(user, '#messages'),
      /No STL: over the body's span of 9,876,5\d\d units .* steps of 1, .* would collapse\. 1 face lies far from the other 72: face 41 \(DXF line 1126\)\. Remove it from the DXF, or download the STEP file/);
    assert.equal(await isHidden(user, '#downloadStl'), true, 'no STL offered');
    assert.equal(await isHidden(user, '#downloadStep'), false, 'the STEP file offered');
    assert.deepEqual(await axeViolations(user), [], 'axe-core after the refusal');
    assert.deepEqual(user.errors, []);
    await user.context().close();
  });

  test('the same file chosen again after an edit gives the new result', async () => {
    const user = await openPage(browser);
    const one = dxfOf([[[0, 0, 5], [10, 0, 6], [0, 10, 7]]]);
    const two = dxfOf([[[0, 0, 5], [10, 0, 6], [0, 10, 7]], [[10, 0, 6], [10, 10, 7], [0, 10, 7]]]);
    await chooseAndWait(user, { name: 'mesh.dxf', buffer: one });
    await convertAndWait(user);
    assert.match(await user.$eval('#summaryLine', (e) => e.dataset.summary), /^faces 1,/);
    await chooseAndWait(user, { name: 'mesh.dxf', buffer: two });
    await convertAndWait(user);
    assert.match(await user.$eval('#summaryLine', (e) => e.dataset.summary), /^faces 2,/);
    await user.context().close();
  });

  // The page reads the file from disk at each step. Chromium refuses a file changed since it was chosen;
  // Firefox reads what is there, up to the size it had, and so finds one that got shorter.
  test('a file that got shorter on disk after it was chosen is to be chosen again', async () => {
    const user = await openPage(browser);
    const file = path.join(freshFolder(), 'mesh.dxf');
    fs.writeFileSync(file, dxfOf([[[0, 0, 5], [10, 0, 6], [0, 10, 7]], [[10, 0, 6], [10, 10, 7], [0, 10, 7]]]));
    await chooseAndWait(user, file);
    fs.writeFileSync(file, dxfOf([[[0, 0, 5], [10, 0, 6], [0, 10, 7]]]));
    await convertAndWait(user);
    assert.match(await textOf(user, '#failure'), /can no longer be read: it changed or moved after it was chosen\. Choose it again/);
    assert.equal(await isHidden(user, '#downloadBox'), true, 'no download');
    await chooseAndWait(user, file);
    await convertAndWait(user);
    assert.match(await user.$eval('#summaryLine', (e) => e.dataset.summary), /^faces 1,/);
    assert.deepEqual(user.errors, []);
    await user.context().close();
  });

  test('Cancel while reading, then the same file again', async () => {
    const user = await openPage(browser);
    const file = { name: 'again.dxf', buffer: example };
    // Cancel is clicked the moment the choice starts, before the reading can end.
    await user.evaluate(() => {
      document.getElementById('file').addEventListener('change', () => {
        setTimeout(() => document.getElementById('cancel').click(), 0);
      }, { once: true });
    });
    await chooseFile(user, file);
    await idle(user);
    assert.equal(await user.$eval('#convert', (e) => e.disabled), true, 'nothing chosen yet');
    await chooseAndWait(user, file);
    assert.equal(await valueOf(user, '#dxfName'), 'again.dxf');
    assert.equal(await user.$eval('#convert', (e) => e.disabled), false, 'Convert is ready');
    await convertAndWait(user);
    assert.equal(await isHidden(user, '#downloadScript'), false);
    assert.deepEqual(user.errors, []);
    await user.context().close();
  });

  test('a file dropped on the 3D view is taken', async () => {
    const user = await openPage(browser);
    await user.evaluate((text) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))], 'dropped.dxf'));
      const view = document.getElementById('view');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        view.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    }, example.toString('base64'));
    await user.waitForFunction(() => document.getElementById('chosen').textContent.startsWith('dropped.dxf'));
    await idle(user);
    assert.equal(await valueOf(user, '#dxfName'), 'dropped.dxf');
    assert.equal(await isHidden(user, '#dropOverlay'), true, 'the drop hint is gone');
    await convertAndWait(user);
    assert.equal(await isHidden(user, '#downloadScript'), false);
    await user.context().close();
  });

  test('a script name without an extension downloads with .scr; the STL and STEP take the DXF\'s name', async () => {
    const user = await openPage(browser);
    await chooseAndWait(user, { name: 'Hill.DXF', buffer: example });
    await fill(user, '#scriptName', 'output');
    await convertAndWait(user);
    assert.equal((await linkDownload(user, '#downloadScript')).name, 'output.scr');
    assert.equal((await linkDownload(user, '#downloadStl')).name, 'Hill.stl');
    assert.equal((await linkDownload(user, '#downloadStep')).name, 'Hill.step');
    await user.context().close();
  });

  test('the STEP file declares the unit chosen beside its button; the numbers stay the script\'s', async () => {
    const user = await openPage(browser);
    await chooseAndWait(user, { name: 'terrain.dxf', buffer: example });
    await convertAndWait(user);
    const inMillimetres = (await linkDownload(user, '#downloadStep')).bytes.toString('latin1');
    assert.match(inMillimetres, /SI_UNIT\(\.MILLI\.,\.METRE\.\)/);
    await user.select('#stepUnits', 'm');
    // The built file is read from its link here: the browser's own download would outlive the page
    // (Firefox's then takes the keys of the tests that follow).
    await user.$eval('#downloadStep', (link) => link.addEventListener('click', (event) => {
      if (link.hasAttribute('href')) event.preventDefault();
    }));
    // Another unit: the file is built again when its button is clicked.
    assert.equal(await user.$eval('#downloadStep', (link) => link.hasAttribute('href')), false);
    await user.click('#downloadStep');
    await user.waitForFunction(() => document.querySelector('#downloadStep').hasAttribute('href'));
    const inMetres = (await linkDownload(user, '#downloadStep')).bytes.toString('latin1');
    assert.match(inMetres, /SI_UNIT\(\$,\.METRE\.\)/);
    assert.doesNotMatch(inMetres, /\.MILLI\./);
    const points = (text) => text.match(/CARTESIAN_POINT\([^;]*;/g).join('\n');
    assert.equal(points(inMetres), points(inMillimetres));
    await user.context().close();
  });

  test('keyboard only: choose, convert, reach the downloads, step through the refused faces, turn the view', async () => {
    const user = await openPage(browser);
    const focused = () => user.evaluate(() => document.activeElement.id || document.activeElement.textContent);
    // The first stops: the language switch, then the button that opens the file chooser.
    await user.keyboard.press('Tab');
    await user.keyboard.press('Tab');
    assert.equal(await focused(), 'chooseFile');
    await user.evaluate(() => {
      window.chooserOpened = false;
      document.getElementById('file').addEventListener('click', (event) => { event.preventDefault(); window.chooserOpened = true; }, { once: true });
    });
    await user.keyboard.press('Enter');
    assert.equal(await user.evaluate(() => window.chooserOpened), true, 'Enter on the button opens the file chooser');
    await chooseAndWait(user, { name: 'broken.dxf', buffer: brokenMesh });
    await user.focus('#zBase');
    await user.$eval('#zBase', (field) => field.select());
    await user.keyboard.type('0');
    await user.keyboard.press('Enter');  // Enter in a field submits the form
    await idle(user);
    // Tab goes on from the form to the downloads, each a link with its file.
    await user.focus('#thickness');
    const stops = [];
    for (let i = 0; i < 3 && !stops.includes('downloadScript'); i++) {
      await user.keyboard.press('Tab');
      stops.push(await focused());
    }
    assert.deepEqual(stops.slice(-1), ['downloadScript'], `the Tab stops: ${stops.join(', ')}`);
    assert.equal(await user.$eval('#downloadScript', (link) => link.download), 'broken.scr');
    assert.match(await user.$eval('#downloadScript', (link) => link.href), /^blob:/);
    const refused = await user.$$eval('#refused button', (list) => list.map((b) => b.textContent));
    // Four lines before the first face, 28 lines a face, its 3DFACE the second.
    assert.deepEqual(refused, ['face 2, DXF line 34, script line 18: footprint of zero area', 'face 4, DXF line 90, script line 52: footprint of zero area']);
    // Tab from the STEP download (its unit comes before it) reaches the refused faces; Enter picks one.
    await user.focus('#downloadStep');
    await user.keyboard.press('Tab');
    assert.match(await focused(), /^face 2/);
    // A key's click reaches the page a moment after the key: Firefox hands it on later than Chromium.
    const pressed = (n) => user.waitForFunction((k) => document.querySelector(`#refused li:nth-child(${k}) button`).getAttribute('aria-pressed') === 'true', { timeout: 5000 }, n);
    await user.keyboard.press('Enter');
    await pressed(1);
    await user.keyboard.press('Tab');
    await user.keyboard.press('Enter');
    await pressed(2);
    assert.equal(await user.$eval('#refused li:nth-child(1) button', (b) => b.getAttribute('aria-pressed')), 'false');
    // The view takes the focus and turns with the arrows.
    await user.focus('#view');
    const before = await user.evaluate(() => document.getElementById('view').toDataURL().length);
    await user.keyboard.press('ArrowLeft');
    await user.keyboard.press('+');
    await user.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const after = await user.evaluate(() => document.getElementById('view').toDataURL().length);
    assert.notEqual(after, before, 'the picture changed');
    assert.deepEqual(await axeViolations(user), [], 'axe-core with refused faces listed, one picked');
    assert.deepEqual(user.errors, []);
    await user.context().close();
  });

  test('a DXF the program refuses gives the meaning in words, the number in small print, and no download', async () => {
    const user = await openPage(browser, { locale: 'it-IT' });
    await chooseAndWait(user, examplePath);
    await fill(user, '#scriptName', 'terrain.dxf');  // the script named as the DXF: error 32
    await convertAndWait(user);
    const failure = await textOf(user, '#failure');
    assert.match(failure, /il file è in uso/);
    assert.match(failure, /errore 32 del programma/);
    assert.doesNotMatch(failure, /Runtime error/);
    assert.equal(await isHidden(user, '#downloadBox'), true);
    // A new run clears the message.
    await fill(user, '#scriptName', 'terrain.scr');
    await convertAndWait(user);
    assert.equal(await isHidden(user, '#failure'), true);
    await user.context().close();
  });

  test('Cancel ends the work at once, and the next conversion runs', async () => {
    const outcome = await page.evaluate(async (bytes) => {
      const dxf = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
      const running = window.mesh2solid.convert(dxf, ['terrain.dxf', 'terrain.scr', '-10', '0']);
      window.mesh2solid.cancel();
      const first = await running.then(() => 'finished', (error) => (error.cancelled ? 'cancelled' : error.message));
      const next = await window.mesh2solid.convert(dxf, ['terrain.dxf', 'terrain.scr', '-10', '0']);
      return { first, next: next.status };
    }, example.toString('base64'));
    assert.deepEqual(outcome, { first: 'cancelled', next: 0 });
  });
});
