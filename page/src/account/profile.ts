// The profile window: round photo, nickname and user ID.
import { Disposables } from '../core/disposables';
import { i18nEvents, t } from '../i18n/texts';
import { $, el, setText } from '../ui/dom';
import { closeWin, isOpen, openWin, panelOf, winScope } from '../ui/windows';
import { toast } from '../ui/toast';
import type { Cloud } from './cloud';
import { CloudError, HANDLE, nextHandleChange, nickTooLong } from './rules';
import { AVATAR_OUT, AVATAR_QUALITY, DEFAULT_MARK, createPhotoFrame, type PhotoFrame } from './photo';

let cloud: Cloud | null = null;
let lifetime: Disposables | null = null;
let frame: PhotoFrame | null = null;
let opening = 0;

// The window's state from opening to closing.
export const pf = { saved: '', removed: false, selecting: false, photoRequest: 0, handleError: '' };

function fieldError(id: string, text: string): void {
  const err = $(id + '-err');
  if (err) err.textContent = text;
  $(id)?.setAttribute('aria-invalid', text ? 'true' : 'false');
}

// The user-ID line and whether the field can be edited.
export function renderHandlePolicy(): void {
  const field = $<HTMLInputElement>('pf-handle');
  const line = $('pf-handle-policy');
  if (!field || !line || !cloud) return;
  const p = cloud.profile();
  const next = nextHandleChange(p.handleChangedAt, Date.now());
  field.readOnly = p.handlePolicy !== true || next !== null;
  line.textContent = p.handlePolicy === false ? t('pfHandleSchema') : p.handlePolicy === null ? t('pfHandleUnavailable') : t('pfHandleHint');
}

function drawFrame(): void {
  const preview = $<HTMLImageElement>('crop-preview');
  const canvas = $('crop-canvas');
  const empty = $('crop-empty');
  if (!preview || !canvas || !empty) return;
  const photo = !pf.removed ? pf.saved : '';
  canvas.hidden = !pf.selecting;
  preview.hidden = pf.selecting || !photo;
  if (photo) preview.src = photo;
  empty.hidden = pf.selecting || !!photo;
  $('crop-zoom-row')!.hidden = !pf.selecting;
  $('crop-hint')!.hidden = !pf.selecting;
  $('pf-remove')!.hidden = !(pf.selecting || photo);
  $('crop')!.tabIndex = pf.selecting ? -1 : 0;
}

function build(): void {
  const panel = panelOf('profile');
  if (!panel || $('pf-form')) return;
  panel.setAttribute('aria-labelledby', 'profile-head');
  const fileInput = el('input', { id: 'pf-file', type: 'file', accept: 'image/*', hidden: true });
  const canvas = el('canvas', { id: 'crop-canvas', class: 'crop-canvas', width: 336, height: 336, tabindex: 0, i18nAria: 'pfCropAria', hidden: true });
  const zoom = el('input', { id: 'crop-zoom', type: 'range', min: 1, max: 4, step: 0.01, value: 1, i18nAria: 'pfZoom' });
  const chooser = () => {
    if (!pf.selecting) fileInput.click();
  };
  const crop = el(
    'div',
    {
      id: 'crop',
      class: 'crop',
      role: 'button',
      tabindex: 0,
      i18nAria: 'pfChoose',
      onclick: chooser,
      onkeydown: (e: KeyboardEvent) => {
        if ((e.key === 'Enter' || e.key === ' ') && !pf.selecting) {
          e.preventDefault();
          chooser();
        }
      },
    },
    el('img', { id: 'crop-preview', class: 'crop-preview', alt: '', hidden: true }),
    canvas,
    el('img', { id: 'crop-empty', class: 'crop-empty', alt: '', src: DEFAULT_MARK }),
  );
  frame = createPhotoFrame(canvas, zoom, lifetime ?? new Disposables());
  const form = el(
    'form',
    { id: 'pf-form', novalidate: true },
    el(
      'div',
      { class: 'pf-photo' },
      crop,
      el(
        'div',
        { class: 'pf-photo-side' },
        el('div', { id: 'crop-zoom-row', class: 'field', hidden: true }, el('label', { for: 'crop-zoom', i18n: 'pfZoom' }), zoom),
        el('p', { id: 'crop-hint', class: 'hint', i18n: 'pfCropHint', hidden: true }),
        el('div', { class: 'actions' }, el('button', { type: 'button', id: 'pf-choose', i18n: 'pfChoose', onclick: () => fileInput.click() }), el('button', { type: 'button', id: 'pf-remove', i18n: 'pfRemove', onclick: removePhoto })),
        el('p', { id: 'pf-file-err', class: 'err', role: 'alert' }),
        fileInput,
      ),
    ),
    el('label', { for: 'pf-nick', i18n: 'pfNick' }),
    el('input', { id: 'pf-nick', autocomplete: 'nickname', i18nPh: 'pfNickPh', 'aria-describedby': 'pf-nick-err' }),
    el('p', { id: 'pf-nick-err', class: 'err', role: 'alert' }),
    el('label', { for: 'pf-handle', i18n: 'pfHandle' }),
    el('input', { id: 'pf-handle', class: 'mono', autocomplete: 'username', spellcheck: 'false', i18nPh: 'pfHandlePh', 'aria-describedby': 'pf-handle-policy pf-handle-err' }),
    el('p', { id: 'pf-handle-policy', class: 'hint' }),
    el('p', { id: 'pf-handle-err', class: 'err', role: 'alert' }),
    el('p', { id: 'pf-email', class: 'hint' }),
    el(
      'div',
      { class: 'actions' },
      el('button', { type: 'submit', id: 'pf-save', class: 'primary', i18n: 'pfSave' }),
      el('button', { type: 'button', id: 'pf-cancel', i18n: 'cancel', onclick: () => closeWin('profile') }),
    ),
  );
  panel.replaceChildren(
    el(
      'div',
      { class: 'panel-head' },
      el('h2', { id: 'profile-head', i18n: 'pfHead' }),
      el('button', { type: 'button', id: 'close-profile', class: 'icon', i18nAria: 'close', text: '×', onclick: () => closeWin('profile') }),
    ),
    form,
  );
  fileInput.addEventListener('change', () => {
    const file = fileInput.files?.[0];
    fileInput.value = '';
    if (file) void choosePhoto(file);
  });
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    void save();
  });
}

