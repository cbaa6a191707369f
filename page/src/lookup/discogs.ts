// Turns a Discogs release document into a lookup result: record fields, works
// grouped from the track list, composers and performers per work, media, discs
// and codes. Pure functions; any field of the document may be missing or of the
// wrong type and counts as empty, and no input throws.

import { inferWorkType } from '../catalogue/worktype';

export { inferWorkType };

// ---------------------------------------------------------------------------
// Shapes

export interface Performer {
  name: string;
  role: string;
}

export interface Track {
  title: string;
  duration: string;
  position?: string;
}

export interface Work {
  title: string;
  composer: string;
  tracks: Track[];
  type?: string;
  performers?: Performer[];
  performersMode?: 'additional';
  duration?: string;
}

export interface DiscEntry {
  disc: number;
  works: Work[];
  medium: string;
  mediumName: string;
}

export interface MediaEntry {
  medium: string;
  mediumName: string;
}

export interface LookupResult {
  title?: string;
  composer?: string;
  type?: string;
  performers?: Performer[];
  works?: Work[];
  medium?: string;
  mediumName?: string;
  lookupDisc?: number;
  lookupDiscs?: DiscEntry[];
  label?: string;
  catalogNo?: string;
  releaseCatno?: string;
  matrixRunout?: string;
  coverUrl?: string;
  artistLine?: string;
  releaseYear?: string;
  madeIn?: string;
  manufacturer?: string;
  recordingVenue?: string;
  barcode?: string;
  spars?: string;
  ifpiMastering?: string;
  ifpiMould?: string;
}

/** A credit or artist entry as the mapping reads it (every field optional). */
export type Credit = Record<string, unknown>;

/** Texts of the mapping that end up in a record, by key; the page passes its own table. */
export type DgTextKey = 'roleChorusMaster';
export type DgText = (key: DgTextKey) => string;
const EN_TEXT: Record<DgTextKey, string> = { roleChorusMaster: 'Chorus master' };
export const dgDefaultText: DgText = (key) => EN_TEXT[key] ?? key;

// ---------------------------------------------------------------------------
// Reading loose JSON

const txt = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const isRec = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const rec = (v: unknown): Record<string, unknown> => (isRec(v) ? v : {});
/** The object entries of a list; anything else in it is no entry at all. */
const recs = (v: unknown): Record<string, unknown>[] => list(v).filter(isRec);

const LETTER = 'A-Za-zÀ-ÖØ-öø-ÿ';
const EMPTYISH = /^[\s\-–—.·•]*$/;

// ---------------------------------------------------------------------------
// Names and titles

/** Cleans a Discogs name: no " (N)" suffix, no "*" markers, not just dashes or dots. */
export function dgClean(text: unknown): string {
  let s = txt(text).replace(/\s\(\d+\)$/, '');
  s = s.replace(/\*(?=[\s,]|$)/g, '').trim();
  return EMPTYISH.test(s) ? '' : s;
}

const TEMPO_FIRST = new Set(
  'allegro allegretto andante andantino adagio largo larghetto lento presto prestissimo grave moderato vivace tempo menuetto scherzo rondo finale non molto poco con'.split(' '),
);
const INSTRUCTION = new Set(
  'non troppo assai con moto molto poco ma sempre più meno mosso sostenuto espressivo cantabile grazioso giocoso vivace moderato animato agitato tranquillo dolce marcato energico fuoco brio lento semplice alla e ed'.split(' '),
);
/** "E" in "Allegro E Vivace" is the Italian "and"; before a mode or an accidental it is the note E. */
const NOTE_E_AFTER = /^(?:\s+(?:major|minor|flat|sharp|dur|moll)(?![A-Za-z])|\s*[-♭♯])/i;
const PHRASE_SPLIT = /(:|;|·|・|•|\/|\||–|—|\s-+\s|\.(?=\s+[A-Z]))/;
const WORD = new RegExp(`[${LETTER}]+`, 'g');
const CAPITALISED = /^[A-ZÀ-ÖØ-Þ][a-zß-öø-ÿ]+$/;
const NOTE_BEFORE_MODE = new RegExp(`(?:^|[^${LETTER}])[A-G](?:[-\\s](?:Flat|flat|Sharp|sharp)|♭|♯)?\\s+$`);
const NOTE_BEFORE_ACCIDENTAL = new RegExp(`(?:^|[^${LETTER}])[A-G][-\\s]$`);
const NOTE_AFTER_IN = /^\s+[A-G](?=\s|♭|♯|-|$)/;

function isKeyWord(lower: string, before: string, after: string): boolean {
  if (lower === 'in') return NOTE_AFTER_IN.test(after);
  if (lower === 'minor' || lower === 'major') return NOTE_BEFORE_MODE.test(before);
  if (lower === 'flat' || lower === 'sharp') return NOTE_BEFORE_ACCIDENTAL.test(before);
  return false;
}

function fixPhrase(phrase: string): string {
  let out = '';
  let last = 0;
  let first = false;
  let tempo = false;
  for (const m of phrase.matchAll(WORD)) {
    const word = m[0];
    const at = m.index ?? 0;
    const end = at + word.length;
    let lowerIt = false;
    if (!first) {
      if (/^[IVXLCDM]+$/.test(word) && phrase[end] === '.') continue;
      first = true;
      tempo = TEMPO_FIRST.has(word.toLowerCase());
    } else {
      const lower = word.toLowerCase();
      let instruction = false;
      if (tempo) {
        if (INSTRUCTION.has(lower)) instruction = true;
        else tempo = false;
      }
      if (instruction && lower === 'e' && NOTE_E_AFTER.test(phrase.slice(end))) {
        instruction = false;
        tempo = false;
      }
      const particle = instruction && (word === 'E' || word === 'Ed');
      lowerIt = (instruction || isKeyWord(lower, phrase.slice(0, at), phrase.slice(end))) && (CAPITALISED.test(word) || particle);
    }
    if (lowerIt) {
      out += phrase.slice(last, at) + word.toLowerCase();
      last = end;
    }
  }
  return out + phrase.slice(last);
}

