// The editor's markup, built once into `win-cd`: fields in the order of the form, the folding
// sections, the set row with its tabs and item panel, the cover field, the audio block and the end
// of the form with the duplicate warning, the save error and the buttons.
import { MEDIA } from '../core/doc';
import { t } from '../i18n/texts';
import { el } from '../ui/dom';
import { COMPOSER_LIST_ID, addPerformerButton, buildWorksSection } from '../catalogue/ui';

export const $f = <T extends HTMLElement = HTMLInputElement>(id: string): T => document.getElementById(id) as T;

type Opts = { ph?: string; list?: string; max?: number; mode?: string; wide?: boolean };

function field(id: string, label: string, o: Opts = {}): HTMLElement {
  const input = el('input', {
    type: 'text', id, autocomplete: 'off', i18nPh: o.ph, list: o.list, maxlength: o.max, inputmode: o.mode,
    'aria-describedby': id + '-err',
  });
  return el('div', { class: 'ed-field' + (o.wide ? ' wide' : ''), id: id + '-field' },
    el('label', { for: id, i18n: label, id: id + '-label' }), input, el('p', { id: id + '-err', class: 'err', role: 'alert' }));
}

const pair = (...kids: HTMLElement[]) => el('div', { class: 'ed-pair' }, ...kids);

function datalist(id: string, values: string[]): HTMLDataListElement {
  return el('datalist', { id }, ...values.map((v) => el('option', { value: v })));
}

/** The suggestion lists whose texts follow the page language. */
export function fillSuggestions(): void {
  const lists: Record<string, string[]> = {
    [COMPOSER_LIST_ID]: t('composerSuggestions').split('|'),
    'hub-list': ['hubFull', 'hubPartial', 'hubClearType', 'hubOther'].map((k) => t(k)),
    'spars-list': ['DDD', 'ADD', 'AAD'],
    'size-list': ['12″', '10″', '7″'],
    'speed-list': ['33⅓', '45', '78'],
    'colour-list': ['blackVinyl', 'colouredVinyl', 'clearVinyl', 'redVinyl', 'blueVinyl'].map((k) => t(k)),
    'tape-list': ['Type I (Normal)', 'Type II (Chrome)', 'Type IV (Metal)'],
    'nr-list': [t('noNoiseReduction'), 'Dolby B', 'Dolby C', 'Dolby S', 'dbx'],
  };
  for (const [id, values] of Object.entries(lists)) {
    const list = document.getElementById(id);
    if (list) list.replaceChildren(...values.map((v) => el('option', { value: v })));
  }
}

function section(id: string, summary: HTMLElement, ...body: HTMLElement[]): HTMLDetailsElement {
  return el('details', { id, class: 'ed-section' }, summary, el('div', { class: 'ed-section-body' }, ...body));
}

