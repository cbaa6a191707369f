import { describe, expect, it } from 'vitest';
import {
  dgClean,
  dgComposers,
  dgCreditApplies,
  dgCreditName,
  dgDiscLists,
  dgDiscOf,
  dgMedia,
  dgNameMap,
  dgNormalizeWorks,
  dgPerformers,
  dgRelease,
  dgReleaseContext,
  dgRoles,
  dgTitle,
  dgWorks,
  inferWorkType,
  type LookupResult,
  type MediaEntry,
} from '../../src/lookup/discogs';

// The page's type setup carries no Node types; the fixtures are read through Node's own loader.
type NodeFs = { readFileSync(path: URL, encoding: 'utf8'): string };
const { readFileSync } = (globalThis as unknown as { process: { getBuiltinModule(id: 'node:fs'): NodeFs } }).process.getBuiltinModule('node:fs');

const fixture = (name: string): Record<string, unknown> =>
  JSON.parse(readFileSync(new URL(`./fixtures/discogs/${name}.json`, import.meta.url), 'utf8'));

/** Works of a bare track list, built the way the release mapping builds them. */
const worksOf = (tracklist: unknown[], extra: Record<string, unknown> = {}) => {
  const doc = { tracklist, ...extra };
  const { context, composers } = dgReleaseContext(doc);
  return dgWorks(tracklist, composers, context);
};

describe('names and titles', () => {
  it.each([
    ['Name* (2)', 'Name'],
    ['Anna Berg (12)', 'Anna Berg'],
    ['Smith*, Jones*', 'Smith, Jones'],
    ['A*B', 'A*B'],
    ['Trio (1994)x', 'Trio (1994)x'],
    [' – ', ''],
    ['. · •', ''],
    [null, ''],
  ])('dgClean(%j) = %j', (input, out) => {
    expect(dgClean(input)).toBe(out);
  });

  it.each([
    ['Symphony No. 5 In C Minor', 'Symphony No. 5 in C minor'],
    ['Allegro Ma Non Troppo', 'Allegro ma non troppo'],
    ['Sonata In B-Flat Major', 'Sonata in B-flat major'],
    ['Sonata In B Flat Major', 'Sonata in B flat major'],
    ['Prelude In C♯ Minor, Op. 3', 'Prelude in C♯ minor, Op. 3'],
    ['Ballade In G-Sharp Minor', 'Ballade in G-sharp minor'],
    ['Fantasia In A', 'Fantasia in A'],
    ['II. Allegro Ma Non Troppo', 'II. Allegro ma non troppo'],
    ['Concerto: Allegro Non Molto', 'Concerto: Allegro non molto'],
    ['Largo — Presto Assai', 'Largo — Presto assai'],
    ['Finale - Presto Con Fuoco', 'Finale - Presto con fuoco'],
    ['Adagio Più Mosso', 'Adagio più mosso'],
    ['Mass In B Minor = Messe In h-Moll', 'Mass in B minor · Messe In h-Moll'],
    // A performer's name after the tempo word is left alone.
    ['Allegro By Ma Yo', 'Allegro By Ma Yo'],
    // Only Capitalised words are lowered.
    ['ALLEGRO MA NON TROPPO', 'ALLEGRO MA NON TROPPO'],
    ['Allegro MoLto', 'Allegro MoLto'],
    ['Live In Berlin', 'Live In Berlin'],
    ['In C', 'In C'],
    ['Grave – Allegro Di Molto E Con Brio', 'Grave – Allegro Di Molto E Con Brio'],
    // The Italian "and" is a particle like "ma" and "con"; before a mode it is the note E.
    ['III. Rondo – Allegro E Vivace', 'III. Rondo – Allegro e vivace'],
    ['Scherzo: Allegro Ed Energico', 'Scherzo: Allegro ed energico'],
    ['Allegro E Minor', 'Allegro E minor'],
    ['  — ', ''],
    [undefined, ''],
  ])('dgTitle(%j) = %j', (input, out) => {
    expect(dgTitle(input)).toBe(out);
  });

  it('prefers the printed name only when it is mixed case and the same name', () => {
    expect(dgCreditName({ name: 'ANNA BERG (2)', anv: 'Anna Berg' })).toBe('Anna Berg');
    expect(dgCreditName({ name: 'Anna Berg', anv: 'ANNA BERG' })).toBe('Anna Berg');
    expect(dgCreditName({ name: 'Anna Berg', anv: 'A. Berg' })).toBe('Anna Berg');
    expect(dgCreditName({ name: 'Anna Berg*' })).toBe('Anna Berg');
  });

  it('uses the best-cased spelling found anywhere on the release', () => {
    const doc = {
      extraartists: [{ name: 'EVA LUND', role: 'Piano' }],
      tracklist: [{ position: '1', title: 'X', extraartists: [{ name: 'EVA LUND', anv: 'Eva Lund', role: 'Piano' }] }],
      artists: [{ name: 'EVA LUND' }],
    };
    const map = dgNameMap(doc);
    expect(map.get('EVA LUND')).toBe('Eva Lund');
    expect(dgPerformers(doc.extraartists, doc.artists, [], map)).toEqual([{ name: 'Eva Lund', role: 'Pianist' }]);
  });
});

