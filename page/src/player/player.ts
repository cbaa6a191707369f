// The one player of the page: the play queue, the audio element, the play mode, the bar at the
// bottom of the window, the keys and the media session (the desktop's media keys and "now playing").
import type { CdRecord } from '../core/doc';
import { releaseSet } from '../core/doc';
import { Emitter } from '../core/events';
import { Disposables } from '../core/disposables';
import { state } from '../data/state';
import { readLocal, writeLocal } from '../data/prefs';
import { coverSrc } from '../data/covers';
import { discComposer } from '../catalogue/works';
import { discDisplayTitle } from '../catalogue/sets';
import { t } from '../i18n/texts';
import { $, el } from '../ui/dom';
import { addRenderer, renderAll, renderNow } from '../ui/render';
import { toast } from '../ui/toast';
import { stack } from '../ui/windows';
import { keyEvents } from '../ui/keys';
import { audio, audioEvents, audioSorted, discTracks } from './audio-port';
import { icon } from './widgets';
import {
  appendSet, currentOf, dropState, endPlan, entryKey, fmtTime, hasPrev as hasPrevRule, indexOfEntry, jumpState, moveQueueState, nextIndex as nextIndexRule,
  readPlayMode, readSavedQueue, stepPlan, type PlayMode, type QueueEntry, type QueueState, type Step,
} from './queue';

export const MODE_KEY = 'zem.playmode';
export const QUEUE_KEY = 'zem.playlist';

export interface Player extends QueueState {
  seeking: boolean;
}

export const player: Player = { queue: [], index: 0, seeking: false, played: [], history: [] };
export let playMode: PlayMode = readPlayMode(readLocal(MODE_KEY));

/** The queue or the playing state changed (the shelf's music view and the profile follow it). */
export const playerEvents = { changed: new Emitter<void>() };

// ---- the items ----------------------------------------------------------------------------------

let byIdFor: readonly CdRecord[] | null = null;
let byIdMap = new Map<string, CdRecord>();
export function itemsById(): ReadonlyMap<string, CdRecord> {
  if (byIdFor !== state.cds) {
    byIdFor = state.cds;
    byIdMap = new Map(state.cds.map((c) => [c.id, c] as const));
  }
  return byIdMap;
}
export const findItem = (id: string): CdRecord | null => itemsById().get(id) ?? null;

export function listsFile(item: CdRecord | null, file: string): boolean {
  return !!item && Array.isArray(item.audio) && item.audio.some((a) => a && a.file === file);
}

/** The item exists, still lists the file, and the file is known to be here. */
export function plItemPlayable(e: QueueEntry): boolean {
  return listsFile(findItem(e.cdId), e.file) && audio().present.get(e.file) === true;
}

// ---- the audio element --------------------------------------------------------------------------

let element: HTMLAudioElement | null = null;
export function audioElement(): HTMLAudioElement {
  if (!element) {
    element = el('audio', { id: 'player-audio', preload: 'metadata' });
    document.body.append(element);
  }
  return element;
}
const hasSource = () => !!element && !!element.getAttribute('src');
export const isPlaying = (): boolean => hasSource() && !!element && !element.paused;
export const elapsed = (): number => (element && Number.isFinite(element.currentTime) ? element.currentTime : 0);

// ---- queue ----------------------------------------------------------------------------------------

export const currentEntry = (): QueueEntry | null => currentOf(player);
export function isCurrent(cdId: string, file: string): boolean {
  const c = currentEntry();
  return !!c && c.cdId === cdId && c.file === file;
}

/** The entry's title and second line. */
export function entryText(e: QueueEntry): { title: string; sub: string } {
  const item = findItem(e.cdId);
  if (!item) return { title: t('plTrackGone'), sub: '' };
  const a = Array.isArray(item.audio) ? item.audio.find((x) => x && x.file === e.file) : undefined;
  const no = Number(a?.track) || 0;
  const tr = no > 0 ? discTracks(item).find((x) => x.no === no) : undefined;
  if (tr) return { title: `${no}. ${tr.title || tr.work}`, sub: discDisplayTitle(item) };
  return { title: discDisplayTitle(item), sub: discComposer(item) };
}

