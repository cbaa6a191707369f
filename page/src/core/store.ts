// A state container: the state is one immutable object; an update makes a new top-level object that
// shares every field it does not change. Subscribers hear of a burst of updates once, after the
// burst (coalesced in a microtask), with the state then and the state they last saw.
import type { Unsubscribe } from './events';

export type Subscriber<S> = (state: S, previous: S) => void;

export interface Store<S extends object> {
  get(): S;
  // Shallow merge; fields given with the value they already hold change nothing.
  set(patch: Partial<S>): void;
  update(change: (state: S) => Partial<S>): void;
  subscribe(fn: Subscriber<S>): Unsubscribe;
  // Delivers a pending notification at once (for code that must see the redraw right away).
  flush(): void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  let seen = initial;
  let pending = false;
  let subscribers: Array<Subscriber<S>> = [];

  const notify = () => {
    pending = false;
    if (state === seen) return;
    const previous = seen;
    seen = state;
    for (const s of subscribers) {
      try {
        s(state, previous);
      } catch (e) {
        console.warn(e);
      }
    }
  };

  const set = (patch: Partial<S>) => {
    let next: S | null = null;
    for (const key of Object.keys(patch) as Array<keyof S>) {
      if (Object.is(state[key], patch[key])) continue;
      next ??= { ...state };
      next[key] = patch[key] as S[keyof S];
    }
    if (!next) return;
    state = next;
    if (!pending) {
      pending = true;
      queueMicrotask(() => {
        if (pending) notify();
      });
    }
  };

  return {
    get: () => state,
    set,
    update: (change) => set(change(state)),
    subscribe(fn) {
      const entry: Subscriber<S> = (s, p) => fn(s, p);
      subscribers = [...subscribers, entry];
      return () => {
        subscribers = subscribers.filter((x) => x !== entry);
      };
    },
    flush: () => {
      if (pending) notify();
    },
  };
}
