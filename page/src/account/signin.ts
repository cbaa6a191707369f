// The sign-in window: the e-mail address, then the code the service mails to it (no password).
import { t } from '../i18n/texts';
import { $, el, setText } from '../ui/dom';
import { closeWin, openWin, panelOf, winScope } from '../ui/windows';
import { toast } from '../ui/toast';
import type { Cloud } from './cloud';
import { CloudError, cleanCode, isEmail } from './rules';

export const RESEND_MS = 60_000;

let cloud: Cloud | null = null;
const signin = { email: '', cooldownUntil: 0, timer: null as ReturnType<typeof setInterval> | null };

export function failureText(error: unknown): string {
  const code = error instanceof CloudError ? error.code : '';
  if (code === 'rate') return t('errRate');
  if (code === 'badcode') return t('errBadCode');
  if (code === 'sendfail') return t('errSendFail');
  if (code === 'offline') return t('errOffline');
  return t('errAuth');
}

function fieldError(field: HTMLElement | null, text: string): void {
  if (!field) return;
  const err = $(field.id + '-err');
  if (err) err.textContent = text;
  field.setAttribute('aria-invalid', text ? 'true' : 'false');
}

function build(): void {
  const panel = panelOf('signin');
  if (!panel || $('signin-email-form')) return;
  panel.setAttribute('aria-labelledby', 'signin-head');
  const emailForm = el(
    'form',
    { id: 'signin-email-form', novalidate: true },
    el('p', { class: 'hint', i18n: 'signInIntro' }),
    el('label', { for: 'signin-email', i18n: 'emailLabel' }),
    el('input', { id: 'signin-email', type: 'email', autocomplete: 'email', i18nPh: 'emailPh', 'aria-describedby': 'signin-email-err' }),
    el('p', { id: 'signin-email-err', class: 'err', role: 'alert' }),
    el('div', { class: 'actions' }, el('button', { type: 'submit', id: 'signin-send', class: 'primary', i18n: 'sendCode' })),
  );
  const codeForm = el(
    'form',
    { id: 'signin-code-form', novalidate: true, hidden: true },
    el('p', { id: 'signin-sent', class: 'hint' }),
    el('label', { for: 'signin-code', i18n: 'codeLabel' }),
    el('input', { id: 'signin-code', inputmode: 'numeric', autocomplete: 'one-time-code', class: 'mono', 'aria-describedby': 'signin-code-err' }),
    el('p', { id: 'signin-code-err', class: 'err', role: 'alert' }),
    el(
      'div',
      { class: 'actions' },
      el('button', { type: 'submit', id: 'signin-verify', class: 'primary', i18n: 'signInBtn' }),
      el('button', { type: 'button', id: 'signin-resend', i18n: 'resendCode' }),
      el('button', { type: 'button', id: 'signin-other', i18n: 'otherEmail' }),
    ),
  );
  panel.replaceChildren(
    el(
      'div',
      { class: 'panel-head' },
      el('h2', { id: 'signin-head', i18n: 'signInHead' }),
      el('button', { type: 'button', id: 'close-signin', class: 'icon', i18nAria: 'close', text: '×', onclick: () => closeWin('signin') }),
    ),
    emailForm,
    codeForm,
  );
  emailForm.addEventListener('submit', (e) => {
    e.preventDefault();
    void sendCode();
  });
  codeForm.addEventListener('submit', (e) => {
    e.preventDefault();
    void verify();
  });
  $('signin-resend')!.addEventListener('click', () => void resend());
  $('signin-other')!.addEventListener('click', () => showStep('email'));
}

function showStep(step: 'email' | 'code'): void {
  $('signin-email-form')!.hidden = step !== 'email';
  $('signin-code-form')!.hidden = step !== 'code';
  if (step === 'email') stopCountdown();
  $(step === 'email' ? 'signin-email' : 'signin-code')?.focus();
}

function stopCountdown(): void {
  if (signin.timer !== null) clearInterval(signin.timer);
  signin.timer = null;
}

export function tickCountdown(): void {
  const b = $<HTMLButtonElement>('signin-resend');
  const s = Math.ceil((signin.cooldownUntil - Date.now()) / 1000);
  if (!b) return;
  if (s > 0) {
    b.disabled = true;
    b.textContent = t('resendIn', { s });
  } else {
    b.disabled = false;
    b.textContent = t('resendCode');
    stopCountdown();
  }
}

function startCountdown(): void {
  stopCountdown();
  tickCountdown();
  if (Math.ceil((signin.cooldownUntil - Date.now()) / 1000) > 0) {
    signin.timer = setInterval(tickCountdown, 1000);
    winScope('signin').add(stopCountdown);
  }
}

async function sendCode(errorField?: HTMLElement | null): Promise<boolean> {
  const field = $<HTMLInputElement>('signin-email')!;
  const target = errorField ?? field;
  const email = field.value.trim();
  fieldError(target, '');
  if (!isEmail(email)) {
    fieldError(target, t('errEmail'));
    target.focus();
    return false;
  }
  const button = $<HTMLButtonElement>('signin-send')!;
  button.disabled = true;
  button.textContent = t('sending');
  try {
    await cloud!.sendCode(email);
    signin.email = email;
    signin.cooldownUntil = Date.now() + RESEND_MS;
    setText($('signin-sent')!, { key: 'codeSent', values: { email } });
    const code = $<HTMLInputElement>('signin-code')!;
    code.value = '';
    fieldError(code, '');
    showStep('code');
    startCountdown();
    return true;
  } catch (error) {
    fieldError(target, failureText(error));
    return false;
  } finally {
    button.disabled = false;
    button.textContent = t('sendCode');
  }
}

async function verify(): Promise<void> {
  const field = $<HTMLInputElement>('signin-code')!;
  fieldError(field, '');
  const code = cleanCode(field.value);
  if (!code) {
    fieldError(field, t('errCodeFormat'));
    field.focus();
    return;
  }
  const button = $<HTMLButtonElement>('signin-verify')!;
  button.disabled = true;
  button.textContent = t('signingIn');
  try {
    await cloud!.verify(signin.email, code);
    closeWin('signin');
    toast(t('toastSignedIn', { email: signin.email }));
  } catch (error) {
    fieldError(field, failureText(error));
    field.focus();
  } finally {
    button.disabled = false;
    button.textContent = t('signInBtn');
  }
}

async function resend(): Promise<void> {
  $<HTMLInputElement>('signin-email')!.value = signin.email;
  if (await sendCode($('signin-code'))) toast(t('toastCodeResent'));
}

export function openSignIn(): void {
  build();
  fieldError($('signin-email'), '');
  fieldError($('signin-code'), '');
  $<HTMLInputElement>('signin-code')!.value = '';
  $('signin-email-form')!.hidden = false;
  $('signin-code-form')!.hidden = true;
  stopCountdown();
  openWin('signin');
  $('signin-email')?.focus();
}

export function initSignIn(c: Cloud): void {
  cloud = c;
}
