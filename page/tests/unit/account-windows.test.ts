// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Disposables } from '../../src/core/disposables';
import type { Cloud } from '../../src/account/cloud';
import { CloudError, emptyProfile, type Profile, type SyncState } from '../../src/account/rules';
import { initSignIn, openSignIn } from '../../src/account/signin';
import { initProfile, openProfile } from '../../src/account/profile';
import { initCorner, renderAccount } from '../../src/account/corner';
import { askFirstSync } from '../../src/account/firstsync';
import { setCurrentLang } from '../../src/i18n/texts';

// A cloud that answers what each test sets.
function fakeCloud() {
  const calls: string[] = [];
  const f = {
    ready: true,
    signedIn: true,
    state: 'ok' as SyncState,
    lastSync: 0,
    email: 'me@example.com',
    uid: 'u1',
    stored: { ...emptyProfile('u1'), handlePolicy: true } as Profile,
    fail: null as CloudError | null,
    calls,
    sendCode: async (email: string) => {
      calls.push('send ' + email);
      if (f.fail) throw f.fail;
    },
    verify: async (email: string, code: string) => {
      calls.push(`verify ${email} ${code}`);
      if (f.fail) throw f.fail;
    },
    profile: () => ({ ...f.stored }),
    loadProfile: async () => true,
    saveProfile: async (p: { handle: string; nickname: string; avatar: string }) => {
      calls.push(`save ${p.handle} ${p.nickname}`);
      if (f.fail) throw f.fail;
    },
    signOut: () => calls.push('signout'),
    syncNow: async () => void calls.push('sync'),
  };
  return f;
}

