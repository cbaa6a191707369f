import { afterEach, describe, expect, it, vi } from 'vitest';
import { normMeta } from '../../src/core/doc';
import { state } from '../../src/data/state';
import { setMembership } from '../../src/catalogue/ui/favorites';
import type { Backend } from '../../src/data/backend';

afterEach(() => {
  state.backend = null;
  state.meta = normMeta({});
});

function withBackend(fail = false) {
  const saveMeta = vi.fn(async () => {
    if (fail) throw new Error('save');
  });
  state.backend = { kind: 'local', saveMeta } as unknown as Backend;
  state.meta = normMeta({ albums: [{ id: 'a1', name: 'Piano', cdIds: ['d1'] }, { id: 'a2', name: 'Night', cdIds: [] }] });
  return saveMeta;
}

describe('setMembership', () => {
  it('saves nothing when the item is already in exactly those favorites', async () => {
    const saveMeta = withBackend();
    const before = state.meta;
    expect(await setMembership('d1', ['a1'])).toBe(true);
    expect(saveMeta).not.toHaveBeenCalled();
    expect(state.meta).toBe(before);
  });

  it('saves once, appending where the item is new and removing it elsewhere', async () => {
    const saveMeta = withBackend();
    expect(await setMembership('d1', ['a2'])).toBe(true);
    expect(saveMeta).toHaveBeenCalledTimes(1);
    expect(state.meta.albums.map((a) => a.cdIds)).toEqual([[], ['d1']]);
  });

  it('answers false when the save fails, keeping the change in memory', async () => {
    withBackend(true);
    expect(await setMembership('d9', ['a1'])).toBe(false);
    expect(state.meta.albums[0].cdIds).toEqual(['d1', 'd9']);
  });
});