/** Undoes Discogs's forced title case on tempo markings and keys. */
export function dgTitle(text: unknown): string {
  const s = txt(text).trim().replace(/\s+=\s+/g, ' · ');
  if (EMPTYISH.test(s)) return '';
  return s
    .split(PHRASE_SPLIT)
    .map((part, i) => (i % 2 ? part : fixPhrase(part)))
    .join('');
}

/** The name as printed on the release when it only differs in case and is mixed case. */
export function dgCreditName(credit: unknown): string {
  const c = rec(credit);
  const name = dgClean(c.name);
  const anv = dgClean(c.anv);
  if (anv && anv.toLowerCase() === name.toLowerCase() && anv !== anv.toUpperCase() && anv !== anv.toLowerCase()) return anv;
  return name;
}

/** Every track and sub-track of a track list, depth first, in order. */
function flatTracks(tracklist: unknown): Record<string, unknown>[] {
  const out: Record<string, unknown>[] = [];
  const walk = (items: unknown, depth: number) => {
    for (const t of recs(items)) {
      out.push(t);
      if (depth < 4) walk(t.sub_tracks, depth + 1);
    }
  };
  walk(tracklist, 0);
  return out;
}

/** Cleaned name → best display name over every credit and artist of the release. */
export function dgNameMap(release: unknown): Map<string, string> {
  const doc = rec(release);
  const tracks = flatTracks(doc.tracklist);
  const map = new Map<string, string>();
  const take = (c: unknown) => {
    const key = dgClean(rec(c).name);
    if (!key) return;
    const shown = dgCreditName(c);
    if (!map.has(key) || shown !== key) map.set(key, shown);
  };
  recs(doc.extraartists).forEach(take);
  for (const t of tracks) recs(t.extraartists).forEach(take);
  recs(doc.artists).forEach(take);
  for (const t of tracks) recs(t.artists).forEach(take);
  return map;
}

// ---------------------------------------------------------------------------
// Roles, composers, scope

const INSTRUMENT_OTHER =
  'organ harpsichord cembalo guitar lute harp flute oboe clarinet bassoon horn trumpet trombone tuba viola bass percussion timpani recorder saxophone accordion keyboards soloist performer leader concertmaster'.split(
    ' ',
  );
const SINGER = 'vocals voice soprano mezzo alto tenor baritone countertenor treble'.split(' ');

function roleOf(part: string, t: DgText): string {
  if (part === 'conductor' || part === 'conducted by' || part === 'conducting') return 'Conductor';
  if (part === 'orchestra') return 'Orchestra';
  if (/^(chorus|choir) (master|director|conductor)$/.test(part) || part === 'choirmaster') return t('roleChorusMaster');
  if (/^(ensemble|choir|chorus|band|quartet|trio|chamber)/.test(part)) return 'Ensemble';
  if (SINGER.some((w) => part.includes(w))) return 'Singer';
  if (/^(piano|fortepiano)/.test(part)) return 'Pianist';
  if (part.startsWith('violin')) return 'Violinist';
  if (/^(cello|violoncello)/.test(part)) return 'Cellist';
  if (INSTRUMENT_OTHER.some((w) => part.startsWith(w))) return 'Other';
  return '';
}

/** Maps a Discogs role text ("Violin [Solo], Leader") to role codes, in order, without repeats. */
export function dgRoles(roleText: unknown, t: DgText = dgDefaultText): string[] {
  const out: string[] = [];
  for (const raw of txt(roleText).replace(/\[[^\]]*\]/g, '').split(',')) {
    const role = roleOf(raw.trim().toLowerCase(), t);
    if (role && !out.includes(role)) out.push(role);
  }
  return out;
}

const isComposerRole = (role: unknown) => /^(composed by|composer|written-by|music by)/.test(txt(role).trim().toLowerCase());

/** Cleaned names of the composer credits, without repeats. */
export function dgComposers(credits: unknown): string[] {
  const out: string[] = [];
  for (const c of recs(credits)) {
    if (!isComposerRole(c.role)) continue;
    const name = dgClean(c.name);
    if (name && !out.includes(name)) out.push(name);
  }
  return out;
}

const RANGE_SEPARATORS = [/\s+to\s+/i, /\s*[–—]\s*/, /\s+-\s+/];

/** Index of every release position, for scope tests. */
function positionIndex(positions: readonly unknown[]): Map<string, number> {
  const index = new Map<string, number>();
  positions.forEach((p, i) => {
    const key = txt(p);
    if (!index.has(key)) index.set(key, i);
  });
  return index;
}

/**
 * Reads a credit's track scope once into a test of track positions: exact
 * positions and ranges between two known positions (in release order).
 */
