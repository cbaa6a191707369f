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
  }
}

export function shell(): ShellApi | null {
  const api = typeof window !== 'undefined' ? window.__ORBO_SHELL__ : undefined;
  return api && typeof api.invoke === 'function' ? api : null;
}

export const IS_SHELL = shell() !== null;

export function joinPath(...parts: string[]): string {
  const sep = shell()?.pathSeparator ?? '/';
  return parts
    .filter((p) => p !== '')
    .map((p, i) => (i === 0 ? p.replace(/[\\/]+$/, '') : p.replace(/^[\\/]+|[\\/]+$/g, '')))
    .join(sep);
}

export function fileUrl(path: string): string {
  const api = shell();
  return api ? api.fileUrl(path) : '';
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
