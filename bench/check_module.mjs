// The page's check alone, under Node.js: the page's WebAssembly module (web/module's
// mesh2solid-module.js, as the build leaves it) runs mesh2solid-replay --fuse --stl on a script the way
// the page's worker does, the script read through a device of the module's file system and the STL
// written through another, and gives the wall and processor time of the check. Run it with
// `node --cpu-prof` to see which of the module's functions the time goes to; a module linked with
// --profiling-funcs names them.
//
// node bench/check_module.mjs MODULE.js SCRIPT.scr OUT.stl
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [modulePath, scriptPath, outPath] = process.argv.slice(2);
if (!modulePath || !scriptPath || !outPath) {
  console.error('usage: node bench/check_module.mjs MODULE.js SCRIPT.scr OUT.stl');
  process.exit(2);
}
const createModule = createRequire(import.meta.url)(path.resolve(modulePath));
// When each of the replay's steps began (the module's step numbers: 1 the body, 4 the STL), in processor
// time, for the time each stage took on a machine busy with other work too.
const stepsBegun = [];
const processorNow = () => { const used = process.cpuUsage(); return (used.user + used.system) / 1000; };
const M = await createModule({ print: () => {}, printErr: () => {}, onStep: (step) => stepsBegun.push([step, processorNow()]) });

const script = fs.openSync(scriptPath, 'r');
const scriptSize = fs.fstatSync(script).size;
const stl = fs.openSync(outPath, 'w');
// The file system hands devices the module's memory as signed bytes.
const unsigned = (buffer, offset, length) => new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length);
M.FS.mkdirTree('/check');
const stlDevice = M.FS.makedev(64, 0);
M.FS.registerDevice(stlDevice, {
  write: (stream, buffer, offset, length, position) => fs.writeSync(stl, unsigned(buffer, offset, length), 0, length, position),
  llseek: (stream, offset, whence) => offset + (whence === 1 ? stream.position : 0),
});
M.FS.mkdev('/check/body.stl', stlDevice);
const scriptDevice = M.FS.makedev(64, 2);
M.FS.registerDevice(scriptDevice, {
  read: (stream, buffer, offset, length, position) => fs.readSync(script, unsigned(buffer, offset, length), 0, length, position),
  llseek: (stream, offset, whence) => offset + (whence === 1 ? stream.position : whence === 2 ? scriptSize : 0),
});
M.FS.mkdev('/check/given.scr', scriptDevice);

const args = ['mesh2solid-replay', '--fuse', '--stl', '/check/body.stl', '/check/given.scr'];
const argv = M._malloc(4 * args.length);
args.forEach((arg, i) => {
  const at = M._malloc(arg.length + 1);
  M.HEAPU8.set([...Buffer.from(arg, 'latin1'), 0], at);
  M.HEAPU32[(argv >>> 2) + i] = at;
});
const started = performance.now();
const cpuBefore = process.cpuUsage();
const processorStarted = processorNow();
const status = M._m2s_replay(args.length, argv);
const cpu = process.cpuUsage(cpuBefore);
const processorEnded = processorNow();
fs.closeSync(stl);
console.log(`exit status ${status}: ${((performance.now() - started) / 1000).toFixed(2)} s `
  + `(processor ${((cpu.user + cpu.system) / 1e6).toFixed(2)} s); the module's memory ${(M.HEAPU8.length / 2 ** 20).toFixed(0)} MiB`);
const stepNames = ['', 'body', 'solids', 'kernel', 'STL', 'STEP'];
const stages = [['reading and checking', processorStarted], ...stepsBegun.map(([step, at]) => [stepNames[step] ?? `step ${step}`, at])];
console.log('processor time: ' + stages.map(([name, at], i) => `${name} ${(((stages[i + 1]?.[1] ?? processorEnded) - at) / 1000).toFixed(2)} s`).join(', '));
