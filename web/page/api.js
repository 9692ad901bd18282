// window.mesh2solid: the page's one entry point, used by its own buttons and by tests and scripts.
//
//   await mesh2solid.inspect(dxfBytes, {handOver})
//     -> {status, faces, entities, lowest, highest, starts, dxf}: the DXF read by the program's own scanner
//        before the run: the status the run would end with on it (0, 100, 106, ...), its faces, whether
//        it has the line ENTITIES, the lowest and highest Z of the faces' corners (null without faces),
//        and where each face's reading begins (a Float64Array of byte offsets); dxf: the bytes given
//   await mesh2solid.convert(dxfBytes, [dxfName, scriptName, zBase, thickness], {handOver})
//     -> {status, console, script, dxf}: the exit status the program ends with, the text it writes to the
//        console, and the script's bytes (empty where it writes none); dxf: the bytes given
//   await mesh2solid.check(scriptBytes, {stl: true, step: true, faces, handOver})
//     -> {status, summary, refused, stl, step, offset, failure}: mesh2solid-replay's exit status; its
//        summary {faces, solids, refused, volume (text, six decimals), bodies}; the refused faces
//        [{face, line, reason, corners}] with reason a code (zeroFootprint, zeroHeight,
//        collinearSlicingPoints, keepPointOnPlane, nothingLeft); the body as binary STL (a Uint8Array)
//        and as STEP (a Blob); the
//        STL's shift; and why no body was written ({code: needsKernel | output, face, reason}) or null.
//        faces, when known, sizes the progress. handOver: the bytes' memory goes to the worker uncopied,
//        and the caller's array is left empty.
//   mesh2solid.dxfLines(dxfBytes, starts, faceNumbers)  -> the DXF line of each face's "3DFACE"
//   mesh2solid.cancel()            ends the work in progress; its promise rejects with {cancelled: true}
//   mesh2solid.onProgress = (phase, done, total, step) => ...   'convert' counts DXF bytes, 'check' faces,
//                                  'step' names mesh2solid-replay's step under way (body, stl, step, ...)
//   mesh2solid.errorMeaning(status, language)              what a failure number of the program means
//
// The work runs in a worker started from the module's own text, so the page stays responsive however
// large the mesh; a cancelled worker is thrown away and the next request starts a fresh one.
import { failureMeaning } from './texts.js';

// workerSource: the worker's text (the module and worker.js), set by the page before this bundle.
export function installApi() {
  let worker = null;
  let nextId = 1;
  const pending = new Map();

  function startWorker() {
    const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    const started = new Worker(url);
    URL.revokeObjectURL(url);
    started.onmessage = (event) => {
      const message = event.data;
      const waiting = pending.get(message.id);
      if (!waiting) return;
      if (message.kind === 'progress') {
        if (typeof api.onProgress === 'function') api.onProgress(message.phase, message.done, message.total, message.step);
        return;
      }
      pending.delete(message.id);
      if (message.kind === 'done') waiting.resolve(message.result);
      else waiting.reject(new Error(message.message));
    };
    started.onerror = (event) => {
      event.preventDefault();
      for (const waiting of pending.values()) waiting.reject(new Error(event.message || 'the worker failed'));
      pending.clear();
      worker = null;
    };
    return started;
  }

  function request(message, transfer) {
    if (!worker) worker = startWorker();
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      worker.postMessage({ ...message, id }, transfer);
    });
  }

  // Handed over, a whole Uint8Array's memory goes to the worker without a copy (the caller's array is
  // left empty; inspect and convert give it back as result.dxf); otherwise the worker gets a copy.
  function bytesFor(data, handOver) {
    if (handOver && data instanceof Uint8Array && data.byteOffset === 0 && data.byteLength === data.buffer.byteLength) return data;
    return bytesOf(data);
  }

  function bytesOf(data) {
    if (data instanceof Uint8Array) return data.slice();
    if (data instanceof ArrayBuffer) return new Uint8Array(data.slice(0));
    if (typeof data === 'string') return new TextEncoder().encode(data);
    throw new TypeError('bytes expected: a Uint8Array, an ArrayBuffer or a string');
  }

  const api = {
    version: '@VERSION@',
    onProgress: null,

    convert(dxfBytes, answers, { handOver = false } = {}) {
      if (!Array.isArray(answers) || answers.length !== 4) {
        return Promise.reject(new TypeError('four answers expected: DXF name, script name, base Z, thickness'));
      }
      const dxf = bytesFor(dxfBytes, handOver);
      return request({ kind: 'convert', dxf, answers: answers.map(String) }, [dxf.buffer]);
    },

    check(scriptBytes, outputs = {}) {
      const script = bytesFor(scriptBytes, outputs.handOver);
      const { stl, step, faces } = outputs;
      return request({ kind: 'check', script, outputs: { stl, step, faces } }, [script.buffer]);
    },

    inspect(dxfBytes, { handOver = false } = {}) {
      const dxf = bytesFor(dxfBytes, handOver);
      return request({ kind: 'inspect', dxf }, [dxf.buffer]);
    },

    // Lines end at a CR LF, a lone CR or a lone LF, as the program reads them; from where a face's
    // reading begins, its first line that is exactly "3DFACE".
    dxfLines(dxfBytes, starts, faces) {
      const bytes = dxfBytes instanceof Uint8Array ? dxfBytes : new Uint8Array(dxfBytes);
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
          if (endOfLine(at)) { at = skipLineEnd(at); line++; } else at++;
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
    },

    cancel() {
      if (!worker) return;
      worker.terminate();
      worker = null;
      for (const waiting of pending.values()) waiting.reject(Object.assign(new Error('cancelled'), { cancelled: true }));
      pending.clear();
    },

    errorMeaning(status, language) {
      return failureMeaning(status, language);
    },
  };

  window.mesh2solid = api;
  return api;
}
