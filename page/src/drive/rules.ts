// The drive panel's pure rules: which message a native code shows, the copying line's numbers, and
// where the disc's lengths go in the editor's works.

/** The text key for a native failure (its message, or the value itself as text). */
export function driveMessageKey(e: unknown): string {
  const code = e instanceof Error ? e.message : String(e ?? '');
  switch (code) {
    case 'drive_missing':
      return 'driveMissing';
    case 'drive_access':
      return 'driveAccess';
    case 'drive_empty':
    case 'drive_disc':
      return 'driveEmpty';
    case 'drive_data':
      return 'driveData';
    case 'drive_disc_feature':
      return 'driveDiscFeature';
    case 'drive_changed':
      return 'driveChanged';
    case 'drive_space':
      return 'driveSpace';
    case 'drive_write':
      return 'driveWrite';
    case 'drive_encoder':
      return 'driveEncoder';
    case 'drive_busy':
      return 'driveBusy';
    case 'drive_cancelled':
      return 'driveCancelled';
    default:
      return 'driveReadError';
  }
}

export interface DiscTrackLayout {
  number: number;
  duration: string;
  startSector?: number;
  sectors?: number;
}

export interface DataTrack {
  number: number;
  startSector: number;
}

export interface DiscLayout {
  driveId: string;
  fingerprint: string;
  /** The audio tracks, numbered as on the disc. */
  tracks: DiscTrackLayout[];
  /** The disc's data tracks (an enhanced or mixed-mode CD); none on a plain audio CD. */
  dataTracks?: DataTrack[];
}

/** A disc layout as the host answered it, or null when it is not one (shown as an empty drive). */
export function parseLayout(v: unknown): DiscLayout | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.fingerprint !== 'string' || !o.fingerprint || !Array.isArray(o.tracks) || !o.tracks.length) return null;
  const tracks: DiscTrackLayout[] = [];
  for (const [i, t] of o.tracks.entries()) {
    if (!t || typeof t !== 'object') return null;
    const r = t as Record<string, unknown>;
    const track: DiscTrackLayout = { number: Number(r.number) || i + 1, duration: typeof r.duration === 'string' ? r.duration : '' };
    if (Number.isInteger(r.startSector) && Number.isInteger(r.sectors)) {
      track.startSector = r.startSector as number;
      track.sectors = r.sectors as number;
    }
    tracks.push(track);
  }
  const layout: DiscLayout = { driveId: String(o.driveId ?? ''), fingerprint: o.fingerprint, tracks };
  if (Array.isArray(o.dataTracks)) {
    layout.dataTracks = o.dataTracks
      .map((d) => (d && typeof d === 'object' ? (d as Record<string, unknown>) : {}))
      .filter((d) => Number.isInteger(d.number) && Number.isInteger(d.startSector))
      .map((d) => ({ number: d.number as number, startSector: d.startSector as number }));
  }
  return layout;
}

/** How the panel describes a disc with data tracks: which audio tracks, and of what kind of disc; null for a plain audio CD. */
export function discKind(layout: Pick<DiscLayout, 'tracks' | 'dataTracks'>): { key: 'driveEnhanced' | 'driveMixed'; values: { first: number; last: number; data: string } } | null {
  const data = layout.dataTracks ?? [];
  if (!data.length || !layout.tracks.length) return null;
  const first = layout.tracks[0].number;
  const last = layout.tracks[layout.tracks.length - 1].number;
  const numbers = data.map((d) => d.number).join(', ');
  return { key: data.every((d) => d.number > last) ? 'driveEnhanced' : 'driveMixed', values: { first, last, data: numbers } };
}

export type JobState = 'copying' | 'done' | 'error' | 'cancelled';

export interface JobStatus {
  state: JobState;
  track: number;
  tracks: number;
  progress: number;
  code: string;
}

/** A status answer read defensively (missing numbers are 0, an unknown state is still copying). */
export function parseStatus(v: unknown): JobStatus {
  const o = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  const s = String(o.state ?? '');
  const state: JobState = s === 'done' || s === 'error' || s === 'cancelled' ? s : 'copying';
  const num = (x: unknown) => (Number.isFinite(Number(x)) ? Math.max(0, Math.floor(Number(x))) : 0);
  return { state, track: num(o.track), tracks: num(o.tracks), progress: Math.min(100, num(o.progress)), code: String(o.code ?? '') };
}

/** The copying line's values: a track of 0 shows as 1, a count of 0 as the disc's. */
export function copyingValues(s: Pick<JobStatus, 'track' | 'tracks' | 'progress'>, discTracks: number): { n: number; total: number; progress: number } {
  return { n: s.track || 1, total: s.tracks || discTracks, progress: s.progress };
}

/** The code a finished poll fails with, or null while the job goes on or when it is done. */
export function failureCode(s: JobStatus): string | null {
  if (s.state === 'error' || s.state === 'cancelled') return s.code || 'drive_cancelled';
  return null;
}

/** One work row as the length filling sees it. */
export interface WorkSlots {
  /** The work has content of its own (title, composer, type, performers or a length). */
  content: boolean;
  /** Its track rows: whether each has a title or a length. */
  tracks: boolean[];
}

/** Where a length goes: the work's own field (track -1) or one of its track rows. */
export interface Target {
  work: number;
  track: number;
}

/**
 * The fields that receive the disc's lengths, in order: the track rows with a title or a length; a
 * work with none of those but with content owns one slot (its own length field without track rows,
 * else its first track row's).
 */
export function lengthTargets(works: readonly WorkSlots[]): Target[] {
  const out: Target[] = [];
  works.forEach((w, wi) => {
    const used = w.tracks.map((on, ti) => (on ? ti : -1)).filter((ti) => ti >= 0);
    if (used.length) for (const ti of used) out.push({ work: wi, track: ti });
    else if (w.content) out.push({ work: wi, track: w.tracks.length ? 0 : -1 });
  });
  return out;
}
