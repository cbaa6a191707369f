// Releases of the lookup stand-in: made up here, generated from a few parameters. Names, numbers and
// codes are invented; barcodes carry valid EAN-13 check digits so that the barcode reader accepts them.

import { createHash } from 'node:crypto';

export function ean13(first12) {
  let sum = 0;
  for (let i = 0; i < 12; i++) sum += Number(first12[i]) * (i % 2 ? 3 : 1);
  return first12 + ((10 - (sum % 10)) % 10);
}

const spaced = (code) => `${code[0]} ${code.slice(1, 7)} ${code.slice(7)}`;

function mbid(n, kind) {
  const hex = n.toString(16).padStart(8, '0');
  return `${hex}-${kind === 'group' ? '6000' : '5000'}-4000-8000-${String(n).padStart(12, '0')}`;
}

/**
 * One release: its Discogs search result, its Discogs release document and its MusicBrainz ids.
 * `discs` CDs (or records) of `tracks` tracks each, `works` per disc.
 */
function release({ id, artist, composer, title, barcode, catno, label, country, year, discs = 1, tracks = 4, format = 'CD', workTitle = 'Sonata No. {n}', mb = true, pressing = true }) {
  const tracklist = [];
  let workNo = 0;
  for (let d = 1; d <= discs; d++) {
    for (let w = 0; w < 2; w++) {
      workNo++;
      tracklist.push({ type_: 'heading', position: '', title: workTitle.replace('{n}', String(workNo)) + ' In C Minor', duration: '' });
      for (let k = 1; k <= tracks / 2; k++) {
        const t = w * (tracks / 2) + k;
        const position = format === 'Vinyl' ? `${String.fromCharCode(64 + 2 * (d - 1) + 1 + w)}${k}` : discs > 1 ? `${d}-${t}` : String(t);
        tracklist.push({ type_: 'track', position, title: ['Allegro Ma Non Troppo', 'Adagio', 'Menuetto', 'Presto'][(k - 1) % 4], duration: `${4 + k}:${String(10 + t).padStart(2, '0')}` });
      }
    }
  }
  const matrix = `${catno} 01 A`;
  const doc = {
    id,
    title,
    year,
    country,
    artists: [{ name: artist, anv: '', join: '', role: '', id: id * 10 + 1 }],
    extraartists: [
      { name: composer, role: 'Composed By', tracks: '', id: id * 10 + 2 },
      { name: artist, role: 'Piano', tracks: '', id: id * 10 + 1 },
    ],
    labels: [{ name: label, catno, id: 77 }],
    companies: pressing ? [{ name: 'Orbis Pressing Ltd.', entity_type_name: 'Manufactured By' }] : [],
    formats: [{ name: format, qty: String(discs), descriptions: ['Album'] }],
    identifiers: [
      { type: 'Barcode', value: spaced(barcode) },
      { type: 'Matrix / Runout', value: matrix },
      ...(pressing ? [{ type: 'SPARS Code', value: 'ddd' }] : []),
    ],
    images: [{ type: 'primary', uri: `{DISCOGS_IMG}/r${id}.png`, uri150: `{DISCOGS_IMG}/r${id}-150.png`, width: 600, height: 600 }],
    tracklist,
  };
  const result = {
    id,
    type: 'release',
    title: `${artist} - ${title}`,
    country,
    year: String(year),
    label: [label, 'Orbis Distribution'],
    catno,
    format: [format, 'Album'],
    barcode: [spaced(barcode), barcode, matrix],
    resource_url: `{DISCOGS}/releases/${id}`,
  };
  return { id, doc, result, barcode, catno, mb: mb ? { release: mbid(id, 'release'), group: mbid(id, 'group') } : null };
}

export const RELEASES = [
  release({ id: 5001, artist: 'Anna Berg', composer: 'Ludwig van Beethoven', title: 'Piano Sonatas No. 1 & 2', barcode: ean13('501234500011'), catno: 'ORB 1001', label: 'Orbis Classics', country: 'UK', year: 1991 }),
  // Another issue with the same barcode, fewer details.
  release({ id: 5004, artist: 'Anna Berg', composer: 'Ludwig van Beethoven', title: 'Piano Sonatas No. 1 & 2', barcode: ean13('501234500011'), catno: 'ORB-1001J', label: 'Orbis Japan', country: 'Japan', year: 1993, mb: false, pressing: false }),
  // The same catalogue number on vinyl.
  release({ id: 5002, artist: 'Anna Berg', composer: 'Ludwig van Beethoven', title: 'Piano Sonatas No. 1 & 2', barcode: ean13('501234500028'), catno: 'ORB 1001', label: 'Orbis Classics', country: 'UK', year: 1991, format: 'Vinyl' }),
  release({ id: 5003, artist: 'Anna Berg', composer: 'Franz Schubert', title: 'The Late Sonatas', barcode: ean13('501234500035'), catno: 'ORB 3003', label: 'Orbis Classics', country: 'Germany', year: 1997, discs: 3 }),
  release({ id: 5010, artist: 'Carl Dorn', composer: 'Joseph Haydn', title: 'The Symphonies', barcode: ean13('501234500103'), catno: 'ORB 1010', label: 'Orbis Classics', country: 'Austria', year: 2009, discs: 10, tracks: 8, workTitle: 'Symphony No. {n}' }),
];