describe('roles, composers and credit scope', () => {
  it.each([
    ['Violin [Solo]', ['Violinist']],
    ['Bass-Baritone Vocals', ['Singer']],
    ['Producer', []],
    ['Conducted By', ['Conductor']],
    ['Orchestra', ['Orchestra']],
    ['Chorus Master', ['Chorus master']],
    ['Choir Director', ['Chorus master']],
    ['Choirmaster', ['Chorus master']],
    ['Chorus [Children’s]', ['Ensemble']],
    ['Soprano Vocals, Alto Vocals', ['Singer']],
    ['Piano, Harpsichord', ['Pianist', 'Other']],
    ['Violoncello', ['Cellist']],
    ['Viola', ['Other']],
    ['Leader, Violin', ['Other', 'Violinist']],
    ['Orchestra [Strings], Conductor', ['Orchestra', 'Conductor']],
    ['Liner Notes', []],
    ['', []],
  ])('dgRoles(%j) = %j', (role, roles) => {
    expect(dgRoles(role)).toEqual(roles);
  });

  it('takes the chorus master text from the page texts', () => {
    const t = (key: string) => (key === 'roleChorusMaster' ? '合唱指揮' : key);
    expect(dgRoles('Chorus Master, Choir', t)).toEqual(['合唱指揮', 'Ensemble']);
  });

  it('finds composers by role without repeats', () => {
    const credits = [
      { name: 'J.S. Bach*', role: 'Composed By' },
      { name: 'J.S. Bach', role: 'Written-By' },
      { name: 'Anna', role: 'Music By [Additional]' },
      { name: 'Ben', role: 'Lyrics By' },
      { name: '', role: 'Composer' },
    ];
    expect(dgComposers(credits)).toEqual(['J.S. Bach', 'Anna']);
  });

  const positions = ['1', '2', '3', '4', 'A1', 'A2', 'B1', '5a', '5b', '2-5'];
  it.each([
    ['', '9', true],
    ['1', '', false],
    ['2', '2', true],
    ['1 to 3', '2', true],
    ['1 TO 3', '4', false],
    ['A1–B1', 'A2', true],
    ['A1 — B1', 'B1', true],
    ['A1 - B1', 'A2', true],
    ['A1-B1', 'A2', false],
    ['1-3', '3', true],
    ['1-3', '4', false],
    ['2-5', '3', false],
    ['2-5', '2-5', true],
    ['1, 3', '3', true],
    ['1; 3', '2', false],
    ['1 to 9', '2', false],
    ['5a to 5b', '5a', true],
  ])('scope %j applies to %j: %s', (scope, pos, applies) => {
    expect(dgCreditApplies(scope, pos, positions)).toBe(applies);
  });
});

describe('performers', () => {
  it('infers roles from artist names and their order', () => {
    const artists = ['Mia Stone', 'Northern Philharmonic', 'Anna Berg', 'Coro Nuovo', 'Eva Lund', 'Various', 'J. Haydn'].map((name) => ({ name }));
    expect(dgPerformers([], artists, ['J. Haydn'], new Map())).toEqual([
      { name: 'Mia Stone', role: 'Other' },
      { name: 'Northern Philharmonic', role: 'Orchestra' },
      { name: 'Anna Berg', role: 'Conductor' },
      { name: 'Coro Nuovo', role: 'Ensemble' },
      { name: 'Eva Lund', role: 'Other' },
    ]);
  });

  it('keeps explicit credits and follows an orchestra known from its credit', () => {
    const credits = [
      { name: 'City Strings', role: 'Orchestra' },
      { name: 'Anna Berg', role: 'Piano, Conductor' },
    ];
    const artists = [{ name: 'City Strings' }, { name: 'Ivo Lind' }, { name: 'Anna Berg' }, { name: 'Eva Lund' }];
    expect(dgPerformers(credits, artists, [], new Map())).toEqual([
      { name: 'City Strings', role: 'Orchestra' },
      { name: 'Anna Berg', role: 'Pianist' },
      { name: 'Anna Berg', role: 'Conductor' },
      { name: 'Ivo Lind', role: 'Conductor' },
      { name: 'Eva Lund', role: 'Other' },
    ]);
  });
});