export function saveQueue(): void {
  writeLocal(QUEUE_KEY, JSON.stringify({ queue: player.queue, index: player.index }));
}
export function saveMode(): void {
  writeLocal(MODE_KEY, JSON.stringify(playMode));
}

function changed(): void {
  playerEvents.changed.emit();
  if (!startHold) renderAll();
}

// A frame drawn while a track starts takes the processor from the audio pipeline and delays the
// first sound. So the redraws a start from silence asks for wait until the track plays, fails or
// is paused, and no longer than a quarter of a second; then the page is drawn at once, before
// anything that follows the start. A switch while a track plays redraws at once, so that the bar
// and the desktop's media controls never name one track while another sounds.
const START_REDRAW_WAIT_MS = 250;
let startHold: Disposables | null = null;

function holdRedraws(a: HTMLAudioElement): void {
  if (startHold) return; // a start that follows another keeps the first one's limit
  const hold = new Disposables();
  startHold = hold;
  const release = () => releaseRedraws(true);
  for (const type of ['playing', 'pause', 'error'] as const) hold.listen(a, type, release);
  hold.timeout(release, START_REDRAW_WAIT_MS);
}

function releaseRedraws(draw: boolean): void {
  if (!startHold) return;
  startHold.dispose();
  startHold = null;
  if (draw) renderNow();
}

/** Appends the item's present files that are not queued yet, in track order. */
export function enqueueCd(item: CdRecord): void {
  const queued = new Set(player.queue.map(entryKey));
  const add: QueueEntry[] = [];
  for (const a of audioSorted(item)) {
    const e = { cdId: item.id, file: a.file };
    if (audio().present.get(a.file) !== true || queued.has(entryKey(e))) continue;
    queued.add(entryKey(e));
    add.push(e);
  }
  if (add.length) player.queue = [...player.queue, ...add];
}

async function rootReady(): Promise<boolean> {
  try {
    await audio().rootDir();
    return true;
  } catch {
    toast(t('audioPlayError'));
    return false;
  }
}

/** Plays the item from the given file, or from its first file here. */
export async function playAudio(item: CdRecord, file?: string): Promise<void> {
  if (!(await rootReady())) return;
  try {
    await audio().ensure(audioSorted(item).map((a) => a.file));
  } catch {
    /* files whose presence is unknown are left out */
  }
  enqueueCd(item);
  const start = file ?? audioSorted(item).find((a) => audio().present.get(a.file) === true)?.file;
  if (!start) return;
  const i = indexOfEntry(player.queue, { cdId: item.id, file: start });
  if (i < 0) return;
  player.index = i;
  loadTrack(true);
}

/** Puts a set's playable tracks at the end of the queue (members in the given order); with autoplay its first plays. */
export async function playSet(members: readonly CdRecord[], autoplay: boolean): Promise<void> {
  if (!(await rootReady())) return;
  const entries: QueueEntry[] = [];
  for (const m of members) for (const a of audioSorted(m)) entries.push({ cdId: m.id, file: a.file });
  try {
    await audio().ensure(entries.map((e) => e.file));
  } catch {
    toast(t('audioPlayError'));
    return;
  }
  const playable = entries.filter(plItemPlayable);
  if (!playable.length) {
    toast(t('plNothingHere'));
    return;
  }
  const hadCurrent = !!currentEntry();
  const start = appendSet(player, playable);
  if (autoplay) {
    player.index = start;
    loadTrack(true);
    return;
  }
  if (!hadCurrent) player.index = 0;
  saveQueue();
  changed();
}

/** Replaces the queue (a saved playlist) and plays from `index`. */
export function replaceQueue(queue: QueueEntry[], index: number): void {
  player.queue = queue;
  player.index = index;
  player.played = [];
  player.history = [];
  loadTrack(true);
}

