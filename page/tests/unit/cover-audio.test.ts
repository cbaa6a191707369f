import { describe, expect, it } from 'vitest';
import { CROP_VIEW, clampOffset, clampZoom, coverWith, cropLimits, framedWith, scaledSize } from '../../src/editor/cropper';
import { appendEntries, assignTrack, audioSorted, audioTitle, discTracks, fillWorkLengths, lengthText } from '../../src/audio/tracks';
import type { AudioEntry, CdRecord } from '../../src/core/doc';

describe('the cover rule', () => {
  it.each([
    [4000, 3000, { w: 800, h: 600 }],
    [300, 300, { w: 300, h: 300 }],
    [3000, 1, { w: 800, h: 1 }],
  ])('%i×%i is drawn at %o', (w, h, size) => {
    const calls: string[] = [];
    coverWith(w, h, (cw, ch, q) => (calls.push(`${cw}x${ch}@${q}`), 'x'));
    expect(scaledSize(w, h, 800)).toEqual(size);
    expect(calls).toEqual([`${size.w}x${size.h}@0.85`]);
  });

  it('lowers the quality to 0.35, then tries 600, 450 and 338 pixels, and answers the last encoding', () => {
    const calls: string[] = [];
    const out = coverWith(4000, 4000, (w, _h, q) => (calls.push(`${w}@${q}`), 'y'.repeat(200_000) + calls.length));
    expect(calls.filter((c) => c.endsWith('@0.85'))).toEqual(['800@0.85', '600@0.85', '450@0.85', '338@0.85']);
    expect(calls.slice(0, 6).map((c) => c.split('@')[1])).toEqual(['0.85', '0.75', '0.65', '0.55', '0.45', '0.35']);
    expect(calls).toHaveLength(24);
    expect(out.endsWith('24')).toBe(true);
    const small = coverWith(4000, 4000, (w, _h, q) => (w === 450 && q === 0.65 ? 'ok' : 'y'.repeat(170_001)));
    expect(small).toBe('ok');
  });

  it('refuses a picture without size', () => {
    expect(() => coverWith(0, 0, () => '')).toThrow();
  });

  it('saves the framed square at 800, 640 then 512 pixels, falling qualities', () => {
    const calls: string[] = [];
    const out = framedWith((s, q) => (calls.push(`${s}@${q}`), s === 640 && q === 0.68 ? 'fits' : 'z'.repeat(170_001)));
    expect(out).toBe('fits');
    expect(calls.slice(0, 6)).toEqual(['800@0.88', '800@0.78', '800@0.68', '800@0.58', '800@0.48', '640@0.88']);
    expect(framedWith(() => 'z'.repeat(170_001)).length).toBe(170_001);
  });
});

describe('the cropper bounds', () => {
  it('lets a 2:1 picture at zoom 1 move sideways by half its overflow, not vertically', () => {
    expect(cropLimits(2000, 1000, 1)).toEqual({ x: CROP_VIEW / 2, y: 0 });
    expect(clampOffset(2000, 1000, 1, 500, 30)).toEqual({ x: 84, y: 0 });
    expect(clampOffset(2000, 1000, 1, -500, -30)).toEqual({ x: -84, y: 0 });
    const z2 = cropLimits(2000, 1000, 2);
    expect(z2).toEqual({ x: (2 * 2 * CROP_VIEW - CROP_VIEW) / 2, y: CROP_VIEW / 2 });
  });
  it('keeps the zoom between 1 and 4', () => {
    expect([clampZoom(9), clampZoom(0.2), clampZoom(2.5), clampZoom(NaN)]).toEqual([4, 1, 2.5, 1]);
  });
});

describe('audio tracks', () => {
  const item: CdRecord = {
    id: 'd1', title: 'LP', medium: 'vinyl',
    sides: [{ id: 'a', name: '', letter: 'A' }, { id: 'b', name: 'Flip', letter: 'B' }],
    works: [
      { title: 'Sonata', composer: '', side: 'a', tracks: [{ title: 'I', duration: '3:00' }, { title: '', duration: '' }] },
      { title: 'Encore', composer: '', side: 'b', tracks: [], duration: '' },
    ],
  };
  it('numbers tracks across the item with side positions on vinyl', () => {
    expect(discTracks(item).map((t) => [t.no, t.position, t.title])).toEqual([
      [1, 'A · 1', 'I'], [2, 'A · 2', 'Sonata'], [3, 'Flip · 1', 'Encore'],
    ]);
    expect(discTracks({ medium: 'cd', works: [{ title: 'W', composer: '', tracks: [{ title: 't', duration: '', position: '2a' }] }] })[0].position).toBe('2a');
  });
  const e = (name: string, track: number): AudioEntry => ({ file: 'd1/' + name, name, size: 1, track });
  it('sorts by track (none last), then names naturally, and titles entries', () => {
    expect(audioSorted([e('10.flac', 0), e('2.flac', 0), e('b', 2), e('a', 1)]).map((a) => a.name)).toEqual(['a', 'b', '2.flac', '10.flac']);
    expect(audioTitle(item, e('x', 3))).toBe('Flip · 1. Encore');
    expect(audioTitle(item, e('x', 9))).toBe('x');
  });
  it('appends new files on free tracks, in natural order, 0 when none is left', () => {
    const list = appendEntries([e('old', 2)], [{ file: 'd1/10', name: '10', size: 1 }, { file: 'd1/9', name: '9', size: 1 }, { file: 'd1/z', name: 'z', size: 1 }], discTracks(item));
    expect(list.map((a) => [a.name, a.track])).toEqual([['old', 2], ['9', 1], ['10', 3], ['z', 0]]);
  });
  it('gives a track to a file; the former holder takes its old number', () => {
    const out = assignTrack([e('a', 1), e('b', 3)], 'd1/a', 3);
    expect(out.map((a) => a.track)).toEqual([3, 1]);
    expect(assignTrack([e('a', 0), e('b', 3)], 'd1/a', 3).map((a) => a.track)).toEqual([3, 0]);
  });
  it('writes lengths only into empty slots', () => {
    expect(lengthText(0.4)).toBeNull();
    expect(lengthText(62.6)).toBe('1:03');
    expect(lengthText(3725)).toBe('1:02:05');
    const works = fillWorkLengths(item.works, new Map([[1, '9:99'], [2, '4:00'], [3, '1:00']]));
    expect(works?.[0].tracks.map((t) => t.duration)).toEqual(['3:00', '4:00']);
    expect(works?.[1].duration).toBe('1:00');
    expect(fillWorkLengths(item.works, new Map([[1, '2:00']]))).toBeNull();
  });
});