describe('works from a track list', () => {
  it('groups untitled movements into one work', () => {
    const works = worksOf([
      { position: '1', type_: 'track', title: 'I. Allegro', duration: '7:31' },
      { position: '2', type_: 'track', title: 'II. Adagio', duration: '9:02' },
      { position: '3', type_: 'track', title: 'III. Presto', duration: '5:50' },
    ]);
    expect(works).toEqual([
      {
        title: '',
        composer: '',
        tracks: [
          { title: 'I. Allegro', duration: '7:31' },
          { title: 'II. Adagio', duration: '9:02' },
          { title: 'III. Presto', duration: '5:50' },
        ],
      },
    ]);
  });

  it('groups "Work: movement" titles and splits at a new work title', () => {
    const works = worksOf([
      { position: '1', title: 'Piano Sonata No. 8: I. Grave – Allegro Di Molto E Con Brio', duration: '8:54' },
      { position: '2', title: 'Piano Sonata No. 8: II. Adagio Cantabile', duration: '5:12' },
      { position: '3', title: 'Rondo In A Minor', duration: '9:00' },
      { position: '4', title: 'Presto', duration: '1:00' },
      { position: '5', title: '2. Andante', duration: '2:00' },
      { position: 'B1', title: 'Ode: I. Allegro', duration: '3:00' },
    ]);
    expect(works.map((w) => [w.title, w.tracks.map((t) => t.title)])).toEqual([
      ['Piano Sonata No. 8', ['I. Grave – Allegro Di Molto E Con Brio', 'II. Adagio cantabile']],
      ['Rondo in A minor', ['Rondo in A minor']],
      ['', ['Presto', 'Andante']],
      ['Ode', ['I. Allegro']],
    ]);
    expect(works[3].tracks[0].position).toBe('B1');
  });

  it('turns an index of sections into one work with the summed duration', () => {
    const index = (duration: string, subs: string[]) => ({
      type_: 'index',
      position: '5',
      title: 'Toccata',
      duration,
      sub_tracks: subs.map((d, i) => ({ position: `5${'abc'[i]}`, title: `Part ${i}`, duration: d })),
    });
    const [summed] = worksOf([index('', ['1:00', '2:30', '0:45'])]);
    expect(summed).toEqual({ title: 'Toccata', composer: '', tracks: [], duration: '4:15' });
    expect(worksOf([index('12:00', ['1:00', '2:30', '0:45'])])[0].duration).toBe('12:00');
    expect(worksOf([index('', ['59:00', '2:30', ''])])[0]).toEqual({ title: 'Toccata', composer: '', tracks: [] });
    expect(worksOf([index('', ['59:00', '2:30', '1:00'])])[0].duration).toBe('62:30');
  });

  it('gives each work its composer from scoped credits, and no common composer', () => {
    const r = dgRelease(fixture('sonatas-cd'));
    expect(r.composer).toBeUndefined();
    expect(r.works!.map((w) => w.composer)).toEqual(['Ludwig van Beethoven', 'Wolfgang Amadeus Mozart']);
    expect(r.performers).toEqual([{ name: 'Mia Stone', role: 'Pianist' }]);
    expect(r.works![1]).toMatchObject({ performers: [{ name: 'Karl Vogt', role: 'Violinist' }], performersMode: 'additional' });
    expect(r.works![0].performers).toBeUndefined();
    expect(r.type).toBe('Sonata');
  });

  it('builds works under headings and indexes with their own credits', () => {
    const r = dgRelease(fixture('index-heading'));
    expect(r.works).toEqual([
      {
        title: 'Requiem, Op. 48',
        composer: 'Gabriel Fauré',
        type: 'Choral',
        tracks: [
          { title: 'Introït Et Kyrie', duration: '6:02' },
          { title: 'Offertoire', duration: '8:15' },
          { title: 'In Paradisum', duration: '3:40' },
        ],
        performers: [
          { name: 'Choir Of St. Mary', role: 'Ensemble' },
          { name: 'Lena Holm', role: 'Chorus master' },
          { name: 'Jon Park', role: 'Singer' },
        ],
        performersMode: 'additional',
      },
      { title: 'Ancient Airs And Dances: Suite No. 1', composer: '', type: 'Suite', tracks: [], duration: '4:15' },
      {
        title: 'The Pines Of Rome',
        composer: 'Ottorino Respighi',
        tracks: [
          { title: 'The Pines Of The Villa Borghese', duration: '2:50' },
          { title: 'Pines Near A Catacomb', duration: '' },
        ],
      },
    ]);
    expect(r.performers).toEqual([
      { name: 'City Strings', role: 'Orchestra' },
      { name: 'Ivo Lind', role: 'Conductor' },
    ]);
    expect(r.type).toBeUndefined();
    expect(r.composer).toBeUndefined();
  });
});

