import { describe, expect, it } from 'vitest';
import { candidateLine, LookupError, makeDiscogsSource, searchUrl, type SearchResult } from '../../src/lookup/sources';

// A Discogs search stand-in in memory: answers from a list of results, whatever the parameters,
// and records every address asked for.
function fakeDiscogs(answer: (params: URLSearchParams) => SearchResult[] | number, token = 'abcdefgh12') {
  const asked: URLSearchParams[] = [];
  const headers: Record<string, string>[] = [];
  const fetchFn = (async (url: string, init?: RequestInit) => {
    const u = new URL(url);
    asked.push(u.searchParams);
    headers.push({ ...(init?.headers as Record<string, string>) });
    const a = answer(u.searchParams);
    if (typeof a === 'number') return new Response('{}', { status: a });
    return new Response(JSON.stringify({ results: a }), { status: 200 });
  }) as typeof fetch;
  const source = makeDiscogsSource({ fetch: fetchFn, base: () => 'https://dg.test', token: () => token });
  return { source, asked, headers };
}

const release = (id: number, fields: SearchResult) => ({ id, title: 'Artist - Title ' + id, ...fields });

describe('Discogs search rules', () => {
  it.each([
    // query, results per parameter, ids expected, searches made
    ['0 28947 74112 3', { barcode: [release(1, { barcode: ['028947741123'] }), release(2, { barcode: ['99'] })] }, [1], ['barcode=028947741123']],
    ['028947741123', { barcode: [release(1, { barcode: ['28947741123'] })] }, [1], ['barcode=028947741123']],
    ['28947741123 ', { catno: [], barcode: [release(3, { barcode: ['0 28947 74112 3'] })] }, [], ['catno=28947741123', 'barcode=28947741123']],
    ['4-988005-12345-6', { barcode: [release(4, { barcode: ['4 988005 123456'] })] }, [4], ['barcode=4988005123456']],
    ['123456789012345', { catno: [release(5, { catno: '123456789012345' })] }, [5], ['catno=123456789012345']],
    ['123456789012345', { catno: [], barcode: [release(6, { barcode: ['123456789012345 A1'] })] }, [6], ['catno=123456789012345', 'barcode=123456789012345']],
    ['sk-46672', { catno: [release(7, { catno: 'SK 46672, SK 46672 (CD)' }), release(8, { catno: 'SK 466721' })] }, [7], ['catno=sk-46672']],
    ['SK 46672 01', { catno: (p: URLSearchParams) => (p.get('catno') === 'SK 46672' ? [release(9, { catno: 'SK 46672' })] : []), barcode: [] }, [9], ['catno=SK+46672+01', 'barcode=SK+46672+01', 'catno=SK+46672']],
    ['410 084-2 02', { catno: [], barcode: [release(10, { barcode: ['410 084-2 02 ^ 1'] })] }, [10], ['catno=410+084-2+02', 'barcode=410+084-2+02']],
  ] as const)('%s', async (q, table, ids, searches) => {
    const { source, asked } = fakeDiscogs((p) => {
      const which = p.has('barcode') ? 'barcode' : 'catno';
      const a = (table as Record<string, unknown>)[which];
      return (typeof a === 'function' ? a(p) : a ?? []) as SearchResult[];
    });
    const found = await source.search(q, { medium: 'cd' });
    expect(found.map((c) => c.id)).toEqual(ids);
    expect(asked.map((p) => [...p].filter(([k]) => k === 'barcode' || k === 'catno').map(([k, v]) => `${k}=${encodeURIComponent(v).replace(/%20/g, '+')}`)[0])).toEqual(searches);
  });

  it('sends the format of the medium, in the documented order, and the token', async () => {
    expect(searchUrl('https://dg.test/', { param: 'barcode', value: '0123' }, 'vinyl')).toBe('https://dg.test/database/search?type=release&per_page=20&format=Vinyl&barcode=0123');
    expect(searchUrl('https://dg.test', { param: 'catno', value: 'A B' }, 'other')).toBe('https://dg.test/database/search?type=release&per_page=20&catno=A+B');
    expect(searchUrl('https://dg.test', { param: 'catno', value: 'x' }, 'sd')).toContain('format=Memory+Stick');
    const { source, headers } = fakeDiscogs(() => []);
    await source.search('SK 1', { medium: 'bluray' });
    expect(headers[0]).toEqual({ Accept: 'application/json', Authorization: 'Discogs token=abcdefgh12' });
  });

  it('answers at most 12 candidates with the corrected title and the summary line', async () => {
    const many = Array.from({ length: 20 }, (_, i) => release(i + 1, { barcode: ['5012345678900'], country: 'UK', year: '1990', label: ['Decca', 'London'], catno: '430 001-2', format: ['CD', 'Album'] }));
    many[0].title = 'Anna Berg - Sonata In B-Flat Major';
    const { source } = fakeDiscogs(() => many);
    const found = await source.search('5012345678900', { medium: 'cd' });
    expect(found).toHaveLength(12);
    expect(found[0].title).toBe('Anna Berg - Sonata in B-flat major');
    expect(found[0].line).toBe('UK · 1990 · Decca 430 001-2 · CD, Album');
    expect(candidateLine({ year: 2001, format: [] })).toBe('2001');
  });

  it.each([
    [429, 'busy'],
    [401, 'auth'],
    [500, 'http'],
    [404, 'http'],
  ])('status %i fails with %s', async (status, code) => {
    const { source } = fakeDiscogs(() => status);
    await expect(source.search('SK 1', { medium: 'cd' })).rejects.toEqual(new LookupError(code as never));
  });

  it('fails offline when no request can be made, and asks for a token before searching without one', async () => {
    const offline = makeDiscogsSource({ fetch: (() => Promise.reject(new TypeError('net'))) as never, base: () => 'https://dg.test', token: () => 't0k3n-abc' });
    await expect(offline.search('SK 1', { medium: 'cd' })).rejects.toMatchObject({ code: 'offline' });
    const { source, asked } = fakeDiscogs(() => [], '');
    await expect(source.search('SK 1', { medium: 'cd' })).rejects.toMatchObject({ code: 'auth' });
    expect(asked).toHaveLength(0);
  });

  it('reads release details without a token and maps them with the query', async () => {
    const seen: string[] = [];
    const source = makeDiscogsSource({
      fetch: (async (url: string, init?: RequestInit) => {
        seen.push(url + ' ' + JSON.stringify(init?.headers));
        return new Response(JSON.stringify({ id: 5, title: 'Symphony No. 5 In C Minor', labels: [{ name: 'Decca', catno: 'SK 46672' }], identifiers: [{ type: 'Matrix / Runout', value: 'SK 46672 01 A' }] }));
      }) as typeof fetch,
      base: () => 'https://dg.test',
      token: () => '',
    });
    const r = await source.details({ source, id: 5, title: '', line: '' }, 'SK 46672 01');
    expect(seen).toEqual(['https://dg.test/releases/5 {"Accept":"application/json"}']);
    expect(r.title).toBe('Symphony No. 5 in C minor');
    expect(r.matrixRunout).toBe('SK 46672 01');
    expect(r.releaseCatno).toBe('SK 46672');
  });
});