function compileScope(scope: unknown, known: ReadonlyMap<string, number>): (position: string) => boolean {
  const sc = txt(scope).trim();
  if (!sc) return () => true;
  const exact = new Set<string>();
  const ranges: [number, number][] = [];
  for (const rawPart of sc.split(/[,;]/)) {
    const part = rawPart.trim();
    if (!part) continue;
    exact.add(part);
    let ends: string[] | null = null;
    for (const sep of RANGE_SEPARATORS) {
      const bits = part.split(sep);
      if (bits.length === 2) {
        ends = bits;
        break;
      }
    }
    if (!ends && !known.has(part)) {
      const m = /^(\d+)-(\d+)$/.exec(part);
      if (m) ends = [m[1], m[2]];
    }
    if (!ends) continue;
    const a = known.get(ends[0].trim());
    const b = known.get(ends[1].trim());
    if (a === undefined || b === undefined) continue;
    ranges.push([Math.min(a, b), Math.max(a, b)]);
  }
  return (position) => {
    const pos = txt(position).trim();
    if (!pos) return false;
    if (exact.has(pos)) return true;
    const p = known.get(pos);
    return p !== undefined && ranges.some(([a, b]) => p >= a && p <= b);
  };
}

/** Whether a credit with this track scope applies to the track at `position`. */
export function dgCreditApplies(scope: unknown, position: unknown, positions: readonly string[]): boolean {
  return compileScope(scope, positionIndex(list(positions)))(txt(position));
}

// ---------------------------------------------------------------------------
// Performers

const ORCHESTRA_NAMES = ['orchest', 'orkest', 'orkiest', 'orquest', 'philharm', 'filharm', 'filarm', 'symphon', 'symfon', 'sinfon', 'kapelle', 'camerata', 'gewandhaus', 'concertgebouw', 'оркестр', '管弦', '交響', '交响', '楽団', '乐团'];
const CHOIR_NAMES = ['choir', 'chor', 'coro', 'chœur', 'choeur', 'kór', 'ensemble', 'consort', 'quartet', 'quartett', 'quatuor', 'trio', 'singers', 'хор', '合唱', 'quintet', 'quintett', 'quintette', 'sextet', 'sextett', 'septet', 'octet', 'oktett', 'players', 'soloists', 'solisten'];
/** Ensemble words that are only taken as whole words ("Band", not "Bandini"). */
const ENSEMBLE_WORDS = /(?<!\p{L})(?:band|duo)(?!\p{L})/iu;
const hasAny = (name: string, words: readonly string[]) => {
  const lower = name.toLowerCase();
  return words.some((w) => lower.includes(w));
};

function addPerformer(list: Performer[], p: Performer): void {
  if (!list.some((q) => q.name === p.name && q.role === p.role)) list.push(p);
}

/** Performer entries from credits (by their roles) and artists (by their names and order). */
export function dgPerformers(
  credits: unknown,
  artists: unknown,
  composers: readonly string[],
  nameMap: ReadonlyMap<string, string>,
  t: DgText = dgDefaultText,
): Performer[] {
  const out: Performer[] = [];
  const shown = (c: Record<string, unknown>) => nameMap.get(dgClean(c.name)) ?? dgCreditName(c);
  const arts = recs(artists);
  for (const c of [...recs(credits), ...arts]) {
    const roles = dgRoles(c.role, t);
    if (!roles.length) continue;
    const name = shown(c);
    if (!name) continue;
    for (const role of roles) addPerformer(out, { name, role });
  }
  let afterOrchestra = false;
  for (const a of arts) {
    const clean = dgClean(a.name);
    if (!clean || composers.includes(clean) || clean.toLowerCase() === 'various') continue;
    const name = shown(a);
    if (!name) continue;
    const known = out.filter((p) => p.name === name);
    const role: string = hasAny(clean, ORCHESTRA_NAMES)
      ? 'Orchestra'
      : hasAny(clean, CHOIR_NAMES) || ENSEMBLE_WORDS.test(clean)
        ? 'Ensemble'
        : afterOrchestra
          ? 'Conductor'
          : 'Other';
    afterOrchestra = known.length ? known.some((p) => p.role === 'Orchestra') : role === 'Orchestra';
    if (!known.length) out.push({ name, role });
  }
  return out;
}

// ---------------------------------------------------------------------------
// Durations

const DURATION = /^(?:\d{1,3}:[0-5]\d|\d{1,2}:[0-5]\d:[0-5]\d)$/;
const validDuration = (v: unknown): string => {
  const s = txt(v).trim();
  return DURATION.test(s) ? s : '';
};
const seconds = (d: string) => d.split(':').reduce((acc, part) => acc * 60 + Number(part), 0);

// ---------------------------------------------------------------------------
// Works

/** What the work builder needs from the whole release. */
export interface DgContext {
  credits: Credit[];
  artists: Credit[];
  nameMap: ReadonlyMap<string, string>;
  positions: string[];
  t?: DgText;
  /** The release title: the work a headline soloist plays when a track does not say. */
  title?: string;
  /** Whether numbers such as "2-5" or "2.5" name discs on this release (else they are track and index numbers). */
  discNumbers?: boolean;
}

interface Building extends Work {
  performers: Performer[];
  openCredits: Credit[];
  openArtists: Credit[];
  byColon: boolean;
}