describe('normalising works', () => {
  it('folds a work named after its only track and lifts what all works share', () => {
    const perf = (name: string, role: string) => ({ name, role });
    const r: LookupResult = {
      composer: 'Someone Else',
      type: 'Opera',
      performers: [perf('X', 'Other')],
      works: [
        { title: 'Prelude No. 1', composer: 'F. Chopin', type: 'Other', tracks: [{ title: 'Prélude  No.1', duration: '2:00' }] },
        { title: 'Prelude No. 1', composer: 'F. Chopin', type: 'Other', tracks: [{ title: 'Prelude No. 1', duration: '1:00' }], performers: [perf('A', 'Pianist'), perf('B', 'Other')] },
        { title: 'Étude', composer: 'F. Chopin', tracks: [{ title: 'Étude', duration: '', position: 'A1' }], performers: [perf('A', 'Pianist')] },
      ],
    };
    dgNormalizeWorks(r);
    expect(r.composer).toBe('F. Chopin');
    expect(r.type).toBeUndefined();
    expect(r.performers).toEqual([]);
    expect(r.works).toEqual([
      { title: 'Prelude No. 1', composer: '', type: 'Other', tracks: [{ title: 'Prélude  No.1', duration: '2:00' }] },
      { title: 'Prelude No. 1', composer: '', type: 'Other', tracks: [], duration: '1:00', performers: [perf('A', 'Pianist'), perf('B', 'Other')], performersMode: 'additional' },
      { title: 'Étude', composer: '', tracks: [{ title: 'Étude', duration: '', position: 'A1' }], performers: [perf('A', 'Pianist')], performersMode: 'additional' },
    ]);
  });

  it('takes common performers from the works of every disc', () => {
    const p = { name: 'Anna', role: 'Pianist' };
    const q = { name: 'Ben', role: 'Cellist' };
    const r: LookupResult = {
      lookupDiscs: [
        { disc: 1, medium: 'cd', mediumName: '', works: [{ title: 'A', composer: '', tracks: [], performers: [p, q] }] },
        { disc: 2, medium: 'cd', mediumName: '', works: [{ title: 'B', composer: '', tracks: [], performers: [p] }] },
      ],
    };
    dgNormalizeWorks(r);
    expect(r.performers).toEqual([p]);
    expect(r.lookupDiscs![0].works[0]).toMatchObject({ performers: [q], performersMode: 'additional' });
    expect(r.lookupDiscs![1].works[0].performers).toBeUndefined();
    const empty: LookupResult = { performers: [p], works: [] };
    expect(dgNormalizeWorks(empty).performers).toEqual([p]);
  });
});

describe('work types', () => {
  it.each([
    ['Piano Concerto No. 2', 'PianoConcerto'],
    ['Konzert für Violine (Violin Concerto)', 'ViolinConcerto'],
    ['チェロ協奏曲', 'CelloConcerto'],
    ['Concerto Grosso', 'Concerto'],
    ['Goldberg Variations', 'ThemeVariations'],
    ['Variationen', 'ThemeVariations'],
    ['Variationsfolge', ''],
    ['Sinfonia Concertante', 'Symphony'],
    ['Sonatina', 'Sonata'],
    ['Ouverture', 'Overture'],
    ['Suite No. 1', 'Suite'],
    ['Suites', ''],
    ['Operatic Arias', ''],
    ['Opera Arias', 'Opera'],
    ['Swan Lake Ballet', 'Ballet'],
    ['Mass In B Minor', 'Choral'],
    ['Massive Attack', ''],
    ['Requiem', 'Choral'],
    ['String Quartet No. 14', 'Chamber'],
    ['Piano Trio', 'Chamber'],
    ['Triomphe', ''],
    ['交響曲第5番', 'Symphony'],
    // Several solo instruments: a concerto, but no piano or violin concerto.
    ['Triple Concerto In C Major, Op. 56', 'Concerto'],
    ['Concerto For Flute, Violin And Harpsichord In A Minor, BWV 1044', 'Concerto'],
    ['Double Concerto For Violin And Cello', 'Concerto'],
    ['Concerto For Two Violins', 'ViolinConcerto'],
    ['Concerto pour violoncelle', 'CelloConcerto'],
    ['', ''],
  ])('inferWorkType(%j) = %j', (title, type) => {
    expect(inferWorkType(title)).toBe(type);
  });
});

