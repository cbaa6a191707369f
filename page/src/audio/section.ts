// The Audio section of an item in the release profile: play buttons, the track of each file, the
// playlist menu and removing a file; lengths are read from the files once they are known to be here.
import type { CdRecord } from '../core/doc';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';
import { str } from '../catalogue/values';
import { AudioLib, fillDurations, removeAudio, setAudioTrack } from './lib';
import { audioSorted, audioTitle, discTracks } from './tracks';
import { playerHooks } from './hooks';

/** The item's Audio section (nothing without audio or outside the desktop program); ids end in `suffix`. */
export function audioSection(item: CdRecord, suffix = ''): HTMLElement | null {
  const list = audioSorted(item.audio);
  if (!list.length || !AudioLib.ready) return null;
  void AudioLib.check(list.map((a) => a.file));
  const here = (file: string) => AudioLib.present.get(file) === true;
  if (list.some((a) => here(a.file))) void fillDurations(item);
  const tracks = discTracks(item);
  const head = el('div', { class: 'audio-head' }, el('h4', { i18n: 'audioHead' }));
  if (list.some((a) => here(a.file))) {
    const all = el('button', { type: 'button', id: 'audio-play-all' + suffix, i18n: 'audioPlayAll' });
    all.addEventListener('click', () => playerHooks.playAll.current(item));
    head.append(all);
  }
  const rows = list.map((a, i) => {
    const name = str(a.name);
    const title = audioTitle(item, a);
    const st = playerHooks.stateOf.current(item.id, a.file);
    const play = el('button', {
      type: 'button', id: `audio-play-${i}${suffix}`, class: 'icon audio-play', 'aria-label': t('musicPlay', { title }),
      title: t('musicPlay', { title }), disabled: !here(a.file), 'aria-pressed': st === 'playing' ? 'true' : 'false',
    }, st === 'playing' ? '❚❚' : '▶');
    play.addEventListener('click', () => (st ? playerHooks.toggle.current() : playerHooks.play.current(item, a.file)));
    const select = el('select', { id: `audio-track-${i}${suffix}`, 'aria-label': t('audioTrackAria', { name }) });
    select.append(el('option', { value: '0' }, t('audioTrackNone')));
    for (const tr of tracks)
      select.append(el('option', { value: String(tr.no) }, `${tr.position || tr.no}. ${tr.title || tr.work}${tr.duration ? '  (' + tr.duration + ')' : ''}`));
    const n = Number(a.track) || 0;
    if (n && !tracks.some((tr) => tr.no === n)) select.append(el('option', { value: String(n) }, String(n)));
    select.value = String(n);
    select.addEventListener('change', () => void setAudioTrack(item, a.file, Number(select.value)));
    const parts: HTMLElement[] = [play, select];
    if (AudioLib.present.get(a.file) === false) parts.push(el('span', { class: 'audio-name' }, t('audioMissing', { name })));
    else if (!n) parts.push(el('span', { class: 'audio-name' }, name));
    const pl = playerHooks.playlistButton.current(item, a.file, `audio-pl-${i}${suffix}`);
    if (pl) parts.push(pl);
    const remove = el('button', { type: 'button', id: `audio-remove-${i}${suffix}`, class: 'icon', 'aria-label': `${t('audioRemove')} ${name}`, title: t('audioRemove') }, '×');
    remove.addEventListener('click', () => void removeAudio(item, a.file));
    parts.push(remove);
    return el('li', { class: 'audio-row profile-audio-row' }, ...parts);
  });
  return el('section', { class: 'profile-audio', id: 'profile-audio' + suffix }, head, el('ul', { class: 'audio-list' }, ...rows));
}
