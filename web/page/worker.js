// The page's worker, after the WebAssembly module's own script (which defines createMesh2solidModule).
// It looks a DXF over with the program's own scanner, runs the program on it and mesh2solid-replay on a
// script, one request at a time, so the page never waits on them; it reports how far each has come as
// it goes. What each gave comes out of the module's memory as numbers and codes.
//
// No file is ever whole in the module's memory, which grows to what a request needs and never gives
// anything back: the module reads the DXF and the script from the page's Blob (a file chosen is read
// from disk as it goes) or bytes a few megabytes at a time, and what it writes (the script, the STL, the
// STEP file) leaves it in pieces of a few megabytes, which become a Blob's parts as they fill where a
// Blob is asked for. Each reply says how large the module's memory has grown, for the page to let a
// large one go.
//
// Requests: {id, kind: 'inspect', dxf: Blob or Uint8Array}
//           {id, kind: 'convert', dxf: Blob, Uint8Array or null, token, answers: [4 strings], blob}
//           {id, kind: 'lines', dxf: Blob, Uint8Array or null, token, starts: Float64Array, faces: [numbers]}
//           {id, kind: 'check', script: Blob or Uint8Array, outputs: {stl, step, faces, units, blob, view}}
// The DXF last inspected stays with the worker under its token (a Blob costs nothing to keep), for a
// conversion and its lines to use; a request with that token and no DXF uses it.
// Replies:  {id, kind: 'progress', phase, done, total, step}, {id, kind: 'done', result, memory},
//           {id, kind: 'failed', message, code}
'use strict';

let modulePromise = null;
let current = 0;
let phaseTotal = 0;

function progress(phase, done, total, step = 0) {
  postMessage({ id: current, kind: 'progress', phase, done, total, step });
}

// The replay's steps by the module's numbers.
const stepNames = ['', 'body', 'solids', 'kernel', 'stl', 'step'];

// ---- Files in pieces ----------------------------------------------------------------------------

// Pieces are written this large; a Blob is read four pieces at a time (each read of a Blob waits on
// the browser, so fewer, larger reads go faster).
const piece = 4 << 20;
const blobBlock = 4 * piece;

// What a file given by the page holds: read(offset, count) gives its bytes from offset on, count of them
// or as many as there are. A Blob is read as needed (from disk, for a file chosen), a block at a time,
// one block held until forget; bytes are looked at where they lie. What read gives stays as it is.
function sourceOf(data) {
  if (data instanceof Uint8Array) return { size: data.length, read: (offset, count) => data.subarray(offset, offset + count), forget() {} };
  if (!(data instanceof Blob)) throw new TypeError('a Blob or a Uint8Array expected');
  const reader = new FileReaderSync();
  const readRange = (from, to) => new Uint8Array(reader.readAsArrayBuffer(data.slice(from, to)));
  let held = new Uint8Array(0);
  let heldAt = 0;
  return {
    size: data.size,
    read(offset, count) {
      const end = Math.min(offset + count, data.size);
      if (offset >= heldAt && end <= heldAt + held.length) return held.subarray(offset - heldAt, end - heldAt);
      if (end - offset > blobBlock) return readRange(offset, end);
      const bytes = new Uint8Array(Math.max(0, end - offset));
      for (let at = offset; at < end;) {
        if (at < heldAt || at >= heldAt + held.length) {
          heldAt = at - (at % blobBlock);
          held = readRange(heldAt, heldAt + blobBlock);
          if (at >= heldAt + held.length) throw new Error('the file is shorter than it was');
        }
        const taken = Math.min(end, heldAt + held.length) - at;
        bytes.set(held.subarray(at - heldAt, at - heldAt + taken), at - offset);
        at += taken;
      }
      return bytes;
    },
    forget() {
      held = new Uint8Array(0);
      heldAt = 0;
    },
  };
}

// A source's bytes one at a time, a piece held; -1 past its end.
function byteReader(source) {
  let held = new Uint8Array(0);
  let heldAt = 0;
  return (at) => {
    const within = at - heldAt;
    if (within >= 0 && within < held.length) return held[within];
    if (at < 0 || at >= source.size) return -1;
    heldAt = at;
    held = source.read(at, Math.min(piece, source.size - at));
    return held[0];
  };
}

