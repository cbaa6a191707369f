// A small collection with audio for the player tests: three items, two playlists, generated WAV files.
import { wav } from './player-harness.mjs';

const tracks = (titles, secs) => titles.map((title, i) => ({ title, duration: `${Math.floor(secs[i] / 60)}:${String(secs[i] % 60).padStart(2, '0')}` }));
const audio = (id, n) => Array.from({ length: n }, (_, i) => ({ file: `${id}/0${i + 1}.wav`, name: `0${i + 1}.wav`, size: 1000, track: i + 1 }));

export const items = [
  { id: 'd1', title: 'Symphony No. 5', composer: 'Ludwig van Beethoven', addedAt: 3,
    works: [{ title: 'Symphony No. 5 in C minor', composer: '', tracks: tracks(['Allegro con brio', 'Andante con moto', 'Scherzo', 'Allegro'], [447, 578, 305, 690]) }],
    audio: audio('d1', 4) },
  { id: 'd2', title: 'Goldberg Variations', composer: 'Johann Sebastian Bach', medium: 'vinyl', addedAt: 2,
    works: [{ title: 'Goldberg Variations', composer: '', tracks: tracks(['Aria', 'Variatio 1'], [185, 62]) }],
    audio: audio('d2', 2) },
  { id: 'd3', title: 'Nocturnes', composer: 'Frédéric Chopin', addedAt: 1,
    works: [{ title: 'Nocturne Op. 9 No. 2', composer: '', tracks: [] , duration: '4:30' }],
    audio: audio('d3', 1) },
];

export const meta = {
  albums: [], order: { all: [], music: [] }, settings: {},
  playlists: [
    { id: 'p1', name: 'Evening', items: [
      { cdId: 'd1', file: 'd1/01.wav' }, { cdId: 'd1', file: 'd1/02.wav' }, { cdId: 'd2', file: 'd2/01.wav' },
      { cdId: 'd3', file: 'd3/01.wav' }, { cdId: 'd1', file: 'd1/04.wav' }, { cdId: 'gone', file: 'gone/01.wav' }] },
    { id: 'p2', name: 'Empty', items: [] },
  ],
};

// Files here: all of d1, the first of d2; d2/02 and d3 are on another computer.
export const here = ['d1/01.wav', 'd1/02.wav', 'd1/03.wav', 'd1/04.wav', 'd2/01.wav'];

export function audioFiles() {
  const m = new Map();
  here.forEach((f, i) => m.set(f, wav(6 + i, 8000, 330 + 60 * i)));
  return m;
}

export function seed(extra = {}) {
  return ({ items, meta, here, extra }) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    localStorage.clear();
    localStorage.setItem('zem.collection.v1', JSON.stringify(items));
    localStorage.setItem('zem.meta.v1', JSON.stringify(meta));
    localStorage.setItem('test.here', JSON.stringify(here));
    for (const [k, v] of Object.entries(extra)) localStorage.setItem(k, v);
  };
}
