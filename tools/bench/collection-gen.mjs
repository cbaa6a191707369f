// Realistic generated collections for the benchmarks: classical releases with works and tracks,
// performers with roles, labels and codes, box sets with disc numbers, cover file names, a few
// LPs and SACDs. Deterministic for a given size and seed, so runs compare.
import { existsSync, linkSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const COMPOSERS = ['Johann Sebastian Bach', 'Ludwig van Beethoven', 'Wolfgang Amadeus Mozart', 'Johannes Brahms', 'Franz Schubert',
  'Pyotr Ilyich Tchaikovsky', 'Antonín Dvořák', 'Gustav Mahler', 'Claude Debussy', 'Maurice Ravel', 'Dmitri Shostakovich',
  'Sergei Rachmaninoff', 'Frédéric Chopin', 'Robert Schumann', 'Felix Mendelssohn', 'Anton Bruckner', 'Jean Sibelius',
  'Béla Bartók', 'Igor Stravinsky', 'Georg Friedrich Händel', 'Joseph Haydn', 'Richard Strauss', '武満徹', 'Arvo Pärt'];
const FORMS = [['Symphony', 'Symphony'], ['Piano Concerto', 'PianoConcerto'], ['Violin Concerto', 'ViolinConcerto'],
  ['Cello Concerto', 'CelloConcerto'], ['Piano Sonata', 'Sonata'], ['String Quartet', 'Chamber'], ['Suite', 'Suite'],
  ['Overture', 'Overture'], ['Mass', 'Choral'], ['Variations', 'ThemeVariations']];
const KEYS = ['C major', 'C minor', 'D major', 'D minor', 'E-flat major', 'E minor', 'F major', 'F minor', 'G major', 'G minor', 'A major', 'A minor', 'B-flat major', 'B minor'];
const TEMPI = ['Allegro', 'Allegro con brio', 'Andante', 'Adagio', 'Adagio molto e cantabile', 'Scherzo. Allegro vivace',
  'Menuetto. Allegretto', 'Presto', 'Largo', 'Rondo. Allegro ma non troppo', 'Allegro moderato', 'Finale. Presto'];
const CONDUCTORS = ['Herbert von Karajan', 'Claudio Abbado', 'Carlos Kleiber', 'Leonard Bernstein', 'Simon Rattle',
  'Bernard Haitink', 'Mariss Jansons', '小澤征爾', 'Kirill Petrenko', 'Teodor Currentzis'];
const ORCHESTRAS = ['Berliner Philharmoniker', 'Wiener Philharmoniker', 'Royal Concertgebouw Orchestra', 'London Symphony Orchestra',
  'Chicago Symphony Orchestra', 'Symphonieorchester des Bayerischen Rundfunks', 'NHK交響楽団', 'Staatskapelle Dresden'];
const SOLOISTS = [['Martha Argerich', 'Pianist'], ['Maurizio Pollini', 'Pianist'], ['Anne-Sophie Mutter', 'Violinist'],
  ['Hilary Hahn', 'Violinist'], ['Mstislav Rostropovich', 'Cellist'], ['Jacqueline du Pré', 'Cellist'], ['内田光子', 'Pianist']];
const LABELS = [['Deutsche Grammophon', 'Universal Music'], ['Decca', 'Universal Music'], ['EMI Classics', 'EMI'],
  ['Sony Classical', 'Sony Music'], ['Philips', 'Universal Music'], ['harmonia mundi', 'harmonia mundi'], ['BIS', 'BIS Records']];
const MEDIA = ['cd', 'cd', 'cd', 'cd', 'cd', 'cd', 'vinyl', 'sacd', 'cassette', 'bluray'];

const pick = (r, list) => list[Math.floor(r() * list.length)];
const pad = (n, w) => String(n).padStart(w, '0');
const hex = (r, n) => Array.from({ length: n }, () => '0123456789abcdef'[Math.floor(r() * 16)]).join('');
const duration = (r) => `${Math.floor(2 + r() * 18)}:${pad(Math.floor(r() * 60), 2)}`;

function work(r) {
  const composer = pick(r, COMPOSERS);
  const [form, type] = pick(r, FORMS);
  const title = `${form} No. ${1 + Math.floor(r() * 9)} in ${pick(r, KEYS)}, Op. ${1 + Math.floor(r() * 130)}`;
  const tracks = Array.from({ length: 3 + Math.floor(r() * 5) }, (_, i) => ({ title: `${['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII'][i]}. ${pick(r, TEMPI)}`, duration: duration(r) }));
  const w = { title, composer, tracks, type };
  if (r() < 0.3) w.performers = [{ role: pick(r, SOLOISTS)[1], name: pick(r, SOLOISTS)[0] }];
  return w;
}

// One item; `i` makes its id and dates.
export function makeItem(r, i) {
  const works = Array.from({ length: 1 + Math.floor(r() * 4) }, () => work(r));
  const [label, issuer] = pick(r, LABELS);
  const performers = [{ role: 'Conductor', name: pick(r, CONDUCTORS) }, { role: 'Orchestra', name: pick(r, ORCHESTRAS) }];
  if (r() < 0.4) performers.push({ role: pick(r, SOLOISTS)[1], name: pick(r, SOLOISTS)[0] });
  const rec = 1950 + Math.floor(r() * 70);
  const item = {
    id: 'd' + (1700000000000 + i * 7919).toString(36) + hex(r, 6),
    title: works.length === 1 ? works[0].title : `${works[0].composer.split(' ').pop()}: ${works.map((w) => w.title.split(',')[0]).join(' · ')}`,
    composer: works[0].composer,
    performers,
    works,
    label,
    issuer,
    recordingYear: String(rec),
    releaseYear: String(rec + Math.floor(r() * 40)),
    catalogNo: `${pick(r, ['DG', 'SX', 'PHCP', '4'])} ${Math.floor(100000 + r() * 899999)}`,
    barcode: String(Math.floor(1e12 + r() * 8.99e12)),
    medium: pick(r, MEDIA),
    addedAt: 1600000000000 + i * 60000,
    updatedAt: 1600000000000 + i * 60000 + Math.floor(r() * 1e9),
    photoFile: `${hex(r, 16)}-${Math.floor(20000 + r() * 180000)}.jpg`,
  };
  if (r() < 0.3) item.notes = 'Remastered from the original tapes. Booklet with essays in English, German and French.';
  if (r() < 0.5) item.matrixRunout = `${hex(r, 6).toUpperCase()} 01 ${pick(r, ['@', '*', 'IFPI L' + hex(r, 3)])}`;
  return item;
}

// A collection of `n` items; a fifth of them come in box sets of 2 to 12 discs.
export function makeCollection(n, seed = 7) {
  const r = rng(seed + n);
  const cds = [];
  for (let i = 0; i < n; ) {
    if (r() < 0.2 && n - i > 2) {
      const total = Math.min(n - i, 2 + Math.floor(r() * 11));
      const set = { id: 's' + i.toString(36) + hex(r, 6), title: 'Complete ' + pick(r, FORMS)[0] + 's' };
      for (let d = 1; d <= total; d++, i++) cds.push({ ...makeItem(r, i), set: { ...set, disc: d, total } });
    } else {
      cds.push(makeItem(r, i++));
    }
  }
  cds.reverse(); // newest first, as the page keeps them
  return {
    cds,
    meta: { albums: [{ id: 'a1', name: 'Favourites', cdIds: cds.slice(0, 20).map((c) => c.id) }], playlists: [], order: { all: [], music: [] }, settings: { lang: 'en' } },
    sync: { metaAt: 0, deleted: {}, account: '' },
  };
}

// The text the host writes: compact, keys in byte order at every level (the generated keys are
// ASCII, where code-unit order is byte order).
export function canonical(value) {
  if (Array.isArray(value)) return '[' + value.map(canonical).join(',') + ']';
  if (value && typeof value === 'object')
    return '{' + Object.keys(value).sort().map((k) => JSON.stringify(k) + ':' + canonical(value[k])).join(',') + '}';
  return JSON.stringify(value);
}

// A data folder as a person's looks after some weeks: the collection, its previous copy (one item
// fewer) and 14 daily backups, each a day older with a few items fewer; with `cover`, the path of
// a picture, every named cover file is there (links to that picture). Answers the paths written.
export function writeDataFolder(dir, n, { cover = null, today = new Date() } = {}) {
  const doc = makeCollection(n);
  const texts = [];
  const put = (path, value) => {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, canonical(value));
    texts.push(path);
  };
  const older = (fewer) => ({ ...doc, cds: doc.cds.slice(Math.min(fewer, doc.cds.length)) });
  put(join(dir, 'collection.json'), doc);
  put(join(dir, 'collection.backup.json'), older(1));
  const step = Math.max(1, Math.ceil(n / 500));
  for (let d = 1; d <= 14; d++) {
    const day = new Date(today.getTime() - d * 86400000).toISOString().slice(0, 10);
    put(join(dir, 'backups', `collection-${day}.json`), older(1 + d * step));
  }
  if (cover) {
    mkdirSync(join(dir, 'covers'), { recursive: true });
    for (const name of new Set(doc.cds.map((c) => c.photoFile).filter(Boolean))) {
      const target = join(dir, 'covers', name);
      if (!existsSync(target)) linkSync(cover, target);
    }
  }
  return { doc, texts };
}

// node tools/bench/collection-gen.mjs DIR ITEMS [--cover=PICTURE] [--args=FILE]: writes such a data
// folder; with --args, also the collection as the page sends it to save_data ({"data": ...}, keys in
// the order the page builds them).
if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [dir, items, ...opts] = process.argv.slice(2);
  const opt = (name) => opts.find((o) => o.startsWith(`--${name}=`))?.slice(name.length + 3) ?? null;
  if (!dir || !(Number(items) > 0)) {
    console.error('usage: node tools/bench/collection-gen.mjs DIR ITEMS [--cover=PICTURE] [--args=FILE]');
    process.exit(2);
  }
  const { doc } = writeDataFolder(dir, Number(items), { cover: opt('cover') });
  if (opt('args')) writeFileSync(opt('args'), JSON.stringify({ data: doc }));
}
