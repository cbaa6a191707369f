// Work types: the codes stored on works and the guess from a title.

const txt = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

const has = (s: string, words: readonly string[]) => words.some((w) => s.includes(w));
const wholeWord = (s: string, word: string) => new RegExp(`(?<!\\p{L})${word}(?!\\p{L})`, 'u').test(s);

/** Solo instruments a concerto title may name, each with the words that name it. */
const SOLO_INSTRUMENTS: readonly [string, RegExp][] = [
  ['piano', /piano|klavier|ピアノ|钢琴|鋼琴/u],
  // "violon" alone is French for violin; "violoncelle" is a cello.
  ['violin', /violin|violon(?!cel)|geige|ヴァイオリン|小提琴/u],
  ['cello', /cello|violoncel|チェロ|大提琴/u],
  ['viola', /(?<!\p{L})viola(?!\p{L})|(?<!\p{L})bratsche/u],
  ['flute', /flute|flöte|flauto|traverso/u],
  ['oboe', /oboe|hautbois/u],
  ['clarinet', /clarinet|klarinette/u],
  ['bassoon', /bassoon|fagott/u],
  ['horn', /(?<!\p{L})horns?(?!\p{L})|(?<!\p{L})cor(?!\p{L})/u],
  ['trumpet', /trumpet|trompete|tromba/u],
  ['harpsichord', /harpsichord|cembalo|clavecin/u],
  ['organ', /(?<!\p{L})organ(?!\p{L})|orgel/u],
  ['guitar', /guitar|gitarre/u],
  ['harp', /(?<!\p{L})harp(?!\p{L})|harfe/u],
  ['recorder', /recorder|blockflöte/u],
];

/** A work-type code guessed from a title, or "" when none fits. */
export function inferWorkType(text: unknown): string {
  const s = txt(text).toLowerCase();
  if (!s) return '';
  if (has(s, ['concerto', 'konzert', '協奏曲', '协奏曲'])) {
    const solos = SOLO_INSTRUMENTS.filter(([, re]) => re.test(s)).map(([name]) => name);
    // A double or triple concerto, or one for several instruments (flute, violin and
    // harpsichord), is no piano or violin concerto: only its genre is certain.
    if (solos.length > 1 || /(?<!\p{L})(double|triple|tripel|doppel|doppelkonzert|tripelkonzert)/u.test(s)) return 'Concerto';
    if (solos[0] === 'piano') return 'PianoConcerto';
    if (solos[0] === 'violin') return 'ViolinConcerto';
    if (solos[0] === 'cello') return 'CelloConcerto';
    return 'Concerto';
  }
  if (/variations?(?!\p{L})/u.test(s) || has(s, ['variationen', '変奏曲', '变奏曲', '變奏曲'])) return 'ThemeVariations';
  if (has(s, ['symphon', 'sinfon', '交響曲', '交响曲'])) return 'Symphony';
  if (has(s, ['sonat', 'ソナタ', '奏鸣曲', '奏鳴曲'])) return 'Sonata';
  if (has(s, ['overture', 'ouverture', '序曲'])) return 'Overture';
  if (wholeWord(s, 'suite') || has(s, ['組曲', '组曲'])) return 'Suite';
  if (wholeWord(s, 'opera') || has(s, ['opéra', '歌劇', '歌剧'])) return 'Opera';
  if (has(s, ['ballet', 'バレエ', '芭蕾'])) return 'Ballet';
  if (has(s, ['choral', 'choir', 'requiem', '合唱', 'レクイエム']) || wholeWord(s, 'mass')) return 'Choral';
  if (has(s, ['quartet', 'quintet', 'sextet', '室内楽', '室内乐', '四重奏', '五重奏']) || wholeWord(s, 'trio')) return 'Chamber';
  return '';
}