describe('media and discs', () => {
  it.each([
    [[{ name: 'CD', qty: '2' }], ['cd', 'cd']],
    [[{ name: 'Vinyl', qty: 'x' }, { name: 'Box Set', qty: '1' }, { name: 'all media' }, { name: 'FILE' }], ['vinyl']],
    [[{ name: 'Blu-ray-R', qty: 0 }, { name: 'DVD-Video' }, { name: 'SACD' }, { name: 'Cassette' }], ['bluray', 'dvd', 'sacd', 'cassette']],
    [[{ name: 'Memory Stick', descriptions: ['microSD'] }, { name: 'Memory Stick', text: 'SDHC card' }, { name: 'Memory Stick', text: 'USD' }], ['sd', 'sd', 'usb']],
    [[{ name: 'USB Memory Stick' }, { name: 'SD Card' }], ['usb', 'sd']],
  ])('dgMedia(%j) gives %j', (formats, media) => {
    expect(dgMedia(formats).map((m) => m.medium)).toEqual(media);
  });

  it('names other media and caps the quantity', () => {
    expect(dgMedia([{ name: 'Shellac', qty: '2' }])).toEqual([
      { medium: 'other', mediumName: 'Shellac' },
      { medium: 'other', mediumName: 'Shellac' },
    ]);
    expect(dgMedia([{ name: 'CD', qty: '5000' }])).toHaveLength(999);
  });

  const m = (...kinds: string[]): MediaEntry[] => kinds.map((medium) => ({ medium, mediumName: '' }));
  it.each([
    ['2-5', m('cd', 'cd'), 2],
    ['CD2-5', m('cd', 'cd'), 2],
    ['CD2-5', [], 2],
    ['CD 2.5', m('cd', 'cd'), 2],
    ['CD', m('dvd', 'cd'), 2],
    ['DVD-1', m('cd', 'dvd'), 2],
    ['BD1-3', m('cd', 'bluray'), 2],
    ['LP2-A1', m('vinyl', 'vinyl'), 2],
    ['C1', m('vinyl', 'vinyl'), 2],
    ['b', m('vinyl', 'vinyl'), 1],
    ['E1', m('vinyl', 'vinyl'), 0],
    ['A1', m('cd'), 0],
    ['3', m('vinyl', 'vinyl', 'cd'), 3],
    ['3', m('vinyl', 'cd', 'dvd'), 0],
    ['3', m('cd', 'cd'), 0],
    ['', m('cd'), 0],
    // A runaway disc number must not make the page build millions of discs.
    ['CD123456789-1', m('cd'), 999],
    // A bare number names a disc only among several items, and only one the release has.
    ['123456789-1', m('cd'), 0],
    ['3.1', m('cd'), 0],
    ['3-1', m('cd', 'cd'), 0],
    ['12.', m('cd', 'cd'), 0],
    ['BR1-1', m('cd', 'bluray'), 2],
    ['BR2-3', m('cd', 'bluray', 'bluray'), 3],
    ['Blu-ray 2-1', m('bluray', 'bluray'), 2],
  ])('position %j on %j is disc %i', (position, media, disc) => {
    expect(dgDiscOf({ position }, media)).toBe(disc);
  });

  it('splits two LPs and a CD by sides and plain numbers', () => {
    const r = dgRelease(fixture('lps-and-cd'));
    expect(r.medium).toBe('vinyl');
    expect(r.lookupDisc).toBe(1);
    expect(r.lookupDiscs!.map((d) => [d.disc, d.medium, d.works.flatMap((w) => w.tracks.map((t) => t.position ?? t.title))])).toEqual([
      [1, 'vinyl', ['A1', 'B1']],
      [2, 'vinyl', ['C1', 'D1']],
      [3, 'cd', ['I. Allegro', 'I. Allegro non molto']],
    ]);
    expect(r.works).toBe(r.lookupDiscs![0].works);
    expect(r.composer).toBe('Antonio Vivaldi');
    expect(r.performers).toEqual([
      { name: 'Camerata Nova', role: 'Orchestra' },
      { name: 'Eva Lund', role: 'Conductor' },
    ]);
  });

  it('follows disc prefixes, headings and indexes split across discs in a box', () => {
    const r = dgRelease(fixture('box-discs'));
    expect(r.lookupDiscs!.map((d) => d.works.map((w) => [w.title, w.tracks.map((t) => t.title)]))).toEqual([
      [['Symphony No. 1 in E minor', ['Andante, ma non troppo – Allegro energico', 'Andante (ma non troppo lento)']]],
      [
        ['Symphony No. 2 in D major', ['Allegretto', 'Finale']],
        ['Symphony No. 7', ['Adagio']],
      ],
      [['Symphony No. 7', ['Vivacissimo']]],
    ]);
    expect(r).toMatchObject({ composer: 'Jean Sibelius', type: 'Symphony', lookupDisc: 1, medium: 'cd' });
  });

  it('answers the lowest disc and adds empty discs up to the number of media', () => {
    const doc = { formats: [{ name: 'CD', qty: 4 }], tracklist: [{ position: '3-1', title: 'Late' }, { position: '2-1', title: 'Early' }] };
    const r = dgRelease(doc);
    expect(r.lookupDisc).toBe(2);
    expect(r.lookupDiscs!.map((d) => d.works.length)).toEqual([0, 1, 1, 0]);
    expect(r.works![0].title).toBe('Early');
    const lists = dgDiscLists([{ type_: 'heading', title: 'H' }, { position: '2-1', title: 'x' }, { title: 'y' }], m('cd', 'cd'));
    expect([...lists.discs.keys()]).toEqual([2]);
    expect(lists.discs.get(2)!.map((e) => e.title)).toEqual(['H', 'x', 'y']);
  });
});

