// One candidate of a search in the list: its title, its summary line and its "Use this" button.
import { el } from '../ui/dom';

export function candidateRow(c: { title: string; line: string }, use: HTMLElement): HTMLElement {
  return el('li', { class: 'lookup-result' }, el('div', { class: 'lookup-result-text' }, el('strong', { text: c.title }), el('span', { class: 'lookup-line', text: c.line })), use);
}
