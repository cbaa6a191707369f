// Types of the lookup stand-in's releases (data.mjs), for the page's tests.
export interface StandinRelease {
  id: number;
  doc: Record<string, unknown>;
  result: Record<string, unknown>;
  barcode: string;
  catno: string;
  mb: { release: string; group: string } | null;
}
export function ean13(first12: string): string;
export const RELEASES: StandinRelease[];
export function withAddresses<T>(value: T, addresses: { discogs: string; discogsImg: string }): T;
