// The online lookup panel in its place in the editor: drawn once, reset with the form, told when the
// form went back to standalone or lost a disc's entry, disabled while the editor is busy.
import type { Disposables } from '../core/disposables';
import { createLookupPanel, type LookupPanel } from '../lookup/panel';
import { lookupSlot } from './slots';

export function linkLookup(app: Disposables, editor: Parameters<typeof createLookupPanel>[0]['editor']): void {
  let panel: LookupPanel | null = null;
  app.add(
    lookupSlot.mount.provide((box) => {
      panel?.dispose();
      panel = createLookupPanel({ editor });
      box.replaceChildren(panel.root);
    }),
  );
  app.add(lookupSlot.reset.provide(() => panel?.reset()));
  app.add(lookupSlot.clearMultiple.provide(() => panel?.lookup.multipleCleared()));
  app.add(lookupSlot.untickDisc.provide(() => panel?.lookup.pruneTicks()));
  app.add(lookupSlot.setDisabled.provide((disabled) => panel?.setDisabled(disabled)));
  app.add(() => panel?.dispose());
}
