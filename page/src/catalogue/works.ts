// How a work inherits composer, type and performers from its item, and what it changes.
import type { CdRecord, Performer, Work } from '../core/doc';
import { isRecord, performerKey, performersOf, roleOf, str } from './values';

export interface WorkValues {
  composer: string;
  type: string;
  performers: Performer[];
}

/** The work's effective composer, type and performers. */
export function workMetadata(item: CdRecord, work: Work): WorkValues {
  const composer = str(work.composer).trim() || str(item.composer);
  const type = str(work.type).trim() || str(item.type);
  const own = performersOf(work.performers);
  const mine = performersOf(item.performers);
  let performers: Performer[];
  if (!own.length) performers = mine;
  else if (work.performersMode === 'additional') {
    const seen = new Set(mine.map(performerKey));
    performers = mine.slice();
    for (const p of own) {
      const k = performerKey(p);
      if (!seen.has(k)) {
        seen.add(k);
        performers.push(p);
      }
    }
  } else performers = own;
  return { composer, type, performers };
}

const samePerformer = (p: Performer, q: Performer): boolean =>
  roleOf(p) === roleOf(q) && str(p.name).trim() === str(q.name).trim();

/**
 * The item's effective performers: its own, then each performer of its works that is not yet
 * listed (same name and role). A work without performers of its own only repeats the item's, so
 * only works with their own list are looked at. The entries are the records' own objects.
 */
export function cdPerformers(item: CdRecord): Performer[] {
  const own = performersOf(item.performers);
  const works = item.works;
  if (!Array.isArray(works)) return own;
  let out: Performer[] | null = null;
  for (const w of works) {
    if (!isRecord(w)) continue;
    const list = w.performers;
    if (!Array.isArray(list) || !list.length) continue;
    for (const p of performersOf(list)) {
      const have = out ?? own;
      // Lists are short: a scan is cheaper than building keys.
      let found = false;
      for (let i = 0; i < have.length && !found; i++) found = samePerformer(have[i], p);
      if (!found) (out ??= own.slice()).push(p);
    }
  }
  return out ?? own;
}

export interface WorkDifferences {
  composer?: string;
  type?: string;
  performers?: Performer[];
}

// The named performers of a list as a set of (role, name) pairs.
function pairSet(list: Performer[]): Set<string> {
  const out = new Set<string>();
  for (const p of list) if (str(p.name).trim()) out.add(performerKey(p));
  return out;
}

function sameSet(a: Set<string>, b: Set<string>): boolean {
  if (a.size !== b.size) return false;
  for (const k of a) if (!b.has(k)) return false;
  return true;
}

/** What a work changes of its item's values; an empty object when it changes nothing. */
export function workOverrides(item: CdRecord, work: Work): WorkDifferences {
  const out: WorkDifferences = {};
  const eff = workMetadata(item, work);
  if (str(work.composer).trim() && eff.composer !== str(item.composer).trim()) out.composer = eff.composer;
  if (str(work.type).trim() && eff.type !== str(item.type).trim()) out.type = eff.type;
  const own = performersOf(work.performers);
  if (own.length && !sameSet(pairSet(eff.performers), pairSet(performersOf(item.performers))))
    out.performers = work.performersMode === 'additional' ? own : eff.performers;
  return out;
}

export function hasOverrides(d: WorkDifferences): boolean {
  return d.composer !== undefined || d.type !== undefined || d.performers !== undefined;
}

/** The composer to show: the item's own, else the distinct composers of its works joined by " / ". */
export function discComposer(item: CdRecord): string {
  const own = str(item.composer).trim();
  if (own) return own;
  const works = item.works;
  if (!Array.isArray(works)) return '';
  let first = '';
  let names: string[] | null = null;
  for (const w of works) {
    if (!isRecord(w)) continue;
    const c = str(w.composer).trim();
    if (!c || c === first) continue;
    if (!first) first = c;
    else if (!names) names = [first, c];
    else if (!names.includes(c)) names.push(c);
  }
  return names ? names.join(' / ') : first;
}
