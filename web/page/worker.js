// The page's worker, after the WebAssembly module's own script (which defines createMesh2solidModule).
// It looks a DXF over with the program's own scanner, runs the program on it and mesh2solid-replay on a
// script, one request at a time, so the page never waits on them; it reports how far each has come as
// it goes. What each gave comes out of the module's memory as numbers and codes.
//
// Requests: {id, kind: 'inspect', dxf: Uint8Array}
//           {id, kind: 'convert', dxf: Uint8Array or null, token, answers: [4 strings]}
//           {id, kind: 'lines', dxf: Uint8Array or null, token, starts: Float64Array, faces: [numbers]}
//           {id, kind: 'check', script: Uint8Array, outputs: {stl, step, faces}}
// The DXF last inspected stays in the module's memory under its token, for a conversion and its lines to
// use without another copy; a request with that token and no bytes uses it.
// Replies:  {id, kind: 'progress', phase, done, total, step}, {id, kind: 'done', result}, {id, kind: 'failed', message}
'use strict';

let modulePromise = null;
let current = 0;
let phaseTotal = 0;

function progress(phase, done, total, step = 0) {
  postMessage({ id: current, kind: 'progress', phase, done, total, step });
}

// The replay's steps by the module's numbers.
const stepNames = ['', 'body', 'solids', 'kernel', 'stl', 'step'];

