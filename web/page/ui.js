// The page from the user's side: a DXF chosen or dropped, the four answers, Convert; then the summary,
// the body in 3D with the refused faces, and the downloads. It drives window.mesh2solid like any caller.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const api = window.mesh2solid;
  let language = browserLanguage();
  let dxf = null;          // the chosen DXF's bytes
  let lastResult = null;   // what the last conversion showed, kept to redraw its texts in another language
  const objectUrls = [];

  const words = () => pageTexts[language];

  function applyTexts() {
    document.documentElement.lang = language;
    document.title = words().title;
    for (const element of document.querySelectorAll('[data-text]')) {
      const text = words()[element.dataset.text];
      if (typeof text === 'string') element.textContent = text;
    }
    $('language').textContent = words().language;
    if ($('downloadStep').onclick) $('downloadStep').textContent = words().stepLater;
    if (dxf) $('chosen').textContent = words().chosen(dxf.name, sizeText(dxf.bytes.length));
    if (dxf && dxf.lowest !== null) $('zBaseHint').textContent = words().zBaseHint(dxf.lowest);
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

  async function choose(file) {
    busy(true);
    api.onProgress = setProgress;
    setProgress('convert', 0, file.size);
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const lowest = await api.lowestZ(bytes);
      dxf = { name: file.name, bytes, lowest };
      $('dxfName').value = file.name;
      $('scriptName').value = file.name.replace(/\.dxf$/i, '') + '.scr';
      $('zBase').value = proposeBase(lowest);
      $('thickness').value = '0';
      $('convert').disabled = false;
      applyTexts();
      $('zBaseHint').textContent = lowest === null ? '' : words().zBaseHint(lowest);
    } catch (error) {
      if (!(error && error.cancelled)) $('chosen').textContent = `${words().internal} ${error.message}`;
    } finally {
      busy(false);
    }
  }

  function baseName(name) {
    return name.split(/[\\/]/).pop() || 'mesh2solid';
  }

  function offerDownload(element, bytes, name) {
    if (!bytes || bytes.length === 0) {
      element.setAttribute('aria-disabled', 'true');
      element.removeAttribute('href');
      return;
    }
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    objectUrls.push(url);
    element.href = url;
    element.download = name;
    element.removeAttribute('aria-disabled');
  }

  function forgetDownloads() {
    while (objectUrls.length) URL.revokeObjectURL(objectUrls.pop());
    $('downloadStep').onclick = null;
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
    $('phase').textContent = phase === 'check' ? words().checking : words().reading;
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

  function summaryFigures(line) {
    const figures = {};
    for (const [, name, value] of line.matchAll(/(faces|solids|refused|volume|bodies) (-?[0-9.]+)/g)) figures[name] = value;
    return figures;
  }

  function showOutcome(result) {
    const w = words();
    $('outcome').hidden = false;
    $('console').textContent = result.converted.console;
    const failed = result.converted.status !== 0;
    $('failure').hidden = !failed && !result.internal;
    if (result.internal) {
      $('failure').innerHTML = '';
      $('failure').append(Object.assign(document.createElement('strong'), { textContent: w.internal }), ` ${result.internal}`);
    } else if (failed) {
      const status = result.converted.status;
      $('failure').innerHTML = '';
      $('failure').append(
        Object.assign(document.createElement('strong'), { textContent: `${w.failed(status)}: ` }),
        api.errorMeaning(status, language), '.',
        Object.assign(document.createElement('div'), { className: 'mono', textContent: lastLine(result.converted.console) }),
        Object.assign(document.createElement('div'), { textContent: w.failedNoDownload }));
    }
    $('downloadBox').hidden = failed;
    const checked = result.checked;
    $('summaryBox').hidden = !checked;
    $('refusedBox').hidden = !checked;
    if (!checked) return;
    const figures = summaryFigures(checked.summary);
    const list = $('summary');
    list.innerHTML = '';
    for (const name of ['faces', 'solids', 'refused', 'volume', 'bodies']) {
      if (figures[name] === undefined) continue;
      list.append(Object.assign(document.createElement('dt'), { textContent: w[name] }),
        Object.assign(document.createElement('dd'), { textContent: figures[name] }));
    }
    $('summaryLine').textContent = `${checked.summary} (${w.seconds(result.seconds)})`;
    $('messages').textContent = checked.messages.length ? `${result.bodyBuilt ? '' : w.noBody} ${checked.messages.join(' ')}` : '';
    const refused = $('refused');
    refused.innerHTML = '';
    if (checked.refused.length === 0) {
      refused.append(Object.assign(document.createElement('li'), { textContent: w.refusedNone, className: 'none' }));
    }
    checked.refused.forEach((face, index) => {
      const item = document.createElement('li');
      item.textContent = w.refusedItem(face);
      item.addEventListener('click', () => {
        for (const other of refused.children) other.classList.remove('picked');
        item.classList.add('picked');
        bodyView.focus(index);
      });
      refused.append(item);
    });
    $('viewNote').textContent = result.drawn && result.drawn.shown < result.drawn.all
      ? w.simplified(result.drawn.shown.toLocaleString(language), result.drawn.all.toLocaleString(language)) : '';
  }

  const stepWithCheckLimit = 32 * 1024 * 1024;

  // The STEP button of a large body: a click builds the file (the check once more, then the STEP writer)
  // and hands it over as a download.
  function offerStepLater(script, name) {
    const button = $('downloadStep');
    button.removeAttribute('href');
    button.removeAttribute('aria-disabled');
    button.textContent = words().stepLater;
    button.onclick = async (event) => {
      if (button.href) return;  // built: the link downloads it
      event.preventDefault();
      busy(true);
      try {
        const built = await api.check(script, { stl: false, step: true });
        button.onclick = null;
        offerDownload(button, built.step, name);
        button.textContent = words().step;
        button.click();
      } catch (error) {
        if (!(error && error.cancelled)) $('messages').textContent = `${words().internal} ${error.message}`;
      } finally {
        busy(false);
      }
    };
  }

  function lastLine(text) {
    const lines = text.split(/\r\n|\r|\n/).filter((line) => line.trim() !== '');
    return lines.length ? lines[lines.length - 1] : '';
  }

  function busy(working) {
    $('convert').disabled = working || !dxf;
    $('cancel').hidden = !working;
    if (!working) $('progress').hidden = true;
  }

  async function convert(event) {
    event.preventDefault();
    if (!dxf) return;
    const answers = ['dxfName', 'scriptName', 'zBase', 'thickness'].map((id) => $(id).value);
    forgetDownloads();
    bodyView.clear();
    lastResult = null;
    $('outcome').hidden = true;
    busy(true);
    const started = performance.now();
    api.onProgress = setProgress;
    setProgress('convert', 0, dxf.bytes.length);
    try {
      const converted = await api.convert(dxf.bytes, answers);
      const result = { converted, checked: null, seconds: 0 };
      const name = baseName(answers[1]).replace(/\.scr$/i, '');
      if (converted.status === 0) {
        offerDownload($('downloadScript'), converted.script, baseName(answers[1]));
        setProgress('check', 0, 0);
        // A large body's STEP file runs to hundreds of megabytes: it is built when asked for.
        const withStep = converted.script.length <= stepWithCheckLimit;
        result.checked = await api.check(converted.script, { stl: true, step: withStep });
        offerDownload($('downloadStl'), result.checked.stl, `${name}.stl`);
        if (withStep) offerDownload($('downloadStep'), result.checked.step, `${name}.step`);
        else offerStepLater(converted.script, `${name}.step`);
        result.drawn = bodyView.show(result.checked.stl, result.checked.refused, result.checked.offset);
        result.bodyBuilt = result.checked.stl.length > 0;
        result.checked.stl = null;  // kept by its download; the view has its own copy
        result.checked.step = null;
      }
      result.seconds = ((performance.now() - started) / 1000).toFixed(1);
      lastResult = result;
      showOutcome(result);
    } catch (error) {
      if (error && error.cancelled) {
        $('outcome').hidden = false;
        $('failure').hidden = false;
        $('failure').textContent = words().cancelled;
        for (const id of ['summaryBox', 'refusedBox', 'downloadBox']) $(id).hidden = true;
      } else {
        lastResult = { converted: { status: 0, console: '' }, checked: null, internal: String(error && error.message || error) };
        showOutcome(lastResult);
        $('downloadBox').hidden = true;
      }
    } finally {
      busy(false);
    }
  }

  function start() {
    bodyView.init($('view'));
    applyTexts();
    $('language').addEventListener('click', () => {
      language = language === 'it' ? 'en' : 'it';
      applyTexts();
    });
    $('file').addEventListener('change', (event) => {
      if (event.target.files.length) choose(event.target.files[0]);
    });
    const drop = $('drop');
    drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (event) => {
      event.preventDefault();
      drop.classList.remove('over');
      if (event.dataTransfer.files.length) choose(event.dataTransfer.files[0]);
    });
    $('answers').addEventListener('submit', convert);
    $('cancel').addEventListener('click', () => api.cancel());
    $('exaggeration').addEventListener('change', (event) => bodyView.setExaggeration(Number(event.target.value)));
    $('resetView').addEventListener('click', () => bodyView.resetView());
  }

  start();
})();
