// The page in Chromium, opened from disk, against the native program and mesh2solid-replay: the same script
// bytes or the same failure number for the same DXF and answers, the same refused faces and summary, a
// closed STL; and the page as a user works it (the form, the failure in words, the downloads, the
// language, Cancel).
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  launch, openPage, pageConvert, pageCheck, runNative, runReplay, checkStl, withoutLocation, dxfOf, examplePath,
} from './support.mjs';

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
  ];
  for (const c of scripts) {
    test(c.name, async () => {
      const { script } = runNative(c.dxf, c.answers);
      const tool = runReplay(script);
      const inPage = await pageCheck(page, script);
      assert.equal(inPage.summary, tool.summary);
      assert.deepEqual(inPage.refused, tool.refused);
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

describe('the lowest Z the base is proposed below', () => {
  // A CR LF split between two of the pieces the DXF is read in (4 MiB) must still end one line.
  const chunk = 4 * 1024 * 1024;
  const faces = dxfOf([[[0, 0, -3.25], [1, 0, 2], [0, 1, 7]], [[1, 0, 2], [1, 1, 5], [0, 1, 7]]]).toString('latin1');
  const [head, rest] = [faces.slice(0, faces.indexOf('  0\r\n3DFACE')), faces.slice(faces.indexOf('  0\r\n3DFACE'))];
  const prefix = `${head}999\r\n`;
  const padded = `${prefix}${'x'.repeat(chunk - prefix.length - 1)}\r\n${rest}`;
  assert.equal(padded.indexOf('\r\n', chunk - 1), chunk - 1, 'the CR is the last byte of the first piece');
  const cases = [
    { name: 'CR LF', dxf: Buffer.from(faces, 'latin1'), lowest: -3.25 },
    { name: 'LF only', dxf: Buffer.from(faces.replace(/\r\n/g, '\n'), 'latin1'), lowest: -3.25 },
    { name: 'a CR LF across the reading pieces', dxf: Buffer.from(padded, 'latin1'), lowest: -3.25 },
    { name: 'no faces', dxf: dxfOf([]), lowest: null },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const lowest = await page.evaluate((text) => window.mesh2solid.lowestZ(Uint8Array.from(atob(text), (ch) => ch.charCodeAt(0))),
        Buffer.from(c.dxf).toString('base64'));
      assert.equal(lowest, c.lowest);
    });
  }
});

describe('the page as a user works it', () => {
  async function convertInForm(userPage, file) {
    await userPage.setInputFiles('#file', file);
    await userPage.waitForFunction(() => !document.getElementById('convert').disabled);
    await userPage.click('#convert');
    await userPage.waitForFunction(() => document.getElementById('convert').disabled === false
      && document.getElementById('cancel').hidden && !document.getElementById('outcome').hidden);
  }

  test('Italian by the browser\'s language, English by the switch', async () => {
    const italian = await openPage(browser, { locale: 'it-IT' });
    assert.match(await italian.textContent('#convert'), /Converti/);
    await italian.click('#language');
    assert.match(await italian.textContent('#convert'), /Convert/);
    assert.equal(await italian.evaluate(() => document.documentElement.lang), 'en');
    await italian.context().close();
  });

  test('a DXF gives the summary, the body and the downloads the program and the tool give', async () => {
    const user = await openPage(browser);
    await user.setInputFiles('#file', examplePath);
    await user.waitForFunction(() => !document.getElementById('convert').disabled);
    // The names come from the file; the base lies below the mesh's lowest corner (152.8615).
    assert.equal(await user.inputValue('#dxfName'), 'terrain.dxf');
    assert.equal(await user.inputValue('#scriptName'), 'terrain.scr');
    assert.equal(await user.inputValue('#zBase'), '151');
    assert.equal(await user.inputValue('#thickness'), '0');
    await user.click('#convert');
    await user.waitForFunction(() => !document.getElementById('summaryBox').hidden);
    const native = runNative(example, ['terrain.dxf', 'terrain.scr', '151', '0']);
    const tool = runReplay(native.script);
    assert.match(await user.textContent('#summaryLine'), new RegExp(`^${tool.summary}`));
    const downloads = {};
    for (const [id, name] of [['#downloadScript', 'terrain.scr'], ['#downloadStl', 'terrain.stl'], ['#downloadStep', 'terrain.step']]) {
      const [download] = await Promise.all([user.waitForEvent('download'), user.click(id)]);
      assert.equal(download.suggestedFilename(), name);
      downloads[name] = fs.readFileSync(await download.path());
    }
    assert.ok(downloads['terrain.scr'].equals(native.script), 'the script downloaded is the program\'s');
    assert.ok(downloads['terrain.stl'].equals(tool.stl), 'the STL downloaded is the tool\'s');
    assert.ok(checkStl(downloads['terrain.stl']).closed);
    assert.match(downloads['terrain.step'].toString('latin1', 0, 20), /^ISO-10303-21;/);
    assert.deepEqual(user.errors, []);
    assert.deepEqual(user.requests, [], 'nothing loaded from the network');
    await user.context().close();
  });

  test('refused faces are listed with their lines, and a click picks one', async () => {
    const user = await openPage(browser);
    const file = { name: 'broken.dxf', mimeType: 'application/dxf', buffer: brokenMesh };
    await user.setInputFiles('#file', file);
    await user.waitForFunction(() => !document.getElementById('convert').disabled);
    await user.fill('#zBase', '0');
    await user.click('#convert');
    await user.waitForFunction(() => !document.getElementById('refusedBox').hidden);
    const items = await user.$$eval('#refused li', (list) => list.map((li) => li.textContent));
    assert.deepEqual(items, ['face 2, line 18: footprint of zero area', 'face 4, line 52: footprint of zero area']);
    await user.click('#refused li:nth-child(2)');
    assert.equal(await user.getAttribute('#refused li:nth-child(2)', 'class'), 'picked');
    assert.deepEqual(user.errors, []);
    await user.context().close();
  });

  test('a DXF the program refuses gives its number and meaning, and no download', async () => {
    const user = await openPage(browser, { locale: 'it-IT' });
    await user.setInputFiles('#file', { name: 'cut.dxf', mimeType: 'application/dxf', buffer: exampleCut });
    await user.waitForFunction(() => !document.getElementById('convert').disabled);
    await user.click('#convert');
    await user.waitForFunction(() => !document.getElementById('failure').hidden);
    const failure = await user.textContent('#failure');
    assert.match(failure, /errore 100/);
    assert.match(failure, /il DXF finisce troppo presto/);
    assert.match(failure, /Runtime error 100 at/);
    assert.equal(await user.isHidden('#downloadBox'), true);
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
