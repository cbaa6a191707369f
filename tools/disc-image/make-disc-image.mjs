#!/usr/bin/env node
// Makes a CD image (a raw CDDA .bin and its cue sheet) of synthesised audio, to stand in for a
// disc in ORBO's image drives (ORBO_CD_IMAGES) in tests, demos and benchmarks.
//
//   node tools/disc-image/make-disc-image.mjs <folder> <name> [options]
//     --sectors 7,33,1500     track lengths in sectors (75 a second)
//     --seconds 30,45         track lengths in seconds
//     --minutes 60 --count 12 a disc of this length split into tracks of equal length
//     --data-last             the last track is a data track in a session of its own (an enhanced
//                             CD: 11,400 sectors of session gap, kept sparse, lie before it)
//     --data-first            the first track is a data track (a mixed-mode CD)
//     --silent                digital silence, kept sparse (for tests that read only the table of
//                             contents)
//     --pre 2                 track 2 has pre-emphasis
//     --faults '{"blockAtSector":50}'   written beside the cue as <name>.faults.json
//     --seed 3                another disc's audio
//
// Prints the cue sheet's path.
import fs from 'node:fs';
import path from 'node:path';

const SECTOR = 2352;
const FRAMES_PER_SECTOR = 588;
const SESSION_GAP = 11400;

function parseArgs(argv) {
  const [folder, name, ...rest] = argv;
  if (!folder || !name) {
    console.error('usage: make-disc-image.mjs <folder> <name> [--sectors a,b | --seconds a,b | --minutes m --count n] ' +
      '[--data-last] [--data-first] [--silent] [--pre n] [--faults json] [--seed n]');
    process.exit(2);
  }
  const opts = { folder, name, sectors: null, dataLast: false, dataFirst: false, silent: false, pre: 0, faults: null, seed: 1, minutes: 0, count: 1 };
  for (let i = 0; i < rest.length; i++) {
    const a = rest[i];
    const next = () => {
      if (i + 1 >= rest.length) throw new Error(`${a} needs a value`);
      return rest[++i];
    };
    if (a === '--sectors') opts.sectors = next().split(',').map(Number);
    else if (a === '--seconds') opts.sectors = next().split(',').map((s) => Math.round(Number(s) * 75));
    else if (a === '--minutes') opts.minutes = Number(next());
    else if (a === '--count') opts.count = Number(next());
    else if (a === '--data-last') opts.dataLast = true;
    else if (a === '--data-first') opts.dataFirst = true;
    else if (a === '--silent') opts.silent = true;
    else if (a === '--pre') opts.pre = Number(next());
    else if (a === '--faults') opts.faults = JSON.parse(next());
    else if (a === '--seed') opts.seed = Number(next());
    else throw new Error(`unknown option ${a}`);
  }
  if (!opts.sectors && opts.minutes > 0) {
    const total = Math.round(opts.minutes * 60 * 75);
    const each = Math.floor(total / opts.count);
    opts.sectors = Array.from({ length: opts.count }, (_, k) => (k === opts.count - 1 ? total - each * (opts.count - 1) : each));
  }
  if (!opts.sectors) opts.sectors = [7, 33, 150];
  if (opts.sectors.some((s) => !Number.isInteger(s) || s < 1)) throw new Error('track lengths must be whole sectors, at least 1');
  if (!/^[A-Za-z0-9._-]+$/.test(name)) throw new Error('the name may hold letters, digits, ".", "_" and "-" only');
  return opts;
}

const msf = (sector) => {
  const two = (n) => String(n).padStart(2, '0');
  return `${two(Math.floor(sector / 4500))}:${two(Math.floor(sector / 75) % 60)}:${two(sector % 75)}`;
};

function main() {
  const o = parseArgs(process.argv.slice(2));
  fs.mkdirSync(o.folder, { recursive: true });
  const binName = `${o.name}.bin`;
  const fd = fs.openSync(path.join(o.folder, binName), 'w');
  let cue = `FILE "${binName}" BINARY\n`;
  let noise = (o.seed * 2654435761 + 1) >>> 0;
  let start = 0;
  const chunkSectors = 75 * 10;
  const buf = Buffer.alloc(chunkSectors * SECTOR);
  o.sectors.forEach((length, t) => {
    const number = String(t + 1).padStart(2, '0');
    const data = (o.dataLast && t === o.sectors.length - 1) || (o.dataFirst && t === 0);
    if (o.dataLast && data && t > 0) start += SESSION_GAP; // silence within the previous track's extent
    cue += `  TRACK ${number} ${data ? 'MODE1/2352' : 'AUDIO'}\n`;
    if (o.pre === t + 1) cue += '    FLAGS PRE\n';
    cue += `    INDEX 01 ${msf(start)}\n`;
    const freq = 220 * (1 + 0.25 * (t + (o.seed % 7)));
    let sample = 0;
    if (o.silent) {
      start += length;
      fs.ftruncateSync(fd, start * SECTOR);
      return;
    }
    for (let done = 0; done < length; ) {
      const n = Math.min(chunkSectors, length - done);
      for (let i = 0; i < n * FRAMES_PER_SECTOR; i++, sample++) {
        noise = (Math.imul(noise, 1664525) + 1013904223) >>> 0;
        const jitter = ((noise >>> 16) % 512) - 256;
        const phase = (2 * Math.PI * freq * sample) / 44100;
        buf.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(9000 * Math.sin(phase)) + jitter)), i * 4);
        buf.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(7000 * Math.sin(phase * 1.5)) - jitter)), i * 4 + 2);
      }
      fs.writeSync(fd, buf, 0, n * SECTOR, (start + done) * SECTOR);
      done += n;
    }
    start += length;
  });
  fs.closeSync(fd);
  const cuePath = path.join(o.folder, `${o.name}.cue`);
  fs.writeFileSync(cuePath, cue);
  if (o.faults) fs.writeFileSync(path.join(o.folder, `${o.name}.faults.json`), JSON.stringify(o.faults));
  console.log(path.resolve(cuePath));
}

try {
  main();
} catch (e) {
  console.error(String(e.message || e));
  process.exit(1);
}
