// Puts web/mesh2solid.html together: the page's template with its styles and scripts inlined, three.js
// turned from its two ES modules into one script that defines THREE, and the WebAssembly module (a
// script with the module inlined) as the text the page starts its worker from. The result needs no
// network and no server.
//
// node build_page.mjs --module mesh2solid-module.js --three node_modules/three --version 1.0.0 --out page.html
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`build_page: --${name} missing`);
    process.exit(2);
  }
  return process.argv[at + 1];
}

// "a as b, c" -> [["a", "b"], ["c", "c"]]
function bindings(list) {
  return list.split(',').map((s) => s.trim()).filter(Boolean).map((item) => {
    const [local, exported] = item.split(/\s+as\s+/);
    return [local, exported ?? local];
  });
}

// three.js ships as two ES modules, three.core.js and three.module.js, which imports from the first. A
// page opened from disk cannot import modules, so each becomes a function whose exports are its result.
function threeAsScript(threeDir) {
  const core = fs.readFileSync(path.join(threeDir, 'build/three.core.js'), 'utf8');
  const main = fs.readFileSync(path.join(threeDir, 'build/three.module.js'), 'utf8');
  const exportList = /^export \{([^}]*)\};?\s*$/m;
  const coreExports = core.match(exportList);
  if (!coreExports) throw new Error('three.core.js: no export list');
  const coreBody = core.replace(exportList, () =>
    `return {${bindings(coreExports[1]).map(([l, e]) => `${e}: ${l}`).join(', ')}};`);

  const reexported = [];
  let mainBody = main.replace(/^import \{([^}]*)\} from '\.\/three\.core\.js';\s*$/gm, (_, list) =>
    `const {${bindings(list).map(([l, e]) => (l === e ? l : `${l}: ${e}`)).join(', ')}} = threeCore;`);
  mainBody = mainBody.replace(/^export \{([^}]*)\} from '\.\/three\.core\.js';\s*$/gm, (_, list) => {
    reexported.push(...bindings(list).map(([l, e]) => `${e}: threeCore.${l}`));
    return '';
  });
  const mainExports = mainBody.match(exportList);
  if (!mainExports) throw new Error('three.module.js: no export list');
  mainBody = mainBody.replace(exportList, () =>
    `return {${[...reexported, ...bindings(mainExports[1]).map(([l, e]) => `${e}: ${l}`)].join(', ')}};`);
  if (/^\s*(import|export)\b/m.test(coreBody) || /^\s*(import|export)\b/m.test(mainBody)) {
    throw new Error('three.js: an import or export this build does not know how to inline');
  }
  const license = core.match(/^\/\*\*[\s\S]*?\*\//)?.[0] ?? '';
  return `${license}\nconst THREE = (function () {\n'use strict';\nconst threeCore = (function () {\n${coreBody}\n})();\n${mainBody}\n})();\n`;
}

// Text inside <script> must not close it early.
function scriptSafe(text) {
  return text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
}

const part = (name) => fs.readFileSync(path.join(here, 'page', name), 'utf8');
const threeDir = option('three');
const threeVersion = JSON.parse(fs.readFileSync(path.join(threeDir, 'package.json'), 'utf8')).version;
const moduleText = fs.readFileSync(option('module'), 'utf8');
const workerText = `${moduleText}\n${part('worker.js')}`;

const page = part('page.html')
  .replace('/*STYLE*/', () => part('page.css'))
  .replace('/*THREE*/', () => scriptSafe(threeAsScript(threeDir)))
  .replace('/*WORKER*/', () => `const workerSource = ${scriptSafe(JSON.stringify(workerText))};`)
  .replace('/*PAGE*/', () => scriptSafe(['texts.js', 'api.js', 'view.js', 'ui.js'].map(part).join('\n')))
  .replaceAll('@VERSION@', option('version'))
  .replaceAll('@THREE_VERSION@', threeVersion);

fs.mkdirSync(path.dirname(option('out')), { recursive: true });
fs.writeFileSync(option('out'), page);