/** Loads the current entry's file; with autoplay it plays (a refused play shows in the error event). */
export function loadTrack(autoplay: boolean): void {
  const cur = currentEntry();
  const a = audioElement();
  if (cur) {
    const silent = a.paused;
    // Setting the source starts loading it; a further load() would start again.
    a.setAttribute('src', audio().url(cur.file));
    if (autoplay) {
      if (silent) holdRedraws(a);
      else releaseRedraws(false);
      // A refused start draws at once; one given up for the next source leaves that one's wait.
      a.play().catch((e: unknown) => {
        if ((e as { name?: string } | null)?.name !== 'AbortError') releaseRedraws(true);
      });
    }
  }
  saveQueue();
  changed();
}

/** The audio folder moved: the current source follows it, at the same time, playing when it was. */
export function reloadSource(): void {
  const cur = currentEntry();
  if (!cur || !hasSource()) return;
  const a = audioElement();
  const at = a.currentTime;
  const was = !a.paused;
  a.setAttribute('src', audio().url(cur.file));
  const seek = () => {
    if (Number.isFinite(at) && at > 0) a.currentTime = at;
    if (was) a.play().catch(() => {});
  };
  a.addEventListener('loadedmetadata', seek, { once: true });
}

export function togglePlay(): void {
  if (!currentEntry()) return;
  const a = audioElement();
  if (!hasSource()) loadTrack(true);
  else if (a.paused) a.play().catch(() => {});
  else a.pause();
}

export const nextIndex = (peek: boolean): number => nextIndexRule(player, playMode, peek);
export const hasPrev = (): boolean => hasPrevRule(player, playMode, elapsed());

export function jumpTo(i: number, remember: boolean): void {
  jumpState(player, i, remember);
  loadTrack(true);
}

function restart(): void {
  const a = audioElement();
  a.currentTime = 0;
  a.play().catch(() => {});
}

function apply(step: Step): void {
  if (step.kind === 'restart') restart();
  else if (step.kind === 'jump') jumpTo(step.index, step.remember);
  else changed();
}

export function stepTrack(d: number): void {
  if (!player.queue.length) return;
  apply(stepPlan(player, playMode, d, elapsed()));
}

export function moveQueue(from: number, length: number, to: number): void {
  moveQueueState(player, from, length, to);
  saveQueue();
  changed();
}

export const playerPanel = { open: false, close: () => {} };

export function closePlayer(): void {
  releaseRedraws(false);
  const a = audioElement();
  a.pause();
  a.removeAttribute('src');
  a.load();
  player.queue = [];
  player.index = 0;
  player.played = [];
  player.history = [];
  playerPanel.close();
  saveQueue();
  changed();
}

/** Removes every queued entry for which the test holds (removed items, removed files). */
export function dropEntries(test: (e: QueueEntry) => boolean): void {
  const wasPlaying = isPlaying();
  const r = dropState(player, test);
  if (!r.removed) return;
  player.history = player.history.filter((e) => !test(e));
  if (r.emptied) {
    closePlayer();
    return;
  }
  if (r.currentGone) loadTrack(wasPlaying);
  else {
    saveQueue();
    changed();
  }
}

// ---- restoring the remembered queue -----------------------------------------------------------------

let restored = false;
/** Once, after the collection has loaded, on the desktop: the remembered queue comes back paused. */
export async function restorePlaylist(): Promise<void> {
  if (restored || !state.loaded || !audio().ready) return;
  restored = true;
  const saved = readSavedQueue(readLocal(QUEUE_KEY));
  const listed = saved.queue.filter((e) => listsFile(findItem(e.cdId), e.file));
  if (!listed.length) return;
  try {
    await audio().rootDir();
    await audio().ensure(listed.map((e) => e.file));
  } catch {
    return;
  }
  const here = listed.filter(plItemPlayable);
  if (!here.length || player.queue.length) return;
  player.queue = here;
  const at = saved.current ? indexOfEntry(here, saved.current) : -1;
  player.index = at < 0 ? 0 : at;
  loadTrack(false);
}

// ---- the bar --------------------------------------------------------------------------------------