/** A title that names a piece of its own: a catalogue number, a key or a number in a set. */
const NAMES_WORK = new RegExp(
  [
    `(?:^|[^${LETTER}])(?:op|opus|kv?|bwv|hwv|rv|hob|woo|sz|wq|d)\\.?\\s*[IVX\\d]`,
    `(?:^|[^${LETTER}])in\\s+[A-G](?:[-\\s]?(?:flat|sharp)|♭|♯)?(?:\\s+(?:major|minor|dur|moll)|[,;:)]|$)`,
    `(?:^|[^${LETTER}])no\\.\\s*\\d`,
  ].join('|'),
  'i',
);
const namesWork = (title: string) => NAMES_WORK.test(title);
/** A movement title: numbered, or opened by a tempo word when it names no piece of its own ("Adagio in B-flat major, K. 411" is a piece). */
const isMovement = (title: string) => MOVEMENT.test(title) && (ROMAN_MOVEMENT.test(title) || /^\d/.test(title) || !namesWork(title));
/** A movement numbered with a Roman numeral ("III. Poco allegretto: Trio"): its ": " opens a subtitle, not a movement. */
const ROMAN_MOVEMENT = /^[IVXLCDM]+[.)]\s/i;
const TEMPO_WORDS = new Set([...TEMPO_FIRST, ...INSTRUCTION, 'menuet', 'minuet', 'minuetto', 'trio', 'intermezzo', 'allegretto']);
/** Whether every word of a text is a tempo or movement word ("Rondo", "Allegro con brio"). */
const onlyTempoWords = (text: string) => {
  const words = text.match(WORD) ?? [];
  return words.length > 0 && words.every((w) => TEMPO_WORDS.has(w.toLowerCase()));
};
/** Where a title's first ": " outside brackets stands (-1 when none after the start). */
function colonAt(title: string): number {
  let depth = 0;
  for (let i = 0; i + 1 < title.length; i++) {
    const c = title[i];
    if (c === '(' || c === '[' || c === '{') depth++;
    else if ((c === ')' || c === ']' || c === '}') && depth > 0) depth--;
    else if (c === ':' && title[i + 1] === ' ' && depth === 0 && i > 0) return i;
  }
  return -1;
}
/** Headings that label a part of the release ("Live Album", "Bonus Tracks") rather than a work. */
const SECTION_WORDS = new RegExp(
  `(?:^|[^${LETTER}])(?:album|live|studio|bonus|tracks?|disc|cd|dvd|side|sessions?|singles?|ep|demos?|encores?|extras?|recordings?|appendix)(?![${LETTER}])`,
  'i',
);
/** Sub-track positions that are sections or index points of one physical track: "5a" … "5j", "3.1" … "3.4". */
function onePhysicalTrack(subs: Record<string, unknown>[], indexPoints: boolean): boolean {
  if (!subs.length) return false;
  const letters = subs.map((s) => /^(\d+(?:[-.]\d+)?)[A-Za-z]+$/.exec(txt(s.position).trim()));
  if (letters.every((m) => m && m[1] === letters[0]![1])) return true;
  if (!indexPoints) return false;
  const points = subs.map((s) => /^(\d+)\s*[.-]\s*\d+$/.exec(txt(s.position).trim()));
  return points.every((m) => m && m[1] === points[0]![1]);
}
/** Role text for a headline artist that no credit names: the solo instrument of the concerto it plays, else a plain performer. */
function headlineRole(...titles: string[]): string {
  const type = inferWorkType(titles.find((t) => inferWorkType(t)) ?? '');
  return type === 'PianoConcerto' ? 'Piano' : type === 'ViolinConcerto' ? 'Violin' : type === 'CelloConcerto' ? 'Cello' : 'Performer';
}

const MOVEMENT = new RegExp(
  `^(?:(?:[IVXLCDM]+|\\d+)[.)]\\s|(?:allegro|andante|adagio|largo|presto|lento|moderato|vivace|scherzo|finale)(?![${LETTER}]))`,
  'i',
);

interface CompiledCredit {
  credit: Credit;
  applies: (position: string) => boolean;
  scoped: boolean;
}
/** Compiled credit scopes per context, so that the discs of one release share them. */
const scopeCache = new WeakMap<DgContext, CompiledCredit[]>();

