// The page's worker, after the WebAssembly module's own script (which defines createMesh2solidModule).
// It runs the program on a DXF and mesh2solid-replay on a script, one request at a time, so the page
// never waits on them; it reports how far the reading has come as it goes.
//
// Requests: {id, kind: 'lowest', dxf: Uint8Array}
//           {id, kind: 'convert', dxf: Uint8Array, answers: [4 strings]}
//           {id, kind: 'check', script: Uint8Array, outputs: {stl, step}}
// Replies:  {id, kind: 'progress', phase, done, total}, {id, kind: 'done', result}, {id, kind: 'failed', message}
'use strict';

let modulePromise = null;
let printed = [];
let complaints = [];
let current = 0;

function progress(phase, done, total, step = '') {
  postMessage({ id: current, kind: 'progress', phase, done, total, step });
}

// mesh2solid-replay redraws its progress on standard error ("\rface 1200 of 980000, ...") and names each
// step as it starts ("building the body..."); taken a byte at a time, both show as they happen. The rest
// are its messages.
let errorLine = '';
function standardErrorByte(code) {
  if (code === null) return;
  const c = String.fromCharCode(code);
  if (c !== '\r' && c !== '\n') {
    errorLine += c;
    if (errorLine.endsWith('...')) progress('step', 0, 0, errorLine.replace(/\.\.\.$/, ''));
    return;
  }
  const piece = errorLine.replace(/\u001b\[K/g, '').trim();
  errorLine = '';
  const face = /^face (\d+) of (\d+)/.exec(piece);
  if (face) {
    progress('check', Number(face[1]), Number(face[2]));
  } else if (piece !== '' && c === '\n') {
    complaints.push(piece);
  }
}

function wasmModule() {
  if (!modulePromise) {
    modulePromise = createMesh2solidModule({
      print: (line) => printed.push(line),
      stderr: standardErrorByte,
      onReadProgress: (done, total) => progress('convert', done, total),
    });
  }
  return modulePromise;
}

const encoder = new TextEncoder();

function copyIn(M, bytes) {
  const at = M._malloc(Math.max(1, bytes.length));
  if (at === 0) throw new Error('out of memory');
  M.HEAPU8.set(bytes, at);
  return at;
}

function cString(M, text) {
  return copyIn(M, encoder.encode(`${text}\0`));
}

// The answers as typed at the prompts, each ended by Enter; the DXF lies in memory under the name
// typed first (the text of that line, as the program reads it).
function convert(M, dxf, answers) {
  const typedText = answers.map((answer) => `${answer}\r\n`).join('');
  const dxfName = String(answers[0] ?? '').split(/[\r\n]/)[0];
  const dxfAt = copyIn(M, dxf);
  const typedBytes = encoder.encode(typedText);
  const typedAt = copyIn(M, typedBytes);
  const nameAt = cString(M, dxfName);
  try {
    const status = M._m2s_convert(dxfAt, dxf.length, nameAt, typedAt, typedBytes.length);
    const consoleText = M.HEAPU8.slice(M._m2s_console_bytes(), M._m2s_console_bytes() + M._m2s_console_size());
    const scriptAt = M._m2s_script_bytes();
    const script = scriptAt === 0 ? new Uint8Array(0) : M.HEAPU8.slice(scriptAt, scriptAt + M._m2s_script_size());
    return { status, console: new TextDecoder('latin1').decode(consoleText), script };
  } finally {
    M._m2s_forget();
    M._free(dxfAt);
    M._free(typedAt);
    M._free(nameAt);
  }
}

// The three corners of the face that a block at this line builds, from its first slice.
function blockCorners(lines, line) {
  const corners = [];
  for (let i = 13; i <= 15; i++) {
    const numbers = (lines[line - 1 + i] ?? '').split(',').map(Number);
    if (numbers.length !== 3 || numbers.some((n) => !Number.isFinite(n))) return null;
    corners.push(numbers);
  }
  return corners;
}

function scriptLines(script) {
  return new TextDecoder('latin1').decode(script).split(/\r\n|\r|\n/);
}

function check(M, script, outputs) {
  const folder = '/check';
  M.FS.mkdirTree(folder);
  const scriptPath = `${folder}/script.scr`;
  const stlPath = `${folder}/body.stl`;
  const stepPath = `${folder}/body.step`;
  M.FS.writeFile(scriptPath, script, { canOwn: true });  // the request's bytes, not a copy
  const args = ['mesh2solid-replay', '--fuse'];
  if (outputs.stl !== false) args.push('--stl', stlPath);
  if (outputs.step !== false) args.push('--step', stepPath);
  args.push(scriptPath);
  const argv = M._malloc(4 * args.length);
  const strings = args.map((arg) => cString(M, arg));
  strings.forEach((at, i) => { M.HEAPU32[(argv >> 2) + i] = at; });
  printed = [];
  complaints = [];
  let status;
  try {
    progress('check', 0, 0);
    status = M._m2s_replay(args.length, argv);
  } finally {
    strings.forEach((at) => M._free(at));
    M._free(argv);
  }
  // The file's own bytes, without a copy (a view of the file system's buffer, which is handed over whole):
  // the module's file system lets go of them as it is unlinked.
  const take = (path) => {
    try {
      const node = M.FS.lookupPath(path).node;
      const contents = node.contents;  // an Int8Array where the file was written from the module's memory
      const bytes = contents ? new Uint8Array(contents.buffer, contents.byteOffset, node.usedBytes) : new Uint8Array(0);
      M.FS.unlink(path);
      return bytes;
    } catch (error) {
      return new Uint8Array(0);
    }
  };
  const stl = take(stlPath);
  const step = take(stepPath);
  M.FS.unlink(scriptPath);

  const refused = [];
  let summary = '';
  for (const line of printed) {
    const face = /^face (\d+) \(line (\d+)\): (.*)$/.exec(line);
    if (face) {
      refused.push({ face: Number(face[1]), line: Number(face[2]), reason: face[3] });
    } else if (line.startsWith('faces ')) {
      summary = line;
    }
  }
  // Where the refused faces lie, for the view: the STL is moved by whole units, said on standard error.
  const lines = refused.length > 0 ? scriptLines(script) : [];
  for (const face of refused) face.corners = blockCorners(lines, face.line);
  const moved = complaints.map((c) => /\(moved by (-?\d+),(-?\d+),(-?\d+)\)/.exec(c)).find(Boolean);
  const offset = moved ? [Number(moved[1]), Number(moved[2]), Number(moved[3])] : [0, 0, 0];
  const messages = complaints.filter((c) => c.startsWith('mesh2solid-replay: '));
  return { status, summary, refused, stl, step, offset, messages };
}

// The lowest Z of the faces' corners (group codes 30 to 33 within 3DFACE entities), for the base's
// proposal; null when there is none.
function lowestZ(bytes) {
  const text = new TextDecoder('latin1');
  let lowest = Infinity;
  let inFace = false;
  let at = 0;
  let code = null;
  const chunk = 1 << 22;
  let carry = '';
  while (at < bytes.length) {
    let piece = carry + text.decode(bytes.subarray(at, Math.min(bytes.length, at + chunk)));
    at += chunk;
    const more = at < bytes.length;
    // A CR at the end of a piece may be the first half of a CR LF: it waits for the next piece.
    const heldCr = more && piece.endsWith('\r');
    if (heldCr) piece = piece.slice(0, -1);
    const lines = piece.split(/\r\n|\r|\n/);
    carry = more ? lines.pop() + (heldCr ? '\r' : '') : '';
    progress('convert', Math.min(at, bytes.length), bytes.length);
    for (const raw of lines) {
      const line = raw.trim();
      if (code === null) {
        code = line;
        continue;
      }
      if (code === '0') inFace = line === '3DFACE';
      else if (inFace && (code === '30' || code === '31' || code === '32' || code === '33')) {
        const z = Number(line);
        if (Number.isFinite(z) && z < lowest) lowest = z;
      }
      code = null;
    }
  }
  return Number.isFinite(lowest) ? lowest : null;
}

onmessage = async (event) => {
  const request = event.data;
  current = request.id;
  try {
    if (request.kind === 'lowest') {
      postMessage({ id: request.id, kind: 'done', result: lowestZ(request.dxf) });
      return;
    }
    const M = await wasmModule();
    let result;
    if (request.kind === 'convert') {
      result = convert(M, request.dxf, request.answers);
      postMessage({ id: request.id, kind: 'done', result }, [result.script.buffer]);
    } else {
      result = check(M, request.script, request.outputs ?? {});
      postMessage({ id: request.id, kind: 'done', result }, [result.stl.buffer, result.step.buffer]);
    }
  } catch (error) {
    // A trap leaves the module's memory as it was at that moment: the next request starts a new one.
    modulePromise = null;
    postMessage({ id: request.id, kind: 'failed', message: String((error && error.message) || error) });
  }
};
