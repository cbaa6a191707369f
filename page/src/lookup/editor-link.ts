// The lookup's rule in the item editor that the editor's own link does not carry: typing into a field,
// or changing it, takes away the mark of a value the lookup filled (later lookups then keep it).
// The panel itself is placed by the editor (editor/lookup-link.ts).
import type { Disposables } from '../core/disposables';
import { FILLED } from '../catalogue/ui';

export function initLookup(app: Disposables): void {
  // The editor builds its form the first time it opens, so the listener sits on the document.
  const unmark = (e: Event) => {
    const target = e.target as HTMLElement | null;
    if (e.isTrusted && target?.classList?.contains(FILLED) && target.closest('#cd-form')) target.classList.remove(FILLED);
  };
  app.listen(document, 'input', unmark);
  app.listen(document, 'change', unmark);
}
