// Time to map a generated box set release (headings, index tracks with
// sections, ranged credits) for 1 to 20 discs in Node. Goal: under 5 ms at 20 discs.
// Usage: node tools/bench/discogs.mjs [runs]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const runs = Math.max(5, Number(process.argv[2]) || 200);

const out = await build({
  entryPoints: [path.join(root, 'page/src/lookup/discogs.ts')],
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
  logLevel: 'silent',
});
const { dgRelease } = await import('data:text/javascript;base64,' + Buffer.from(out.outputFiles[0].text).toString('base64'));

const COMPOSERS = ['Jean Sibelius', 'Carl Nielsen', 'Edvard Grieg', 'Wilhelm Stenhammar'];
const SOLOISTS = [
  ['Mia Stone', 'Piano'],
  ['Karl Vogt', 'Violin [Solo]'],
  ['Ana Ruiz', 'Soprano Vocals'],
  ['Ben Cole', 'Cello'],
];

/** A box of `discs` CDs: per disc a symphony under a heading, an index of sections and a concerto as "Work: movement" tracks. */
export function boxSet(discs) {
  const tracklist = [];
  const extraartists = [
    { name: 'Northern Philharmonic', role: 'Orchestra' },
    { name: 'Anna Berg (2)', anv: 'ANNA BERG', role: 'Conductor' },
    { name: 'Tom Reed*', role: 'Producer' },
  ];
  for (let d = 1; d <= discs; d++) {
    const c = COMPOSERS[d % COMPOSERS.length];
    const [soloist, role] = SOLOISTS[d % SOLOISTS.length];
    tracklist.push({ type_: 'heading', title: `Symphony No. ${d} In E Minor, Op. ${30 + d}` });
    const moves = ['Andante, Ma Non Troppo – Allegro Energico', 'Andante (Ma Non Troppo Lento)', 'Scherzo: Allegro', 'Finale (Quasi Una Fantasia)'];
    moves.forEach((m, i) => tracklist.push({ position: `${d}-${i + 1}`, type_: 'track', title: m, duration: `${9 + i}:${String(10 + i * 7).padStart(2, '0')}` }));
    tracklist.push({
      type_: 'index',
      position: `${d}-8`,
      title: 'Suite: Karelia',
      duration: '',
      sub_tracks: ['Intermezzo', 'Ballade', 'Alla Marcia'].map((t, i) => ({ position: `${d}-8${'abc'[i]}`, type_: 'track', title: t, duration: `${3 + i}:0${i}` })),
    });
    ['I. Allegro Moderato', 'II. Adagio Di Molto', 'III. Allegro Ma Non Tanto'].forEach((m, i) =>
      tracklist.push({ position: `CD${d}-${i + 5}`, type_: 'track', title: `Violin Concerto In D Minor: ${m}`, duration: `${8 + i}:3${i}` }),
    );
    extraartists.push(
      { name: c, role: 'Composed By', tracks: `${d}-1 to ${d}-4` },
      { name: COMPOSERS[(d + 1) % COMPOSERS.length], role: 'Composed By', tracks: `CD${d}-5 to CD${d}-7, ${d}-8a – ${d}-8c` },
      { name: soloist, role, tracks: `CD${d}-5 to CD${d}-7` },
      { name: 'Coro Nuovo', role: 'Choir', tracks: `${d}-8b` },
    );
  }
  return {
    title: `The Complete Symphonies = Sämtliche Sinfonien`,
    year: 2004,
    country: 'Finland',
    artists: [{ name: 'Northern Philharmonic' }, { name: 'Anna Berg (2)' }],
    extraartists,
    tracklist,
    formats: [{ name: 'CD', qty: String(discs) }, { name: 'Box Set', qty: '1' }],
    labels: [{ name: 'Eastfield Classics', catno: 'EC 5000' }],
    identifiers: [
      { type: 'Barcode', value: '0 12345 67890 5' },
      { type: 'Matrix / Runout', value: 'EC 5000-01' },
      { type: 'SPARS Code', value: 'ddd' },
    ],
    companies: [{ name: 'Sonopress', entity_type_name: 'Manufactured By' }],
    images: [{ type: 'primary', uri: 'https://img.example/box.jpg' }],
  };
}

function time(doc) {
  for (let i = 0; i < 20; i++) dgRelease(doc, 'EC 5000');
  const t = [];
  for (let i = 0; i < runs; i++) {
    const a = performance.now();
    dgRelease(doc, 'EC 5000');
    t.push(performance.now() - a);
  }
  t.sort((x, y) => x - y);
  return { median: t[Math.floor(t.length / 2)], min: t[0] };
}

const check = dgRelease(boxSet(20), 'EC 5000');
console.log(
  `20-disc box: ${check.lookupDiscs.length} discs, ${check.lookupDiscs.reduce((a, d) => a + d.works.length, 0)} works, ` +
    `composer ${check.composer ?? '(per work)'}, ${check.performers.length} common performers`,
);
console.log(`mapping a generated box set release in Node, ${runs} runs each`);
let base = 0;
for (const discs of [1, 2, 5, 10, 15, 20]) {
  const doc = boxSet(discs);
  const { median, min } = time(doc);
  if (discs === 1) base = median;
  console.log(
    `${String(discs).padStart(2)} disc(s), ${String(doc.tracklist.length).padStart(3)} entries: median ${median.toFixed(3)} ms (min ${min.toFixed(3)})` +
      `  ×${(median / base).toFixed(1)} of 1 disc, ${(median / discs).toFixed(3)} ms per disc`,
  );
}
console.log('goal: under 5 ms for 20 discs');
