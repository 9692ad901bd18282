// Puts web/mesh2solid.html together: the page's template with its styles inlined, its scripts (with
// three.js and its OrbitControls) bundled by esbuild into one script, and the WebAssembly module (a
// script with the module inlined) as the text the page starts its worker from. The result needs no
// network and no server.
//
// node build_page.mjs --module mesh2solid-module.js --three node_modules/three --version 1.0.0 --out page.html
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`build_page: --${name} missing`);
    process.exit(2);
  }
  return process.argv[at + 1];
}

// Text inside <script> must not close it early.
function scriptSafe(text) {
  return text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
}

const part = (name) => fs.readFileSync(path.join(here, 'page', name), 'utf8');
const threeDir = path.resolve(option('three'));
const threeVersion = JSON.parse(fs.readFileSync(path.join(threeDir, 'package.json'), 'utf8')).version;
const moduleText = fs.readFileSync(option('module'), 'utf8');
const workerText = `${moduleText}\n${part('worker.js')}`;

// The page hands out three.js inside itself, so its licence travels with it, word for word.
const threeLicence = fs.readFileSync(path.join(threeDir, 'LICENSE'), 'utf8').trim();
const notice = `/*! mesh2solid ${option('version')}: MIT licence, see LICENSE and THIRD_PARTY_NOTICES.
This page bundles three.js ${threeVersion} (https://threejs.org), under this licence:

${threeLicence}
*/`;

const bundle = await esbuild.build({
  entryPoints: [path.join(here, 'page', 'ui.js')],
  bundle: true,
  format: 'iife',
  target: ['chrome100', 'firefox115'],
  minify: true,
  legalComments: 'inline',
  banner: { js: notice },
  nodePaths: [path.dirname(threeDir)],
  write: false,
  logLevel: 'warning',
});
const pageScript = bundle.outputFiles[0].text;

// Placeholders, each standing once in the template.
const filled = {
  '/*STYLE*/': part('page.css'),
  '/*WORKER*/': `const workerSource = ${scriptSafe(JSON.stringify(workerText))};`,
  '/*PAGE*/': scriptSafe(pageScript),
  '@VERSION@': option('version'),
  '@THREE_VERSION@': threeVersion,
};
let page = part('page.html');
for (const [mark, text] of Object.entries(filled)) page = page.split(mark).join(text);

fs.mkdirSync(path.dirname(option('out')), { recursive: true });
fs.writeFileSync(option('out'), page);
