// The page with the catalogue widgets on a test area, for the browser tests of those widgets.
import '../../src/main';
import * as pure from '../../src/catalogue';
import * as ui from '../../src/catalogue/ui';
import { state } from '../../src/data/state';
import { addRenderer } from '../../src/ui/render';
import { el } from '../../src/ui/dom';
import type { AudioEntry, Side, Work } from '../../src/core/doc';

const area = el('main', { id: 'test-area', class: 'test-area', style: 'padding: 16px 24px' });
document.body.prepend(area);

const harness = {
  medium: 'cd',
  audio: [] as AudioEntry[],
  busy: false,
  changes: 0,
};
ui.worksContext.medium.provide(() => harness.medium);
ui.worksContext.audio.provide(() => harness.audio);
ui.worksContext.setAudio.provide((list) => (harness.audio = list));
ui.worksContext.busy.provide(() => harness.busy);
ui.worksEvents.changed.on(() => harness.changes++);
ui.performerContext.busy.provide(() => harness.busy);

// The page's own editor form uses the same element ids as the widgets placed here; the test area's
// elements are the only ones with those ids while a test runs.
function mount(...children: Node[]): void {
  // The editor is never opened here: its form (same classes as the widgets under test) goes.
  document.querySelector('#win-cd .panel')?.replaceChildren();
  area.replaceChildren(...children);
  for (const own of area.querySelectorAll<HTMLElement>('[id]'))
    for (const other of document.querySelectorAll<HTMLElement>('#' + CSS.escape(own.id))) if (!area.contains(other)) other.removeAttribute('id');
}

function mountPerformers(performers: unknown[] = []): void {
  const list = el('div', { id: 'perf-rows', class: 'perf-rows' });
  mount(el('fieldset', {}, el('legend', {}, 'Performers'), list, ui.addPerformerButton(list, 'add-perf')));
  ui.resetRows(performers as never, false, list);
}

function mountWorks(medium: string, works: Work[] = [], sides: Side[] | undefined = undefined, audio: AudioEntry[] = []): void {
  harness.medium = medium;
  harness.audio = audio;
  mount(ui.buildWorksSection());
  ui.resetWorks(works, sides);
  (document.getElementById('works-set') as HTMLDetailsElement).open = true;
}

// The picker as the editor and the profile use it: redrawn on every change, focus kept by id.
const picker = { state: ui.newPickerState(), chosen: new Set<string>(), mode: 'editor' as 'editor' | 'item' };
function drawPicker(): void {
  const host = document.getElementById('picker-host');
  if (!host) return;
  const focusId = document.activeElement?.id ?? '';
  const actions = picker.mode === 'item' ? ui.itemPickerActions('d1') : ui.editorPickerActions(picker.chosen, drawPicker);
  const p = ui.favPicker(picker.state, 'form-fav', actions.isOn, actions.toggle, actions.create);
  host.replaceChildren(p.button, p.tags, p.list);
  if (focusId && !host.contains(document.activeElement)) document.getElementById(focusId)?.focus();
}
addRenderer(drawPicker);
function mountPicker(mode: 'editor' | 'item'): void {
  picker.state = ui.newPickerState();
  picker.chosen = new Set();
  picker.mode = mode;
  mount(el('div', { id: 'picker-host' }));
  drawPicker();
}

// The linking section of a set's profile, redrawn with its state record.
function mountLink(setId: string): void {
  const ls = ui.newLinkState();
  const draw = () => {
    const { button, section } = ui.linkSection(setId, ls, draw);
    mount(button, section);
  };
  draw();
}

(window as unknown as Record<string, unknown>).__CAT__ = { ...pure, ...ui, harness, state, mountPerformers, mountWorks, mountPicker, mountLink };