// A file written in pieces: the writer may go back into it (the STL's triangle count). sealing: every
// piece written to its end becomes a Blob's part at once (taken back as bytes should the writer return
// to it), so that the worker holds no more than the piece under way.
function makePieces(sealing = false) {
  return { parts: [], size: 0, sealing };
}

function writeAt(pieces, bytes, position) {
  let at = position;
  let from = 0;
  const end = bytes.length;
  while (from < end) {
    const index = Math.floor(at / piece);
    while (pieces.parts.length <= index) pieces.parts.push(new Uint8Array(piece));
    if (pieces.parts[index] instanceof Blob) pieces.parts[index] = sourceOf(pieces.parts[index]).read(0, piece);
    const within = at % piece;
    const count = Math.min(end - from, piece - within);
    pieces.parts[index].set(bytes.subarray(from, from + count), within);
    from += count;
    at += count;
    if (pieces.sealing && within + count === piece) pieces.parts[index] = new Blob([pieces.parts[index]]);
  }
  pieces.size = Math.max(pieces.size, position + bytes.length);
  return bytes.length;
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

// The file as a Blob (the pieces go to it) or as one array of bytes.
function finished(pieces, asBlob, type) {
  const parts = trimmed(pieces);
  pieces.parts = [];
  if (asBlob) return new Blob(parts, { type });
  const bytes = new Uint8Array(pieces.size);
  let at = 0;
  for (const part of parts) {
    const got = part instanceof Blob ? sourceOf(part).read(0, part.size) : part;
    bytes.set(got, at);
    at += got.length;
  }
  return bytes;
}

// ---- The module ---------------------------------------------------------------------------------

let reading = null;      // the DXF the module reads now: a source
let readFailure = null;  // why its bytes could not be had
let created = null;      // the script the module writes now: pieces

function wasmModule() {
  if (!modulePromise) {
    let M = null;
    modulePromise = createMesh2solidModule({
      // mesh2solid-replay's text: the page takes what it gave as data instead.
      print: () => {},
      printErr: () => {},
      onReadProgress: (done, total) => progress('convert', done, total),
      onFacesDone: (done) => progress('check', done, phaseTotal),
      onStep: (step) => progress('step', 0, 0, stepNames[step] ?? ''),
      readDxf: (at, offset, count) => {
        try {
          const bytes = reading.read(offset, count);
          M.HEAPU8.set(bytes, at);
          return bytes.length;
        } catch (error) {
          readFailure = error;
          return 0;
        }
      },
      takeScript: (at, count) => {
        if (count === 0) created.parts.length = created.size = 0;
        else writeAt(created, M.HEAPU8.subarray(at, at + count), created.size);
        return true;
      },
    }).then((ready) => {
      M = ready;
      warmUp(ready);
      return ready;
    });
  }
  return modulePromise;
}

// A small terrain with one face over others, as a DXF: n x n squares of two faces each.
function warmUpDxf(n) {
  const lines = ['  0', 'SECTION', '  2', 'ENTITIES'];
  const face = (corners) => {
    lines.push('  0', '3DFACE', '  8', '0');
    [...corners, corners[2]].forEach(([x, y, z], i) => {
      lines.push(` ${10 + i}`, x.toFixed(4), ` ${20 + i}`, y.toFixed(4), ` ${30 + i}`, z.toFixed(4));
    });
  };
  const at = (i, j) => [512345.1216 + 2.5 * i, 4612345.6043 + 2.5 * j, 150 + ((i * 7 + j * 3) % 11) * 0.125];
  for (let i = 0; i < n; i++) {
    for (let j = 0; j < n; j++) {
      face([at(i, j), at(i + 1, j), at(i + 1, j + 1)]);
      face([at(i, j), at(i + 1, j + 1), at(i, j + 1)]);
    }
  }
  face([[512350, 4612350, 170], [512360, 4612351, 171], [512352, 4612358, 172]]);
  lines.push('  0', 'ENDSEC', '  0', 'EOF');
  return encoder.encode(lines.map((line) => `${line}\r\n`).join(''));
}

// The browser first compiles the module's code quickly, and compiles again, better, only code that has
// run a while; a call already running keeps its code. A conversion and a check are each one long call,
// so they would run in the quick code from start to end. A small conversion and check run as soon as the
// module is there makes the browser compile them better meanwhile. Nothing of it is kept or reported.
function warmUp(M) {
  const saved = { current, kept };
  current = 0;
  try {
    const { script } = convert(M, { answers: ['warm.dxf', 'warm.scr', '100', '0'], dxf: warmUpDxf(30) });
    check(M, script, { stl: true, step: true });
  } catch {
    // Only the speed of what follows was at stake.
  } finally {
    M._m2s_forget();
    ({ current, kept } = saved);
  }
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

let kept = null;  // {token, source}: the DXF last inspected
let tokens = 0;

function keep(dxf) {
  kept = { token: ++tokens, source: sourceOf(dxf) };
  // The module counts a file's bytes in 32 bits.
  if (kept.source.size >= 2 ** 32) throw new Error('the DXF is 4 GiB or larger');
  return kept;
}

// The DXF a request names: the kept one for its token, else the one it brings, kept from now on.
function dxfOf(request) {
  if (kept && request.token === kept.token) return kept;
  if (!request.dxf) throw new Error('the DXF is no longer held: give its bytes');
  return keep(request.dxf);
}

// The module reads the DXF through its source; a file that can no longer be read (changed on disk since
// it was chosen) fails the request instead of giving a result for bytes that were never read.
function readingDxf(source, run) {
  reading = source;
  readFailure = null;
  try {
    return run();
  } finally {
    reading = null;
    if (readFailure) {
      const failure = Object.assign(new Error(`the DXF could not be read again (${readFailure.message || readFailure.name})`), { code: 'fileUnreadable' });
      readFailure = null;
      throw failure;
    }
  }
}

function inspect(M, dxf) {
  const { source, token } = keep(dxf);
  try {
    const status = readingDxf(source, () => M._m2s_inspect(source.size));
    const faces = M._m2s_inspect_faces();
    const startsAt = (M._m2s_inspect_starts() >>> 0) / 8;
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

// The answers as typed at the prompts, each ended by Enter; the DXF lies under the name typed first
// (the text of that line, as the program reads it).
function convert(M, request) {
  const { answers } = request;
  const typedText = answers.map((answer) => `${answer}\r\n`).join('');
  const dxfName = String(answers[0] ?? '').split(/[\r\n]/)[0];
  const { source, token } = dxfOf(request);
  const typedBytes = encoder.encode(typedText);
  const typedAt = copyIn(M, typedBytes);
  const nameAt = cString(M, dxfName);
  created = makePieces(Boolean(request.blob));
  try {
    const status = readingDxf(source, () => M._m2s_convert(source.size, nameAt, typedAt, typedBytes.length));
    const consoleAt = M._m2s_console_bytes() >>> 0;
    const consoleText = M.HEAPU8.subarray(consoleAt, consoleAt + M._m2s_console_size());
    const script = finished(created, Boolean(request.blob), 'application/octet-stream');
    return { status, console: new TextDecoder('latin1').decode(consoleText), script, token };
  } finally {
    created = null;
    M._m2s_forget();
    M._free(typedAt);
    M._free(nameAt);
  }
}

// Lines end at a CR LF, a lone CR or a lone LF, as the program reads them; from where a face's reading
// begins, its first line that is exactly "3DFACE". Null for a face not found.
function dxfLines(source, starts, faces) {
  const byteAt = byteReader(source);
  const order = faces.map((face, index) => ({ index, at: starts[face - 1] ?? -1 })).sort((a, b) => a.at - b.at);
  const lines = new Array(faces.length).fill(null);
  const mark = [51, 68, 70, 65, 67, 69];  // 3DFACE
  let line = 1;
  let at = 0;
  const endOfLine = (i) => { const byte = byteAt(i); return byte === 13 || byte === 10; };
  const skipLineEnd = (i) => (byteAt(i) === 13 && byteAt(i + 1) === 10 ? i + 2 : i + 1);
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
      while (end < source.size && !endOfLine(end)) end++;
      if (end - at === mark.length && mark.every((b, k) => byteAt(at + k) === b)) {
        lines[index] = line;
        break;
      }
      if (end >= source.size) break;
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
  const byteAt = byteReader(script);
  let line = 1;
  let text = null;  // the characters of a wanted line so far
  const last = Math.max(...wanted.keys());
  for (let i = 0; i <= script.size && line <= last; i++) {
    const byte = i < script.size ? byteAt(i) : 10;
    if (byte !== 10 && byte !== 13) {
      if (wanted.has(line)) (text ??= []).push(byte);
      continue;
    }
    if (wanted.has(line)) wanted.set(line, String.fromCharCode(...(text ?? [])));
    text = null;
    if (byte === 13 && byteAt(i + 1) === 10) i++;
    line++;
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

// ---- The body in 3D -----------------------------------------------------------------------------

// Beyond this many triangles the view draws only the upward faces (the relief), sampled; the downloads
// always hold the whole body.
const mostTriangles = 3000000;

// Hypsometric tint: low green, middle ochre, high brown to pale, as bytes for heights from the lowest
// (0) to the highest (tintSteps - 1); walls and bottom a neutral earth.
const tintSteps = 1024;
const tints = (() => {
  const stops = [[0.20, 0.55, 0.30], [0.80, 0.72, 0.42], [0.55, 0.38, 0.25], [0.93, 0.92, 0.90]];
  const table = new Uint8Array(3 * tintSteps);
  for (let step = 0; step < tintSteps; step++) {
    const x = (step / (tintSteps - 1)) * (stops.length - 1);
    const i = Math.min(stops.length - 2, Math.floor(x));
    const f = x - i;
    for (let c = 0; c < 3; c++) table[3 * step + c] = Math.round((stops[i][c] * (1 - f) + stops[i + 1][c] * f) * 255);
  }
  return table;
})();
const earth = [158, 143, 128];

// What the view draws of a binary STL, read a piece at a time: each triangle's corners (in the STL's
// coordinates) and colours, the relief tinted by height, as arrays the page hands to the graphics card
// as they are. shown of all triangles; zLow and zHigh the relief's lowest and highest Z.
function viewGeometry(stl) {
  const count = stl.size >= 84 ? new DataView(stl.read(80, 4).slice().buffer).getUint32(0, true) : 0;
  const perPiece = Math.floor(piece / 50);
  const pieceAt = (first) => {
    const bytes = stl.read(84 + 50 * first, 50 * Math.min(perPiece, count - first));
    return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength - (bytes.byteLength % 50));
  };
  // Beyond mostTriangles, only the triangles that face up (their normal's Z does), every so many.
  const sampling = count > mostTriangles;
  let every = 1;
  let kept = count;
  if (sampling) {
    let ups = 0;
    for (let first = 0; first < count; first += perPiece) {
      const data = pieceAt(first);
      for (let at = 0; at < data.byteLength; at += 50) if (data.getFloat32(at + 8, true) > 0.01) ups++;
    }
    every = Math.max(1, Math.ceil(ups / mostTriangles));
    kept = Math.ceil(ups / every);
  }
  const positions = new Float32Array(kept * 9);
  const up = new Uint8Array(kept);
  let zLow = Infinity;
  let zHigh = -Infinity;
  let n = 0;
  let seen = 0;
  for (let first = 0; first < count && n < kept; first += perPiece) {
    const data = pieceAt(first);
    for (let at = 0; at < data.byteLength && n < kept; at += 50) {
      const upward = data.getFloat32(at + 8, true) > 0.01;
      if (sampling && (!upward || seen++ % every !== 0)) continue;
      const p = 9 * n;
      for (let k = 0; k < 9; k++) positions[p + k] = data.getFloat32(at + 12 + 4 * k, true);
      if (upward) {
        up[n] = 1;
        zLow = Math.min(zLow, positions[p + 2], positions[p + 5], positions[p + 8]);
        zHigh = Math.max(zHigh, positions[p + 2], positions[p + 5], positions[p + 8]);
      }
      n++;
    }
  }
  const colors = new Uint8Array(9 * n);
  const scale = zHigh > zLow ? (tintSteps - 1) / (zHigh - zLow) : 0;
  for (let t = 0; t < n; t++) {
    for (let v = 0; v < 3; v++) {
      const c = 9 * t + 3 * v;
      if (up[t]) {
        const step = 3 * Math.min(tintSteps - 1, Math.max(0, Math.round((positions[c + 2] - zLow) * scale)));
        colors[c] = tints[step];
        colors[c + 1] = tints[step + 1];
        colors[c + 2] = tints[step + 2];
      } else {
        colors[c] = earth[0];
        colors[c + 1] = earth[1];
        colors[c + 2] = earth[2];
      }
    }
  }
  return {
    positions: 9 * n === positions.length ? positions : positions.slice(0, 9 * n), colors, shown: n, all: count,
    zLow: Number.isFinite(zLow) ? zLow : null, zHigh: Number.isFinite(zHigh) ? zHigh : null,
  };
}

// ---- The check ----------------------------------------------------------------------------------

const refusalCodes = ['', 'zeroFootprint', 'zeroHeight', 'collinearSlicingPoints', 'keepPointOnPlane', 'nothingLeft'];
const bodyFailureCodes = ['', 'output', 'stlPrecision'];

// The body's files, hundreds of megabytes for a large body, are never grown whole in the module's file
// system (which grows a file by copying it, leaving every earlier copy for the collector): a device takes
// what the writer writes, at its position, into pieces. A script given as a Blob is read by a device
// too, a piece at a time.
const outputs = { stl: makePieces(), step: makePieces() };
let given = null;  // the script given as a Blob: a source

// The file system hands devices the module's memory as signed bytes: the same bytes, unsigned, copy
// as they are.
const unsigned = (buffer, offset, length) => new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length);

function makeDevices(M) {
  if (M.devicesMade) return;
  M.devicesMade = true;
  M.FS.mkdirTree('/check');
  ['stl', 'step'].forEach((which, minor) => {
    const device = M.FS.makedev(64, minor);
    M.FS.registerDevice(device, {
      write: (stream, buffer, offset, length, position) => writeAt(outputs[which], unsigned(buffer, offset, length), position),
      llseek: (stream, offset, whence) => {
        const base = whence === 1 ? stream.position : whence === 2 ? outputs[which].size : 0;
        return base + offset;
      },
    });
    M.FS.mkdev(`/check/body.${which}`, device);
  });
  const device = M.FS.makedev(64, 2);
  M.FS.registerDevice(device, {
    read: (stream, buffer, offset, length, position) => {
      const bytes = given.read(position, length);
      unsigned(buffer, offset, bytes.length).set(bytes);
      return bytes.length;
    },
    llseek: (stream, offset, whence) => {
      const base = whence === 1 ? stream.position : whence === 2 ? given.size : 0;
      return base + offset;
    },
  });
  M.FS.mkdev('/check/given.scr', device);
}

function check(M, script, wanted) {
  makeDevices(M);
  const asBlob = Boolean(wanted.blob);
  outputs.stl = makePieces(asBlob);
  outputs.step = makePieces(true);
  let scriptPath = '/check/given.scr';
  let scriptSource;
  if (script instanceof Blob) {
    scriptSource = sourceOf(script);
    given = scriptSource;
  } else {
    scriptPath = '/check/script.scr';
    scriptSource = sourceOf(script);
    M.FS.writeFile(scriptPath, script, { canOwn: true });  // the request's bytes, not a copy
  }
  const args = ['mesh2solid-replay', '--fuse'];
  if (wanted.stl !== false) args.push('--stl', '/check/body.stl');
  if (wanted.step !== false) args.push('--step', '/check/body.step');
  // The STEP file's length unit: the script's numbers stay as they are, the file declares them so.
  if (wanted.step !== false && wanted.units) args.push('--units', wanted.units);
  args.push(scriptPath);
  const argv = M._malloc(4 * args.length);
  const strings = args.map((arg) => cString(M, arg));
  strings.forEach((at, i) => { M.HEAPU32[(argv >>> 2) + i] = at; });
  phaseTotal = wanted.faces ?? 0;
  let status;
  try {
    progress('check', 0, phaseTotal);
    status = M._m2s_replay(args.length, argv);
  } finally {
    strings.forEach((at) => M._free(at));
    M._free(argv);
    if (scriptPath === '/check/script.scr') M.FS.unlink(scriptPath);
    given = null;
  }
  let stl = finished(outputs.stl, asBlob, 'model/stl');
  const step = finished(outputs.step, true, 'application/step');

  const figuresAt = (M._m2s_outcome_figures() >>> 0) / 8;
  const figures = M.HEAPF64.slice(figuresAt, figuresAt + 14);
  const refusedAt = (M._m2s_outcome_refused() >>> 0) / 8;
  const refused = [];
  for (let i = 0; i < M._m2s_outcome_refused_count(); i++) {
    const [face, line, reason] = M.HEAPF64.subarray(refusedAt + 3 * i, refusedAt + 3 * i + 3);
    refused.push({ face, line, reason: refusalCodes[reason] });
  }
  if (refused.length > 0) refusedCorners(scriptSource, refused);
  const summary = figures[4] === 1 ? {
    faces: figures[0], solids: figures[1], refused: figures[2], volume: M.UTF8ToString(M._m2s_outcome_volume()),
    bodies: figures[3],
  } : null;
  const failure = figures[5] === 0 ? null : { code: bodyFailureCodes[figures[5]] };
  if (failure && failure.code === 'stlPrecision') {
    // The span, the step single precision keeps over it, and the faces far from the rest.
    const outlyingAt = (M._m2s_outcome_outlying() >>> 0) / 8;
    const first = [];
    for (let i = 0; i < M._m2s_outcome_outlying_count(); i++) {
      const [face, line] = M.HEAPF64.subarray(outlyingAt + 2 * i, outlyingAt + 2 * i + 2);
      first.push({ face, line });
    }
    Object.assign(failure, {
      span: figures[9], step: figures[10], collapsed: figures[11], outlying: figures[12], others: figures[13], first,
    });
    // The tool removes such a file; here its bytes went to memory, and are dropped instead.
    stl = asBlob ? new Blob([], { type: 'model/stl' }) : new Uint8Array(0);
  }
  const result = { status, summary, refused, stl, step, offset: [figures[6], figures[7], figures[8]], failure };
  if (wanted.view) result.view = viewGeometry(sourceOf(stl));
  return result;
}

// The module is made, and warmed up, as soon as the worker starts.
wasmModule();

onmessage = async (event) => {
  const request = event.data;
  current = request.id;
  try {
    const M = await wasmModule();
    let result;
    let transfer = [];
    if (request.kind === 'inspect') {
      result = inspect(M, request.dxf);
      transfer = [result.starts.buffer];
    } else if (request.kind === 'convert') {
      result = convert(M, request);
      if (result.script instanceof Uint8Array) transfer = [result.script.buffer];
    } else if (request.kind === 'lines') {
      result = dxfLines(dxfOf(request).source, request.starts, request.faces);
    } else {
      result = check(M, request.script, request.outputs ?? {});
      if (result.stl instanceof Uint8Array) transfer.push(result.stl.buffer);
      if (result.view) transfer.push(result.view.positions.buffer, result.view.colors.buffer);
    }
    postMessage({ id: request.id, kind: 'done', result, memory: M.HEAPU8.length }, transfer);
  } catch (error) {
    // A trap leaves the module's memory as it was at that moment: the next request starts a new one.
    modulePromise = null;
    kept = null;
    postMessage({ id: request.id, kind: 'failed', message: String((error && error.message) || error), code: (error && error.code) || null });
  } finally {
    // A DXF kept is read afresh by the next request: nothing of it is held meanwhile, and a file changed
    // on disk since it was chosen is found to be so.
    if (kept) kept.source.forget();
  }
};
