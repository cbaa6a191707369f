// Effective performers, playing time and display composer over a generated collection, against a
// plain loop that only reads the same fields. Goal: at most 3× the plain loop, linear in the items.
// Usage: node tools/bench/catalogue.mjs [items] [rounds]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const maxItems = Math.max(1000, Number(process.argv[2]) || 50000);
const rounds = Math.max(3, Number(process.argv[3]) || 15);

const out = await build({
  entryPoints: [path.join(root, 'page/src/catalogue/index.ts')],
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
  logLevel: 'silent',
});
const { cdPerformers, totalSeconds, discComposer } = await import(
  'data:text/javascript;base64,' + Buffer.from(out.outputFiles[0].text).toString('base64')
);

// A small deterministic generator, so runs compare.
let seed = 12345;
const rnd = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
const pick = (list) => list[Math.floor(rnd() * list.length)];

const COMPOSERS = ['Johannes Brahms', 'Ludwig van Beethoven', 'Johann Sebastian Bach', 'Franz Schubert', 'Anton Bruckner', 'Jean Sibelius', 'Claude Debussy', '武満徹'];
const CONDUCTORS = ['Carlos Kleiber', 'Herbert von Karajan', 'Claudio Abbado', 'Mariss Jansons', '小澤征爾'];
const ORCHESTRAS = ['Wiener Philharmoniker', 'Berliner Philharmoniker', 'Concertgebouworkest', 'NHK交響楽団'];
const SOLOISTS = [['Pianist', 'Krystian Zimerman'], ['Violinist', 'Anne-Sophie Mutter'], ['Cellist', 'Mischa Maisky'], ['Singer', 'Jessye Norman'], ['Organist', 'Marie-Claire Alain']];
const len = () => `${Math.floor(rnd() * 20)}:${String(Math.floor(rnd() * 60)).padStart(2, '0')}`;

function makeItem(i) {
  const performers = [{ role: 'Conductor', name: pick(CONDUCTORS) }, { role: 'Orchestra', name: pick(ORCHESTRAS) }];
  if (rnd() < 0.3) performers.push({ role: pick(SOLOISTS)[0], name: pick(SOLOISTS)[1] });
  const works = [];
  const nWorks = 1 + Math.floor(rnd() * 5);
  const itemComposer = rnd() < 0.6 ? pick(COMPOSERS) : '';
  for (let w = 0; w < nWorks; w++) {
    const tracks = [];
    const nTracks = rnd() < 0.15 ? 0 : 1 + Math.floor(rnd() * 6);
    for (let k = 0; k < nTracks; k++) tracks.push({ title: `Movement ${k + 1}`, duration: rnd() < 0.05 ? '' : len() });
    const work = { title: `Work ${w + 1}`, composer: itemComposer && rnd() < 0.8 ? '' : pick(COMPOSERS), tracks };
    if (!nTracks) work.duration = len();
    if (rnd() < 0.25) {
      const [role, name] = pick(SOLOISTS);
      work.performers = [{ role, name }];
      if (rnd() < 0.5) work.performersMode = 'additional';
    }
    works.push(work);
  }
  return { id: 'd' + i.toString(36), title: `Item ${i}`, composer: itemComposer, performers, works, label: 'DG', issuer: '', recordingYear: '', releaseYear: '', addedAt: i };
}

const all = Array.from({ length: maxItems }, (_, i) => makeItem(i));

function plain(items) {
  let sink = 0;
  for (const c of items) {
    sink += c.performers.length + c.composer.length;
    for (const w of c.works) {
      sink += w.composer.length + (w.performers ? w.performers.length : 0) + (w.duration ? w.duration.length : 0);
      for (const t of w.tracks) sink += t.duration.length;
    }
  }
  return sink;
}

function catalogue(items) {
  let sink = 0;
  for (const c of items) sink += cdPerformers(c).length + totalSeconds(c) + discComposer(c).length;
  return sink;
}

function time(fn, items) {
  const times = [];
  for (let r = 0; r < rounds; r++) {
    const t0 = process.hrtime.bigint();
    fn(items);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// Warm up both paths first.
plain(all);
catalogue(all);
console.log('items   plain ms  catalogue ms  µs/item  ratio');
const perItem = [];
for (const n of [maxItems / 5, maxItems / 2, maxItems].map(Math.round)) {
  const items = all.slice(0, n);
  const a = time(plain, items);
  const b = time(catalogue, items);
  perItem.push((b * 1000) / n);
  console.log(`${String(n).padStart(6)}  ${a.toFixed(2).padStart(8)}  ${b.toFixed(2).padStart(12)}  ${((b * 1000) / n).toFixed(3).padStart(7)}  ${(b / a).toFixed(2)}×`);
}
console.log(`per-item time, largest / smallest run: ${(perItem[perItem.length - 1] / perItem[0]).toFixed(2)} (1.00 is linear)`);
