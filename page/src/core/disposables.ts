// A lifetime: what a view, a window or an area set up (listeners, timers, subscriptions, child
// lifetimes), undone in reverse order by one `dispose()`.
import type { Unsubscribe } from './events';

type Listener<E> = (event: E) => void;

export class Disposables {
  private undo: Array<() => void> = [];
  private done = false;

  get disposed(): boolean {
    return this.done;
  }

  // Registers an undo step. After dispose, the step runs at once (a late registration never leaks).
  add(fn: Unsubscribe): Unsubscribe {
    if (this.done) {
      fn();
      return () => {};
    }
    let ran = false;
    const step = () => {
      if (ran) return;
      ran = true;
      fn();
    };
    this.undo.push(step);
    return () => {
      this.undo = this.undo.filter((s) => s !== step);
      step();
    };
  }

  listen<K extends keyof WindowEventMap>(target: Window, type: K, fn: Listener<WindowEventMap[K]>, options?: boolean | AddEventListenerOptions): Unsubscribe;
  listen<K extends keyof DocumentEventMap>(target: Document, type: K, fn: Listener<DocumentEventMap[K]>, options?: boolean | AddEventListenerOptions): Unsubscribe;
  listen<K extends keyof HTMLElementEventMap>(target: HTMLElement, type: K, fn: Listener<HTMLElementEventMap[K]>, options?: boolean | AddEventListenerOptions): Unsubscribe;
  listen(target: EventTarget, type: string, fn: Listener<Event>, options?: boolean | AddEventListenerOptions): Unsubscribe;
  listen(target: EventTarget, type: string, fn: Listener<never>, options?: boolean | AddEventListenerOptions): Unsubscribe {
    const listener = fn as EventListener;
    target.addEventListener(type, listener, options);
    const capture = typeof options === 'boolean' ? options : !!options?.capture;
    return this.add(() => target.removeEventListener(type, listener, { capture }));
  }

  timeout(fn: () => void, ms: number): Unsubscribe {
    const id = setTimeout(fn, ms);
    return this.add(() => clearTimeout(id));
  }

  interval(fn: () => void, ms: number): Unsubscribe {
    const id = setInterval(fn, ms);
    return this.add(() => clearInterval(id));
  }

  // A lifetime that ends with this one (or earlier, by its own dispose).
  child(): Disposables {
    const c = new Disposables();
    const remove = this.add(() => c.dispose());
    c.add(() => remove());
    return c;
  }

  dispose(): void {
    if (this.done) return;
    this.done = true;
    const steps = this.undo;
    this.undo = [];
    for (let i = steps.length - 1; i >= 0; i--) {
      try {
        steps[i]();
      } catch (e) {
        console.warn(e);
      }
    }
  }
}
