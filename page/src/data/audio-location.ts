// Where the audio library is, as this page last heard, and the move of it to another folder:
// Settings runs the move; the player and the editor take part through these.
import { Emitter, Guards } from '../core/events';

export const audioLocation = {
  // True while a move runs (the Settings window stays open, shortcuts are swallowed, leaving asks).
  busy: false,
  // The audio folder's path as last reported by the host, or null before it is known.
  root: null as string | null,
};

export const audioLocationEvents = {
  // The library now lives in this folder: the player remembers whether it played and where, points
  // its current entry at the file under the new folder and, once it has loaded, resumes there.
  changed: new Emitter<string>(),
};

// Reasons the folder may not move now (the item editor holding an open draft, which may hold draft
// audio): any yes disables "Choose folder…" and shows why.
export const audioMoveBlockers = new Guards();
