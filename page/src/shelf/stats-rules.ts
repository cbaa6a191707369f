// The collection in numbers: tiles and bar groups, counted over every item.
import type { CdRecord } from '../core/doc';
import { cmpText, totalSeconds } from '../catalogue';
import { str } from '../catalogue/values';
import { t } from '../i18n/texts';
import { SHELF_MEDIA, albumCountFor, categoryOf, itemComposers } from './rules';

export interface Bar {
  key: string; // the value counted (a composer, a category code, a label, a decade, a year)
  count: number;
}

export interface Stats {
  albums: number;
  items: number;
  works: number;
  seconds: number;
  composers: Bar[];
  media: Bar[];
  labels: Bar[];
  decades: Bar[];
  added: Bar[];
}

const TOP = 8;

function tally(map: Map<string, number>, key: string): void {
  if (key) map.set(key, (map.get(key) ?? 0) + 1);
}

const top = (map: Map<string, number>): Bar[] =>
  [...map]
    .map(([key, count]) => ({ key, count }))
    .sort((a, b) => b.count - a.count || cmpText(a.key, b.key))
    .slice(0, TOP);

const ascending = (map: Map<string, number>): Bar[] =>
  [...map].map(([key, count]) => ({ key, count })).sort((a, b) => Number(a.key) - Number(b.key));

// The decade of an item: the whole number at the start of its first non-empty year.
export function decadeOf(item: CdRecord): number | null {
  const year = [item.releaseYear, item.recordingYear, item.year].map((v) => str(v).trim()).find(Boolean);
  const m = year ? /^\d+/.exec(year) : null;
  return m ? Math.floor(Number(m[0]) / 10) * 10 : null;
}

export function collectionStats(cds: readonly CdRecord[]): Stats {
  const composers = new Map<string, number>();
  const labels = new Map<string, number>();
  const decades = new Map<string, number>();
  const added = new Map<string, number>();
  const media = new Map<string, number>(SHELF_MEDIA.map((m) => [m, 0]));
  let works = 0;
  let seconds = 0;
  for (const c of cds) {
    for (const x of itemComposers(c)) tally(composers, x);
    tally(labels, str(c.label).trim());
    const d = decadeOf(c);
    if (d !== null) tally(decades, String(d));
    if (typeof c.addedAt === 'number' && Number.isFinite(c.addedAt) && c.addedAt > 0) tally(added, String(new Date(c.addedAt).getFullYear()));
    media.set(categoryOf(c), media.get(categoryOf(c))! + 1);
    if (Array.isArray(c.works)) works += c.works.length;
    seconds += totalSeconds(c);
  }
  return {
    albums: albumCountFor(cds),
    items: cds.length,
    works,
    seconds,
    composers: top(composers),
    media: SHELF_MEDIA.map((m) => ({ key: m, count: media.get(m)! })),
    labels: top(labels),
    decades: ascending(decades),
    added: ascending(added),
  };
}

// "—" for none, else minutes rounded (at least 1), with hours from 60 minutes on.
export function playingTime(seconds: number): string {
  if (!seconds) return '—';
  const mins = Math.max(1, Math.round(seconds / 60));
  if (mins >= 60) return t('statsHours', { h: Math.floor(mins / 60), m: mins % 60 });
  return t('statsMins', { m: mins });
}
