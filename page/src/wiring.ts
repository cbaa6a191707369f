// Where the areas meet: the shelf lends the editor and the profile its card-field picker, its view and
// its removal with Undo; the editor, the profile and the audio library lend the shelf their windows and
// the presence of audio files. Each link is a registration on the page's lifetime.
import type { Disposables } from './core/disposables';
import type { CdRecord } from './core/doc';
import { windowOpeners } from './data/events';
import { state } from './data/state';
import { t } from './i18n/texts';
import { shelfApi, shelfHooks } from './shelf/hooks';
import { capFields, cardFields, fieldPicker } from './shelf/fields';
import { viewMedium } from './shelf/rules';
import { shelfHooks as editorNeeds } from './editor/shelf-hooks';
import { AudioLib } from './audio/lib';
import { audioLocationEvents, audioMoveBlockers } from './data/audio-location';
import { editorApi } from './editor';
import { reloadSource } from './player/player';

function presentCount(item: CdRecord): number {
  if (!Array.isArray(item.audio) || !item.audio.length) return 0;
  const files = (item.audio ?? []).map((a) => a.file).filter((f): f is string => typeof f === 'string' && f !== '');
  if (!files.length) return 0;
  const unknown = files.filter((f) => !AudioLib.present.has(f));
  if (unknown.length) void AudioLib.check(unknown);
  return files.filter((f) => AudioLib.present.get(f) === true).length;
}

export function wireAreas(app: Disposables): void {
  // The shelf opens the editor and the profile.
  app.add(shelfHooks.openAdd.provide(() => windowOpeners.add.current()));
  app.add(shelfHooks.openDetail.provide((id, discOnly) => windowOpeners.profile.current(id, discOnly)));
  if (AudioLib.ready) app.add(shelfHooks.audio.provide({ available: () => AudioLib.ready, presentCount }));

  // The editor and the profile use the shelf's picker, view and removal.
  app.add(editorNeeds.fieldPicker.provide((box, idBase, chosen, pick, onChange, extra) => fieldPicker(box, idBase, chosen, pick, onChange, extra)));
  app.add(editorNeeds.defaultFields.provide(() => cardFields(state.meta)));
  app.add(editorNeeds.capFields.provide(capFields));
  app.add(editorNeeds.view.provide(() => shelfApi.currentView.current()));
  app.add(
    editorNeeds.addText.provide(() => {
      const medium = viewMedium(shelfApi.currentView.current());
      return medium && medium !== 'other' ? t('addMedium.' + medium) : t('addRelease');
    }),
  );
  app.add(
    editorNeeds.removeItems.provide(async (items) => {
      if (!(await shelfApi.removeCds.current(items))) throw new Error('removal failed');
    }),
  );
  app.add(editorNeeds.finishRemoval.provide((items, before, message) => shelfApi.finishDiscRemoval.current(items, before, message)));
  app.add(editorNeeds.showName.provide((name, kind) => shelfApi.showFiltered.current(kind, name)));

  // Settings moves the audio library: not while the editor holds a draft (it may hold draft audio);
  // afterwards files are found in the new folder.
  app.add(audioMoveBlockers.add(() => editorApi.session() !== null));
  app.add(
    audioLocationEvents.changed.on((root) => {
      AudioLib.root = root;
      reloadSource();
    }),
  );
}
