// The page from the user's side: a DXF chosen (by its button) or dropped anywhere, looked over at once by
// the program's own scanner; the four answers checked as they are given, each mistake said in plain
// words at its field and listed at the top; Convert; then the summary, the body in 3D with the refused
// faces, and the downloads. It drives window.mesh2solid like any caller, and the page's entry: the
// bundle starts here.
import { pageTexts, failureMeaning, browserLanguage } from './texts.js';
import { installApi } from './api.js';
import { bodyView } from './view.js';

const api = installApi();
const $ = (id) => document.getElementById(id);
let language = browserLanguage();
let dxf = null;          // the chosen DXF: {name, file, size, inspection}; read from disk as needed
let fileProblem = null;  // the chosen file's problem, a code, or null
let lastResult = null;   // what the last conversion showed, kept to redraw its texts in another language
let choosing = 0;        // the choice under way; an older one that ends late is dropped
const objectUrls = [];
const notes = {};        // per field: {kind: error | warning | info, text: () => string}

const words = () => pageTexts[language];

function applyTexts() {
  document.documentElement.lang = language;
  document.title = words().title;
  for (const element of document.querySelectorAll('[data-text]')) {
    const text = words()[element.dataset.text];
    if (typeof text === 'string') element.textContent = text;
  }
  $('language').textContent = words().language;
  $('view').setAttribute('aria-label', words().viewLabel);
  $('chosen').textContent = dxf ? words().chosen(dxf.name, sizeText(dxf.size)) : '';
  $('zBaseHint').textContent = dxf && dxf.inspection.lowest !== null ? words().zBaseHint(dxf.inspection.lowest) : '';
  showFileProblem();
  checkAnswers(false);
  if (lastResult) showOutcome(lastResult);
}

function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
}

// A whole number at least one unit below the lowest corner.
function proposeBase(lowest) {
  return lowest === null ? '0' : String(Math.floor(lowest) - 1);
}

function scriptNameFor(dxfName) {
  return `${baseName(dxfName).replace(/\.dxf$/i, '') || 'mesh'}.scr`;
}

// ---- The chosen file ----------------------------------------------------------------------------

// What is wrong with the file itself, before the program's scanner looks at it.
function sniff(bytes) {
  if (bytes.length === 0) return 'fileEmpty';
  const head = bytes.subarray(0, 1024);
  if (head.includes(0) || new TextDecoder('latin1').decode(head.subarray(0, 18)) === 'AutoCAD Binary DXF') return 'fileBinary';
  return null;
}

function problemOf(inspection) {
  if (inspection.status === 100) return inspection.entities ? 'fileTruncated' : 'fileNoEntities';
  if (inspection.status === 106) return 'fileBadNumber';
  if (inspection.status !== 0) return `fileOther:${inspection.status}`;
  if (inspection.faces === 0) return 'fileNoFaces';
  return null;
}

function problemText(code) {
  if (code.startsWith('fileOther:')) return words().fileOther(Number(code.split(':')[1]));
  return words()[code];
}

function showFileProblem() {
  const shown = $('fileError');
  shown.hidden = !fileProblem;
  shown.textContent = fileProblem ? problemText(fileProblem) : '';
}

async function choose(file) {
  const mine = ++choosing;
  clearOutcome();
  busy(true);
  api.onProgress = setProgress;
  setProgress('convert', 0, file.size);
  try {
    // Read afresh every time: the same name may hold new bytes. The file stays on disk, read from there
    // as each step needs it.
    let problem = sniff(new Uint8Array(await file.slice(0, 1024).arrayBuffer()));
    const { size } = file;
    const inspection = problem ? { status: 0, faces: 0, entities: false, lowest: null, highest: null, starts: new Float64Array(0) }
      : await api.inspect(file);
    if (mine !== choosing) return;
    problem = problem ?? problemOf(inspection);
    dxf = { name: file.name, file, size, inspection };
    fileProblem = problem;
    $('dxfName').value = file.name;
    $('scriptName').value = scriptNameFor(file.name);
    $('zBase').value = proposeBase(inspection.lowest);
    $('thickness').value = '0';
    for (const id of Object.keys(notes)) delete notes[id];
    applyTexts();
    showErrorSummary(problem ? [{ id: 'chooseFile', text: problemText(problem) }] : []);
    announce(problem ? problemText(problem) : words().chosen(file.name, sizeText(size)));
  } catch (error) {
    if (mine !== choosing) return;
    if (!(error && error.cancelled)) {
      fileProblem = null;
      $('chosen').textContent = failureText(error);
    }
  } finally {
    if (mine === choosing) busy(false);
  }
}

