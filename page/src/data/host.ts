// `host(name, args)`: the one way to call a host command. Which transport answers is chosen at
// start: the desktop shell's invoke call, serve mode's "/api/invoke/<name>" route, or the
// browser-local stand-in, which answers what it can without a host.
import { shell } from '../core/shell';
import type { AnswerOf, ArgList, ArgsOf, CommandName, Transport } from '../core/commands';

export const NOT_DESKTOP = 'not in the desktop program';

// A command the transport has no route for (serve mode answering 404): callers may fall back.
export class NoRoute extends Error {
  constructor(public command: string) {
    super('no route for ' + command);
  }
}

export const shellTransport: Transport = (name, args) => {
  const api = shell();
  if (!api) return Promise.reject(new Error(NOT_DESKTOP));
  return api.invoke(name, args as Record<string, unknown>) as Promise<never>;
};

// Serve mode: a POST of the arguments as JSON; a failure answers with the command's error text. A
// server without the route answers 404 (or 405 for a POST it does not take). The run's secret
// travels as the page's cookie, which the same-origin request carries.
export function serveTransport(fetchFn: typeof fetch = (...a) => fetch(...a)): Transport {
  return async (name, args) => {
    const r = await fetchFn('/api/invoke/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    });
    if (r.status === 404 || r.status === 405) throw new NoRoute(name);
    // Bytes (a fetched cover) come as they are, as the window hands them over.
    if (r.ok && (r.headers.get('Content-Type') ?? '').startsWith('application/octet-stream')) return (await r.arrayBuffer()) as never;
    const text = await r.text();
    if (!r.ok) throw text || 'Could not run ' + name + '.';
    return (text ? JSON.parse(text) : null) as never;
  };
}

// Without a host: the answers that hold in a plain browser; every other command is refused.
const localAnswers: { [N in CommandName]?: (args: ArgsOf<N>) => AnswerOf<N> } = {
  list_backups: () => [],
  tidy_covers: () => 0,
  audio_present: ({ files }) => files.map(() => false),
};

export const localTransport: Transport = async (name, args) => {
  const answer = localAnswers[name] as ((a: typeof args) => AnswerOf<typeof name>) | undefined;
  if (!answer) throw new Error(NOT_DESKTOP);
  return answer(args);
};

let transport: Transport = shell() ? shellTransport : localTransport;

export function useTransport(t: Transport): void {
  transport = t;
}

export function host<N extends CommandName>(name: N, ...args: ArgList<N>): Promise<AnswerOf<N>> {
  return transport(name, (args[0] ?? {}) as ArgsOf<N>);
}
