// Reordering rows by dragging (the play queue and the playlist view): each row element carries its
// span; a drop before or after the row under the pointer (by its vertical middle) becomes a block move.
import type { Disposables } from '../core/disposables';
import { dropMove, type Move, type RowSpan } from './rows';

const spans = new WeakMap<HTMLElement, RowSpan>();

/** Marks a row element as a drag row with its span. */
export function rowBlock(row: HTMLElement, span: RowSpan): HTMLElement {
  spans.set(row, span);
  row.draggable = true;
  row.classList.add('drag-row');
  return row;
}

/** Wires dragging inside `list`; `onMove` gets the block move of a drop that changes something. */
export function dragRows(list: HTMLElement, scope: Disposables, onMove: (move: Move) => void): void {
  let dragged: HTMLElement | null = null;
  let marked: HTMLElement | null = null;
  const rowOf = (t: EventTarget | null): HTMLElement | null => {
    const node = t instanceof Element ? t.closest<HTMLElement>('.drag-row') : null;
    return node && list.contains(node) && spans.has(node) ? node : null;
  };
  const unmark = () => {
    marked?.classList.remove('drop-before', 'drop-after');
    marked = null;
  };
  const target = (e: DragEvent): { row: HTMLElement; move: Move | null; after: boolean } | null => {
    const row = rowOf(e.target);
    if (!row || !dragged) return null;
    const r = row.getBoundingClientRect();
    const after = e.clientY > r.top + r.height / 2;
    return { row, after, move: dropMove(spans.get(dragged)!, spans.get(row)!, after) };
  };
  scope.listen(list, 'dragstart', (e: DragEvent) => {
    const row = rowOf(e.target);
    if (!row) return;
    dragged = row;
    row.classList.add('dragging');
    if (e.dataTransfer) {
      e.dataTransfer.effectAllowed = 'move';
      e.dataTransfer.setData('text/plain', row.id || 'row');
    }
  });
  scope.listen(list, 'dragover', (e: DragEvent) => {
    const at = target(e);
    unmark();
    if (!at || !at.move) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
    marked = at.row;
    const span = spans.get(at.row)!;
    // An inner row taking a whole block shows the mark after it.
    at.row.classList.add(at.after || (span.inner && !spans.get(dragged!)!.inner) ? 'drop-after' : 'drop-before');
  });
  scope.listen(list, 'dragleave', (e: DragEvent) => {
    if (!list.contains(e.relatedTarget as Node | null)) unmark();
  });
  scope.listen(list, 'drop', (e: DragEvent) => {
    const at = target(e);
    e.preventDefault();
    unmark();
    if (at?.move) onMove(at.move);
  });
  scope.listen(list, 'dragend', () => {
    dragged?.classList.remove('dragging');
    dragged = null;
    unmark();
  });
}
