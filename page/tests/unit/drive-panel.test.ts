// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';

// The host, the editor and the audio library as the panel sees them; each test sets the answers.
const answers: Record<string, (args: Record<string, unknown>) => unknown> = {};
const calls: string[] = [];
vi.mock('../../src/data/host', () => ({
  host: async (name: string, args: Record<string, unknown> = {}) => {
    calls.push(name);
    const a = answers[name];
    if (!a) throw new Error('unexpected ' + name);
    return a(args);
  },
}));
const draft = { id: 'd1', list: [] as Array<{ file: string; name: string; size: number; track: number }>, original: [], copied: new Set<string>(), busy: false, saving: false };
let slots: unknown[] = [];
let setWorks: unknown = null;
vi.mock('../../src/editor/index', () => ({
  editorApi: {
    busy: () => false,
    active: () => ({ audio: draft }),
    lookupEditor: () => ({ form: { setWorks: (w: unknown) => (setWorks = w) } }),
  },
}));
vi.mock('../../src/editor/audio', () => ({ formTracks: () => slots, formAudioChanged: () => {}, renderFormAudio: () => {} }));
const cleaned: string[][] = [];
vi.mock('../../src/audio/lib', () => ({ AudioLib: { present: new Map() }, cleanDraftAudio: async (f: string[]) => void cleaned.push(f) }));

const { createDrivePanel } = await import('../../src/drive/panel');
const { setCurrentLang } = await import('../../src/i18n/texts');

const DISC = { driveId: 'img0', fingerprint: 'f'.repeat(40), tracks: [{ number: 1, duration: '0:02' }, { number: 2, duration: '1:03' }] };
const tick = () => new Promise((r) => setTimeout(r, 0));
const until = async (fn: () => boolean) => {
  for (let i = 0; i < 200 && !fn(); i++) await new Promise((r) => setTimeout(r, 10));
  expect(fn()).toBe(true);
};

function setup() {
  const closed: boolean[] = [];
  const panel = createDrivePanel((force) => closed.push(force));
  const form = document.createElement('form');
  form.id = 'cd-form';
  const title = document.createElement('input');
  const off = document.createElement('button');
  off.disabled = true;
  form.append(title, off, panel.root);
  document.body.replaceChildren(form);
  const q = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
  const status = () => q('drive-status').textContent;
  const openAndRead = async () => {
    q('drive-open').click();
    await until(() => !q<HTMLButtonElement>('drive-read').disabled);
    q('drive-read').click();
    await until(() => !q('drive-preview').hidden);
  };
  return { panel, closed, q, status, title, off, openAndRead };
}

beforeEach(() => {
  setCurrentLang('en');
  for (const k of Object.keys(answers)) delete answers[k];
  calls.length = 0;
  cleaned.length = 0;
  draft.list = [];
  draft.copied = new Set();
  slots = [];
  setWorks = null;
  answers.list_cd_drives = () => ['img0'];
  answers.read_cd_disc = () => DISC;
});