/** Groups a track list into works with composers and performers per work. */
export function dgWorks(tracklist: unknown, composers: readonly string[], context: DgContext): Work[] {
  const ctx: DgContext = {
    credits: recs(context?.credits),
    artists: recs(context?.artists),
    nameMap: context?.nameMap instanceof Map ? context.nameMap : new Map(),
    positions: list(context?.positions).map(txt),
    t: context?.t ?? dgDefaultText,
    title: txt(context?.title),
    discNumbers: context?.discNumbers === true,
  };
  const comps = list(composers).map(txt);
  let scopes = context && typeof context === 'object' ? scopeCache.get(context) : undefined;
  if (!scopes) {
    const known = positionIndex(ctx.positions);
    scopes = ctx.credits.map((c) => ({ credit: c, applies: compileScope(c.tracks, known), scoped: txt(c.tracks).trim() !== '' }));
    if (context && typeof context === 'object') scopeCache.set(context, scopes);
  }
  const works: Building[] = [];
  const open = (title: unknown, entry: Record<string, unknown> | null): Building => {
    const w: Building = {
      title: dgTitle(title),
      composer: '',
      tracks: [],
      performers: [],
      openCredits: entry ? recs(entry.extraartists) : [],
      openArtists: entry ? recs(entry.artists) : [],
      byColon: false,
    };
    works.push(w);
    return w;
  };

  const addTrack = (work: Building, entry: Record<string, unknown>, title: string, position: string) => {
    const own = recs(entry.extraartists);
    const ownArtists = recs(entry.artists);
    const hits = scopes.filter((x) => x.applies(position));
    // A headline artist without a credit of its own plays the work's solo part, or is kept as a performer.
    const applying = hits.map((x) =>
      x.credit.headline === true && x.credit.role === 'Other' ? { ...x.credit, role: headlineRole(work.title, title, ctx.title ?? '') } : x.credit,
    );
    let composer = dgComposers([...own, ...work.openCredits])[0] ?? '';
    if (!composer) {
      const a = [...ownArtists, ...work.openArtists].find((x) => comps.includes(dgClean(x.name)));
      if (a) composer = dgClean(a.name);
    }
    if (!composer) {
      const scoped = dgComposers(hits.filter((x) => x.scoped).map((x) => x.credit));
      if (scoped.length === 1) composer = scoped[0];
    }
    if (!composer) {
      const all = dgComposers(applying);
      if (all.length === 1) composer = all[0];
    }
    if (!work.composer && composer) work.composer = composer;
    const perf = dgPerformers(
      [...applying, ...own, ...work.openCredits],
      [...ctx.artists, ...ownArtists, ...work.openArtists],
      comps,
      ctx.nameMap,
      ctx.t,
    );
    for (const p of perf) addPerformer(work.performers, p);
    const track: Track = { title: dgTitle(title.replace(/^\d+\.\s+/, '')), duration: validDuration(entry.duration) };
    if (/^[A-Za-z]\d*$/.test(position)) track.position = position;
    work.tracks.push(track);
  };

  let current: Building | null = null;
  let grouping = '';
  const entries = recs(tracklist);
  /** The length of one physical track made of sections: its own, else the sum of the sections when all are known. */
  const sectionsDuration = (entry: Record<string, unknown>, subs: Record<string, unknown>[]): string => {
    const own = validDuration(entry.duration);
    if (own) return own;
    const parts = subs.map((s) => validDuration(s.duration));
    if (!parts.length || !parts.every(Boolean)) return '';
    const total = parts.reduce((acc, d) => acc + seconds(d), 0);
    return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
  };
  /** Whether a heading only labels a part of the release: a section word, no work named, no movement under it. */
  const sectionLabel = (at: number, title: string): boolean => {
    if (!SECTION_WORDS.test(title) || namesWork(title) || inferWorkType(title)) return false;
    for (let j = at + 1; j < entries.length; j++) {
      const e = entries[j];
      const type = txt(e.type_);
      if (type === 'heading') break;
      if (isMovement(txt(e.title)) || recs(e.sub_tracks).some((sub) => isMovement(txt(sub.title)))) return false;
    }
    return true;
  };
  entries.forEach((entry, at) => {
    const type = txt(entry.type_);
    const title = txt(entry.title);
    const position = txt(entry.position).trim();
    const subs = recs(entry.sub_tracks);
    if (type === 'index' || (subs.length && (type === 'track' || type === ''))) {
      const single = onePhysicalTrack(subs, !ctx.discNumbers);
      if (grouping === 'heading' && current && isMovement(title)) {
        // A movement written as an index under a work's heading stays in that work.
        if (single || !subs.some((sub) => txt(sub.position).trim())) {
          const credits = [...recs(entry.extraartists), ...subs.flatMap((sub) => recs(sub.extraartists))];
          addTrack(current, { ...entry, extraartists: credits, duration: sectionsDuration(entry, subs) }, title, position);
        } else {
          for (const sub of subs) addTrack(current, sub, txt(sub.title), txt(sub.position).trim() || position);
        }
        return;
      }
      const work = open(title, entry);
      for (const sub of subs) addTrack(work, sub, txt(sub.title), txt(sub.position).trim() || position);
      if (single) {
        // Sections or index points inside one physical track: the work is that one track.
        work.tracks = [];
        const d = sectionsDuration(entry, subs);
        if (d) work.duration = d;
      }
      current = null;
      grouping = '';
    } else if (type === 'heading') {
      if (sectionLabel(at, title)) {
        current = null;
        grouping = '';
        return;
      }
      current = open(title, entry);
      grouping = 'heading';
    } else if (type === 'track' || type === '') {
      if (grouping === 'heading' && current) {
        addTrack(current, entry, title, position);
        return;
      }
      const colon = ROMAN_MOVEMENT.test(title) ? -1 : colonAt(title);
      if (colon > 0 && !onlyTempoWords(title.slice(0, colon))) {
        const workTitle = dgTitle(title.slice(0, colon));
        const last = works[works.length - 1];
        let work: Building;
        if (last && last.byColon && last.title === workTitle) work = last;
        else {
          work = open('', null);
          work.title = workTitle;
          work.byColon = true;
        }
        addTrack(work, entry, title.slice(colon + 2), position);
        current = null;
        grouping = '';
        return;
      }
      // A tempo word opens a movement, unless the title names a piece of its own ("Adagio in B-flat major, K. 411").
      const movement = isMovement(title);
      if (!(movement && grouping === 'movement' && current)) current = open(movement ? '' : title, null);
      addTrack(current, entry, title, position);
      grouping = movement ? 'movement' : '';
      if (!movement) current = null;
    }
  });

  return works
    .filter((w) => w.title || w.tracks.length)
    .map((w) => {
      const out: Work = { title: w.title, composer: w.composer, tracks: w.tracks };
      if (w.performers.length) out.performers = w.performers;
      if (w.duration) out.duration = w.duration;
      return out;
    });
}

// ---------------------------------------------------------------------------
// Normalising works