describe('releases as a collector reads them', () => {
  /** Per disc: its medium and works, each as title, composer and track titles (or its length when it is a single track). */
  const discsOf = (r: LookupResult) =>
    (r.lookupDiscs ?? [{ disc: 1, medium: r.medium ?? 'cd', mediumName: '', works: r.works ?? [] }]).map((d) => [
      d.disc,
      d.medium,
      d.works.map((w) => [w.title, w.composer || r.composer || '', w.tracks.length ? w.tracks.map((t) => t.title) : (w.duration ?? '')]),
    ]);

  it('keeps a one-CD release with positions "1." … "6." on one disc', () => {
    const r = dgRelease(fixture('one-cd-numbered'));
    expect(r.lookupDiscs).toBeUndefined();
    expect(discsOf(r)).toEqual([
      [
        1,
        'cd',
        [
          ['Concerto in D major, RV 93', 'Antonio Vivaldi', ['I. Allegro Giusto', 'II. Largo', 'III. Allegro']],
          ['Sonata in C major, RV 82', 'Antonio Vivaldi', ['I. Allegro non molto', 'II. Larghetto', 'III. Allegro']],
        ],
      ],
    ]);
    expect(r.performers).toEqual([{ name: 'Tomas Ek', role: 'Other' }]);
    expect(r.works![0].performers).toEqual([{ name: 'Lake Chamber Players', role: 'Ensemble' }]);
  });

  const flat = (...positions: string[]) => positions.map((position) => ({ position, type_: 'track', title: `T ${position}` }));
  const cd = [{ medium: 'cd', mediumName: '' }];
  it.each([
    ['track numbers with a dot', flat('1.', '2.', '3.', '11.', '12.'), [1]],
    ['two-part numbers of one disc', flat('1.01', '2.01', '3.01', '4.01'), [1]],
    ['index points of track 3', [...flat('1', '2'), { position: '3', type_: 'index', title: 'S', sub_tracks: flat('3.1', '3.2', '3.3', '3.4') }, ...flat('4')], [1]],
    ['disc–track pairs throughout', flat('1-1', '1-2', '1-3', '2-1', '2-2'), [1, 2]],
    ['pairs that skip a disc', flat('1-1', '1-2', '3-1', '3-2'), [1]],
  ])('on a release of one CD, %s', (_name, tracklist, discs) => {
    expect([...dgDiscLists(tracklist, cd).discs.keys()]).toEqual(discs);
    const r = dgRelease({ formats: [{ name: 'CD', qty: '1' }], tracklist });
    expect(r.lookupDiscs?.length ?? 1).toBe(discs.length);
  });

  it('counts index points inside one CD track as that one track', () => {
    const r = dgRelease(fixture('index-points'));
    expect(r.lookupDiscs).toBeUndefined();
    expect(discsOf(r)).toEqual([
      [
        1,
        'cd',
        [
          ['Academic Festival Overture, Op. 80', 'Johannes Brahms', '10:12'],
          ['Symphony No. 3 in F major, Op. 90', 'Johannes Brahms', '37:00'],
          ['Tragic Overture, Op. 81', 'Johannes Brahms', '13:05'],
        ],
      ],
    ]);
    expect(r.performers).toEqual([
      { name: 'Hallberg Symphony Orchestra', role: 'Orchestra' },
      { name: 'Maren Solvik', role: 'Conductor' },
    ]);
  });

  it('keeps a work whole: movements with subtitles, and a movement written as an index under the heading', () => {
    const r = dgRelease(fixture('heading-movements'));
    expect(discsOf(r)).toEqual([
      [
        1,
        'cd',
        [
          ['', 'Johannes Brahms', ['I. Allegro molto', 'II. Scherzo: Allegro non troppo', 'III. Rondo']],
          ['Symphony No. 3 in F major, Op. 90', 'Johannes Brahms', ['I. Allegro con brio', 'II. Andante', 'III. Poco Allegretto: Trio', 'IV. Allegro']],
        ],
      ],
    ]);
    // The movement's index holds two sections of one track: their lengths add up.
    expect(r.works![1].tracks[0].duration).toBe('13:10');
    expect(r.performers).toEqual([
      { name: 'Vestfjord Philharmonic', role: 'Orchestra' },
      { name: 'Ola Brekke', role: 'Conductor' },
    ]);
  });

  it('keeps the headline soloist of a concerto named only as release artist', () => {
    const r = dgRelease(fixture('headline-soloist'));
    expect(discsOf(r)).toEqual([[1, 'cd', [['', 'Frédéric Chopin', ['I. Allegro Maestoso', 'II. Romanze: Larghetto', 'III. Rondo: Vivace']]]]]);
    expect(r.performers).toEqual([
      { name: 'Eva Lind', role: 'Pianist' },
      { name: 'Riverside Orchestra', role: 'Orchestra' },
      { name: 'Jan Holt', role: 'Conductor' },
    ]);
  });

  it.each([
    ['Northern Brass Quintet', 'Canzon Septimi Toni', 'Ensemble'],
    ['The Riverside Band', 'Marches', 'Ensemble'],
    ['Aurora Wind Soloists', 'Partita', 'Ensemble'],
    ['Karl Vogt', 'Violin Concerto In D Major, Op. 35: I. Allegro Moderato', 'Violinist'],
    ['Ben Cole', 'Cello Concerto In B Minor', 'Cellist'],
    ['Lea Marin', 'French Suite No. 5', 'Other'],
    ['Paolo Bandini', 'Arias', 'Other'],
  ])('keeps release artist %j on %j as %s', (name, title, role) => {
    const r = dgRelease({ artists: [{ name }], tracklist: [{ position: '1', type_: 'track', title, duration: '3:00' }] });
    expect(r.performers).toEqual([{ name, role }]);
  });

  it('finds the Blu-ray discs of a box by their "BR" positions', () => {
    const r = dgRelease(fixture('bluray-box'));
    expect(discsOf(r)).toEqual([
      [1, 'cd', [['Das Rheingold', 'Richard Wagner', ['Prelude', 'Entry Of The Gods']]]],
      [2, 'cd', [['Die Walküre', 'Richard Wagner', ['Ride Of The Valkyries']]]],
      [3, 'bluray', [['Siegfried', 'Richard Wagner', ['Forest Murmurs', 'Finale']]]],
      [4, 'bluray', [['Götterdämmerung', 'Richard Wagner', ['Funeral March']]]],
    ]);
    expect(r.performers).toEqual([
      { name: 'Ines Roth', role: 'Conductor' },
      { name: 'Nordic Festival Orchestra', role: 'Orchestra' },
    ]);
  });

  it('reads titles of single pieces, bracketed colons and section headings', () => {
    const r = dgRelease(fixture('minor-titles'));
    expect(discsOf(r)).toEqual([
      [
        1,
        'cd',
        [
          ['Adagio in B-flat major, K.411', 'Wolfgang Amadeus Mozart', '5:10'],
          ['Rondo: Allegro From Quintet in E-flat major, K.407', 'Wolfgang Amadeus Mozart', '4:44'],
          ['Serenade (Arranged For Winds: Harmoniemusik)', 'Wolfgang Amadeus Mozart', '9:30'],
          ['Concerto For Flute, Violin And Harpsichord in A minor, BWV 1044', 'Johann Sebastian Bach', ['I. Allegro', 'II. Adagio ma non Tanto E Dolce', 'III. Alla Breve']],
          ['Triple Concerto in C major, Op. 56', 'Ludwig van Beethoven', ['II. Largo', 'III. Rondo alla Polacca – Allegro e vivace']],
        ],
      ],
    ]);
    expect(r.works!.map((w) => w.type)).toEqual([undefined, 'Chamber', undefined, 'Concerto', 'Concerto']);
    expect(r.performers).toEqual([{ name: 'Aurora Wind Soloists', role: 'Ensemble' }]);
    expect(r.works![3].performers).toEqual([{ name: 'Ana Ruiz', role: 'Other' }]);
  });

  it.each([
    ['Adagio In B-Flat Major, K.411', [['Adagio in B-flat major, K.411', 1]]],
    ['Andante In C Major, K. 315', [['Andante in C major, K. 315', 1]]],
    ['Rondo: Allegro From Quintet, K.407', [['Rondo: Allegro From Quintet, K.407', 1]]],
    ['Symphony No. 9 (Finale: Ode To Joy)', [['Symphony No. 9 (Finale: Ode To Joy)', 1]]],
    ['Adagio', [['', 1]]],
  ])('keeps %j as one piece', (title, works) => {
    expect(worksOf([{ position: '1', type_: 'track', title, duration: '4:00' }]).map((w) => [w.title, w.tracks.length])).toEqual(works);
  });
});

