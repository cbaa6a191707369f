// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { emptyMeta, type CdRecord, type Work } from '../../src/core/doc';
import { createCard, createRow, type CardContext } from '../../src/shelf/cards';
import { FAV_TAGS_OFF } from '../../src/shelf/fields';

const ctx = (over: Partial<CardContext> = {}): CardContext => ({
  stamp: 1, view: 'all', meta: { ...emptyMeta(), albums: [{ id: 'f', name: 'Late nights', cdIds: ['d1'] }] }, selecting: false, selected: new Set(),
  editing: null, playing: null, presentCount: null, canPlaylist: false, arranging: false, ...over,
});
const w = (title: string): Work => ({ title, composer: '', tracks: [] });
const item = (over: Partial<CdRecord> = {}): CdRecord => ({ id: 'd1', title: 'Nocturnes', ...over });
const texts = (root: HTMLElement, sel: string) => [...root.querySelectorAll(sel)].map((e) => e.textContent);

describe('a card', () => {
  it('shows three titled works and the line for the rest; untitled works are not counted', () => {
    const works = [w('One'), w(''), w('Two'), w('Three'), w('Four'), w('Five')];
    const card = createCard(item({ works, cardFields: ['works'] }), () => ctx()).root;
    expect(texts(card, '.work-name')).toEqual(['One', 'Two', 'Three']);
    expect(texts(card, '.more-works')).toEqual(['+ 2 more']);
  });

  it('draws the chosen fields in card order, years on one line, codes as a list, tags unless switched off', () => {
    const r = item({
      composer: 'Chopin', type: 'Sonata', label: 'DG', issuer: 'Universal', releaseYear: '', year: '1990', recordingYear: '1985',
      barcode: '123', catalogNo: 'X-1', notes: 'n', cardFields: ['barcode', 'releaseYear', 'label', 'type', 'composer', 'recordingYear', 'catalogNo'],
    });
    const card = createCard(r, () => ctx()).root;
    expect(card.id).toBe('card-d1');
    expect(card.getAttribute('aria-label')).toBe('Open Nocturnes');
    expect(texts(card, '.card-body > *').slice(0, 3)).toEqual(['Nocturnes', '1 CD', 'Chopin']);
    expect(card.querySelector('.card-form')!.textContent).toBe('FormSonata');
    expect(texts(card, '.card-line')).toEqual(['DG', 'Recorded 1985 · Released 1990']);
    expect(texts(card, '.card-codes li')).not.toContain('Catalogue number X-1'); // six fields at most: the seventh is left out
    expect(texts(card, '.card-codes li')).toEqual(['Barcode 123']);
    expect(texts(card, '.tag')).toEqual(['Late nights']);
    const plain = createCard({ ...r, cardFields: ['recordingYear', 'releaseYear', FAV_TAGS_OFF] }, () => ctx()).root;
    expect(texts(plain, '.card-line')).toEqual(['Recorded 1985 · Released 1990']);
    expect(plain.querySelector('.tag')).toBeNull();
  });

  it('is an entry with its place in the whole list, a pressed button while selecting; a list row is a selected row', () => {
    const attrs = (e: HTMLElement) => ['role', 'aria-posinset', 'aria-setsize', 'aria-pressed', 'aria-selected'].map((a) => e.getAttribute(a));
    const card = createCard(item(), () => ctx());
    card.setPosition(3, 40);
    expect(attrs(card.root)).toEqual(['listitem', '3', '40', null, null]);
    const ticked = createCard(item(), () => ctx({ selecting: true, selected: new Set(['d1']) }));
    ticked.setPosition(3, 40);
    expect(attrs(ticked.root)).toEqual(['button', null, null, 'true', null]);
    const row = createRow(item(), () => ctx({ selecting: true, selected: new Set() }));
    row.setPosition(3, 40);
    expect([...attrs(row.root), row.root.getAttribute('aria-rowindex')]).toEqual([null, null, null, null, 'false', '4']);
  });

  it('while selecting reads "Select" with the tick, and in the music view counts its tracks here', () => {
    const sel = createCard(item(), () => ctx({ selecting: true, selected: new Set(['d1']) })).root;
    expect([sel.getAttribute('aria-label'), sel.getAttribute('aria-pressed'), sel.querySelector('.tick')!.textContent]).toEqual(['Select Nocturnes', 'true', '✓']);
    const music = createCard(item(), () => ctx({ view: 'music', presentCount: () => 2, canPlaylist: true })).root;
    expect([music.getAttribute('aria-label'), music.querySelector('.music-chip')!.textContent]).toEqual(['Play Nocturnes', '♪ 2 tracks']);
    expect(music.querySelector('#card-addpl-d1')!.getAttribute('aria-label')).toBe('Add Nocturnes to a playlist');
    const playing = createCard(item(), () => ctx({ view: 'music', presentCount: () => 2, playing: { cdId: 'd1', paused: true } })).root;
    expect(playing.querySelector('.music-chip')!.textContent).toBe('Paused');
  });

  it('a list row has the year fall-backs, the first two names and the catalogue number', () => {
    const r = item({ year: '1970', recordingYear: '1969', catalogNo: 'C-9', performers: [{ role: 'Pianist', name: 'A' }, { role: 'Conductor', name: 'A' }, { role: 'Orchestra', name: 'B' }, { role: '', name: 'C' }] });
    const row = createRow(r, () => ctx()).root;
    expect(texts(row, 'td').slice(2)).toEqual(['', 'A, B', '', '1970', 'C-9']);
  });

  it('a replaced release redraws what changed only: the picture stays while its address does', () => {
    const pic = 'data:image/png;base64,AAAA';
    let c = ctx();
    const card = createCard(item({ photo: pic }), () => c);
    const img = card.root.querySelector('img')!;
    const area = card.root.querySelector('.cover')!;
    card.update(item({ photo: pic, title: 'Ballades' }));
    expect(card.root.querySelector('img')).toBe(img);
    expect(card.root.querySelector('.cover')).toBe(area);
    expect([img.alt, texts(card.root, '.card-title'), card.root.getAttribute('aria-label')]).toEqual(['Ballades', ['Ballades'], 'Open Ballades']);
    // A picture that fell back to the blank disc keeps its empty text.
    img.classList.replace('cover-img', 'cover-blank');
    img.alt = '';
    card.update(item({ photo: pic, title: 'Études' }));
    expect([card.root.querySelector('img'), img.alt]).toEqual([img, '']);
    card.update(item({ photo: 'data:image/png;base64,BBBB', title: 'Études' }));
    const other = card.root.querySelector('img')!;
    expect([other === img, other.getAttribute('src'), other.alt]).toEqual([false, 'data:image/png;base64,BBBB', 'Études']);
    // Marks over the picture follow the context; the picture moves along.
    c = ctx({ stamp: 2, selecting: true, selected: new Set(['d1']) });
    card.refresh();
    expect([card.root.querySelector('.tick')?.textContent, card.root.querySelector('img')]).toEqual(['✓', other]);
    expect(card.root.children.length).toBe(2);
  });

  it('a list row keeps its cover picture while the address stays', () => {
    const pic = 'data:image/png;base64,AAAA';
    const row = createRow(item({ photo: pic }), () => ctx());
    const img = row.root.querySelector('img');
    row.update(item({ photo: pic, title: 'Ballades' }));
    expect([row.root.querySelector('img'), texts(row.root, 'strong')]).toEqual([img, ['Ballades']]);
    row.update(item({ title: 'Ballades' }));
    expect(row.root.querySelector('img')!.classList.contains('blank')).toBe(true);
  });

  it('a redraw for a changed context keeps text that reads the same; a replaced release always draws its text anew', () => {
    let c = ctx();
    const card = createCard(item({ composer: 'Chopin', cardFields: ['composer'] }), () => c);
    const body = card.root.querySelector('.card-body');
    c = ctx({ stamp: 2, editing: 'd1' });
    card.refresh();
    expect([card.root.querySelector('.card-body'), card.root.classList.contains('editing')]).toEqual([body, true]);
    c = ctx({ stamp: 3, meta: emptyMeta() }); // the favorite's tag goes
    card.refresh();
    expect(card.root.querySelector('.card-body')).not.toBe(body);
    expect(texts(card.root, '.tag')).toEqual([]);
    const now = card.root.querySelector('.card-body');
    card.update(item({ composer: 'Chopin', cardFields: ['composer'] }));
    expect(card.root.querySelector('.card-body')).not.toBe(now);
  });
});
