// The lookup's rule in the item editor that the editor's own link does not carry: typing into a field,
// or changing it, takes away the mark of a value the lookup filled (later lookups then keep it).
// The panel itself is placed by the editor (editor/lookup-link.ts).
import type { Disposables } from '../core/disposables';
import { FILLED } from '../catalogue/ui';

export function initLookup(app: Disposables): void {
  const form = document.getElementById('cd-form');
  if (!form) return;
  const unmark = (e: Event) => {
    const target = e.target as HTMLElement | null;
    if (e.isTrusted && target?.classList.contains(FILLED)) target.classList.remove(FILLED);
  };
  app.listen(form, 'input', unmark);
  app.listen(form, 'change', unmark);
}