function wasmModule() {
  if (!modulePromise) {
    modulePromise = createMesh2solidModule({
      // mesh2solid-replay's text: the page takes what it gave as data instead.
      print: () => {},
      printErr: () => {},
      onReadProgress: (done, total) => progress('convert', done, total),
      onFacesDone: (done) => progress('check', done, phaseTotal),
      onStep: (step) => progress('step', 0, 0, stepNames[step] ?? ''),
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

let kept = null;  // {token, at, size}: the DXF last inspected, in the module's memory
let tokens = 0;

function keep(M, dxf) {
  if (kept) M._free(kept.at);
  kept = null;
  const at = copyIn(M, dxf);
  kept = { token: ++tokens, at, size: dxf.length };
  return kept;
}

// The DXF a request names: the kept one for its token, else its bytes, kept from now on.
function dxfOf(M, request) {
  if (kept && request.token === kept.token) return kept;
  if (!request.dxf) throw new Error('the DXF is no longer held: give its bytes');
  return keep(M, request.dxf);
}

function inspect(M, dxf) {
  const { at: dxfAt, token } = keep(M, dxf);
  try {
    const status = M._m2s_inspect(dxfAt, dxf.length);
    const faces = M._m2s_inspect_faces();
    const startsAt = M._m2s_inspect_starts() / 8;
    const starts = M.HEAPF64.slice(startsAt, startsAt + faces);
    return {
      status, faces, entities: M._m2s_inspect_entities() === 1,
      lowest: faces > 0 ? M._m2s_inspect_lowest() : null, highest: faces > 0 ? M._m2s_inspect_highest() : null,
      starts, token,
    };
  } finally {
    M._m2s_forget();
  }
}

// The answers as typed at the prompts, each ended by Enter; the DXF lies in memory under the name
// typed first (the text of that line, as the program reads it).
function convert(M, request) {
  const { answers } = request;
  const typedText = answers.map((answer) => `${answer}\r\n`).join('');
  const dxfName = String(answers[0] ?? '').split(/[\r\n]/)[0];
  const { at: dxfAt, size: dxfSize, token } = dxfOf(M, request);
  const typedBytes = encoder.encode(typedText);
  const typedAt = copyIn(M, typedBytes);
  const nameAt = cString(M, dxfName);
  try {
    const status = M._m2s_convert(dxfAt, dxfSize, nameAt, typedAt, typedBytes.length);
    const consoleText = M.HEAPU8.slice(M._m2s_console_bytes(), M._m2s_console_bytes() + M._m2s_console_size());
    const scriptAt = M._m2s_script_bytes();
    const script = scriptAt === 0 ? new Uint8Array(0) : M.HEAPU8.slice(scriptAt, scriptAt + M._m2s_script_size());
    return { status, console: new TextDecoder('latin1').decode(consoleText), script, token };
  } finally {
    M._m2s_forget();
    M._free(typedAt);
    M._free(nameAt);
  }
}

// Lines end at a CR LF, a lone CR or a lone LF, as the program reads them; from where a face's reading
// begins, its first line that is exactly "3DFACE". Null for a face not found.
function dxfLines(bytes, starts, faces) {
  const order = faces.map((face, index) => ({ index, at: starts[face - 1] ?? -1 })).sort((a, b) => a.at - b.at);
  const lines = new Array(faces.length).fill(null);
  const mark = [51, 68, 70, 65, 67, 69];  // 3DFACE
  let line = 1;
  let at = 0;
  const endOfLine = (i) => bytes[i] === 13 || bytes[i] === 10;
  const skipLineEnd = (i) => (bytes[i] === 13 && bytes[i + 1] === 10 ? i + 2 : i + 1);
  for (const { index, at: start } of order) {
    if (start < 0) continue;
    while (at < start) {
      if (endOfLine(at)) {
        at = skipLineEnd(at);
        line++;
      } else {
        at++;
      }
    }
    for (;;) {
      let end = at;
      while (end < bytes.length && !endOfLine(end)) end++;
      if (end - at === mark.length && mark.every((b, k) => bytes[at + k] === b)) {
        lines[index] = line;
        break;
      }
      if (end >= bytes.length) break;
      at = skipLineEnd(end);
      line++;
    }
  }
  return lines;
}

// The three corners of the face that a block at this line builds, from its first slice: the block's
// lines 14 to 16, found by counting line ends from the start of the script.
function refusedCorners(script, refused) {
  const wanted = new Map();
  for (const face of refused) {
    for (let k = 0; k < 3; k++) wanted.set(face.line + 13 + k, null);
  }
  let line = 1;
  let start = 0;
  const decoder = new TextDecoder('latin1');
  const last = Math.max(...wanted.keys());
  for (let i = 0; i <= script.length && line <= last; i++) {
    const byte = i < script.length ? script[i] : 10;
    if (byte !== 10 && byte !== 13) continue;
    if (wanted.has(line)) wanted.set(line, decoder.decode(script.subarray(start, i)));
    if (byte === 13 && script[i + 1] === 10) i++;
    line++;
    start = i + 1;
  }
  for (const face of refused) {
    const corners = [];
    for (let k = 0; k < 3; k++) {
      const numbers = (wanted.get(face.line + 13 + k) ?? '').split(',').map(Number);
      if (numbers.length !== 3 || numbers.some((n) => !Number.isFinite(n))) break;
      corners.push(numbers);
    }
    face.corners = corners.length === 3 ? corners : null;
  }
}

const refusalCodes = ['', 'zeroFootprint', 'zeroHeight', 'collinearSlicingPoints', 'keepPointOnPlane', 'nothingLeft'];
const bodyFailureCodes = ['', 'output'];

// The body's files, hundreds of megabytes for a large body, are never grown whole in the module's file
// system (which grows a file by copying it, leaving every earlier copy for the collector): a device takes
// what the writer writes, at its position (the STL writer goes back for its triangle count), into pieces
// of a few megabytes. The STEP file's pieces become a Blob, the STL's one array for the view.
const piece = 4 << 20;

// sealing: pieces written to the end are handed to Blobs at once (for a file written straight through,
// never gone back into), so the worker holds no more than the piece under way.
function makePieces(sealing = false) {
  return { parts: [], size: 0, sealing };
}

function writeAt(pieces, buffer, offset, length, position) {
  let at = position;
  let from = offset;
  const end = offset + length;
  while (from < end) {
    const index = Math.floor(at / piece);
    while (pieces.parts.length <= index) pieces.parts.push(new Uint8Array(piece));
    const within = at % piece;
    const count = Math.min(end - from, piece - within);
    pieces.parts[index].set(buffer.subarray(from, from + count), within);
    from += count;
    at += count;
    if (pieces.sealing && within + count === piece) pieces.parts[index] = new Blob([pieces.parts[index]]);
  }
  pieces.size = Math.max(pieces.size, position + length);
  return length;
}

// Every piece but the last whole, the last cut to the file's end.
function trimmed(pieces) {
  const count = Math.ceil(pieces.size / piece);
  return pieces.parts.slice(0, count).map((part, i) => {
    if (i + 1 < count) return part;
    const end = pieces.size - i * piece;
    return part instanceof Blob ? part.slice(0, end) : part.subarray(0, end);
  });
}

const outputs = { stl: makePieces(), step: makePieces(true) };

function devicePath(M, name) {
  const path = `/check/body.${name}`;
  if (!M.bodyDevices) {
    M.bodyDevices = true;
    ['stl', 'step'].forEach((which, minor) => {
      const device = M.FS.makedev(64, minor);
      M.FS.registerDevice(device, {
        write: (stream, buffer, offset, length, position) => writeAt(outputs[which], buffer, offset, length, position),
        llseek: (stream, offset, whence) => {
          const base = whence === 1 ? stream.position : whence === 2 ? outputs[which].size : 0;
          return base + offset;
        },
      });
      M.FS.mkdev(`/check/body.${which}`, device);
    });
  }
  outputs[name] = makePieces(name === 'step');
  return path;
}

function stepBlob() {
  const blob = new Blob(trimmed(outputs.step), { type: 'application/step' });
  outputs.step = makePieces(true);
  return blob;
}

function stlBytes() {
  const bytes = new Uint8Array(outputs.stl.size);
  let at = 0;
  for (const part of trimmed(outputs.stl)) {
    bytes.set(part, at);
    at += part.length;
  }
  outputs.stl = makePieces();
  return bytes;
}

function check(M, script, outputs) {
  const folder = '/check';
  M.FS.mkdirTree(folder);
  const scriptPath = `${folder}/script.scr`;
  const stlPath = devicePath(M, 'stl');
  const stepPath = devicePath(M, 'step');
  M.FS.writeFile(scriptPath, script, { canOwn: true });  // the request's bytes, not a copy
  const args = ['mesh2solid-replay', '--fuse'];
  if (outputs.stl !== false) args.push('--stl', stlPath);
  if (outputs.step !== false) args.push('--step', stepPath);
  // The STEP file's length unit: the script's numbers stay as they are, the file declares them so.
  if (outputs.step !== false && outputs.units) args.push('--units', outputs.units);
  args.push(scriptPath);
  const argv = M._malloc(4 * args.length);
  const strings = args.map((arg) => cString(M, arg));
  strings.forEach((at, i) => { M.HEAPU32[(argv >> 2) + i] = at; });
  phaseTotal = outputs.faces ?? 0;
  let status;
  try {
    progress('check', 0, phaseTotal);
    status = M._m2s_replay(args.length, argv);
  } finally {
    strings.forEach((at) => M._free(at));
    M._free(argv);
  }
  const stl = stlBytes();
  const step = stepBlob();
  M.FS.unlink(scriptPath);

  const figures = M.HEAPF64.slice(M._m2s_outcome_figures() / 8, M._m2s_outcome_figures() / 8 + 11);
  const refusedAt = M._m2s_outcome_refused() / 8;
  const refused = [];
  for (let i = 0; i < M._m2s_outcome_refused_count(); i++) {
    const [face, line, reason] = M.HEAPF64.subarray(refusedAt + 3 * i, refusedAt + 3 * i + 3);
    refused.push({ face, line, reason: refusalCodes[reason] });
  }
  if (refused.length > 0) refusedCorners(script, refused);
  const summary = figures[4] === 1 ? {
    faces: figures[0], solids: figures[1], refused: figures[2], volume: M.UTF8ToString(M._m2s_outcome_volume()),
    bodies: figures[3],
  } : null;
  const failure = figures[5] === 0 ? null : { code: bodyFailureCodes[figures[5]] };
  return { status, summary, refused, stl, step, offset: [figures[6], figures[7], figures[8]], failure };
}

onmessage = async (event) => {
  const request = event.data;
  current = request.id;
  try {
    const M = await wasmModule();
    if (request.kind === 'inspect') {
      const result = inspect(M, request.dxf);
      postMessage({ id: request.id, kind: 'done', result }, [result.starts.buffer]);
    } else if (request.kind === 'convert') {
      const result = convert(M, request);
      postMessage({ id: request.id, kind: 'done', result }, [result.script.buffer]);
    } else if (request.kind === 'lines') {
      const { at, size } = dxfOf(M, request);
      const result = dxfLines(M.HEAPU8.subarray(at, at + size), request.starts, request.faces);
      postMessage({ id: request.id, kind: 'done', result });
    } else {
      const result = check(M, request.script, request.outputs ?? {});
      postMessage({ id: request.id, kind: 'done', result }, [result.stl.buffer]);
    }
  } catch (error) {
    // A trap leaves the module's memory as it was at that moment: the next request starts a new one.
    modulePromise = null;
    kept = null;
    postMessage({ id: request.id, kind: 'failed', message: String((error && error.message) || error) });
  }
};