function loadImage(file: Blob): Promise<HTMLImageElement> {
  return new Promise((ok, fail) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      ok(img);
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      fail(new Error('picture'));
    };
    img.src = url;
  });
}

export async function choosePhoto(file: File): Promise<void> {
  fieldError('pf-file', '');
  const request = ++pf.photoRequest;
  const mine = opening;
  const save = $<HTMLButtonElement>('pf-save')!;
  save.disabled = true;
  try {
    if (!file.type.startsWith('image/')) throw new Error('type');
    const img = await loadImage(file);
    if (request !== pf.photoRequest || mine !== opening) return;
    pf.selecting = true;
    pf.removed = false;
    frame!.start(img);
    drawFrame();
    $('crop-canvas')?.focus();
  } catch {
    if (request === pf.photoRequest && mine === opening) fieldError('pf-file', t('errPhoto'));
  } finally {
    if (request === pf.photoRequest) save.disabled = false;
  }
}

function removePhoto(): void {
  pf.photoRequest++;
  pf.selecting = false;
  pf.removed = true;
  frame?.clear();
  $<HTMLButtonElement>('pf-save')!.disabled = false;
  drawFrame();
  $('crop')?.focus();
}

export function openProfile(): void {
  if (!cloud) return;
  build();
  const mine = ++opening;
  const p = cloud.profile();
  const nick = $<HTMLInputElement>('pf-nick')!;
  const handle = $<HTMLInputElement>('pf-handle')!;
  nick.value = p.nickname;
  handle.value = p.handle;
  setText($('pf-email')!, { key: 'signedInAs', values: { email: cloud.email } });
  for (const id of ['pf-nick', 'pf-handle', 'pf-file']) fieldError(id, '');
  Object.assign(pf, { saved: p.avatar, removed: false, selecting: false, handleError: '' });
  pf.photoRequest++;
  const save = $<HTMLButtonElement>('pf-save')!;
  save.disabled = false;
  save.textContent = t('pfSave');
  frame?.clear();
  drawFrame();
  renderHandlePolicy();
  openWin('profile');
  winScope('profile').add(i18nEvents.everything.on(() => {
    renderHandlePolicy();
    if (pf.handleError) fieldError('pf-handle', t(pf.handleError));
  }));
  const openedWith = { nick: p.nickname, handle: p.handle, avatar: p.avatar };
  const request = pf.photoRequest;
  void cloud.loadProfile().then(() => {
    if (mine !== opening || !isOpen('profile')) return;
    const fresh = cloud!.profile();
    if (nick.value === openedWith.nick) nick.value = fresh.nickname;
    if (handle.value === openedWith.handle) handle.value = fresh.handle;
    if (!pf.selecting && !pf.removed && request === pf.photoRequest && pf.saved === openedWith.avatar) {
      pf.saved = fresh.avatar;
      drawFrame();
    }
    renderHandlePolicy();
  });
}

function handleFail(key: string): void {
  pf.handleError = key;
  fieldError('pf-handle', t(key));
  $('pf-handle')?.focus();
}

async function save(): Promise<void> {
  if (!cloud) return;
  const nickField = $<HTMLInputElement>('pf-nick')!;
  const handleField = $<HTMLInputElement>('pf-handle')!;
  const nickname = nickField.value.trim();
  const handle = handleField.value.trim();
  fieldError('pf-nick', '');
  fieldError('pf-handle', '');
  pf.handleError = '';
  if (nickTooLong(nickname)) {
    fieldError('pf-nick', t('errNick'));
    nickField.focus();
    return;
  }
  const stored = cloud.profile();
  if (handle !== stored.handle && !HANDLE.test(handle)) return handleFail('errHandle');
  let avatar = pf.removed ? '' : pf.saved;
  if (pf.selecting && frame?.changed) avatar = frame.output(AVATAR_OUT, AVATAR_QUALITY);
  const button = $<HTMLButtonElement>('pf-save')!;
  button.disabled = true;
  button.textContent = t('saving');
  try {
    await cloud.saveProfile({ handle, nickname, avatar });
    closeWin('profile');
    toast(t('toastProfileSaved'));
  } catch (error) {
    const code = error instanceof CloudError ? error.code : '';
    if (code === 'taken') handleFail('errHandleTaken');
    else if (code === 'invalid') handleFail('errHandle');
    else if (code === 'handle_cooldown') {
      await cloud.loadProfile();
      renderHandlePolicy();
      handleField.value = cloud.profile().handle;
      handleFail('pfHandleHint');
    } else if (code === 'profile_schema') {
      renderHandlePolicy();
      handleFail('pfHandleSchema');
    } else if (code === 'offline') toast(t('errOffline'));
    else toast(t('toastSaveFail'));
  } finally {
    button.disabled = false;
    button.textContent = t('pfSave');
  }
}

export function initProfile(c: Cloud, scope: Disposables): void {
  cloud = c;
  lifetime = scope;
}