interface Bar {
  root: HTMLElement;
  cover: HTMLImageElement;
  disc: HTMLElement;
  title: HTMLElement;
  sub: HTMLElement;
  shuffle: HTMLButtonElement;
  prev: HTMLButtonElement;
  play: HTMLButtonElement;
  next: HTMLButtonElement;
  repeat: HTMLButtonElement;
  repeatOne: HTMLElement;
  time: HTMLElement;
  dur: HTMLElement;
  seek: HTMLInputElement;
  mute: HTMLButtonElement;
  volume: HTMLInputElement;
  list: HTMLButtonElement;
}
let bar: Bar | null = null;


function buildBar(scope: Disposables, onListButton: () => void): Bar {
  const root = $('player') ?? document.body.appendChild(el('div', { id: 'player', class: 'player', role: 'region', i18nAria: 'playerRegion', hidden: true }));
  const on = (node: HTMLElement, type: string, fn: (e: Event) => void) => scope.listen(node, type, fn);
  const btn = (id: string, label: string, name: string, cls = 'pl-btn') =>
    el('button', { type: 'button', id, class: cls, i18nAria: label, title: t(label) }, icon(name));
  const b: Bar = {
    root,
    cover: el('img', { id: 'pl-cover', class: 'pl-cover', alt: '', draggable: 'false' }),
    disc: el('span', { class: 'pl-disc-icon', 'aria-hidden': 'true' }),
    title: el('div', { id: 'pl-title', class: 'pl-title' }),
    sub: el('div', { id: 'pl-disc', class: 'pl-sub' }),
    shuffle: btn('pl-shuffle', 'playerShuffle', 'shuffle', 'pl-btn pl-mode'),
    prev: btn('pl-prev', 'playerPrev', 'prev'),
    play: btn('pl-play', 'playerPlay', 'play', 'pl-btn pl-main'),
    next: btn('pl-next', 'playerNext', 'next'),
    repeat: btn('pl-repeat', 'playerRepeat.off', 'repeat', 'pl-btn pl-mode'),
    repeatOne: el('span', { id: 'pl-repeat-one', class: 'pl-repeat-one', 'aria-hidden': 'true' }, '1'),
    time: el('span', { id: 'pl-time', class: 'pl-time' }, '0:00'),
    dur: el('span', { id: 'pl-dur', class: 'pl-time' }, '0:00'),
    seek: el('input', { id: 'pl-seek', class: 'pl-seek', type: 'range', min: 0, max: 1000, step: 1, value: 0, i18nAria: 'playerSeek' }),
    mute: btn('pl-mute', 'playerMute', 'speaker', 'pl-btn pl-mute'),
    volume: el('input', { id: 'pl-volume', class: 'pl-volume', type: 'range', min: 0, max: 100, step: 1, value: 100, i18nAria: 'playerVolume' }),
    list: btn('pl-list-btn', 'playlist', 'list', 'pl-btn pl-list-btn'),
  };
  b.repeat.append(b.repeatOne);
  b.list.setAttribute('aria-controls', 'pl-list');
  b.list.setAttribute('aria-expanded', 'false');
  root.replaceChildren(
    el('div', { class: 'pl-now' }, el('div', { class: 'pl-art' }, b.cover, b.disc), el('div', { class: 'pl-text' }, b.title, b.sub)),
    el('div', { class: 'pl-center' },
      el('div', { class: 'pl-transport' }, b.shuffle, b.prev, b.play, b.next, b.repeat),
      el('div', { class: 'pl-pos' }, b.time, b.seek, b.dur)),
    el('div', { class: 'pl-side' }, b.mute, b.volume, b.list),
  );
  on(b.play, 'click', togglePlay);
  on(b.prev, 'click', () => stepTrack(-1));
  on(b.next, 'click', () => stepTrack(1));
  on(b.shuffle, 'click', () => {
    playMode = { ...playMode, shuffle: !playMode.shuffle };
    player.played = [];
    player.history = [];
    saveMode();
    changed();
  });
  on(b.repeat, 'click', () => {
    playMode = { ...playMode, repeat: playMode.repeat === 'off' ? 'all' : playMode.repeat === 'all' ? 'one' : 'off' };
    saveMode();
    changed();
  });
  on(b.mute, 'click', () => {
    const muted = !playMode.muted;
    playMode = { ...playMode, muted, volume: !muted && playMode.volume === 0 ? 0.5 : playMode.volume };
    saveMode();
    applyVolume();
    changed();
  });
  on(b.volume, 'input', () => {
    const v = Number(b.volume.value) / 100;
    playMode = { ...playMode, volume: v, muted: v > 0 ? false : playMode.muted };
    applyVolume();
    drawMode();
  });
  on(b.volume, 'change', saveMode);
  on(b.seek, 'input', () => {
    player.seeking = true;
    const d = audioElement().duration;
    b.time.textContent = fmtTime((Number(b.seek.value) / 1000) * (Number.isFinite(d) ? d : 0));
  });
  on(b.seek, 'change', () => {
    const a = audioElement();
    player.seeking = false;
    if (Number.isFinite(a.duration) && a.duration > 0) a.currentTime = (Number(b.seek.value) / 1000) * a.duration;
  });
  on(b.list, 'click', onListButton);
  return b;
}

