import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { findCover, mbQuote, Pacer, type CoverDeps } from '../../src/lookup/cover';
import type { LookupResult } from '../../src/lookup/discogs';

const MB = 'https://mb.test';
const CAA = 'https://caa.test';
const id = (n: number, p = 'a') => `${p}${String(n).padStart(7, '0')}-0000-4000-8000-000000000000`;

// MusicBrainz and the Cover Art Archive in memory: releases per query, front covers per id.
function services(opts: { releases?: Record<string, { id: string; group: string }[]>; fronts?: Record<string, unknown>; failJson?: boolean; badPicture?: boolean }) {
  const asked: string[] = [];
  const deps: CoverDeps = {
    musicBrainz: MB,
    coverArtArchive: CAA,
    pacer: new Pacer(() => 0, async () => {}),
    getJson: async (url) => {
      asked.push(url);
      if (opts.failJson) throw new TypeError('unreachable');
      if (url.startsWith(MB)) {
        const q = decodeURIComponent(url.split('query=')[1]);
        return { releases: (opts.releases?.[q] ?? []).map((r) => ({ id: r.id, 'release-group': { id: r.group } })) };
      }
      const key = url.slice(CAA.length + 1);
      return opts.fronts?.[key] ?? null;
    },
    getPicture: async (url) => {
      asked.push('picture ' + url);
      if (opts.badPicture) throw new Error('decode');
      return new Blob([url]);
    },
    toCover: async (b) => 'data:image/jpeg;base64,' + (await b.text()),
  };
  return { deps, asked };
}

const front = (url: string) => ({ images: [{ front: false, image: 'http://x/back.jpg' }, { front: true, image: url, thumbnails: { large: url + '-large', '500': url + '-500' } }] });

const result: LookupResult = { title: 'The "Best" \\ Of', artistLine: 'Anna Berg', barcode: '028947741123', releaseCatno: 'SK 46672', coverUrl: 'https://i.discogs.test/a.jpg' };

describe('cover search', () => {
  it('takes the Discogs picture through the desktop download as the exact cover', async () => {
    const { deps, asked } = services({});
    deps.fetchCover = async (url) => new TextEncoder().encode('dg:' + url).buffer as ArrayBuffer;
    expect(await findCover(result, deps)).toEqual({ data: 'data:image/jpeg;base64,dg:https://i.discogs.test/a.jpg', exact: true });
    expect(asked).toEqual([]);
  });

  it('falls back to the archive when the download fails, and tries releases, then groups, then the title', async () => {
    const { deps, asked } = services({
      releases: {
        'barcode:028947741123': [1, 2, 3, 4, 5].map((n) => ({ id: id(n), group: id(n % 2, 'b') })),
        'catno:"SK 46672"': [{ id: id(6), group: id(2, 'b') }],
        'release:"The  Best    Of" AND artist:"Anna Berg"': [{ id: id(7), group: id(3, 'b') }],
      },
      fronts: { ['release-group/' + id(3, 'b')]: front('http://pics.test/g3') },
    });
    deps.fetchCover = async () => {
      throw 'Could not download the cover.';
    };
    expect(await findCover(result, deps)).toEqual({ data: 'data:image/jpeg;base64,https://pics.test/g3-500', exact: false });
    const tried = asked.map((u) => u.replace(MB + '/ws/2/release/?fmt=json&limit=8&query=', 'mb ').replace(CAA + '/', ''));
    expect(tried).toEqual([
      'mb barcode%3A028947741123',
      ...[1, 2, 3, 4].map((n) => 'release/' + id(n)),
      'mb catno%3A%22SK%2046672%22',
      'release/' + id(6),
      ...[1, 0, 2].map((n) => 'release-group/' + id(n, 'b')),
      'mb release%3A%22The%20%20Best%20%20%20%20Of%22%20AND%20artist%3A%22Anna%20Berg%22',
      'release-group/' + id(3, 'b'),
      'picture https://pics.test/g3-500',
    ]);
  });

  it.each([
    ['no front picture', { fronts: {} }],
    ['unreachable services', { failJson: true, fronts: {} }],
    ['a picture that cannot be read', { badPicture: true, fronts: { ['release/' + id(1)]: front('https://caa.test/r1') } }],
  ])('%s ends with no cover', async (_, opts) => {
    const { deps } = services({ releases: { 'barcode:028947741123': [{ id: id(1), group: id(1, 'b') }] }, ...opts });
    expect(await findCover({ ...result, coverUrl: undefined }, deps)).toBeNull();
  });

  it('uses the large thumbnail, else the image, with https', async () => {
    const { deps } = services({
      releases: { 'barcode:1': [{ id: id(1), group: '' }] },
      fronts: { ['release/' + id(1)]: { images: [{ front: true, image: 'http://caa.test/full', thumbnails: {} }] } },
    });
    expect((await findCover({ barcode: '1' }, deps))?.data).toBe('data:image/jpeg;base64,https://caa.test/full');
    expect(mbQuote('a"b\\c')).toBe('"a b c"');
  });
});

describe('MusicBrainz pacing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps requests from every search at least 1,100 ms apart', async () => {
    const pacer = new Pacer(() => Date.now());
    const times: number[] = [];
    const go = async () => {
      await pacer.wait();
      times.push(Date.now());
    };
    const start = Date.now();
    const all = Promise.all([go(), go(), go()]);
    await vi.advanceTimersByTimeAsync(5000);
    await all;
    expect(times.map((t) => t - start)).toEqual([0, 1100, 2200]);
    // A request long after the last one goes at once.
    await vi.advanceTimersByTimeAsync(3000);
    const later = Date.now();
    const one = go();
    await vi.advanceTimersByTimeAsync(0);
    await one;
    expect(times[3]).toBe(later);
  });
});
