// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { KeyedList } from '../../src/ui/list';
import type { View } from '../../src/ui/dom';

interface Row {
  id: string;
  label: string;
}

function setup() {
  const parent = document.createElement('div');
  document.body.replaceChildren(parent);
  const log: string[] = [];
  const list = new KeyedList<Row>(parent, {
    key: (r) => r.id,
    create(r): View<Row> {
      log.push('create ' + r.id);
      const root = document.createElement('button');
      root.id = 'row-' + r.id;
      root.textContent = r.label;
      return { root, update: (n) => (log.push('update ' + n.id), (root.textContent = n.label)), dispose: () => log.push('dispose ' + r.id) };
    },
  });
  const ids = () => [...parent.children].map((c) => c.id.slice(4));
  return { parent, list, log, ids };
}

const rows = (s: string) => s.split('').map((id) => ({ id, label: id.toUpperCase() }));

describe('KeyedList', () => {
  it.each([
    ['insert', 'abc', 'axbyc', ['create x', 'create y']],
    ['remove', 'abcd', 'bd', ['dispose a', 'dispose c']],
    ['reverse', 'abcd', 'dcba', []],
    ['move one to the end', 'abcde', 'bcdea', []],
    ['mixed', 'abcde', 'ezcxa', ['create z', 'create x', 'dispose b', 'dispose d']],
  ])('%s: %s becomes %s reusing elements', (_name, from, to, log) => {
    const { list, log: got, ids, parent } = setup();
    const first = rows(from);
    list.sync(first);
    const kept = new Map([...parent.children].map((c) => [c.id, c]));
    got.length = 0;
    // Records that did not change are the same objects; the list leaves their views alone.
    const byId = new Map(first.map((r) => [r.id, r]));
    list.sync(to.split('').map((id) => byId.get(id) ?? { id, label: id.toUpperCase() }));
    expect(ids()).toEqual(to.split(''));
    expect(got).toEqual(log);
    for (const c of parent.children) if (kept.has(c.id)) expect(kept.get(c.id)).toBe(c);
  });

  it('tells a view of a replaced record only, and draws a repeated key once', () => {
    const { list, log, ids } = setup();
    const first = rows('abc');
    list.sync(first);
    log.length = 0;
    list.sync([first[0], { id: 'b', label: 'B2' }, first[2], first[2]]);
    expect(log).toEqual(['update b']);
    expect(ids()).toEqual(['a', 'b', 'c']);
    expect(document.getElementById('row-b')!.textContent).toBe('B2');
  });

  it('keeps the focus on an element that moved', () => {
    const { list } = setup();
    const first = rows('abcdef');
    list.sync(first);
    const c = document.getElementById('row-c') as HTMLButtonElement;
    c.focus();
    expect(document.activeElement).toBe(c);
    // c moves against the order of the others, so it is the one moved.
    list.sync([first[0], first[1], first[3], first[4], first[2], first[5]]);
    expect(document.getElementById('row-c')).toBe(c);
    expect(document.activeElement).toBe(c);
  });

  it('disposes every view on dispose', () => {
    const { list, log, parent } = setup();
    list.sync(rows('ab'));
    log.length = 0;
    list.dispose();
    expect(log).toEqual(['dispose a', 'dispose b']);
    expect(parent.children).toHaveLength(0);
  });
});