function applyVolume(): void {
  const a = audioElement();
  a.volume = playMode.volume;
  a.muted = playMode.muted;
}

function drawMode(): void {
  if (!bar) return;
  const b = bar;
  b.shuffle.setAttribute('aria-pressed', String(playMode.shuffle));
  const rkey = 'playerRepeat.' + playMode.repeat;
  b.repeat.setAttribute('aria-label', t(rkey));
  b.repeat.dataset.i18nAria = rkey;
  b.repeat.title = t(rkey);
  b.repeat.classList.toggle('on', playMode.repeat !== 'off');
  b.repeatOne.hidden = playMode.repeat !== 'one';
  const mkey = playMode.muted ? 'playerUnmute' : 'playerMute';
  b.mute.setAttribute('aria-pressed', String(playMode.muted));
  b.mute.setAttribute('aria-label', t(mkey));
  b.mute.dataset.i18nAria = mkey;
  b.mute.title = t(mkey);
  const speaker = playMode.muted || playMode.volume === 0 ? 'muted' : 'speaker';
  if ((b.mute.firstElementChild as SVGElement | null)?.dataset.icon !== speaker) b.mute.replaceChildren(icon(speaker));
  b.mute.classList.toggle('off', playMode.muted || playMode.volume === 0);
  const v = String(Math.round(playMode.volume * 100));
  if (b.volume.value !== v) b.volume.value = v;
}

/** Elapsed time, duration and the slider (left alone while the user drags it). */
export function drawPosition(): void {
  if (!bar) return;
  const a = audioElement();
  const d = Number.isFinite(a.duration) ? a.duration : 0;
  if (!player.seeking) {
    bar.time.textContent = fmtTime(a.currentTime);
    bar.seek.value = String(d > 0 ? Math.round((a.currentTime / d) * 1000) : 0);
  }
  bar.dur.textContent = fmtTime(d);
}

let sessionKey = '';
function drawSession(item: CdRecord | null, title: string): void {
  const ms = typeof navigator !== 'undefined' ? navigator.mediaSession : undefined;
  if (!ms) return;
  try {
    ms.playbackState = !currentEntry() ? 'none' : isPlaying() ? 'playing' : 'paused';
    if (!item) {
      if (sessionKey) ms.metadata = null;
      sessionKey = '';
      return;
    }
    const set = releaseSet(item);
    const album = set ? String(set.title) : String(item.title ?? '');
    const artist = discComposer(item);
    const art = coverSrc(item);
    const key = [title, album, artist, art.length > 200 ? art.slice(0, 200) + art.length : art].join('\n');
    if (key === sessionKey || typeof MediaMetadata === 'undefined') return;
    sessionKey = key;
    ms.metadata = new MediaMetadata({ title, album, artist, artwork: art ? [{ src: art, sizes: '800x800', type: 'image/jpeg' }] : [] });
  } catch {
    /* a media session that refuses is ignored */
  }
}

