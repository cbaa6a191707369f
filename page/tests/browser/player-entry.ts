// The page with the player area on the browser-local backend, and an audio library served by the
// test server under /audio/: the shelf sees the music view through the same presence answers.
import '../../src/main';
import * as player from '../../src/player';
import { filePlaylistButton, openAddMusic } from '../../src/playlists/view';
import { shelfHooks } from '../../src/shelf/hooks';
import { state } from '../../src/data/state';
import { renderAll, renderNow } from '../../src/ui/render';
import type { AudioPort } from '../../src/player/audio-port';
import type { CdRecord } from '../../src/core/doc';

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
shelfHooks.audio.provide({
  available: () => true,
  presentCount: (item: CdRecord) => {
    const files = (item.audio ?? []).map((a) => a.file);
    if (files.some((f) => !present.has(f))) port.check(files);
    return files.filter((f) => present.get(f) === true).length;
  },
});

/** Chooses a side-bar entry the way a person does. */
function show(view: string): void {
  document.getElementById('chip-' + view)?.click();
  renderAll();
}

declare global {
  interface Window {
    __PL__: unknown;
  }
}
window.__PL__ = {
  player, present, here, asked: () => asked, state, renderNow, openAddMusic, show, filePlaylistButton,
  playPlaylist: player.playPlaylist, prunePlaylists: player.prunePlaylists,
};