let cloud: ReturnType<typeof fakeCloud>;
const scope = new Disposables();
const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const submit = (id: string) => $(id).dispatchEvent(new Event('submit', { cancelable: true }));
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(() => {
  setCurrentLang('en');
  document.body.innerHTML = `
    <div class="acct"><button id="acct-btn"></button><div id="acct-pop" hidden></div></div>
    <div id="toast" hidden></div>
    <div id="win-signin" class="win" hidden><div class="panel"></div></div>
    <div id="win-profile" class="win" hidden><div class="panel"></div></div>
    <div id="win-firstsync" class="win" hidden><div class="panel"></div></div>`;
  cloud = fakeCloud();
  initSignIn(cloud as unknown as Cloud);
  initProfile(cloud as unknown as Cloud, scope);
  initCorner(scope, cloud as unknown as Cloud, { openSignIn, openProfile });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('sign-in window', () => {
  it('sends a code, counts down 60 seconds before a new one, and sends again', async () => {
    vi.useFakeTimers();
    openSignIn();
    $<HTMLInputElement>('signin-email').value = ' me@example.com ';
    submit('signin-email-form');
    await flush();
    expect(cloud.calls).toEqual(['send me@example.com']);
    expect($('signin-code-form').hidden).toBe(false);
    expect($('signin-sent').textContent).toBe('We sent a code to me@example.com. It may take a minute to arrive; check your spam folder too.');
    const resend = $<HTMLButtonElement>('signin-resend');
    expect([resend.disabled, resend.textContent]).toEqual([true, 'Send a new code (60 s)']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(resend.textContent).toBe('Send a new code (59 s)');
    await vi.advanceTimersByTimeAsync(59_000);
    expect([resend.disabled, resend.textContent]).toEqual([false, 'Send a new code']);
    resend.click();
    await flush();
    expect(cloud.calls).toEqual(['send me@example.com', 'send me@example.com']);
    expect($('toast').textContent).toBe('A new code is on its way.');
    expect(resend.disabled).toBe(true);
  });

  it('takes a code with spaces, refuses 5 and 11 digits, and shows the service failure on the field', async () => {
    openSignIn();
    $<HTMLInputElement>('signin-email').value = 'me@example';
    submit('signin-email-form');
    expect($('signin-email-err').textContent).toBe('Enter a valid email address.');
    $<HTMLInputElement>('signin-email').value = 'me@example.com';
    submit('signin-email-form');
    await flush();
    const code = $<HTMLInputElement>('signin-code');
    for (const bad of ['12345', '12345678901']) {
      code.value = bad;
      submit('signin-code-form');
      expect($('signin-code-err').textContent).toBe('Enter the code from the email (6–10 digits).');
    }
    cloud.fail = new CloudError('badcode');
    code.value = ' 123 456 ';
    submit('signin-code-form');
    await flush();
    expect(cloud.calls.at(-1)).toBe('verify me@example.com 123456');
    expect($('signin-code-err').textContent).toBe('That code is wrong or has expired. Check it, or send a new one.');
    cloud.fail = null;
    submit('signin-code-form');
    await flush();
    expect($('toast').textContent).toBe('Signed in as me@example.com. Your collection is syncing.');
  });

  it('maps each failure to its message', async () => {
    const cases: Array<[string, string]> = [
      ['rate', 'Too many tries. Wait a minute, then try again.'],
      ['sendfail', 'The email could not be sent. Try again later.'],
      ['offline', "Can't reach the sign-in service. Check your internet connection."],
      ['auth', "Signing in didn't work. Try again."],
    ];
    openSignIn();
    for (const [code, text] of cases) {
      cloud.fail = new CloudError(code as never);
      $<HTMLInputElement>('signin-email').value = 'me@example.com';
      submit('signin-email-form');
      await flush();
      expect($('signin-email-err').textContent).toBe(text);
    }
  });
});

describe('profile window', () => {
  const day = 86_400_000;
  it('shows the user-ID policy and keeps the field read-only when a change is not allowed', () => {
    const cases: Array<[Partial<Profile>, boolean, string]> = [
      [{ handle: 'Collector_1', handleChangedAt: new Date(Date.now() - 10 * day).toISOString() }, true, 'You can change your user ID once a month.'],
      [{ handle: 'Collector_1', handleChangedAt: new Date(Date.now() - 40 * day).toISOString() }, false, 'You can change your user ID once a month.'],
      [{ handlePolicy: false }, true, 'User ID changes need a server update. You can still save your nickname and photo.'],
      [{ handlePolicy: null }, true, 'Connect to your account to edit your user ID.'],
    ];
    for (const [p, readOnly, line] of cases) {
      cloud.stored = { ...emptyProfile('u1'), handlePolicy: true, ...p };
      openProfile();
      expect([$<HTMLInputElement>('pf-handle').readOnly, $('pf-handle-policy').textContent]).toEqual([readOnly, line]);
    }
  });

  it('checks nickname and user ID before saving, and shows the service refusals', async () => {
    cloud.stored = { ...emptyProfile('u1'), handlePolicy: true, handle: 'ab', nickname: 'old' };
    openProfile();
    const nick = $<HTMLInputElement>('pf-nick');
    const handle = $<HTMLInputElement>('pf-handle');
    nick.value = 'x'.repeat(21);
    submit('pf-form');
    expect($('pf-nick-err').textContent).toBe('Use at most 20 characters.');
    // an old user ID that breaks today's rule can stay
    nick.value = 'あ'.repeat(20);
    submit('pf-form');
    await flush();
    expect(cloud.calls.at(-1)).toBe('save ab ' + 'あ'.repeat(20));
    expect($('toast').textContent).toBe('Profile saved.');
    openProfile();
    $<HTMLInputElement>('pf-handle').value = 'ab_12';
    submit('pf-form');
    expect($('pf-handle-err').textContent).toBe('Use 6 to 20 letters, numbers or underscores, with no spaces.');
    handle.value = 'Collector_2024';
    cloud.fail = new CloudError('taken');
    submit('pf-form');
    await flush();
    expect($('pf-handle-err').textContent).toBe('That user ID is already taken. Try another one.');
    cloud.fail = new CloudError('handle_cooldown', '2027-01-01T00:00:00Z');
    submit('pf-form');
    await flush();
    await flush();
    expect($('pf-handle-err').textContent).toBe('You can change your user ID once a month.');
    expect(handle.value).toBe('ab');
    cloud.fail = new CloudError('server');
    submit('pf-form');
    await flush();
    expect($('toast').textContent).toBe('The change could not be saved. Try again.');
    expect($<HTMLButtonElement>('pf-save').textContent).toBe('Save profile');
  });
});

describe('account corner and first-sync question', () => {
  it('shows the sign-in hint, the sync line and the name', () => {
    cloud.signedIn = false;
    cloud.state = 'signedout';
    renderAccount();
    expect($('acct-cloud').textContent).toContain('You were signed out. Sign in again to keep syncing.');
    cloud.signedIn = true;
    cloud.state = 'offline';
    cloud.stored = { ...emptyProfile('u1'), handle: 'Collector_1' };
    renderAccount();
    expect($('acct-label').textContent).toBe('Collector_1');
    expect($('acct-cloud').textContent).toContain("Can't reach your account right now; changes will sync later.");
    expect($('acct-cloud').textContent).toContain('User ID: Collector_1');
    cloud.state = 'syncing';
    renderAccount();
    expect($<HTMLButtonElement>('acct-sync').disabled).toBe(true);
  });

  it('asks with the counts; "Remove them" goes through its confirmation; closing signs out', async () => {
    let answer = askFirstSync({ items: 3, favorites: 1 }, 'me@example.com');
    expect($('fs-text').textContent).toBe("This computer has 3 items and 1 favorite that aren't in your account (me@example.com). What would you like to do with them?");
    $('fs-discard').click();
    expect($('fs-confirm').textContent).toContain("Remove 3 items and 1 favorite from this computer? They are not in your account, so this can't be undone.");
    $('fs-discard-yes').click();
    expect(await answer).toBe('discard');
    expect($('toast').textContent).toBe('Removed 3 items and 1 favorite from this computer.');
    answer = askFirstSync({ items: 1, favorites: 0 }, 'me@example.com');
    $('close-firstsync').click();
    expect(await answer).toBe('signout');
    expect($('toast').textContent).toBe('Signed out. Your collection stays on this computer.');
  });
});