/** Draws the bar: hidden with an empty queue. */
export function renderPlayer(): void {
  if (!bar) return;
  const visible = player.queue.length > 0;
  bar.root.hidden = !visible;
  document.body.classList.toggle('with-player', visible);
  document.body.classList.toggle('player-on', visible);
  const cur = currentEntry();
  const item = cur ? findItem(cur.cdId) : null;
  const text = cur ? entryText(cur) : { title: '', sub: '' };
  bar.title.textContent = text.title;
  bar.sub.textContent = text.sub;
  bar.root.dataset.cd = cur?.cdId ?? '';
  const src = coverSrc(item);
  if (src) {
    if (bar.cover.getAttribute('src') !== src) bar.cover.src = src;
    bar.cover.hidden = false;
    bar.disc.hidden = true;
  } else {
    bar.cover.removeAttribute('src');
    bar.cover.hidden = true;
    bar.disc.hidden = false;
  }
  const playing = isPlaying();
  const pkey = playing ? 'playerPause' : 'playerPlay';
  if ((bar.play.firstElementChild as SVGElement | null)?.dataset.icon !== (playing ? 'pause' : 'play')) bar.play.replaceChildren(icon(playing ? 'pause' : 'play'));
  bar.play.setAttribute('aria-label', t(pkey));
  bar.play.dataset.i18nAria = pkey;
  bar.play.title = t(pkey);
  bar.play.classList.toggle('playing', playing);
  bar.next.disabled = nextIndex(true) < 0;
  bar.prev.disabled = !hasPrev();
  bar.list.setAttribute('aria-expanded', String(playerPanel.open));
  for (const [node, key] of [[bar.shuffle, 'playerShuffle'], [bar.prev, 'playerPrev'], [bar.next, 'playerNext'], [bar.list, 'playlist']] as const) node.title = t(key);
  drawMode();
  drawPosition();
  drawSession(item, text.title);
}

// ---- start ------------------------------------------------------------------------------------------

/** A press that no other control handled: Space toggles play outside fields and buttons. */
function spaceKey(e: KeyboardEvent): void {
  if (e.defaultPrevented || stack.length || !player.queue.length) return;
  const target = e.target as HTMLElement | null;
  if (target && target.closest('input, textarea, select, button, [role="button"], [contenteditable=""], [contenteditable="true"], a[href], summary')) return;
  e.preventDefault();
  togglePlay();
}

export function initPlayerCore(scope: Disposables, onListButton: () => void): void {
  const a = audioElement();
  applyVolume();
  bar = buildBar(scope, onListButton);
  scope.add(addRenderer(renderPlayer));
  scope.add(addRenderer(() => void restorePlaylist()));
  scope.listen(a, 'play', changed);
  scope.listen(a, 'pause', changed);
  scope.listen(a, 'playing', changed);
  scope.listen(a, 'timeupdate', drawPosition);
  scope.listen(a, 'loadedmetadata', drawPosition);
  scope.listen(a, 'durationchange', drawPosition);
  scope.listen(a, 'ended', () => apply(endPlan(player, playMode)));
  scope.listen(a, 'error', () => {
    if (player.queue.length && hasSource()) toast(t('audioPlayError'));
  });
  scope.add(keyEvents.space.on(spaceKey));
  scope.add(audioEvents.presence.on(renderAll));
  const ms = typeof navigator !== 'undefined' ? navigator.mediaSession : undefined;
  if (ms) {
    const actions: Array<[MediaSessionAction, () => void]> = [
      ['play', () => currentEntry() && (hasSource() ? audioElement().play().catch(() => {}) : loadTrack(true))],
      ['pause', () => audioElement().pause()],
      ['previoustrack', () => stepTrack(-1)],
      ['nexttrack', () => stepTrack(1)],
    ];
    for (const [name, fn] of actions) {
      try {
        ms.setActionHandler(name, fn);
        scope.add(() => ms.setActionHandler(name, null));
      } catch {
        /* not offered here */
      }
    }
  }
}