// ---- The answers, checked before the run --------------------------------------------------------

// A number as the program reads one: its first token, with a decimal point; text after it is ignored.
function numberNote(text) {
  const token = text.trim().split(/\s+/)[0] ?? '';
  if (token === '') return { kind: 'error', text: () => words().emptyNumber };
  if (/^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/.test(token)) return null;
  if (/^[+-]?\d*,\d/.test(token)) return { kind: 'error', text: () => words().decimalComma };
  return { kind: 'error', text: () => words().notANumber };
}

function firstNumber(text) {
  return Number(text.trim().split(/\s+/)[0]);
}

function setNote(id, note) {
  if (note) notes[id] = note;
  else delete notes[id];
}

// Checks every answer; fill puts a default in an empty name. Returns the errors that keep the run from
// starting, in the order of the fields.
function checkAnswers(fill) {
  const inspection = dxf ? dxf.inspection : null;
  for (const id of ['dxfName', 'scriptName']) {
    if (notes[id] && notes[id].kind !== 'info') delete notes[id];
    if (fill && $(id).value.trim() === '' && dxf) {
      const name = id === 'dxfName' ? dxf.name : scriptNameFor($('dxfName').value || dxf.name);
      $(id).value = name;
      setNote(id, { kind: 'info', text: () => words().nameFilled(name) });
    }
  }
  for (const id of ['zBase', 'thickness']) setNote(id, numberNote($(id).value));
  if (!notes.zBase && inspection && inspection.lowest !== null) {
    const base = firstNumber($('zBase').value);
    if (base >= inspection.lowest) {
      const lowest = inspection.lowest;
      setNote('zBase', { kind: 'warning', text: () => words().baseAbove(base, lowest) });
    }
  }
  if (!notes.thickness && inspection && inspection.lowest !== null) {
    const thickness = firstNumber($('thickness').value);
    const range = inspection.highest - inspection.lowest;
    if (thickness < 0) setNote('thickness', { kind: 'warning', text: () => words().thicknessNegative });
    else if (thickness > range && range > 0) {
      const shownRange = Number(range.toPrecision(10));
      setNote('thickness', { kind: 'warning', text: () => words().thicknessLarge(thickness, shownRange) });
    }
  }
  const errors = [];
  for (const id of ['dxfName', 'scriptName', 'zBase', 'thickness']) {
    const note = notes[id];
    const field = $(id);
    const shown = $(`${id}Note`);
    shown.textContent = note ? note.text() : '';
    shown.className = `field-note ${note ? note.kind : ''}`;
    if (note && note.kind === 'error') {
      field.setAttribute('aria-invalid', 'true');
      errors.push({ id, text: note.text() });
    } else {
      field.removeAttribute('aria-invalid');
    }
  }
  return errors;
}

// The mistakes listed at the top, each a link to its field.
function showErrorSummary(errors) {
  const box = $('errorSummary');
  const list = $('errorList');
  list.innerHTML = '';
  for (const error of errors) {
    const link = Object.assign(document.createElement('a'), { href: `#${error.id}`, textContent: error.text });
    link.addEventListener('click', (event) => {
      event.preventDefault();
      $(error.id).focus();
    });
    const item = document.createElement('li');
    item.append(link);
    list.append(item);
  }
  box.hidden = errors.length === 0;
}

// ---- Progress and outcome -----------------------------------------------------------------------

function announce(text) {
  $('announce').textContent = text;
}

function setProgress(phase, done, total, step = '') {
  $('progress').hidden = false;
  const bar = $('bar');
  if (phase === 'step') {
    $('phase').textContent = words().steps[step] ?? step;
    bar.removeAttribute('value');
    $('progressText').textContent = '';
    return;
  }
  const phaseText = phase === 'check' ? words().checking : words().reading;
  if ($('phase').textContent !== phaseText) $('phase').textContent = phaseText;
  if (total > 0) {
    bar.value = Math.min(1, done / total);
    $('progressText').textContent = phase === 'check'
      ? words().faceOf(Math.min(done, total).toLocaleString(language), total.toLocaleString(language))
      : `${sizeText(done)} / ${sizeText(total)}`;
  } else {
    bar.removeAttribute('value');
    $('progressText').textContent = '';
  }
}

function baseName(name) {
  return name.split(/[\\/]/).pop() || 'mesh2solid';
}