describe('the whole release', () => {
  it('maps a single-disc release with its codes and companies', () => {
    const r = dgRelease(fixture('symphony-cd'));
    expect(r).toEqual({
      title: 'Symphony No. 5 in C minor',
      composer: 'Ludwig van Beethoven',
      medium: 'cd',
      mediumName: '',
      works: [
        {
          title: '',
          composer: '',
          tracks: [
            { title: 'I. Allegro', duration: '7:31' },
            { title: 'II. Adagio', duration: '9:02' },
            { title: 'III. Presto', duration: '' },
          ],
        },
      ],
      performers: [
        { name: 'Northern Philharmonic', role: 'Orchestra' },
        { name: 'Anna Berg', role: 'Conductor' },
      ],
      label: 'Eastfield Classics',
      catalogNo: 'EC 1001',
      releaseCatno: 'EC 1001',
      matrixRunout: 'EC 1001 01',
      coverUrl: 'https://img.example/front.jpg',
      artistLine: 'Ludwig van Beethoven',
      releaseYear: '1998',
      madeIn: 'Germany',
      manufacturer: 'Sonopress',
      recordingVenue: 'Great Hall, Leeds',
      barcode: '012345678905',
      spars: 'DDD',
      ifpiMastering: 'IFPI L123',
      ifpiMould: 'IFPI 0456',
    });
  });

  it.each([
    ['SK 46672', { matrixRunout: 'SK 46672' }],
    [' sk46672-01 a ', { matrixRunout: 'sk46672-01 a' }],
    ['SK 99999', { catalogNo: 'SK 99999', matrixRunout: 'SK46672-01 A' }],
    ['0 12345 67890 5', { matrixRunout: 'SK46672-01 A' }],
    ['123456789012345', { catalogNo: '123456789012345' }],
    ['', { matrixRunout: 'SK46672-01 A' }],
  ])('puts the query %j where it belongs', (query, expected) => {
    const r = dgRelease(fixture('sonatas-cd'), query);
    expect(r).toMatchObject(expected);
    if (!('catalogNo' in expected)) expect(r.catalogNo).toBeUndefined();
    expect(r.releaseCatno).toBeUndefined();
    expect(r.releaseYear).toBeUndefined();
  });

  it.each([
    [[{ type: 'Barcode', value: '7 61195 12345 6' }], { barcode: '761195123456' }],
    [[{ type: 'Barcode', value: '12345678901234567890' }, { type: 'Barcode', value: '0 12345 67890 5' }], { barcode: '012345678905' }],
    [[{ type: 'Barcode', value: '12345 6789' }, { type: 'Barcode', value: 'ABC 123456789012' }], {}],
    [[{ type: 'SPARS Code', value: 'aad' }], { spars: 'AAD' }],
    [[{ type: 'SPARS Code', value: ' ' }, { type: 'SPARS Code', value: 'DDD / ADD' }], { spars: 'DDD / ADD' }],
    [[{ type: 'Mould SID Code', value: 'a' }, { type: 'Mould SID Code', value: 'b' }], { ifpiMould: 'a' }],
  ])('reads identifiers %j', (identifiers, expected) => {
    const r = dgRelease({ identifiers });
    for (const k of ['barcode', 'spars', 'ifpiMould'] as const) expect(r[k]).toBe((expected as LookupResult)[k]);
  });

  it('never throws and treats missing or mistyped fields as empty', () => {
    for (const doc of [null, undefined, 42, 'x', [], {}, { tracklist: 'x', artists: {}, formats: [null, 3], labels: [null], identifiers: [null], year: 'abc' }]) {
      expect(dgRelease(doc)).toEqual({ medium: 'cd', mediumName: '', works: [], performers: [] });
    }
    const oddValues = [null, 0, '', 'x', [], {}, [null], [{}]];
    for (const name of ['symphony-cd', 'sonatas-cd', 'index-heading', 'lps-and-cd', 'box-discs']) {
      const doc = fixture(name);
      for (const path of paths(doc)) {
        for (const v of oddValues) {
          const copy = structuredClone(doc);
          setAt(copy, path, v);
          expect(() => dgRelease(copy, 'q')).not.toThrow();
        }
      }
    }
  });

  it('keeps each page function total on junk', () => {
    const junk: unknown[] = [null, undefined, 7, 'text', [], {}, [null, 3]];
    for (const j of junk) {
      expect(() => {
        dgClean(j);
        dgTitle(j);
        dgCreditName(j);
        dgRoles(j);
        dgComposers(j);
        dgCreditApplies(j, j, j as string[]);
        dgPerformers(j, j, [], new Map());
        dgWorks(j, [], j as never);
        dgMedia(j);
        dgDiscLists(j, j);
        dgNormalizeWorks(j as LookupResult);
        inferWorkType(j);
      }).not.toThrow();
    }
  });
});

function paths(v: unknown, prefix: (string | number)[] = []): (string | number)[][] {
  if (v === null || typeof v !== 'object') return [];
  const out: (string | number)[][] = [];
  for (const [k, child] of Object.entries(v)) {
    const p = [...prefix, Array.isArray(v) ? Number(k) : k];
    out.push(p, ...paths(child, p));
  }
  return out;
}

function setAt(root: unknown, path: (string | number)[], value: unknown): void {
  let cur = root as Record<string | number, unknown>;
  for (const k of path.slice(0, -1)) cur = cur[k] as Record<string | number, unknown>;
  cur[path[path.length - 1]] = value;
}
