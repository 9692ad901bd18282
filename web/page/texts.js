// The page's words in Italian and English, keyed by the codes the module gives (the refused faces'
// reasons, the replay's steps, why a body was not built) and by the page's own (the answers' checks), and
// what each failure number of the program means. The language follows the browser's until the user
// switches it.

export const pageTexts = {
  it: {
    title: 'mesh2solid: da mesh DXF a solidi',
    intro: 'Converte una mesh triangolata (DXF R12, una 3DFACE per triangolo) nello script .scr che costruisce un prisma sotto ogni faccia, mostra il corpo in 3D e le facce che fermerebbero lo script. Tutto resta nel browser: nessun file lascia questo computer.',
    drop: 'Trascina un file DXF in un punto qualsiasi della pagina, oppure',
    chosen: (name, size) => `${name} (${size})`,
    dxfName: 'Nome file DXF di ingresso (con suffisso)',
    scriptName: 'Nome file SCR di uscita (con suffisso)',
    zBase: 'Coordinata Z certamente più bassa della Z minima della mesh',
    thickness: 'Spessore solidi finali in Z (0: solido con base piana)',
    zBaseHint: (low) => `Z minima della mesh: ${low}`,
    convert: 'Converti',
    cancel: 'Annulla',
    reading: 'Lettura del DXF e scrittura dello script',
    checking: 'Verifica delle facce e costruzione del corpo',
    faceOf: (done, total) => `faccia ${done} di ${total}`,
    stepLater: 'Corpo STEP (da costruire)',
    stepUnits: 'Unità del file STEP',
    cancelled: 'Annullato.',
    summary: 'Riepilogo',
    faces: 'facce', solids: 'solidi', refused: 'rifiutate', volume: 'volume', bodies: 'corpi',
    seconds: (s) => `in ${s} s`,
    refusedList: 'Facce che fermerebbero lo script',
    refusedNone: 'Nessuna: ogni faccia dà il suo solido.',
    downloads: 'Scarica',
    script: 'Script .scr', stl: 'Corpo STL', step: 'Corpo STEP',
    failedNoDownload: 'Nessuno script da scaricare.',
    console: 'Console del programma',
    noBody: 'Il corpo non è stato costruito:',
    internal: 'Errore interno della pagina:',
    failures: { fileUnreadable: 'Il file DXF non si legge più: è cambiato o è stato spostato dopo la scelta. Sceglierlo di nuovo.' },
    view: 'Il corpo in 3D',
    viewHelp: 'Trascina per ruotare, rotella o due dita per lo zoom, tasto destro per spostare; da tastiera frecce, + e −.',
    exaggeration: 'Esagerazione Z',
    reset: 'Vista iniziale',
    simplified: (shown, all) => `La vista mostra ${shown} triangoli su ${all}; i file scaricati sono completi.`,
    language: 'English',
    chooseButton: 'Scegli un file DXF',
    steps: { body: 'Costruzione del corpo', solids: 'Costruzione dei solidi', kernel: 'Unione nel nucleo geometrico',
      stl: 'Scrittura del file STL', step: 'Scrittura del file STEP' },
    reasons: {
      zeroFootprint: 'impronta di area nulla', zeroHeight: 'estrusione di altezza nulla',
      collinearSlicingPoints: 'punti di taglio allineati', keepPointOnPlane: 'punto da tenere sul piano di taglio',
      nothingLeft: 'nulla resta dopo il taglio',
    },
    outputFailed: 'la scrittura del corpo non è riuscita.',
    // No STL for its precision: f = {span, step, collapsed, outlying, others, first: [{face, line, dxfLine}]}.
    stlPrecision: (f) => `Nessun file STL: su un'estensione di ${f.span} unità i numeri a 7 cifre dell'STL ` +
      `distinguono i vertici solo a passi di ${f.step}, e ${f.collapsed} triangoli si schiaccerebbero.` +
      (f.outlying > 0
        ? ` ${f.outlying === 1 ? '1 faccia è lontana' : `${f.outlying} facce sono lontane`} dalle altre ${f.others}: ` +
          f.first.map((r) => `faccia ${r.face}${r.dxfLine ? ` (riga DXF ${r.dxfLine})` : ` (riga script ${r.line})`}`)
            .join(', ') + (f.outlying > f.first.length ? ` e altre ${f.outlying - f.first.length}` : '') +
          `. ${f.outlying === 1 ? 'Toglierla' : 'Toglierle'} dal DXF, o scaricare il file STEP, che tiene i numeri dello script.`
        : ' Scaricare il file STEP, che tiene i numeri dello script.'),
    refusedItem: (r) => `faccia ${r.face}${r.dxfLine ? `, riga DXF ${r.dxfLine}` : ''}, riga script ${r.line}: ${r.reasonText}`,
    errorSummary: 'C\'è un problema',
    decimalComma: 'Usare il punto decimale: 1.5, non 1,5.',
    notANumber: 'Scrivere un numero, con il punto decimale: per esempio -10.',
    emptyNumber: 'Scrivere un numero: per esempio 0.',
    nameFilled: (name) => `Nome vuoto: proposto ${name}.`,
    fileEmpty: 'Il file è vuoto.',
    fileBinary: 'Non è un DXF di testo (è un file binario): esportare le facce come DXF R12 ASCII.',
    fileNoEntities: 'Non è un DXF di testo: manca la sezione ENTITIES. Esportare le facce come DXF R12 ASCII.',
    fileTruncated: 'Il DXF finisce a metà di una faccia: il file è troncato. Esportarlo di nuovo.',
    fileBadNumber: 'Una coordinata del DXF non è un numero.',
    fileNoFaces: 'Nessuna 3DFACE trovata: esportare le facce come DXF R12, una per triangolo.',
    fileOther: (n) => `Il DXF non si può leggere (errore ${n}).`,
    baseAbove: (base, low) => `La base ${base} non è sotto la Z minima della mesh, ${low}: i prismi delle facce che la raggiungono non saranno le colonne attese. Si può proseguire.`,
    thicknessNegative: 'Uno spessore negativo dà blocchi capovolti. Si può proseguire.',
    thicknessLarge: (t, range) => `Lo spessore ${t} supera il dislivello della mesh (${range}). Si può proseguire.`,
    errorNumber: (n) => `errore ${n} del programma`,
    noFacesResult: 'Il DXF non ha facce: lo script è vuoto e non c\'è corpo.',
    legend: 'Legenda', legendRefused: 'rifiutata', legendPicked: 'selezionata',
    viewLabel: 'Il corpo in 3D. Frecce per ruotare, + e − per lo zoom, 0 per la vista iniziale.',
    resultReady: (s) => `Fatto: ${s.faces} facce, ${s.solids} solidi, ${s.refused} rifiutate.`,
    dropHere: 'Rilasciare il file per sceglierlo',
  },
  en: {
    title: 'mesh2solid: from a DXF mesh to solids',
    intro: 'Converts a triangulated mesh (DXF R12, one 3DFACE per triangle) into the .scr script that builds a prism under every face, and shows the body in 3D with the faces that would stop the script. Everything stays in the browser: no file leaves this computer.',
    drop: 'Drop a DXF file anywhere on the page, or',
    chosen: (name, size) => `${name} (${size})`,
    dxfName: 'Input DXF file name (with extension)',
    scriptName: 'Output SCR file name (with extension)',
    zBase: 'A Z certainly lower than the mesh\'s lowest Z',
    thickness: 'Thickness of the solids in Z (0: solids down to a flat base)',
    zBaseHint: (low) => `lowest Z of the mesh: ${low}`,
    convert: 'Convert',
    cancel: 'Cancel',
    reading: 'Reading the DXF and writing the script',
    checking: 'Checking the faces and building the body',
    faceOf: (done, total) => `face ${done} of ${total}`,
    stepLater: 'Body STEP (to be built)',
    stepUnits: 'STEP file unit',
    cancelled: 'Cancelled.',
    summary: 'Summary',
    faces: 'faces', solids: 'solids', refused: 'refused', volume: 'volume', bodies: 'bodies',
    seconds: (s) => `in ${s} s`,
    refusedList: 'Faces that would stop the script',
    refusedNone: 'None: every face gives its solid.',
    downloads: 'Download',
    script: 'Script .scr', stl: 'Body STL', step: 'Body STEP',
    failedNoDownload: 'No script to download.',
    console: 'The program\'s console',
    noBody: 'The body was not built:',
    internal: 'Internal error of the page:',
    failures: { fileUnreadable: 'The DXF can no longer be read: it changed or moved after it was chosen. Choose it again.' },
    view: 'The body in 3D',
    viewHelp: 'Drag to turn, wheel or pinch to zoom, right button to pan; keys: arrows, + and −.',
    exaggeration: 'Z exaggeration',
    reset: 'Initial view',
    simplified: (shown, all) => `The view shows ${shown} of ${all} triangles; the downloads are complete.`,
    language: 'Italiano',
    chooseButton: 'Choose a DXF file',
    steps: { body: 'Building the body', solids: 'Building the solids', kernel: 'Uniting in the geometry kernel',
      stl: 'Writing the STL file', step: 'Writing the STEP file' },
    reasons: {
      zeroFootprint: 'footprint of zero area', zeroHeight: 'extrusion of zero height',
      collinearSlicingPoints: 'collinear slicing points', keepPointOnPlane: 'keep point on the slicing plane',
      nothingLeft: 'nothing left after slicing',
    },
    outputFailed: 'writing the body failed.',
    stlPrecision: (f) => `No STL: over the body's span of ${f.span} units the STL's 7-digit numbers keep corners ` +
      `only to steps of ${f.step}, and ${f.collapsed} ${f.collapsed === 1 ? 'triangle' : 'triangles'} would collapse.` +
      (f.outlying > 0
        ? ` ${f.outlying === 1 ? '1 face lies' : `${f.outlying} faces lie`} far from the other ${f.others}: ` +
          f.first.map((r) => `face ${r.face}${r.dxfLine ? ` (DXF line ${r.dxfLine})` : ` (script line ${r.line})`}`)
            .join(', ') + (f.outlying > f.first.length ? ` and ${f.outlying - f.first.length} more` : '') +
          `. Remove ${f.outlying === 1 ? 'it' : 'them'} from the DXF, or download the STEP file, which keeps the script's numbers.`
        : ' Download the STEP file, which keeps the script\'s numbers.'),
    refusedItem: (r) => `face ${r.face}${r.dxfLine ? `, DXF line ${r.dxfLine}` : ''}, script line ${r.line}: ${r.reasonText}`,
    errorSummary: 'There is a problem',
    decimalComma: 'Use a point: 1.5, not 1,5.',
    notANumber: 'Enter a number with a decimal point, for example -10.',
    emptyNumber: 'Enter a number, for example 0.',
    nameFilled: (name) => `The name was empty: ${name} filled in.`,
    fileEmpty: 'The file is empty.',
    fileBinary: 'This is not a text DXF (it is a binary file): export the faces as ASCII DXF R12.',
    fileNoEntities: 'This is not a text DXF: it has no ENTITIES section. Export the faces as ASCII DXF R12.',
    fileTruncated: 'The DXF ends in the middle of a face: the file is cut short. Export it again.',
    fileBadNumber: 'A coordinate in the DXF is not a number.',
    fileNoFaces: 'No 3DFACE found: export the faces as DXF R12, one per triangle.',
    fileOther: (n) => `The DXF cannot be read (error ${n}).`,
    baseAbove: (base, low) => `The base ${base} is not below the mesh's lowest Z, ${low}: the prisms of faces that reach it will not be the columns you expect. You can go on.`,
    thicknessNegative: 'A negative thickness gives blocks turned upside down. You can go on.',
    thicknessLarge: (t, range) => `The thickness ${t} is more than the mesh's height range (${range}). You can go on.`,
    errorNumber: (n) => `the program's error ${n}`,
    noFacesResult: 'The DXF has no faces: the script is empty and there is no body.',
    legend: 'Legend', legendRefused: 'refused', legendPicked: 'selected',
    viewLabel: 'The body in 3D. Arrow keys turn it, + and − zoom, 0 returns to the initial view.',
    resultReady: (s) => `Done: ${s.faces} faces, ${s.solids} solids, ${s.refused} refused.`,
    dropHere: 'Drop the file to choose it',
  },
};