describe('the drive panel', () => {
  it('tells when there is no drive and keeps "Read disc" disabled', async () => {
    answers.list_cd_drives = () => [];
    const { q, status } = setup();
    q('drive-open').click();
    await until(() => status() !== 'Reading the disc…');
    expect(status()).toBe('No CD drive found. Connect a CD/DVD drive and choose Refresh.');
    expect(q<HTMLButtonElement>('drive-read').disabled).toBe(true);
  });

  it('lists the tracks read and drops an answer that a reset overtook', async () => {
    const { q, status, panel, openAndRead } = setup();
    await openAndRead();
    expect(status()).toBe('2 tracks read. Review the durations, then copy audio.');
    expect([...q('drive-tracks').children].map((li) => li.textContent)).toEqual(['1Track 10:02', '2Track 21:03']);
    let release: (v: unknown) => void = () => {};
    answers.read_cd_disc = () => new Promise((r) => (release = r));
    q('drive-read').click();
    panel.reset();
    release(DISC);
    await tick();
    expect(q('drive-preview').hidden).toBe(true);
    expect(q('drive-panel').hidden).toBe(true);
    expect(status()).toBe('');
  });

  it('tells which tracks of an enhanced CD are audio, offers it online and forgets it with the drive', async () => {
    answers.read_cd_disc = () => ({ ...DISC, tracks: [{ number: 1, startSector: 0, sectors: 150, duration: '0:02' }, { number: 2, startSector: 150, sectors: 4725, duration: '1:03' }], dataTracks: [{ number: 3, startSector: 16275 }] });
    const { q, status, openAndRead } = setup();
    await openAndRead();
    expect(status()).toBe('2 tracks read. Review the durations, then copy audio.');
    expect(q('drive-kind').textContent).toBe('Audio tracks 1–2 of an enhanced CD (track 3 holds data and is not copied).');
    expect(q<HTMLButtonElement>('drive-find').disabled).toBe(false);
    const device = q<HTMLSelectElement>('drive-device');
    device.dispatchEvent(new Event('change'));
    expect([q('drive-preview').hidden, q<HTMLButtonElement>('drive-find').disabled]).toEqual([true, true]);
  });

  it.each([
    ['drive_data', 'Standard audio CDs are supported. Data and mixed-mode discs are not supported.'],
    ['garbled', 'No readable audio CD is in the drive. Insert one and choose Read disc.'],
  ])('reading a disc that fails with %s', async (kind, text) => {
    answers.read_cd_disc = () => {
      if (kind === 'garbled') return { tracks: 'x' };
      throw new Error(kind);
    };
    const { q, status } = setup();
    q('drive-open').click();
    await until(() => !q<HTMLButtonElement>('drive-read').disabled);
    q('drive-read').click();
    await until(() => status() === text);
    expect(q('drive-preview').hidden).toBe(true);
  });

  it('refuses a draft with audio and a layout of another track count, and starts nothing', async () => {
    const { q, status, openAndRead } = setup();
    await openAndRead();
    draft.list = [{ file: 'x', name: 'x', size: 1, track: 1 }];
    q('drive-copy').click();
    expect(status()).toBe('This disc already has audio. Use a new empty disc editor to import from a drive.');
    draft.list = [];
    slots = [{}];
    q('drive-copy').click();
    expect(status()).toBe('The editor has 1 tracks, but the disc has 2. Adjust the work/track layout before copying.');
    expect(calls).not.toContain('start_cd_import');
  });

  it('copies, locks the form while copying, adopts into the draft and fills the empty works', async () => {
    let polls = 0;
    answers.start_cd_import = (a) => (expect(a).toEqual({ driveId: 'img0', fingerprint: DISC.fingerprint, format: 'wav' }), 'rip-1');
    answers.cd_import_status = () => (++polls < 3 ? { state: 'copying', track: polls, tracks: 2, progress: polls * 40, code: '' } : { state: 'done', track: 2, tracks: 2, progress: 100, code: '' });
    answers.adopt_cd_import = (a) => (expect(a).toEqual({ jobId: 'rip-1', cdId: 'd1' }), [{ file: 'd1/Track 01.wav', name: 'Track 01.wav', size: 10, track: 1 }, { file: 'd1/Track 02.wav', name: 'Track 02.wav', size: 10, track: 2 }]);
    const { q, status, panel, title, off, openAndRead } = setup();
    await openAndRead();
    (q('drive-format') as HTMLSelectElement).value = 'wav';
    q('drive-copy').click();
    await until(() => status().startsWith('Copying track'));
    expect(panel.busy).toBe(true);
    expect([title.disabled, q<HTMLButtonElement>('drive-cancel').disabled, q('drive-progress').hidden]).toEqual([true, false, false]);
    setCurrentLang('ja');
    await until(() => !panel.busy);
    // The language changed during the copy: the lines after it are in the new language.
    expect(status()).toBe('音声をこの下書きにコピーしました。詳細を確認し、「保存」を選んで CD を保存してください。');
    setCurrentLang('en');
    expect([title.disabled, off.disabled, q('drive-cancel').hidden]).toEqual([false, true, true]);
    expect(draft.list.map((a) => a.track)).toEqual([1, 2]);
    expect([...draft.copied]).toEqual(['d1/Track 01.wav', 'd1/Track 02.wav']);
    // (named in the language of the moment the copy ended)
    expect(setWorks).toEqual([{ title: '', composer: '', tracks: [{ title: 'トラック 1', duration: '0:02' }, { title: 'トラック 2', duration: '1:03' }] }]);
  });

  it('cancels a job whose id arrives after the cancel, keeps nothing and closes the editor afterwards', async () => {
    let start: (v: string) => void = () => {};
    answers.start_cd_import = () => new Promise((r) => (start = r));
    answers.cancel_cd_import = () => null;
    answers.cd_import_status = () => ({ state: calls.includes('cancel_cd_import') ? 'cancelled' : 'copying', code: '' });
    const { q, status, panel, closed, openAndRead } = setup();
    await openAndRead();
    q('drive-copy').click();
    await tick();
    panel.cancel(true, false);
    expect(status()).toBe('Cancelling… please wait for the current read to stop.');
    start('rip-2');
    await until(() => !panel.busy);
    expect(status()).toBe('Copying cancelled. No imported audio was kept.');
    expect(calls).not.toContain('adopt_cd_import');
    expect(draft.list).toEqual([]);
    expect(closed).toEqual([false]);
  });

  it('deletes files adopted after a cancel and reports a job failure with its message', async () => {
    answers.start_cd_import = () => 'rip-3';
    answers.cancel_cd_import = () => null;
    answers.cd_import_status = () => ({ state: 'done' });
    const setupA = setup();
    answers.adopt_cd_import = () => {
      setupA.panel.cancel(false, false);
      return [{ file: 'd1/a.flac', name: 'a.flac', size: 1, track: 1 }];
    };
    await setupA.openAndRead();
    setupA.q('drive-copy').click();
    await until(() => !setupA.panel.busy && calls.includes('adopt_cd_import'));
    expect(cleaned).toEqual([['d1/a.flac']]);
    expect(draft.list).toEqual([]);
    expect(setupA.status()).toBe('Copying cancelled. No imported audio was kept.');

    answers.cd_import_status = () => ({ state: 'error', code: 'drive_changed' });
    setupA.q('drive-copy').click();
    await until(() => setupA.status() === 'The disc was ejected or changed. Read the disc again before retrying.');
  });
});
