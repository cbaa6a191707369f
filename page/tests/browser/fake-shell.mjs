// A stand-in for the desktop shell's page API, installed before the page starts: the collection,
// covers and the audio library live in the page's session storage, the file dialogs answer from a
// queue (`window.__FAKE__.queue`), and library files are short WAV pictures of silence served as
// data addresses. Every command call is recorded in `window.__FAKE__.calls`.
export function installFakeShell(page, { seconds = 2 } = {}) {
  return page.addInitScript(({ seconds }) => {
    const KEY = 'fake-shell';
    const load = () => JSON.parse(sessionStorage.getItem(KEY) || 'null') || { doc: { cds: [], meta: {}, sync: {} }, covers: {}, files: {} };
    const save = (s) => sessionStorage.setItem(KEY, JSON.stringify(s));
    // A mono 8-bit WAV of `seconds` seconds at 4000 Hz.
    function wav(sec) {
      const n = Math.round(4000 * sec);
      const bytes = new Uint8Array(44 + n);
      const v = new DataView(bytes.buffer);
      const text = (at, s) => [...s].forEach((c, i) => (bytes[at + i] = c.charCodeAt(0)));
      text(0, 'RIFF'); v.setUint32(4, 36 + n, true); text(8, 'WAVE'); text(12, 'fmt ');
      v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, 4000, true);
      v.setUint32(28, 4000, true); v.setUint16(32, 1, true); v.setUint16(34, 8, true); text(36, 'data'); v.setUint32(40, n, true);
      bytes.fill(128, 44);
      let s = '';
      for (const b of bytes) s += String.fromCharCode(b);
      return 'data:audio/wav;base64,' + btoa(s);
    }
    const fake = (window.__FAKE__ = { calls: [], queue: [], wav: wav(seconds) });
    const commands = {
      load_data: () => load().doc,
      save_data: ({ data }) => {
        const s = load();
        s.doc = data;
        save(s);
        return null;
      },
      save_changes: () => {
        throw 'collection_changed';
      },
      covers_root_dir: () => '/covers',
      save_cover: ({ data }) => {
        const s = load();
        const name = (data.length.toString(16) + '0000000000000000').slice(0, 16) + '-' + data.length + '.jpg';
        s.covers[name] = data;
        save(s);
        return name;
      },
      cover_data: ({ file }) => {
        const d = load().covers[file];
        if (!d) throw 'Could not read that cover.';
        return d;
      },
      tidy_covers: () => 0,
      audio_root_dir: () => '/audio',
      add_audio: ({ cdId }) => {
        const names = fake.queue.shift() || [];
        const s = load();
        const out = names.map((name) => ({ file: cdId + '/' + name, name, size: 1000 }));
        for (const e of out) s.files[e.file] = true;
        save(s);
        return out;
      },
      audio_present: ({ files }) => files.map((f) => !!load().files[f]),
      remove_audio: ({ files }) => {
        const s = load();
        for (const f of files) delete s.files[f];
        save(s);
        return null;
      },
      remove_cd_audio: ({ cdId }) => {
        const s = load();
        for (const f of Object.keys(s.files)) if (f.startsWith(cdId + '/')) delete s.files[f];
        save(s);
        return null;
      },
    };
    commands.add_audio_folder = commands.add_audio;
    window.__ORBO_SHELL__ = {
      invoke: async (name, args) => {
        fake.calls.push([name, args ?? {}]);
        const fn = commands[name];
        if (!fn) throw 'no such command: ' + name;
        return fn(args ?? {});
      },
      version: async () => '0.0.0-test',
      setTheme: async () => {},
      fileUrl: (path) => {
        if (path.startsWith('/covers/')) return load().covers[path.slice(8)] || '';
        if (path.startsWith('/audio/')) return fake.wav;
        return '';
      },
      pathSeparator: '/',
      settings: {},
    };
  }, { seconds });
}
