import { describe, expect, it } from 'vitest';
import { copyingValues, driveMessageKey, failureCode, lengthTargets, parseLayout, parseStatus } from '../../src/drive/rules';
import * as en from '../../src/i18n/en';

const text = (key: string) => ({ ...en.BASE, ...en.MEDIA_PATCH, ...en.LATE_PATCH })[key];

describe('native codes shown as messages', () => {
  it.each([
    ['drive_missing', 'The CD drive is no longer connected. Reconnect it and read the disc again.'],
    ['drive_access', 'Windows could not open the CD drive. Close other disc-reading apps and try again.'],
    ['drive_empty', 'No readable audio CD is in the drive. Insert one and choose Read disc.'],
    ['drive_disc', 'No readable audio CD is in the drive. Insert one and choose Read disc.'],
    ['drive_data', 'Standard audio CDs are supported. Data and mixed-mode discs are not supported.'],
    ['drive_disc_feature', 'CDs with pre-emphasis or four-channel audio are not supported.'],
    ['drive_changed', 'The disc was ejected or changed. Read the disc again before retrying.'],
    ['drive_read', 'The drive could not read the audio after retries. Check the disc and try again.'],
    ['drive_space', 'There is not enough free disk space to import this disc. Free some space and retry.'],
    ['drive_write', 'The audio could not be saved. Check free space and folder access, then retry.'],
    ['drive_encoder', 'The bundled FLAC encoder could not finish. Retry, or choose WAV.'],
    ['drive_busy', 'Finish or cancel the current disc import first.'],
    ['drive_cancelled', 'Copying cancelled. No imported audio was kept.'],
    ['drive_job', 'The drive could not read the audio after retries. Check the disc and try again.'],
    ['some native sentence', 'The drive could not read the audio after retries. Check the disc and try again.'],
  ])('%s', (code, message) => {
    expect(text(driveMessageKey(code))).toBe(message);
    expect(text(driveMessageKey(new Error(code)))).toBe(message);
  });

  it('keeps the status texts on their own keys', () => {
    expect(text('driveReady')).toBe('Insert an audio CD, then choose Read disc.');
    expect(text('driveLayout')).toBe('{n} tracks read. Review the durations, then copy audio.');
    expect(text('driveMismatch')).toBe('The editor has {current} tracks, but the disc has {total}. Adjust the work/track layout before copying.');
  });
});

describe('answers of the host', () => {
  it('reads a layout and refuses what is not one', () => {
    const disc = { driveId: 'img0', fingerprint: 'ab', tracks: [{ number: 1, startSector: 0, sectors: 7, duration: '0:00' }, { number: 2, duration: '2:03' }] };
    expect(parseLayout(disc)).toEqual({ driveId: 'img0', fingerprint: 'ab', tracks: [{ number: 1, duration: '0:00', startSector: 0, sectors: 7 }, { number: 2, duration: '2:03' }] });
    for (const bad of [null, 'x', {}, { fingerprint: 'ab', tracks: [] }, { fingerprint: '', tracks: [{}] }, { fingerprint: 'ab', tracks: [null] }]) expect(parseLayout(bad)).toBeNull();
  });

  it('reads a status defensively and tells how a job ended', () => {
    expect(parseStatus({ state: 'copying', track: 2, tracks: 3, progress: 140, code: '' })).toEqual({ state: 'copying', track: 2, tracks: 3, progress: 100, code: '' });
    expect(parseStatus(null)).toEqual({ state: 'copying', track: 0, tracks: 0, progress: 0, code: '' });
    expect(failureCode(parseStatus({ state: 'done' }))).toBeNull();
    expect(failureCode(parseStatus({ state: 'copying' }))).toBeNull();
    expect(failureCode(parseStatus({ state: 'error', code: 'drive_changed' }))).toBe('drive_changed');
    expect(failureCode(parseStatus({ state: 'cancelled', code: '' }))).toBe('drive_cancelled');
    expect(failureCode(parseStatus({ state: 'error' }))).toBe('drive_cancelled');
  });

  it('shows track 1 of the disc count before the job knows them', () => {
    expect(copyingValues({ track: 0, tracks: 0, progress: 0 }, 13)).toEqual({ n: 1, total: 13, progress: 0 });
    expect(copyingValues({ track: 4, tracks: 12, progress: 37 }, 13)).toEqual({ n: 4, total: 12, progress: 37 });
  });
});

describe('where the disc lengths go', () => {
  it('fills used track rows, a work of its own, and a filled work’s first track row', () => {
    const targets = lengthTargets([
      { content: true, tracks: [true, false, true] }, // rows 0 and 2 only
      { content: false, tracks: [] }, // an empty work owns nothing
      { content: true, tracks: [] }, // its own length field
      { content: true, tracks: [false, false] }, // its first track row
      { content: false, tracks: [false] },
    ]);
    expect(targets).toEqual([
      { work: 0, track: 0 },
      { work: 0, track: 2 },
      { work: 2, track: -1 },
      { work: 3, track: 0 },
    ]);
  });
});
