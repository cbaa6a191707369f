// One clean-up list per widget: listeners on shared targets, timers and observers are registered
// here and all undone by `dispose`, so a redraw or a closed window leaves nothing behind.
export class Cleanup {
  private list: Array<() => void> = [];

  add(undo: () => void): void {
    this.list.push(undo);
  }

  on<K extends keyof HTMLElementEventMap>(target: EventTarget, type: K | string, listener: (e: HTMLElementEventMap[K]) => void, options?: AddEventListenerOptions | boolean): void {
    const l = listener as EventListener;
    target.addEventListener(type, l, options);
    this.add(() => target.removeEventListener(type, l, options));
  }

  timeout(run: () => void, ms: number): void {
    const id = setTimeout(run, ms);
    this.add(() => clearTimeout(id));
  }

  dispose(): void {
    const list = this.list;
    this.list = [];
    for (let i = list.length - 1; i >= 0; i--) {
      try {
        list[i]();
      } catch (e) {
        console.warn(e);
      }
    }
  }
}
