// The catalogue widgets' page-long registrations (language changes, window clean-ups), made once on
// first use and kept on one lifetime.
import { Disposables } from '../../core/disposables';

export const areaScope = new Disposables();
const done = new Set<string>();

export function once(name: string, register: () => void): void {
  if (done.has(name)) return;
  done.add(name);
  register();
}
