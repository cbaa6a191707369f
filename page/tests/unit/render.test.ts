// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Frames run by hand; the scheduler is loaded afresh for each test so that it sees them.
let frames: Array<() => void> = [];
const runFrame = () => {
  const due = frames;
  frames = [];
  due.forEach((fn) => fn());
};
const aTask = () => new Promise<void>((r) => setTimeout(r, 5));

beforeEach(() => {
  frames = [];
  vi.resetModules();
  vi.stubGlobal('requestAnimationFrame', (fn: () => void) => frames.push(fn));
});
afterEach(() => vi.unstubAllGlobals());

async function scheduler() {
  const r = await import('../../src/ui/render');
  const drawn: string[] = [];
  r.addRenderer(() => drawn.push('all'));
  return { ...r, drawn };
}

describe('redraw scheduling', () => {
  it('draws the first burst at once, later bursts in the next frame, and never twice in one frame', async () => {
    const { renderAll, schedule, drawn } = await scheduler();
    const part = () => drawn.push('part');
    renderAll();
    renderAll();
    schedule(part);
    expect(drawn).toEqual([]); // never inside the task that asked
    await aTask();
    expect(drawn).toEqual(['all', 'part']);

    // Drawn in this frame already: what comes now waits for the next one, however long.
    renderAll();
    schedule(part);
    schedule(part);
    await aTask();
    expect(drawn).toEqual(['all', 'part']);
    runFrame();
    expect(drawn).toEqual(['all', 'part', 'all', 'part']);

    // That frame drew too, so the next request waits for the frame after it.
    schedule(part);
    await aTask();
    expect(drawn).toHaveLength(4);
    runFrame();
    expect(drawn).toHaveLength(5);

    // A frame with nothing to draw ends the busy spell: the next request draws at once again.
    runFrame();
    renderAll();
    await aTask();
    expect(drawn).toHaveLength(6);
  });

  it('a redraw asked for while drawing runs in the next frame, not in a loop', async () => {
    const { schedule, drawn } = await scheduler();
    let again = 2;
    const job = () => {
      drawn.push('job');
      if (again-- > 0) schedule(job);
    };
    schedule(job);
    await aTask();
    expect(drawn).toEqual(['job']);
    runFrame();
    expect(drawn).toEqual(['job', 'job']);
    runFrame();
    expect(drawn).toEqual(['job', 'job', 'job']);
    runFrame();
    await aTask();
    expect(drawn).toEqual(['job', 'job', 'job']);
  });
});
