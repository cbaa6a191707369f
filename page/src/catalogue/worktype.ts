// Work types: the codes stored on works and the guess from a title.

const txt = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

const has = (s: string, words: readonly string[]) => words.some((w) => s.includes(w));
const wholeWord = (s: string, word: string) => new RegExp(`(?<!\\p{L})${word}(?!\\p{L})`, 'u').test(s);

/** A work-type code guessed from a title, or "" when none fits. */
export function inferWorkType(text: unknown): string {
  const s = txt(text).toLowerCase();
  if (!s) return '';
  if (has(s, ['concerto', 'konzert', '協奏曲', '协奏曲'])) {
    if (has(s, ['piano', 'klavier', 'ピアノ', '钢琴', '鋼琴'])) return 'PianoConcerto';
    if (has(s, ['violin', 'violon', 'ヴァイオリン', '小提琴'])) return 'ViolinConcerto';
    if (has(s, ['cello', 'violoncelle', 'チェロ', '大提琴'])) return 'CelloConcerto';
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
