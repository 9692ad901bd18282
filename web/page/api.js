// window.mesh2solid: the page's one entry point, used by its own buttons and by tests and scripts.
//
//   await mesh2solid.convert(dxfBytes, [dxfName, scriptName, zBase, thickness])
//     -> {status, console, script}: the exit status the program ends with, the text it writes to the
//        console, and the script's bytes (empty where it writes none)
//   await mesh2solid.check(scriptBytes, {stl: true, step: true})
//     -> {summary, refused: [{face, line, reason, corners}], stl, step, status, offset, messages}:
//        mesh2solid-replay's last line, the faces it refuses, the body as binary STL and as STEP
//   await mesh2solid.lowestZ(dxfBytes)  -> the lowest Z of the DXF's faces, or null
//   mesh2solid.cancel()            ends the work in progress; its promise rejects with {cancelled: true}
//   mesh2solid.onProgress = (phase, done, total, step) => ...   'convert' counts DXF bytes, 'check' faces,
//                                  'step' names mesh2solid-replay's step under way (building the body ...)
//   mesh2solid.errorMeaning(status, language)              the README's words for a failure number
//
// The work runs in a worker started from the module's own text, so the page stays responsive however
// large the mesh; a cancelled worker is thrown away and the next request starts a fresh one.
'use strict';

(function () {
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

  function bytesOf(data) {
    if (data instanceof Uint8Array) return data.slice();
    if (data instanceof ArrayBuffer) return new Uint8Array(data.slice(0));
    if (typeof data === 'string') return new TextEncoder().encode(data);
    throw new TypeError('bytes expected: a Uint8Array, an ArrayBuffer or a string');
  }

  const api = {
    version: '@VERSION@',
    onProgress: null,

    convert(dxfBytes, answers) {
      if (!Array.isArray(answers) || answers.length !== 4) {
        return Promise.reject(new TypeError('four answers expected: DXF name, script name, base Z, thickness'));
      }
      const dxf = bytesOf(dxfBytes);
      return request({ kind: 'convert', dxf, answers: answers.map(String) }, [dxf.buffer]);
    },

    check(scriptBytes, outputs = {}) {
      const script = bytesOf(scriptBytes);
      return request({ kind: 'check', script, outputs }, [script.buffer]);
    },

    // The lowest Z of the DXF's faces (group codes 30 to 33 in its 3DFACEs), or null: what the page
    // proposes the base below.
    lowestZ(dxfBytes) {
      const dxf = bytesOf(dxfBytes);
      return request({ kind: 'lowest', dxf }, [dxf.buffer]);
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
})();