// A file (a Blob) offered under its name; an empty one is not offered.
function offerDownload(element, blob, name, label) {
  if (!blob || blob.size === 0) {
    element.hidden = true;
    element.removeAttribute('href');
    return;
  }
  const url = URL.createObjectURL(blob);
  objectUrls.push(url);
  element.href = url;
  element.download = name;
  element.dataset.size = String(blob.size);
  element.dataset.label = label;
  element.textContent = `${words()[label]} (${sizeText(blob.size)})`;
  element.hidden = false;
}

// The figures of an STL refused for its precision, its numbers as people read them.
function precisionFigures(f) {
  const step = f.step >= 1 ? f.step.toLocaleString(language) : String(Number(f.step.toPrecision(2)));
  return { ...f, span: Math.round(f.span).toLocaleString(language), step, others: f.others.toLocaleString(language) };
}

// A failure of the page's own, in words where it has a code.
function failureText(error) {
  const known = error && error.code && words().failures[error.code];
  return known || `${words().internal} ${String((error && error.message) || error)}`;
}

function relabelDownloads() {
  for (const id of ['downloadScript', 'downloadStl', 'downloadStep']) {
    const element = $(id);
    if (element.dataset.label === 'stepLater') element.textContent = words().stepLater;
    else if (element.dataset.label) element.textContent = `${words()[element.dataset.label]} (${sizeText(Number(element.dataset.size))})`;
  }
}

function forgetDownloads() {
  while (objectUrls.length) URL.revokeObjectURL(objectUrls.pop());
  for (const id of ['downloadScript', 'downloadStl', 'downloadStep']) {
    const element = $(id);
    element.hidden = true;
    element.removeAttribute('href');
    delete element.dataset.label;
  }
  $('downloadStep').onclick = null;
}

// Everything the last run showed goes: a new run starts with no stale message.
function clearOutcome() {
  forgetDownloads();
  bodyView.clear();
  lastResult = null;
  $('outcome').hidden = true;
  $('failure').hidden = true;
  $('failure').textContent = '';
  $('messages').textContent = '';
  $('legend').hidden = true;
  $('viewNote').textContent = '';
  showErrorSummary([]);
}

function showOutcome(result) {
  const w = words();
  $('outcome').hidden = false;
  $('console').textContent = result.converted.console;
  const failed = result.converted.status !== 0;
  $('failure').hidden = !failed && !result.internal;
  $('failure').innerHTML = '';
  if (result.internal) {
    const known = result.internal.code && w.failures[result.internal.code];
    if (known) $('failure').append(Object.assign(document.createElement('strong'), { textContent: known }));
    else $('failure').append(Object.assign(document.createElement('strong'), { textContent: w.internal }), ` ${result.internal.message ?? result.internal}`);
  } else if (failed) {
    const status = result.converted.status;
    $('failure').append(
      Object.assign(document.createElement('strong'), { textContent: `${failureMeaning(status, language)}.` }), ' ',
      Object.assign(document.createElement('small'), { textContent: `(${w.errorNumber(status)})` }),
      Object.assign(document.createElement('div'), { textContent: w.failedNoDownload }));
  }
  const checked = result.checked;
  $('summaryBox').hidden = !checked || !checked.summary;
  $('refusedBox').hidden = !checked || !checked.summary || checked.summary.faces === 0;
  $('downloadBox').hidden = failed || !result.offered;
  relabelDownloads();
  $('messages').textContent = '';
  if (!checked) return;
  if (checked.summary && checked.summary.faces === 0) $('messages').textContent = w.noFacesResult;
  if (checked.failure) {
    $('messages').textContent = checked.failure.code === 'stlPrecision'
      ? w.stlPrecision(precisionFigures(checked.failure)) : `${w.noBody} ${w.outputFailed}`;
  }
  const list = $('summary');
  list.innerHTML = '';
  if (checked.summary) {
    for (const name of ['faces', 'solids', 'refused', 'volume', 'bodies']) {
      const value = name === 'volume' ? checked.summary.volume : checked.summary[name].toLocaleString(language);
      const pair = document.createElement('div');
      pair.append(Object.assign(document.createElement('dt'), { textContent: w[name] }),
        Object.assign(document.createElement('dd'), { textContent: value }));
      list.append(pair);
    }
    const s = checked.summary;
    // The tool's own summary line, for scripts that compare it; the people read the list above.
    $('summaryLine').dataset.summary = `faces ${s.faces}, solids ${s.solids}, refused ${s.refused}, volume ${s.volume}, bodies ${s.bodies}`;
    $('summaryLine').textContent = w.seconds(result.seconds);
  }
  const refused = $('refused');
  refused.innerHTML = '';
  if (checked.refused.length === 0) {
    refused.append(Object.assign(document.createElement('li'), { textContent: w.refusedNone, className: 'none' }));
  }
  checked.refused.forEach((face, index) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('aria-pressed', String(result.picked === index));
    button.textContent = w.refusedItem({ ...face, reasonText: w.reasons[face.reason] ?? face.reason });
    button.addEventListener('click', () => {
      for (const other of refused.querySelectorAll('button')) other.setAttribute('aria-pressed', 'false');
      button.setAttribute('aria-pressed', 'true');
      result.picked = index;
      bodyView.focus(index);
    });
    item.append(button);
    refused.append(item);
  });
  const drawn = result.drawn;
  $('viewNote').textContent = drawn && drawn.shown < drawn.all
    ? w.simplified(drawn.shown.toLocaleString(language), drawn.all.toLocaleString(language)) : '';
  $('legend').hidden = !(drawn && drawn.zLow !== null);
  if (drawn && drawn.zLow !== null) {
    $('legendLow').textContent = `Z ${drawn.zLow.toFixed(2)}`;
    $('legendHigh').textContent = `${drawn.zHigh.toFixed(2)}`;
  }
}

