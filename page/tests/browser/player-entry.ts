// The page with the player area on the browser-local backend, an audio library served by the test
// server under /audio/, and a small stand-in for the shelf (the playlist view and the side bar).
import '../../src/main';
import * as player from '../../src/player';
import { shelfLink, playlistNav, playlistView, findPlaylist, toggleCardPlMenu, openAddMusic } from '../../src/playlists/view';
import { state } from '../../src/data/state';
import { addRenderer, renderAll, renderNow } from '../../src/ui/render';
import { el } from '../../src/ui/dom';
import type { AudioPort } from '../../src/player/audio-port';

const here = new Set<string>(JSON.parse(localStorage.getItem('test.here') ?? '[]'));
const present = new Map<string, boolean>();
let asked = 0;
const port: AudioPort = {
  ready: true,
  present,
  rootDir: async () => '/root',
  url: (file) => '/audio/' + file,
  check(files) {
    void this.ensure(files);
  },
  async ensure(files) {
    const unknown = files.filter((f) => !present.has(f));
    if (!unknown.length) return;
    asked++;
    await new Promise((r) => setTimeout(r, 5));
    for (const f of unknown) present.set(f, here.has(f));
    player.audioEvents.presence.emit();
  },
};
player.audioPort.provide(() => port);

const shelf = { view: 'all', plOpen: true };
shelfLink.provide(() => ({
  view: () => shelf.view,
  setView: (v: string) => {
    shelf.view = v;
    renderAll();
  },
  matches: (item, q) => JSON.stringify(item).toLowerCase().includes(q),
  musicItems: () => state.cds.filter((c) => (c.audio ?? []).some((a) => present.get(a.file))),
}));

const area = el('section', { id: 'pl-area' });
document.querySelector('main')?.append(area);
addRenderer(() => {
  const grid = document.getElementById('grid')!;
  const pl = shelf.view.startsWith('pl:') ? findPlaylist(state.meta, shelf.view.slice(3)) : null;
  grid.hidden = !!pl || shelf.view === 'music';
  area.replaceChildren();
  if (pl) area.append(playlistView(pl));
  if (shelf.view === 'music') {
    const items = state.cds.filter((c) => (c.audio ?? []).some((a) => present.get(a.file)));
    area.append(el('div', { class: 'grid', id: 'music-grid' }, ...items.map((c) =>
      el('article', { class: 'card', id: 'card-' + c.id }, el('h3', { text: c.title }),
        el('button', { type: 'button', id: 'card-play-' + c.id, text: 'Play', onclick: () => void player.playAudio(c) }),
        el('button', { type: 'button', id: 'card-addpl-' + c.id, text: '+', onclick: () => toggleCardPlMenu(c.id) })))));
  }
  const nav = document.getElementById('albums')!;
  if (state.loaded) nav.replaceChildren(playlistNav(shelf.plOpen, (o) => { shelf.plOpen = o; renderAll(); }, 0));
});

declare global {
  interface Window {
    __PL__: unknown;
  }
}
window.__PL__ = { player, shelf, present, here, asked: () => asked, state, renderNow, openAddMusic, playPlaylist: player.playPlaylist, prunePlaylists: player.prunePlaylists };
