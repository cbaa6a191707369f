// The places in the item editor that other panels fill: the online lookup (above the cover) and the
// CD-drive panel (in the audio section). Until a panel provides its own, each answer is a no-op, so
// the editor's resets and busy checks can always be called.
import { Provider } from '../core/events';

export const lookupSlot = {
  /** Draws the lookup panel into its place in the form (called once per opening of the editor). */
  mount: new Provider<(box: HTMLElement) => void>(() => {}),
  /** Forgets the lookup's results and state (a medium change, a cleared form). */
  reset: new Provider<() => void>(() => {}),
  /** A lookup is running: the editor refuses to change what it would fill. */
  busy: new Provider<() => boolean>(() => false),
  /** Unticks "import several items" (the form went back to standalone). */
  clearMultiple: new Provider<() => void>(() => {}),
  /** An entry the lookup created for one disc was removed from the session. */
  untickDisc: new Provider<(entryId: string) => void>(() => {}),
  /** The lookup's disc controls are enabled or disabled with the editor's busy state. */
  setDisabled: new Provider<(disabled: boolean) => void>(() => {}),
};

export const driveSlot = {
  /** Draws the drive panel into its place in the form (desktop program, CDs only). */
  mount: new Provider<(box: HTMLElement) => void>(() => {}),
  /** Forgets what the panel read (a medium change, switching entries, loading a record). */
  reset: new Provider<() => void>(() => {}),
  /** The panel is reading or adopting: the editor is busy. */
  busy: new Provider<() => boolean>(() => false),
  /** The panel is copying audio: closing the editor asks it to cancel instead. */
  copying: new Provider<() => boolean>(() => false),
  cancel: new Provider<() => void>(() => {}),
};