const stepWithCheckLimit = 32 * 1024 * 1024;

// The STEP button of a large body: a click builds the file (the check once more, on the script's
// download, then the STEP writer) and hands it over as a download.
function offerStepLater(scriptBlob, name) {
  const button = $('downloadStep');
  button.removeAttribute('href');
  button.hidden = false;
  button.dataset.label = 'stepLater';
  button.textContent = words().stepLater;
  button.onclick = async (event) => {
    if (button.href) return;  // built: the link downloads it
    event.preventDefault();
    busy(true);
    try {
      const built = await api.check(scriptBlob, { stl: false, step: true, units: $('stepUnits').value, blob: true });
      button.onclick = null;
      offerDownload(button, built.step, name, 'step');
      button.click();
    } catch (error) {
      if (!(error && error.cancelled)) $('messages').textContent = failureText(error);
    } finally {
      busy(false);
    }
  };
}

function busy(working) {
  $('convert').disabled = working || !dxf || Boolean(fileProblem);
  $('cancel').hidden = !working;
  $('chooseFile').disabled = working;
  if (!working) $('progress').hidden = true;
}

// The script's name as downloaded: a name without an extension gets .scr.
function downloadName(scriptName) {
  const name = baseName(scriptName);
  return /\.[^.]+$/.test(name) ? name : `${name}.scr`;
}

