// Where a drain spends its time: every bridge command and every request to the cloud is counted
// and timed while the profile runs. Pushes go one after the other, so the times add up to the
// part of the wall time spent waiting on each side; the rest is the page's own work.
import { performance } from 'node:perf_hooks';
import type { KorvaniBridge } from '../src/host/bridge';

interface Tally {
  count: number;
  ms: number;
}

export class CallProfile {
  readonly #tallies = new Map<string, Tally>();
  #restore: (() => void) | null = null;
  #started = 0;
  #wallMs = 0;

  start(): void {
    const bridge = globalThis.__KORVANI_BRIDGE__;
    if (!bridge) throw new Error('No bridge object is installed.');
    const fetchBefore = globalThis.fetch;
    const timed: KorvaniBridge = {
      invoke: (cmd, args) => this.#time(`bridge ${cmd}`, () => bridge.invoke(cmd, args)),
      channel: (onMessage, onEnd) => bridge.channel(onMessage, onEnd),
    };
    globalThis.__KORVANI_BRIDGE__ = timed;
    globalThis.fetch = (input, init) =>
      this.#time(`cloud ${init?.method ?? 'GET'} ${requestPath(input)}`, () =>
        fetchBefore(input, init),
      );
    this.#restore = () => {
      globalThis.__KORVANI_BRIDGE__ = bridge;
      globalThis.fetch = fetchBefore;
    };
    this.#started = performance.now();
  }

  stop(): void {
    this.#wallMs = performance.now() - this.#started;
    this.#restore?.();
    this.#restore = null;
  }

  /** A table of the calls, most time first, with counts per sale. */
  report(sales: number): string {
    const rows = [...this.#tallies.entries()].sort((a, b) => b[1].ms - a[1].ms);
    const waited = rows.reduce((sum, [, tally]) => sum + tally.ms, 0);
    const lines = rows.map(
      ([name, { count, ms }]) =>
        `  ${name.padEnd(58)} ${String(count).padStart(7)} calls ` +
        `${(count / sales).toFixed(2).padStart(6)}/sale ${ms.toFixed(0).padStart(7)} ms ` +
        `${((ms / count) * 1000).toFixed(0).padStart(6)} us/call`,
    );
    return [
      `drain profile: ${this.#wallMs.toFixed(0)} ms wall, ${waited.toFixed(0)} ms waiting on calls, ` +
        `${(this.#wallMs - waited).toFixed(0)} ms in the page`,
      ...lines,
    ].join('\n');
  }

  async #time<T>(name: string, call: () => Promise<T>): Promise<T> {
    const started = performance.now();
    try {
      return await call();
    } finally {
      const tally = this.#tallies.get(name) ?? { count: 0, ms: 0 };
      tally.count += 1;
      tally.ms += performance.now() - started;
      this.#tallies.set(name, tally);
    }
  }
}

// Paths without their query, so that every look-up of a table counts under one name.
function requestPath(input: RequestInfo | URL): string {
  const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
  return new URL(url).pathname;
}
