// The blank disc shown where an item has no cover, and where its cover file cannot be loaded (a file
// removed behind the program's back, or not yet on this computer).
import type { Disposables } from '../core/disposables';

export const BLANK_DISC =
  "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 46 46'%3E%3Ccircle cx='23' cy='23' r='22' fill='%23c5cdd6'/%3E%3Ccircle cx='23' cy='23' r='15' fill='none' stroke='%23e8ecf0' stroke-width='1'/%3E%3Ccircle cx='23' cy='23' r='5' fill='%23f6f8fa'/%3E%3C/svg%3E";

// Cover pictures of cards, list rows and the profile, and the class each takes when blank.
const COVERS: ReadonlyArray<[string, string]> = [
  ['cover-img', 'cover-blank'],
  ['lcover', 'blank'],
  ['profile-cover', 'blank'],
];

// Load errors do not bubble: one listener in the capture phase serves every cover on the page.
export function initCoverFallback(app: Disposables): void {
  app.listen(
    document,
    'error',
    (e: Event) => {
      const img = e.target;
      if (!(img instanceof HTMLImageElement) || img.src === BLANK_DISC) return;
      const kind = COVERS.find(([cls]) => img.classList.contains(cls));
      if (!kind) return;
      if (kind[0] === 'cover-img') img.classList.replace('cover-img', kind[1]);
      else img.classList.add(kind[1]);
      img.alt = '';
      img.src = BLANK_DISC;
    },
    true,
  );
}
