// Waits between retries of a failed change: exponential, with a random part so that many
// devices coming back at once do not retry in step, and capped at five minutes.

import { randomUpTo, type SyncClock } from './clock';

export const BASE_RETRY_DELAY_MS = 5_000;
export const MAX_RETRY_DELAY_MS = 300_000;
const MAX_EXPONENT = 8;
const RANDOM_SPAN_MS = 999;

/** The wait after the `n`th failure of a change (10 s, 20 s, 40 s, 80 s, ... plus < 1 s). */
export function retryDelay(n: number, clock: Pick<SyncClock, 'random'>): number {
  const k = Math.min(MAX_EXPONENT, Math.max(0, Math.floor(Number.isFinite(n) ? n : 0)));
  return Math.min(
    MAX_RETRY_DELAY_MS,
    BASE_RETRY_DELAY_MS * 2 ** k + randomUpTo(clock, RANDOM_SPAN_MS),
  );
}

/**
 * Queue row id → earliest time (ms) at which the row may be pushed again. Kept in memory
 * only: a restart or the network coming back lets every row be tried at once.
 */
export class BackoffTable {
  readonly #notBefore = new Map<number, number>();

  /** True when the row must wait beyond `batchStart`. */
  holds(rowId: number, batchStart: number): boolean {
    const until = this.#notBefore.get(rowId);
    return until !== undefined && until > batchStart;
  }

  hold(rowId: number, untilMs: number): void {
    this.#notBefore.set(rowId, untilMs);
  }

  release(rowId: number): void {
    this.#notBefore.delete(rowId);
  }

  clear(): void {
    this.#notBefore.clear();
  }

  get size(): number {
    return this.#notBefore.size;
  }
}
