// window.mesh2solid: the page's one entry point, used by its own buttons and by tests and scripts.
//
//   await mesh2solid.inspect(dxfBytes, {handOver})
//     -> {status, faces, entities, lowest, highest, starts, token}: the DXF read by the program's own scanner
//        before the run: the status the run would end with on it (0, 100, 106, ...), its faces, whether
//        it has the line ENTITIES, the lowest and highest Z of the faces' corners (null without faces),
//        and where each face's reading begins (a Float64Array of byte offsets). The worker keeps the DXF:
//        this record stands for it in convert and dxfLines, without another copy.
//   await mesh2solid.convert(dxf, [dxfName, scriptName, zBase, thickness], {handOver})
//     -> {status, console, script}: the exit status the program ends with, the text it writes to the
//        console, and the script's bytes (empty where it writes none); dxf: bytes, or inspect's record
//   await mesh2solid.check(scriptBytes, {stl: true, step: true, faces, units, handOver})
//     -> {status, summary, refused, stl, step, offset, failure}: mesh2solid-replay's exit status; its
//        summary {faces, solids, refused, volume (text, six decimals), bodies}; the refused faces
//        [{face, line, reason, corners}] with reason a code (zeroFootprint, zeroHeight,
//        collinearSlicingPoints, keepPointOnPlane, nothingLeft); the body as binary STL (a Uint8Array)
//        and as STEP (a Blob); the
//        STL's shift; and why no body was written ({code: output}) or null.
//        faces, when known, sizes the progress. handOver: the bytes' memory goes to the worker uncopied,
//        and the caller's array is left empty.
//   await mesh2solid.dxfLines(dxf, starts, faceNumbers)  -> the DXF line of each face's "3DFACE"
//   mesh2solid.holds(record)       whether the worker still holds the DXF of inspect's record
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
  // left empty); otherwise the worker gets a copy.
  function bytesFor(data, handOver) {
    if (handOver && data instanceof Uint8Array && data.byteOffset === 0 && data.byteLength === data.buffer.byteLength) return data;
    return bytesOf(data);
  }

  // What inspect gave stands for the DXF it read while the worker that read it lives.
  const held = new WeakMap();
  function dxfFor(dxf, handOver) {
    const holding = dxf && held.get(dxf);
    if (holding && holding.worker === worker && worker) return { bytes: null, token: holding.token };
    if (holding) throw new Error('the DXF is no longer held: give its bytes');
    return { bytes: bytesFor(dxf, handOver), token: null };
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

    // dxf: the DXF's bytes, or what inspect gave for them (the worker still holds them then).
    convert(dxf, answers, { handOver = false } = {}) {
      if (!Array.isArray(answers) || answers.length !== 4) {
        return Promise.reject(new TypeError('four answers expected: DXF name, script name, base Z, thickness'));
      }
      const { bytes, token } = dxfFor(dxf, handOver);
      return request({ kind: 'convert', dxf: bytes, token, answers: answers.map(String) }, bytes ? [bytes.buffer] : []);
    },

    check(scriptBytes, outputs = {}) {
      const script = bytesFor(scriptBytes, outputs.handOver);
      const { stl, step, faces, units } = outputs;
      return request({ kind: 'check', script, outputs: { stl, step, faces, units } }, [script.buffer]);
    },

    inspect(dxfBytes, { handOver = false } = {}) {
      const dxf = bytesFor(dxfBytes, handOver);
      return request({ kind: 'inspect', dxf }, [dxf.buffer]).then((result) => {
        held.set(result, { token: result.token, worker });
        return result;
      });
    },

    // Whether the worker still holds the DXF that inspect gave this record for.
    holds(record) {
      const holding = record && held.get(record);
      return Boolean(holding && worker && holding.worker === worker);
    },

    dxfLines(dxf, starts, faces) {
      const { bytes, token } = dxfFor(dxf, false);
      return request({ kind: 'lines', dxf: bytes, token, starts, faces }, bytes ? [bytes.buffer] : []);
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