const KEY_DROP = /[\s.,:;!?'"“”‘’()[\]{}\-‐‑‒–—…·]/gu;
const compareKey = (s: string) => s.normalize('NFKC').toLowerCase().replace(KEY_DROP, '');

/**
 * Moves what every work shares (type, composer, performers) up to the result,
 * and folds one-track works named after their track. Changes the result in place.
 */
export function dgNormalizeWorks<T extends LookupResult>(result: T): T {
  if (!result || typeof result !== 'object') return result;
  const works: Work[] = Array.isArray(result.lookupDiscs)
    ? result.lookupDiscs.flatMap((d) => (d && Array.isArray(d.works) ? d.works : []))
    : Array.isArray(result.works)
      ? result.works
      : [];
  const all = works.filter((w) => w && typeof w === 'object');
  if (!all.length) return result;
  for (const w of all) {
    if (!Array.isArray(w.tracks)) w.tracks = [];
    const only = w.tracks[0];
    if (txt(w.title) && w.tracks.length === 1 && only && !txt(only.position) && compareKey(txt(only.title)) === compareKey(txt(w.title))) {
      const d = txt(only.duration);
      if (d) w.duration = d;
      else delete w.duration;
      w.tracks = [];
    }
  }
  for (const field of ['type', 'composer'] as const) {
    const first = txt(all[0][field]);
    if (first && all.every((w) => txt(w[field]) === first)) {
      result[field] = first;
      for (const w of all) {
        if (field === 'composer') w.composer = '';
        else delete w.type;
      }
    } else delete result[field];
  }
  const same = (a: Performer, b: Performer) => a.name === b.name && a.role === b.role;
  const perfOf = (w: Work) => (Array.isArray(w.performers) ? w.performers : []);
  const common = perfOf(all[0]).filter((p) => all.every((w) => perfOf(w).some((q) => same(p, q))));
  result.performers = common;
  for (const w of all) {
    const own = perfOf(w).filter((p) => !common.some((q) => same(p, q)));
    if (own.length) {
      w.performers = own;
      w.performersMode = 'additional';
    } else {
      delete w.performers;
      delete w.performersMode;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Media and discs

const MEDIUM_BY_NAME: Record<string, string> = {
  CD: 'cd',
  CDr: 'cd',
  DVD: 'dvd',
  DVDr: 'dvd',
  'DVD-Audio': 'dvd',
  'DVD-Video': 'dvd',
  Vinyl: 'vinyl',
  Cassette: 'cassette',
  SACD: 'sacd',
  'Blu-ray': 'bluray',
  'Blu-ray-R': 'bluray',
  'USB Memory Stick': 'usb',
  'SD Card': 'sd',
};

/** One entry per physical item of the formats list (a format of qty 3 gives three). */
export function dgMedia(formats: unknown): MediaEntry[] {
  const out: MediaEntry[] = [];
  for (const f of recs(formats)) {
    const name = txt(f.name).trim();
    const lower = name.toLowerCase();
    if (lower === 'box set' || lower === 'all media' || lower === 'file') continue;
    let medium: string;
    let mediumName = '';
    if (Object.prototype.hasOwnProperty.call(MEDIUM_BY_NAME, name)) medium = MEDIUM_BY_NAME[name];
    else if (name === 'Memory Stick') {
      const words = [...list(f.descriptions).map(txt), txt(f.text)].join(' ');
      medium = /(?<![\p{L}\p{N}])(?:sd|sdhc|sdxc|micro\s?sd)(?![\p{L}\p{N}])/iu.test(words) ? 'sd' : 'usb';
    } else {
      medium = 'other';
      mediumName = name;
    }
    const q = parseInt(txt(f.qty), 10);
    const qty = Number.isFinite(q) ? Math.min(999, Math.max(1, q)) : 1;
    for (let i = 0; i < qty; i++) out.push({ medium, mediumName });
  }
  return out;
}

const PREFIX_KIND: Record<string, string> = {
  sacd: 'sacd',
  cd: 'cd',
  cdr: 'cd',
  dvd: 'dvd',
  bd: 'bluray',
  br: 'bluray',
  'blu-ray': 'bluray',
  bluray: 'bluray',
  lp: 'vinyl',
  vinyl: 'vinyl',
  cassette: 'cassette',
  cass: 'cassette',
  mc: 'cassette',
};

function nthOf(media: readonly MediaEntry[], accept: (m: string) => boolean, n: number): number {
  let seen = 0;
  for (let i = 0; i < media.length; i++) {
    if (accept(media[i].medium) && ++seen === n) return i + 1;
  }
  return 0;
}

/**
 * Whether the numbered positions of a track list are disc–track pairs
 * throughout: every position is one ("1-1", "1.2", "CD2-1"), discs count up
 * from 1 one at a time, tracks count up from 1 on each disc, and discs hold
 * two tracks on average at least ("1.01" … "44.01" are 44 tracks, not discs).
 */
export function dgDiscPairs(tracklist: unknown): boolean {
  let disc = 0;
  let track = 0;
  let pairs = 0;
  for (const t of flatTracks(tracklist)) {
    const pos = txt(t.position).trim();
    if (!pos) continue;
    const m = /^(?:CD\s*)?(\d+)\s*[-.]\s*(\d+)$/i.exec(pos);
    if (!m) return false;
    const d = Number(m[1]);
    const k = Number(m[2]);
    if (d === disc + 1 && k === 1) {
      disc = d;
      track = 1;
    } else if (d === disc && k === track + 1) track = k;
    else return false;
    pairs++;
  }
  return disc > 0 && pairs >= 2 * disc;
}

/**
 * Whether plain numbers before "-" or "." name discs on this release: when it
 * has more than one physical item, or when its positions are disc–track pairs
 * throughout. Otherwise "3." is track 3 and "3.1" an index point of track 3.
 */
export function dgDiscNumbers(tracklist: unknown, media: readonly MediaEntry[]): boolean {
  return list(media).length > 1 || dgDiscPairs(tracklist);
}

/** The disc number a track position points at, or 0 when it tells nothing. */
export function dgDiscOf(entry: unknown, media: readonly MediaEntry[], pairs = false, depth = 0): number {
  const e = rec(entry);
  const pos = txt(e.position).trim();
  if (pos) {
    const prefixed = /^(SACD|CDr|CD|DVD|BD|BR|Blu-?ray|LP|Vinyl|Cassette|Cass|MC)\s*(\d*)\s*(?:[-.]|$)/i.exec(pos);
    if (prefixed) {
      const kind = PREFIX_KIND[prefixed[1].toLowerCase()];
      const found = nthOf(media, (m) => m === kind, prefixed[2] ? Number(prefixed[2]) : 1);
      if (found) return found;
    }
    const side = /^([A-Za-z])\d*$/.exec(pos);
    if (side) {
      const letter = side[1].toUpperCase().charCodeAt(0) - 65;
      const found = nthOf(media, (m) => m === 'vinyl' || m === 'cassette', Math.floor(letter / 2) + 1);
      if (found) return found;
    }
    // "CD2-5" names its disc. A bare "2-5" or "2.5" names one of the release's several
    // items, or any disc when the whole list is disc–track pairs; "12." is a track.
    const numbered = /^(CD\s*)?(\d+)\s*[-.]\s*\S/i.exec(pos);
    const n = numbered ? Number(numbered[2]) : 0;
    if (n > 0 && (numbered![1] || pairs || (media.length > 1 && n <= media.length))) return Math.min(n, 999);
    if (/^\d+$/.test(pos) && media.some((m) => m.medium === 'vinyl' || m.medium === 'cassette')) {
      const others = media.map((m, i) => (m.medium !== 'vinyl' && m.medium !== 'cassette' ? i + 1 : 0)).filter(Boolean);
      if (others.length === 1) return others[0];
    }
  }
  if (depth < 4) {
    for (const sub of recs(e.sub_tracks)) {
      const d = dgDiscOf(sub, media, pairs, depth + 1);
      if (d) return d;
    }
  }
  return 0;
}

export interface DiscLists {
  /** Track list entries per disc number (entries with sub-tracks split per disc). */
  discs: Map<number, Record<string, unknown>[]>;
  /** Whether any position named a disc. */
  found: boolean;
}

/** Puts every track list entry on a disc. */
export function dgDiscLists(tracklist: unknown, media: unknown): DiscLists {
  const med = recs(media).map((m) => ({ medium: txt(m.medium), mediumName: txt(m.mediumName) }));
  const entries = recs(tracklist);
  const numbers = dgDiscPairs(tracklist);
  const discs = new Map<number, Record<string, unknown>[]>();
  let found = false;
  const put = (disc: number, e: Record<string, unknown>) => {
    const l = discs.get(disc);
    if (l) l.push(e);
    else discs.set(disc, [e]);
  };
  let current = 1;
  entries.forEach((entry, i) => {
    const subs = recs(entry.sub_tracks);
    if (subs.length) {
      const own = dgDiscOf(entry, med, numbers);
      if (own) {
        current = own;
        found = true;
      }
      const parts = new Map<number, Record<string, unknown>[]>();
      for (const sub of subs) {
        const d = dgDiscOf(sub, med, numbers);
        if (d) {
          current = d;
          found = true;
        }
        const l = parts.get(current);
        if (l) l.push(sub);
        else parts.set(current, [sub]);
      }
      for (const [d, s] of parts) put(d, { ...entry, sub_tracks: s });
      return;
    }
    let disc = dgDiscOf(entry, med, numbers);
    if (!disc && txt(entry.type_) === 'heading') {
      for (let j = i + 1; j < entries.length && !disc; j++) disc = dgDiscOf(entries[j], med, numbers);
    }
    if (disc) found = true;
    else disc = current;
    current = disc;
    put(disc, entry);
  });
  return { discs, found };
}

// ---------------------------------------------------------------------------
// The whole release

const codeKey = (s: string) => s.toUpperCase().replace(/[^0-9A-Z]/g, '');

/** Options of the release mapping. */
export interface DgOptions {
  t?: DgText;
}

/** The release-wide credits and performers that the work builder starts from. */
export function dgReleaseContext(release: unknown, t: DgText = dgDefaultText): { context: DgContext; composers: string[] } {
  const doc = rec(release);
  const tracks = flatTracks(doc.tracklist);
  const nameMap = dgNameMap(doc);
  const releaseCredits = recs(doc.extraartists);
  const allCredits = [...releaseCredits, ...tracks.flatMap((tr) => recs(tr.extraartists))];
  const composers = dgComposers(allCredits);
  const explicitNames = new Set(
    allCredits
      .filter((c) => dgRoles(c.role, t).length > 0 || isComposerRole(c.role))
      .map((c) => nameMap.get(dgClean(c.name)) ?? dgCreditName(c))
      .filter(Boolean),
  );
  const inferred = dgPerformers(allCredits, doc.artists, composers, nameMap, t).filter((p) => !explicitNames.has(p.name));
  const positions: string[] = [];
  for (const tr of tracks) {
    const p = txt(tr.position).trim();
    if (p && !positions.includes(p)) positions.push(p);
  }
  const credits: Credit[] = [...releaseCredits, ...inferred.map((p) => ({ name: p.name, role: p.role, headline: true }))];
  return { context: { credits, artists: [], nameMap, positions, t, title: dgTitle(doc.title) }, composers };
}

function typeWorks(works: Work[]): void {
  for (const w of works) {
    const source = w.title || (w.tracks.length === 1 ? w.tracks[0].title : '');
    const type = inferWorkType(source);
    if (type) w.type = type;
  }
}

/** Maps a Discogs release document (and the query text that found it) to a lookup result. */
export function dgRelease(release: unknown, query?: unknown, options: DgOptions = {}): LookupResult {
  const t = options.t ?? dgDefaultText;
  const doc = rec(release);
  const out: LookupResult = {};
  const set = <K extends keyof LookupResult>(k: K, v: LookupResult[K] | '' | undefined) => {
    if (v !== undefined && v !== '') out[k] = v as LookupResult[K];
  };

  const title = dgTitle(doc.title);
  set('title', title);
  const releaseCredits = recs(doc.extraartists);
  const unscoped = releaseCredits.filter((c) => !txt(c.tracks).trim());
  const releaseComposers = dgComposers(unscoped);
  if (releaseComposers.length === 1) out.composer = releaseComposers[0];
  set('type', inferWorkType(title));

  const { context, composers } = dgReleaseContext(doc, t);
  const media = dgMedia(doc.formats);
  context.discNumbers = dgDiscNumbers(doc.tracklist, media);
  const { discs, found } = dgDiscLists(doc.tracklist, media);
  const numbers = [...discs.keys()];
  const lowest = numbers.length ? Math.min(...numbers) : 1;
  const count = Math.max(media.length, numbers.length ? Math.max(...numbers) : 0, 1);
  out.medium = media[0]?.medium || 'cd';
  out.mediumName = media[0]?.mediumName ?? '';
  if (count >= 2) {
    const perDisc: DiscEntry[] = [];
    for (let d = 1; d <= count; d++) {
      const works = discs.has(d) ? dgWorks(discs.get(d), composers, context) : [];
      typeWorks(works);
      perDisc.push({ disc: d, works, medium: media[d - 1]?.medium || 'cd', mediumName: media[d - 1]?.mediumName ?? '' });
    }
    out.lookupDisc = lowest;
    out.lookupDiscs = perDisc;
    out.works = perDisc[lowest - 1]?.works ?? [];
  } else {
    const works = dgWorks(found ? discs.get(lowest) : doc.tracklist, composers, context);
    typeWorks(works);
    out.works = works;
  }
  out.performers = dgPerformers(unscoped, doc.artists, composers, context.nameMap, t);
  dgNormalizeWorks(out);

  const label = rec(recs(doc.labels)[0]);
  set('label', dgClean(label.name));
  const catno = txt(label.catno).trim();
  if (catno && catno.toLowerCase() !== 'none') {
    out.catalogNo = catno;
    out.releaseCatno = catno;
  }
  const identifiers = recs(doc.identifiers);
  const matrix: string[] = [];
  for (const id of identifiers) {
    if (!/matrix|runout/i.test(txt(id.type))) continue;
    const v = txt(id.value).trim();
    if (v && !matrix.includes(v)) matrix.push(v);
  }
  set('matrixRunout', matrix.join('; '));
  const q = txt(query).trim();
  if (q && !/^\d{12,14}$/.test(q.replace(/[\s.-]/g, ''))) {
    const key = codeKey(q);
    if (key && matrix.some((m) => codeKey(m).startsWith(key))) out.matrixRunout = q;
    else out.catalogNo = q;
  }

  const images = recs(doc.images);
  const cover = images.find((i) => txt(i.type) === 'primary') ?? images[0];
  set('coverUrl', cover ? txt(cover.uri).trim() : '');
  for (const a of recs(doc.artists)) {
    const name = dgCreditName(a);
    if (name) {
      out.artistLine = name;
      break;
    }
  }
  const year = typeof doc.year === 'number' ? doc.year : parseInt(txt(doc.year), 10);
  if (Number.isFinite(year) && year !== 0) out.releaseYear = String(year);
  set('madeIn', txt(doc.country).trim());

  for (const c of recs(doc.companies)) {
    const kind = txt(c.entity_type_name).trim().toLowerCase();
    if (!out.manufacturer && /^(manufactured by|pressed by|made by)/.test(kind)) set('manufacturer', dgClean(c.name));
    if (!out.recordingVenue && kind.startsWith('recorded at')) set('recordingVenue', dgClean(c.name));
  }
  for (const id of identifiers) {
    const type = txt(id.type).trim();
    const v = txt(id.value).trim();
    if (!v) continue;
    if (type === 'Barcode' && out.barcode === undefined && /^[\d\s]+$/.test(v)) {
      const digits = v.replace(/\s/g, '');
      if (digits.length >= 12 && digits.length <= 17) out.barcode = digits;
    } else if (type === 'SPARS Code' && out.spars === undefined) {
      out.spars = /^(ddd|add|aad)$/i.test(v) ? v.toUpperCase() : v;
    } else if (type === 'Mastering SID Code' && out.ifpiMastering === undefined) out.ifpiMastering = v;
    else if (type === 'Mould SID Code' && out.ifpiMould === undefined) out.ifpiMould = v;
  }
  return out;
}
