// window.mesh2solid: the page's one entry point, used by its own buttons and by tests and scripts.
//
// A file is given as bytes (a Uint8Array, an ArrayBuffer or a string) or as a Blob: a File chosen or
// dropped is read from disk a few megabytes at a time as the work needs it, so the page never holds it.
//
//   await mesh2solid.inspect(dxf, {handOver})
//     -> {status, faces, entities, lowest, highest, starts, token}: the DXF read by the program's own scanner
//        before the run: the status the run would end with on it (0, 100, 106, ...), its faces, whether
//        it has the line ENTITIES, the lowest and highest Z of the faces' corners (null without faces),
//        and where each face's reading begins (a Float64Array of byte offsets). The worker keeps the DXF:
//        this record stands for it in convert and dxfLines, without another copy (a Blob's record
//        stands for it even after the worker is gone).
//   await mesh2solid.convert(dxf, [dxfName, scriptName, zBase, thickness], {handOver, blob})
//     -> {status, console, script}: the exit status the program ends with, the text it writes to the
//        console, and the script (empty where it writes none): its bytes, or with blob a Blob; dxf: a
//        file, or inspect's record
//   await mesh2solid.check(script, {stl: true, step: true, faces, units, handOver, blob, view})
//     -> {status, summary, refused, stl, step, offset, failure, view}: mesh2solid-replay's exit status;
//        its summary {faces, solids, refused, volume (text, six decimals), bodies}; the refused faces
//        [{face, line, reason, corners}] with reason a code (zeroFootprint, zeroHeight,
//        collinearSlicingPoints, keepPointOnPlane, nothingLeft); the body as binary STL (a Uint8Array,
//        with blob a Blob) and as STEP (a Blob); the STL's shift; why no body was written ({code:
//        output}) or null; and with view, what the 3D view draws of the STL
//        ({positions, colors, shown, all, zLow, zHigh}, typed arrays). faces, when known, sizes the
//        progress. script: a file (the script a conversion gave as a Blob, say).
//        handOver (any request): the bytes' memory goes to the worker uncopied, and the caller's array
//        is left empty.
//   await mesh2solid.dxfLines(dxf, starts, faceNumbers)  -> the DXF line of each face's "3DFACE"
//   mesh2solid.holds(record)       whether inspect's record still stands for its DXF (a Blob's always does)
//   mesh2solid.cancel()            ends the work in progress; its promise rejects with {cancelled: true}
//   mesh2solid.onProgress = (phase, done, total, step) => ...   'convert' counts DXF bytes, 'check' faces,
//                                  'step' names mesh2solid-replay's step under way (body, stl, step, ...)
//   mesh2solid.errorMeaning(status, language)              what a failure number of the program means
//
// The work runs in a worker started from the module's own text, so the page stays responsive however
// large the mesh; a cancelled worker is thrown away and the next request starts a fresh one. So is a
// worker whose module's memory has grown large, once it has nothing more to do: that memory never
// shrinks, and only the worker's end gives it back.
import { failureMeaning } from './texts.js';

// workerSource: the worker's text (the module and worker.js), set by the page before this bundle.
export function installApi() {
  let worker = null;
  let nextId = 1;
  const pending = new Map();
  // A worker whose module's memory grew beyond this is let go when idle.
  const memoryKeptMost = 128 * 1024 * 1024;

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
      if (message.kind === 'done') {
        if (message.memory > memoryKeptMost) started.large = true;
        if (started.large && pending.size === 0 && worker === started) {
          started.terminate();
          // The next one is started at once, so that its module is made and warmed up before it is asked.
          worker = startWorker();
        }
        waiting.resolve(message.result);
      } else {
        waiting.reject(Object.assign(new Error(message.message), message.code ? { code: message.code } : {}));
      }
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

  // A Blob goes as it is (the worker reads it as needed). Handed over, a whole Uint8Array's memory goes
  // to the worker without a copy (the caller's array is left empty); otherwise the worker gets a copy.
  function fileFor(data, handOver) {
    if (data instanceof Blob) return data;
    if (handOver && data instanceof Uint8Array && data.byteOffset === 0 && data.byteLength === data.buffer.byteLength) return data;
    return bytesOf(data);
  }
  const transferOf = (file) => (file instanceof Uint8Array ? [file.buffer] : []);

  // What inspect gave stands for the DXF it read while the worker that read it lives, and always where
  // the DXF was a Blob.
  const held = new WeakMap();
  function dxfFor(dxf, handOver) {
    const holding = dxf && held.get(dxf);
    if (holding && holding.blob) return { file: holding.blob, token: holding.worker === worker ? holding.token : null };
    if (holding && holding.worker === worker && worker) return { file: null, token: holding.token };
    if (holding) throw new Error('the DXF is no longer held: give its bytes');
    return { file: fileFor(dxf, handOver), token: null };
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

    // dxf: the DXF, or what inspect gave for it.
    convert(dxf, answers, { handOver = false, blob = false } = {}) {
      if (!Array.isArray(answers) || answers.length !== 4) {
        return Promise.reject(new TypeError('four answers expected: DXF name, script name, base Z, thickness'));
      }
      const { file, token } = dxfFor(dxf, handOver);
      return request({ kind: 'convert', dxf: file, token, answers: answers.map(String), blob }, transferOf(file));
    },

    check(script, outputs = {}) {
      const file = fileFor(script, outputs.handOver);
      const { stl, step, faces, units, blob, view } = outputs;
      return request({ kind: 'check', script: file, outputs: { stl, step, faces, units, blob, view } }, transferOf(file));
    },

    inspect(dxf, { handOver = false } = {}) {
      const file = fileFor(dxf, handOver);
      return request({ kind: 'inspect', dxf: file }, transferOf(file)).then((result) => {
        held.set(result, { token: result.token, worker, blob: file instanceof Blob ? file : null });
        return result;
      });
    },

    // Whether this record of inspect's still stands for its DXF.
    holds(record) {
      const holding = record && held.get(record);
      return Boolean(holding && (holding.blob || (worker && holding.worker === worker)));
    },

    dxfLines(dxf, starts, faces) {
      const { file, token } = dxfFor(dxf, false);
      return request({ kind: 'lines', dxf: file, token, starts, faces }, transferOf(file));
    },

    cancel() {
      if (!worker) return;
      worker.terminate();
      worker = startWorker();
      for (const waiting of pending.values()) waiting.reject(Object.assign(new Error('cancelled'), { cancelled: true }));
      pending.clear();
    },

    errorMeaning(status, language) {
      return failureMeaning(status, language);
    },
  };

  // The worker starts with the page: its module is made and warmed up while a file is being chosen.
  worker = startWorker();
  window.mesh2solid = api;
  return api;
}
