// The "Audio storage folder" section (desktop program only): where the audio library is, and moving
// it to another folder. While a move runs the window stays open, Ctrl+N/F/S do nothing and leaving
// the page asks first.
import type { Disposables } from '../core/disposables';
import { IS_SHELL } from '../core/shell';
import { audioLocation, audioLocationEvents, audioMoveBlockers } from '../data/audio-location';
import { host } from '../data/host';
import { leaveGuards } from '../data/notice';
import { state } from '../data/state';
import { el, setText } from '../ui/dom';
import { blockShortcuts } from '../ui/keys';
import { refuseClose } from '../ui/windows';

export interface AudioFolderSection {
  root: HTMLElement;
  render(): void;
}

function clear(line: HTMLElement): void {
  delete line.dataset.i18n;
  line.textContent = '';
}

export function audioFolderSection(scope: Disposables, inShell = IS_SHELL): AudioFolderSection {
  const path = el('p', { id: 'audio-location-path', class: 'path-line' });
  const status = el('p', { id: 'audio-location-status', class: 'hint', 'aria-live': 'polite' });
  const choose = el('button', { type: 'button', id: 'audio-location-choose', i18n: 'audioLocationChoose' });
  const root = el(
    'section',
    { id: 'settings-audio', class: 'set-section', 'aria-labelledby': 'audio-head', props: { hidden: !inShell } },
    el('h3', { id: 'audio-head', i18n: 'audioLocation' }),
    el('p', { class: 'hint', i18n: 'audioLocationHint' }),
    path,
    el('div', { class: 'actions' }, choose),
    status,
  );

  let pathRun = 0;
  const showPath = () => {
    const mine = ++pathRun;
    host('audio_root_dir').then(
      (p) => {
        if (mine !== pathRun) return;
        audioLocation.root = p;
        delete path.dataset.i18n;
        path.textContent = p;
      },
      () => {
        if (mine === pathRun) setText(path, 'audioLocationUnavailable');
      },
    );
  };

  // `renderAudioLocation`: each time Settings opens.
  const render = () => {
    if (!inShell) return;
    if (!audioLocation.busy) clear(status);
    showPath();
    const draft = audioMoveBlockers.any();
    choose.disabled = audioLocation.busy || draft;
    if (draft && !audioLocation.busy) setText(status, 'audioLocationDraft');
  };

  scope.listen(choose, 'click', async () => {
    if (audioLocation.busy || audioMoveBlockers.any() || !state.loaded) return;
    audioLocation.busy = true;
    choose.disabled = true;
    setText(status, 'audioLocationBusy');
    try {
      const moved = await host('choose_audio_location');
      if (typeof moved === 'string') {
        pathRun++;
        audioLocation.root = moved;
        audioLocationEvents.changed.emit(moved);
        delete path.dataset.i18n;
        path.textContent = moved;
        setText(status, 'audioLocationDone');
      } else clear(status);
    } catch {
      setText(status, 'audioLocationFailed');
    } finally {
      audioLocation.busy = false;
      choose.disabled = audioMoveBlockers.any();
    }
  });

  const busy = () => audioLocation.busy;
  scope.add(refuseClose('settings', busy));
  scope.add(blockShortcuts.add(busy));
  scope.add(leaveGuards.add(busy));
  return { root, render };
}