async function convert(event) {
  event.preventDefault();
  if (!dxf || fileProblem) return;
  clearOutcome();
  const errors = checkAnswers(true);
  if (errors.length > 0) {
    showErrorSummary(errors);
    $('errorSummary').focus();
    return;
  }
  const answers = ['dxfName', 'scriptName', 'zBase', 'thickness'].map((id) => $(id).value);
  busy(true);
  const started = performance.now();
  // The benchmark reads these marks: the run started, the script written, the body checked and built,
  // the body ready in the view, and the first frame that shows it.
  performance.mark('mesh2solid-convert');
  api.onProgress = setProgress;
  setProgress('convert', 0, dxf.size);
  try {
    // The record of the file looked over stands for it: the worker reads it from disk as it goes.
    const converted = await api.convert(dxf.inspection, answers, { blob: true });
    performance.mark('mesh2solid-converted');
    const result = { converted, checked: null, seconds: 0, offered: false, picked: -1 };
    if (converted.status !== 0) {
      // The failure's place in the program goes to the browser's console only.
      console.info(converted.console.split(/\r\n|\r|\n/).filter((line) => line.trim() !== '').pop() ?? '');
    }
    if (converted.status === 0 && converted.script.size > 0) {
      const dxfBase = baseName(dxf.name).replace(/\.dxf$/i, '') || 'mesh';
      // One Blob serves the download and the check, which reads it a few megabytes at a time.
      const scriptBlob = converted.script;
      converted.script = null;
      offerDownload($('downloadScript'), scriptBlob, downloadName(answers[1]), 'script');
      result.offered = true;
      setProgress('check', 0, dxf.inspection.faces);
      // A large body's STEP file runs to hundreds of megabytes: it is built when asked for.
      const withStep = scriptBlob.size <= stepWithCheckLimit;
      result.checked = await api.check(scriptBlob, {
        stl: true, step: withStep, units: $('stepUnits').value, faces: dxf.inspection.faces, blob: true, view: true,
      });
      performance.mark('mesh2solid-checked');
      const refusedNumbers = result.checked.refused.map((face) => face.face);
      if (refusedNumbers.length > 0) {
        const lines = await api.dxfLines(dxf.inspection, dxf.inspection.starts, refusedNumbers);
        result.checked.refused.forEach((face, i) => { face.dxfLine = lines[i]; });
      }
      const far = result.checked.failure && result.checked.failure.first;
      if (far && far.length > 0) {
        const lines = await api.dxfLines(dxf.inspection, dxf.inspection.starts, far.map((face) => face.face));
        far.forEach((face, i) => { face.dxfLine = lines[i]; });
      }
      offerDownload($('downloadStl'), result.checked.stl, `${dxfBase}.stl`, 'stl');
      if (withStep) offerDownload($('downloadStep'), result.checked.step, `${dxfBase}.step`, 'step');
      else if (result.checked.stl.size > 0 || (result.checked.failure && result.checked.failure.code === 'stlPrecision')) {
        offerStepLater(scriptBlob, `${dxfBase}.step`);
      }
      // Another unit asked for later: the STEP file is built again, in that unit, when clicked.
      $('stepUnits').onchange = () => {
        if (!$('downloadStep').hidden) offerStepLater(scriptBlob, `${dxfBase}.step`);
      };
      performance.mark('mesh2solid-body-ready');
      result.drawn = bodyView.show(result.checked.view, result.checked.refused, result.checked.offset,
        () => performance.mark('mesh2solid-first-frame'));
      // Kept by their downloads; the view's arrays go to the graphics card.
      result.checked.stl = null;
      result.checked.step = null;
      result.checked.view = null;
    } else if (converted.status === 0) {
      result.checked = { summary: { faces: 0, solids: 0, refused: 0, volume: '0.000000', bodies: 0 }, refused: [], failure: null };
    }
    result.seconds = ((performance.now() - started) / 1000).toFixed(1);
    lastResult = result;
    showOutcome(result);
    const summary = result.checked && result.checked.summary;
    announce(summary ? words().resultReady(summary) : `${failureMeaning(converted.status, language)}.`);
    const target = summary ? $('summaryBox') : $('failure');
    target.scrollIntoView({ block: 'start' });
  } catch (error) {
    if (error && error.cancelled) {
      $('outcome').hidden = false;
      $('failure').hidden = false;
      $('failure').textContent = words().cancelled;
      for (const id of ['summaryBox', 'refusedBox', 'downloadBox']) $(id).hidden = true;
    } else {
      lastResult = { converted: { status: 0, console: '' }, checked: null, internal: error };
      showOutcome(lastResult);
    }
  } finally {
    busy(false);
  }
}

// A drop anywhere on the page takes the file.
function acceptDrops() {
  let depth = 0;
  const overlay = $('dropOverlay');
  const carriesFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files');
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    depth++;
    overlay.hidden = false;
  });
  document.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) overlay.hidden = true;
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    overlay.hidden = true;
    if (event.dataTransfer && event.dataTransfer.files.length) choose(event.dataTransfer.files[0]);
  });
}

function start() {
  bodyView.init($('view'));
  applyTexts();
  $('language').addEventListener('click', () => {
    language = language === 'it' ? 'en' : 'it';
    applyTexts();
  });
  $('chooseFile').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', (event) => {
    const file = event.target.files.length ? event.target.files[0] : null;
    // Emptied, so that the same file chosen again (edited meanwhile, or after Cancel) is read again.
    event.target.value = '';
    if (file) choose(file);
  });
  acceptDrops();
  for (const id of ['dxfName', 'scriptName', 'zBase', 'thickness']) {
    $(id).addEventListener('input', () => {
      if (notes[id] && notes[id].kind === 'info') delete notes[id];
      checkAnswers(false);
    });
  }
  $('answers').addEventListener('submit', convert);
  $('cancel').addEventListener('click', () => {
    choosing++;
    api.cancel();
    busy(false);
  });
  $('exaggeration').addEventListener('change', (event) => bodyView.setExaggeration(Number(event.target.value)));
  $('resetView').addEventListener('click', () => bodyView.resetView());
}

start();