/** A search result or release document with the stand-in's own addresses filled in. */
export function withAddresses(value, { discogs, discogsImg }) {
  return JSON.parse(JSON.stringify(value).replaceAll('{DISCOGS_IMG}', discogsImg).replaceAll('{DISCOGS}', discogs));
}

// ---------------------------------------------------------------------------
// MusicBrainz releases and the discs it knows by their table of contents

const seconds = (d) => d.split(':').reduce((a, p) => a * 60 + Number(p), 0);

/** The tracks of one disc of a release: "Work: movement" titles and lengths in seconds. */
function discTracks(r, disc) {
  const out = [];
  let heading = '';
  for (const t of r.doc.tracklist) {
    if (t.type_ === 'heading') heading = t.title;
    else if ((r.doc.formats[0].qty === '1' ? 1 : Number(t.position.split('-')[0])) === disc) out.push({ title: `${heading}: ${t.title}`, seconds: seconds(t.duration) });
  }
  return out;
}

/** A disc's track lengths in sectors, as a drive reads them: the printed length and a few frames (fewer than 38, so it rounds to it). */
export function discSectors(releaseId, disc = 1) {
  const r = RELEASES.find((x) => x.id === releaseId);
  return discTracks(r, disc).map((t, k) => t.seconds * 75 + ((releaseId + disc * 7 + k * 3) % 38));
}

/** The disc id of a disc whose first track starts at 0 and whose tracks have these lengths. */
export function discIdOf(sectors) {
  const hex = (n, w) => n.toString(16).toUpperCase().padStart(w, '0');
  let at = 150;
  const offsets = sectors.map((s) => ((at += s), at - s));
  let text = hex(1, 2) + hex(sectors.length, 2) + hex(at, 8);
  for (let i = 0; i < 99; i++) text += hex(offsets[i] ?? 0, 8);
  return createHash('sha1').update(text).digest('base64').replace(/\+/g, '.').replace(/\//g, '_').replace(/=/g, '-');
}

const credit = (...parts) => parts.map(([name, joinphrase = '']) => ({ name, joinphrase, artist: { id: `a-${name.length}`, name, 'sort-name': name } }));

function mbMedia(r, { discIds = true } = {}) {
  const count = Number(r.doc.formats[0].qty);
  return Array.from({ length: count }, (_, i) => {
    const disc = i + 1;
    const tracks = discTracks(r, disc);
    const sectors = discSectors(r.id, disc);
    return {
      position: disc,
      format: 'CD',
      title: '',
      'track-count': tracks.length,
      discs: discIds ? [{ id: discIdOf(sectors), sectors: sectors.reduce((a, b) => a + b, 150), 'offset-count': sectors.length }] : [],
      tracks: tracks.map((t, k) => ({ id: `t-${r.id}-${disc}-${k + 1}`, number: String(k + 1), position: k + 1, title: t.title, length: t.seconds * 1000, recording: { id: `rec-${r.id}-${disc}-${k + 1}`, title: t.title, length: t.seconds * 1000 + 133 } })),
    };
  });
}

const countryCode = { UK: 'GB', Japan: 'JP', Germany: 'DE', Austria: 'AT' };

/** The MusicBrainz release of a stand-in release (the classical credit: composer; performer). */
function mbReleaseOf(r, options) {
  const composer = r.doc.extraartists.find((c) => c.role === 'Composed By').name;
  return {
    id: r.mb.release,
    title: r.doc.title,
    status: 'Official',
    date: `${r.doc.year}-03-01`,
    country: countryCode[r.doc.country] ?? 'XE',
    barcode: r.barcode,
    'artist-credit': credit([composer, '; '], [r.doc.artists[0].name]),
    'label-info': [{ 'catalog-number': r.catno, label: { id: 'l-77', name: r.doc.labels[0].name } }],
    'release-group': { id: r.mb.group, 'primary-type': 'Album', title: r.doc.title },
    media: mbMedia(r, options),
  };
}

const SONATAS = RELEASES.find((r) => r.id === 5001);

/** The releases the MusicBrainz stand-in answers disc ids with. */
export const MB_RELEASES = [
  mbReleaseOf(SONATAS),
  // The Japanese pressing of the same disc: known to MusicBrainz only, not to Discogs.
  {
    ...mbReleaseOf(SONATAS),
    id: 'f0000001-5000-4000-8000-000000000001',
    title: 'ベートーヴェン：ピアノ・ソナタ第1番・第2番',
    country: 'JP',
    date: '1993-11-21',
    barcode: ean13('498765400001'),
    'artist-credit': credit(['ルートヴィヒ・ヴァン・ベートーヴェン', '; '], ['アンナ・ベルク']),
    'label-info': [{ 'catalog-number': 'ORBJ-1001', label: { id: 'l-78', name: 'オルビス・ジャパン' } }],
  },
  // Three discs; each medium carries its own disc id.
  mbReleaseOf(RELEASES.find((r) => r.id === 5003)),
  // No disc ids attached: found only by a close table of contents.
  mbReleaseOf(RELEASES.find((r) => r.id === 5010), { discIds: false }),
];
