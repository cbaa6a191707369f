// Typed events with unsubscribe, and guard lists (questions any registered party may answer yes).
// No DOM: areas talk through these instead of filling slots in each other's objects.

export type Unsubscribe = () => void;

export class Emitter<T = void> {
  private listeners: Array<(value: T) => void> = [];

  // Adds a listener; the answer removes it again (calling it twice is harmless).
  on(listener: (value: T) => void): Unsubscribe {
    const entry = (value: T) => listener(value);
    this.listeners = [...this.listeners, entry];
    return () => {
      this.listeners = this.listeners.filter((l) => l !== entry);
    };
  }

  // Calls every listener present when the emit starts. A failing listener is logged and the others
  // still run.
  emit(value: T): void {
    for (const l of this.listeners) {
      try {
        l(value);
      } catch (e) {
        console.warn(e);
      }
    }
  }

  get size(): number {
    return this.listeners.length;
  }
}

// A list of yes/no questions: `any()` is true when one of them says yes. A failing guard says no.
export class Guards<A extends unknown[] = []> {
  private guards: Array<(...args: A) => boolean> = [];

  add(guard: (...args: A) => boolean): Unsubscribe {
    const entry = (...args: A) => guard(...args);
    this.guards = [...this.guards, entry];
    return () => {
      this.guards = this.guards.filter((g) => g !== entry);
    };
  }

  any(...args: A): boolean {
    return this.guards.some((g) => {
      try {
        return g(...args);
      } catch (e) {
        console.warn(e);
        return false;
      }
    });
  }

  get size(): number {
    return this.guards.length;
  }
}

// One answerer for a question (the item open in the editor, say): whoever provides it last answers;
// removing it brings back the previous one, or the fallback.
export class Provider<F extends (...args: never[]) => unknown> {
  private stack: F[] = [];
  constructor(private readonly fallback: F) {}

  provide(fn: F): Unsubscribe {
    this.stack = [...this.stack, fn];
    return () => {
      this.stack = this.stack.filter((f) => f !== fn);
    };
  }

  get current(): F {
    return this.stack.length ? this.stack[this.stack.length - 1] : this.fallback;
  }
}