// The failure numbers, as the README's table explains them.
export const failureMeanings = {
  it: {
    2: 'il file DXF non esiste',
    3: 'una cartella del percorso non esiste (la pagina non ha cartelle: indicare solo il nome del file)',
    5: 'accesso negato: uno script di sola lettura, una cartella data come nome di file',
    32: 'il file è in uso: per esempio lo script con lo stesso nome del DXF',
    100: 'il DXF finisce troppo presto: manca la riga ENTITIES, oppure una faccia è troncata',
    103: 'l\'uscita standard non si può aprire',
    104: 'l\'ingresso standard non si può aprire',
    105: 'lo script non si può aprire',
    106: 'una risposta numerica o una coordinata non è un numero',
    112: 'spazio esaurito (nella pagina: la memoria)',
    123: 'nome di file non valido',
    206: 'nome di file più lungo di 259 byte',
    205: 'un valore oltre l\'intervallo dei reali estesi (come 1e4940)',
    207: 'infiniti che si annullano, o un valore oltre l\'intervallo',
    other: 'un guasto del processore',
    system: 'errore di sistema di Windows',
  },
  en: {
    2: 'the DXF file does not exist',
    3: 'a directory on the path does not exist (the page has no directories: give the file name alone)',
    5: 'access denied: a read-only script file, a directory given as a file name',
    32: 'the file is in use: for instance the script named as the DXF itself',
    100: 'the DXF ends too early: no line ENTITIES, or a face cut short',
    103: 'standard output cannot be opened',
    104: 'standard input cannot be opened',
    105: 'the script cannot be opened',
    106: 'a number answer or a coordinate that is not a number',
    112: 'the disk is full (in the page: memory)',
    123: 'an invalid file name',
    206: 'a file name longer than 259 bytes',
    205: 'a value beyond the extended range (such as 1e4940)',
    207: 'infinities that cancel, or a value beyond the range',
    other: 'another processor fault',
    system: 'a Windows system error',
  },
};

export function failureMeaning(status, language) {
  const words = failureMeanings[language] ?? failureMeanings.en;
  if (words[status]) return words[status];
  return status >= 200 && status <= 255 ? words.other : words.system;
}

export function browserLanguage() {
  const preferred = (navigator.languages && navigator.languages[0]) || navigator.language || 'en';
  return preferred.toLowerCase().startsWith('it') ? 'it' : 'en';
}
