// The desktop shell's page API, when the page runs inside the program.

export interface ShellApi {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  version(): Promise<string>;
  setTheme(theme: 'light' | 'dark' | null): Promise<void>;
  // An address the page may load for a file under the allowed folders.
  fileUrl(path: string): string;
  pathSeparator: string;
  settings: Record<string, unknown>;
}

declare global {
  interface Window {
    __ORBO_SHELL__?: ShellApi;
    ZEM_DESKTOP?: boolean;
    // Serve mode: the address its file route starts with.
    ZEM_FILES?: string;
  }
}

export function shell(): ShellApi | null {
  const api = typeof window !== 'undefined' ? window.__ORBO_SHELL__ : undefined;
  return api && typeof api.invoke === 'function' ? api : null;
}

export const IS_SHELL = shell() !== null;

// Serve mode: the host's commands over HTTP, and its file route for covers and library audio.
export const SERVED = !IS_SHELL && typeof window !== 'undefined' && typeof window.ZEM_FILES === 'string';
// A host answers the commands and lends its files (the window or serve mode).
export const WITH_HOST = IS_SHELL || SERVED;

export function joinPath(...parts: string[]): string {
  const sep = shell()?.pathSeparator ?? '/';
  return parts
    .filter((p) => p !== '')
    .map((p, i) => (i === 0 ? p.replace(/[\\/]+$/, '') : p.replace(/^[\\/]+|[\\/]+$/g, '')))
    .join(sep);
}

// Each name of the path percent-encoded after the base; empty names dropped.
export function filePath(base: string, path: string): string {
  return base + path.split('/').filter((p) => p !== '').map(encodeURIComponent).join('/');
}

export function fileUrl(path: string): string {
  const api = shell();
  if (api) return api.fileUrl(path);
  return SERVED ? filePath(window.ZEM_FILES as string, path) : '';
}

// Offers data as a download: an object URL, a temporary link clicked, the URL revoked 4 s later.
export function download(data: Blob, fileName: string): void {
  const url = URL.createObjectURL(data);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 4000);
}
