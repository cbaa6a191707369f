// Named moments of the page's start ("orbo:<name>" performance marks), read by the start-up
// benchmark next to the host's own timeline. Importing this module marks the script's start.
export function mark(name: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark('orbo:' + name);
}

mark('script');