/** Builds the editor into its window (once). */
export function buildForm(panel: HTMLElement): void {
  if (document.getElementById('cd-form')) return;
  panel.setAttribute('aria-labelledby', 'add-h');
  const head = el('div', { class: 'panel-head' },
    el('h2', { id: 'add-h' }),
    el('button', { type: 'button', id: 'close-cd', class: 'icon', i18nAria: 'close' }, '×'));

  const medium = el('select', { id: 'medium' }, ...MEDIA.map((m) => el('option', { value: m, i18n: 'medium.' + m })));
  const mediumFields = el('div', { id: 'medium-fields', class: 'ed-pair' },
    el('div', { class: 'ed-field' }, el('label', { for: 'medium', i18n: 'medium' }), medium),
    field('mediumName', 'mediumName', { ph: 'mediumNamePh', max: 80 }));

  const setChoice = el('select', { id: 'set-choice' },
    el('option', { value: '', i18n: 'standalone' }),
    el('option', { value: '+new', i18n: 'albumMembershipSet' }));
  const setRow = el('div', { id: 'set-fields', class: 'ed-pair' },
    el('div', { class: 'ed-field' }, el('label', { for: 'set-choice', i18n: 'discSet' }), setChoice),
    el('div', { class: 'ed-field', id: 'set-total-field' },
      el('label', { for: 'set-total', i18n: 'setTotal' }),
      el('input', { type: 'number', id: 'set-total', min: 1, max: 999, step: 1, inputmode: 'numeric' })));
  const tabs = el('div', { id: 'disc-tabs-box', class: 'disc-tabs-box', hidden: true },
    el('div', { id: 'disc-tabs', class: 'disc-tabs', role: 'tablist', i18nAria: 'discEditors' }),
    el('div', { class: 'disc-tab-tools' },
      el('button', { type: 'button', id: 'form-add-disc', class: 'link', i18n: 'addDisc' }),
      el('button', { type: 'button', id: 'form-remove-disc', class: 'link danger-link', i18n: 'removeDraftDisc' })),
    el('div', { id: 'item-editor', class: 'item-editor', hidden: true },
      el('div', { id: 'item-medium-slot' }),
      el('div', { class: 'ed-field' },
        el('label', { for: 'item-name', i18n: 'itemName' }),
        el('input', { type: 'text', id: 'item-name', maxlength: 200, autocomplete: 'off', i18nPh: 'itemNamePh' })),
      el('button', { type: 'button', id: 'item-done', i18n: 'done' })));

  const title = el('div', { class: 'ed-field wide', id: 'title-field' },
    el('label', { for: 'title', id: 'title-label' }, el('span', { i18n: 'cdTitle' }), el('span', { class: 'req', 'aria-hidden': 'true' }, ' *')),
    el('input', { type: 'text', id: 'title', autocomplete: 'off', i18nPh: 'cdTitlePh', required: true, 'aria-describedby': 'title-err', 'data-autofocus': true }),
    el('p', { id: 'title-err', class: 'err', role: 'alert' }));

  const perfList = el('div', { id: 'perf-rows', class: 'perf-rows', role: 'list' });
  const overall = section('albumOverall',
    el('summary', {}, el('span', { id: 'overall-sum' }), el('span', { class: 'hint sum-hint' }, ' (', el('span', { i18n: 'workInheritHint' }), ')')),
    pair(field('composer', 'composer', { ph: 'composerPh', list: COMPOSER_LIST_ID }), field('type', 'cdType', { ph: 'cdTypePh', list: 'work-type-list' })),
    el('fieldset', { class: 'ed-perf' }, el('legend', { i18n: 'performers' }), perfList, addPerformerButton(perfList, 'add-perf'),
      el('p', { class: 'hint', i18n: 'performerOrderHint' })));

  const works = buildWorksSection();
  works.classList.add('ed-section');
  const worksSummary = works.querySelector('summary')!;
  delete worksSummary.dataset.i18n;
  worksSummary.replaceChildren(el('span', { i18n: 'works' }), el('span', { class: 'hint sum-hint' }, ' (', el('span', { i18n: 'worksHint' }), ')'));

  const notes = el('div', { class: 'ed-field wide', id: 'notes-field' },
    el('label', { for: 'notes', i18n: 'notes' }), el('textarea', { id: 'notes', rows: 4, i18nPh: 'notesPh' }));
  const details = section('more-details', el('summary', {}, el('span', { id: 'details-sum' })),
    pair(field('label', 'label', { ph: 'labelPh' }), field('issuer', 'issuer', { ph: 'issuerPh' })),
    pair(field('recordingYear', 'recYear'), field('releaseYear', 'relYear')),
    pair(field('catalogNo', 'catalogNo', { ph: 'catalogNoPh' }), el('span')),
    pair(field('barcode', 'barcode', { ph: 'barcodePh', mode: 'numeric' }), field('matrixRunout', 'vinylMatrix', { ph: 'matrixRunoutPh' })),
    pair(field('manufacturer', 'manufacturer', { ph: 'manufacturerPh' }), field('madeIn', 'madeIn', { ph: 'madeInPh' })),
    pair(field('recordingVenue', 'venue', { ph: 'venuePh' }), field('spars', 'spars', { ph: 'sparsHint', list: 'spars-list' })),
    pair(field('ifpiMastering', 'ifpiMastering', { ph: 'ifpiMasteringPh' }), field('ifpiMould', 'ifpiMould', { ph: 'ifpiMouldPh' })),
    pair(field('hub', 'hub', { ph: 'hubPh', list: 'hub-list' }), el('span')),
    pair(field('recordSize', 'recordSize', { ph: 'recordSizePh', list: 'size-list' }), field('recordSpeed', 'recordSpeed', { ph: 'recordSpeedPh', list: 'speed-list' })),
    pair(field('recordColour', 'recordColour', { ph: 'recordColourPh', list: 'colour-list' }), el('span')),
    pair(field('tapeType', 'tapeType', { ph: 'tapeTypePh', list: 'tape-list' }), field('noiseReduction', 'noiseReduction', { ph: 'noiseReductionPh', list: 'nr-list' })),
    pair(field('sacdHybrid', 'sacdHybrid', { ph: 'sacdHybridPh' }), field('audioPrograms', 'audioPrograms', { ph: 'audioProgramsPh' })),
    notes);

  const audio = section('form-audio-set', el('summary', { i18n: 'audioHead' }),
    el('div', { id: 'form-audio' }), el('div', { id: 'drive-slot' }));

  const cover = el('div', { id: 'cover-field', class: 'cover-field' },
    el('div', { id: 'drop', class: 'drop', tabindex: -1 },
      el('div', { class: 'drop-empty', id: 'drop-empty' }, el('span', { class: 'disc-symbol', 'aria-hidden': 'true' })),
      el('canvas', { id: 'cover-canvas', class: 'cover-canvas', tabindex: 0, role: 'img', i18nAria: 'coverCropAria', hidden: true })),
    el('div', { class: 'cover-side' },
      el('h3', { id: 'cover-title', class: 'cover-title' }),
      el('p', { id: 'cover-hint', class: 'hint' }),
      el('label', { class: 'file-btn', id: 'photo-label' },
        el('span', { i18n: 'coverChoose' }),
        el('input', { type: 'file', id: 'photo', accept: 'image/*', class: 'sr-only' })),
      el('div', { id: 'zoom-row', class: 'zoom-row', hidden: true },
        el('label', { for: 'zoom', i18n: 'pfZoom' }), el('input', { type: 'range', id: 'zoom', min: 1, max: 4, step: 0.01, value: 1 })),
      el('div', { class: 'actions', id: 'cover-actions', hidden: true },
        el('button', { type: 'button', id: 'photo-replace', i18n: 'replace' }),
        el('button', { type: 'button', id: 'photo-remove', i18n: 'remove' })),
      el('p', { id: 'photo-err', class: 'err', role: 'alert' })));

  const form = el('form', { id: 'cd-form', novalidate: true, class: 'cd-form' },
    el('div', { id: 'lookup-slot', class: 'lookup-slot' }),
    cover,
    title,
    el('div', { class: 'set-medium-row' }, setRow, el('div', { id: 'medium-home' }, mediumFields)),
    tabs,
    el('p', { id: 'set-err', class: 'err', role: 'alert' }),
    overall,
    works,
    details,
    audio,
    el('section', { id: 'form-card-fields', class: 'ed-block', 'aria-labelledby': 'card-fields-h' },
      el('h3', { id: 'card-fields-h', i18n: 'cardOwn' }), el('div', { id: 'ff-box' })),
    el('section', { id: 'album-checks', class: 'ed-block', 'aria-labelledby': 'album-checks-h' },
      el('h3', { id: 'album-checks-h', i18n: 'albumsField' }), el('div', { id: 'form-fav-box' })),
    el('p', { id: 'dup-warn', class: 'dup-warn', role: 'alert', hidden: true }),
    el('p', { id: 'form-save-error', class: 'err', role: 'alert', hidden: true, i18n: 'formSaveFailed' }),
    el('div', { class: 'actions form-actions' },
      el('button', { type: 'submit', id: 'submit', class: 'primary' }),
      el('button', { type: 'button', id: 'cancel-edit', i18n: 'cancel', hidden: true })),
    datalist(COMPOSER_LIST_ID, []),
    ...['hub-list', 'spars-list', 'size-list', 'speed-list', 'colour-list', 'tape-list', 'nr-list'].map((id) => datalist(id, [])),
  );
  panel.replaceChildren(head, form);
  fillSuggestions();
}

/** The question asked when a dirty editor closes. */
export function buildUnsaved(panel: HTMLElement): void {
  if (document.getElementById('unsaved-save')) return;
  panel.setAttribute('aria-labelledby', 'unsaved-h');
  panel.replaceChildren(
    el('h2', { id: 'unsaved-h', i18n: 'cdUnsavedHead' }),
    el('p', { i18n: 'cdUnsavedHint' }),
    el('div', { class: 'actions' },
      el('button', { type: 'button', id: 'unsaved-save', class: 'primary', i18n: 'cdUnsavedSave' }),
      el('button', { type: 'button', id: 'unsaved-discard', class: 'danger', i18n: 'cdUnsavedDiscard' }),
      el('button', { type: 'button', id: 'unsaved-keep', i18n: 'cdUnsavedKeep', 'data-autofocus': true })),
  );
}
