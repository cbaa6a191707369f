// The CD-drive panel's place in the item editor: drawn into the editor's drive slot (desktop program
// only; the editor shows the slot for CDs), reset and asked about its copy through the slot.
import type { Disposables } from '../core/disposables';
import { IS_SHELL } from '../core/shell';
import { driveSlot } from '../editor/slots';
import { closeWin } from '../ui/windows';
import { createDrivePanel, type DrivePanel } from './panel';

export function initDrive(app: Disposables): void {
  if (!IS_SHELL) return;
  let panel: DrivePanel | null = null;
  const mount = (box: HTMLElement) => {
    panel = createDrivePanel((force) => closeWin('cd', force));
    box.replaceChildren(panel.root);
  };
  app.add(driveSlot.mount.provide(mount));
  app.add(driveSlot.reset.provide(() => panel?.reset()));
  app.add(driveSlot.busy.provide(() => !!panel?.busy));
  app.add(driveSlot.copying.provide(() => !!panel?.busy));
  app.add(driveSlot.cancel.provide(() => panel?.cancel(true, false)));
  // The editor may have drawn its form (and asked for the panel) before this area started.
  const box = document.getElementById('drive-slot');
  if (box && !box.firstChild) mount(box);
}
