// Types of the account stand-in, for tests written in TypeScript.
export interface AccountStandin {
  url: string;
  key: string;
  pool: { query(sql: string, params?: unknown[]): Promise<{ rows: Array<Record<string, unknown>> }> };
  mode: Record<string, unknown>;
  stats: { auth: number; rest: number; get: number; post: number; lists: number; bytesIn: number };
  code(email: string): string | null;
  setMode(changes: Record<string, unknown>): void;
  forgetColumns(): void;
  stop(): Promise<void>;
}

export function newPublishableKey(): string;
export function startAccountStandin(options?: { port?: number; key?: string; accessTtl?: number }): Promise<AccountStandin>;
