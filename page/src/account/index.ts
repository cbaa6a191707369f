// Accounts: sign-in by e-mail code, sync between computers, the profile. `initAccount` wires it all
// to the page; without service settings (or outside the desktop program) nothing of it shows.
import type { Disposables } from '../core/disposables';
import { Covers, withCoverData } from '../data/covers';
import { storageEvents } from '../data/events';
import { readLocal, writeLocal } from '../data/prefs';
import { state } from '../data/state';
import { host } from '../data/host';
import { i18nEvents } from '../i18n/texts';
import { addRenderer, schedule } from '../ui/render';
import { closeWin, isOpen } from '../ui/windows';
import { SESSION_KEY, createCloud, type Cloud } from './cloud';
import { initCorner, renderAccount } from './corner';
import { askFirstSync } from './firstsync';
import { initProfile, openProfile } from './profile';
import { accountSettings } from './settings';
import { initSignIn, openSignIn } from './signin';

declare global {
  interface Window {
    __ORBO_ACCOUNT__?: Cloud;
  }
}

export function initAccount(app: Disposables): Cloud {
  const cloud = createCloud({
    settings: accountSettings(),
    fetch: (...a) => fetch(...a),
    storage: { read: readLocal, write: writeLocal },
    // On the desktop the session lives in the secret store; the page's storage only without one.
    secrets: {
      load: () => host('secret_get', { name: SESSION_KEY }),
      save: async (value) => void (await host('secret_set', { name: SESSION_KEY, value })),
    },
    backend: () => state.backend,
    // The account gets the pictures themselves; a cover that cannot be read goes without.
    coverData: (item) => withCoverData(item, Covers, true),
    ask: askFirstSync,
    listen: (type, fn) => {
      window.addEventListener(type, fn);
      return () => window.removeEventListener(type, fn);
    },
    onChange: () => {
      schedule(renderAccount);
      // Signed out meanwhile: the first-sync question has nothing left to ask.
      if (!cloud.signedIn && isOpen('firstsync')) closeWin('firstsync');
    },
  });
  app.add(() => cloud.dispose());
  initSignIn(cloud);
  initProfile(cloud, app);
  initCorner(app, cloud, { openSignIn, openProfile });
  app.add(addRenderer(renderAccount));
  app.add(i18nEvents.everything.on(() => schedule(renderAccount)));
  app.add(storageEvents.changed.on(() => cloud.changed()));
  app.add(storageEvents.started.on(() => cloud.start()));
  // An item removed by a sync loses its audio copies here too.
  app.add(storageEvents.removedElsewhere.on((id) => void host('remove_cd_audio', { cdId: id }).catch(() => undefined)));
  window.__ORBO_ACCOUNT__ = cloud;
  return cloud;
}

export { openProfile, openSignIn, renderAccount };
