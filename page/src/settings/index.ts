// The Settings window: language and theme (in the page's markup), card size and default card
// fields, the audio storage folder, your data (export, import, backups) and About. Each opening
// draws the sections afresh.
import type { Disposables } from '../core/disposables';
import { el } from '../ui/dom';
import { addRenderer } from '../ui/render';
import { closeWin, isOpen, windowEvents } from '../ui/windows';
import { aboutSection } from './about';
import { audioFolderSection } from './audio-folder';
import { displaySection } from './display';
import { yourDataSection } from './your-data';

export { doExport, exportOrder } from './your-data';
export { csvCell, newerVersion } from './rules';

export function initSettings(app: Disposables): void {
  const displayBox = document.getElementById('settings-display');
  const more = document.getElementById('settings-more');
  if (!displayBox || !more) return;
  const scope = app.child();

  const display = displaySection(scope);
  const audio = audioFolderSection(scope);
  const data = yourDataSection(scope);
  const about = aboutSection(scope);
  const done = el('button', { type: 'button', id: 'settings-done', class: 'primary', i18n: 'done', on: { click: () => closeWin('settings') }, scope });
  displayBox.replaceChildren(display.root);
  more.replaceChildren(audio.root, data.root, about.root, el('div', { class: 'actions settings-foot' }, done));
  data.attached();
  scope.add(() => {
    displayBox.replaceChildren();
    more.replaceChildren();
  });

  scope.add(
    windowEvents.opened.on((name) => {
      if (name !== 'settings') return;
      // The account pop-up does not stay open behind the window.
      const pop = document.getElementById('acct-pop');
      if (pop && !pop.hidden) {
        pop.hidden = true;
        document.getElementById('acct-btn')?.setAttribute('aria-expanded', 'false');
      }
      display.opened();
      display.render();
      about.render();
      data.render();
      audio.render();
    }),
  );
  // The full redraw keeps the slider on the current width (unless it is being moved).
  scope.add(addRenderer(() => isOpen('settings') && display.render()));
}
