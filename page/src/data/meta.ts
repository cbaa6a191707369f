// The one way to change `meta`: change a copy, show it, save it. The store's subscribers redraw.
import { clone, type Meta } from '../core/doc';
import { showNotice } from './notice';
import { state } from './state';

export async function commitMeta(change: (meta: Meta) => void, strict = false): Promise<boolean> {
  const backend = state.backend;
  if (backend?.kind === 'desktop' && !state.loaded) return false;
  const former = state.meta;
  const copy = clone(former);
  change(copy);
  state.meta = copy;
  if (!backend) return true;
  try {
    await backend.saveMeta();
    return true;
  } catch {
    showNotice();
    if (strict && state.meta === copy) state.meta = former;
    return false;
  }
}
