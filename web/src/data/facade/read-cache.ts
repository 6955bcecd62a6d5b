// The web-mode read cache: list reads kept for a few seconds so that screens opened together
// share one cloud read, with a generation counter so that a read started before an
// invalidation never puts stale data back.

export type Clock = () => number;

interface Entry {
  value: unknown;
  expiresAt: number;
}

export class ReadCache {
  readonly #entries = new Map<string, Entry>();
  readonly #inFlight = new Map<string, Promise<unknown>>();
  readonly #now: Clock;
  #generation = 0;

  constructor(now: Clock = Date.now) {
    this.#now = now;
  }

  get generation(): number {
    return this.#generation;
  }

  /** The stored value under `key` while it lives, else a shared run of `load`. */
  read<T>(key: string, timeToLiveMs: number, load: () => Promise<T>): Promise<T> {
    const entry = this.#entries.get(key);
    if (entry !== undefined) {
      if (this.#now() <= entry.expiresAt) return Promise.resolve(entry.value as T);
      this.#entries.delete(key);
    }
    const pending = this.#inFlight.get(key);
    if (pending !== undefined) return pending as Promise<T>;

    const generation = this.#generation;
    let run: Promise<T> | undefined = undefined;
    run = (async () => {
      try {
        const value = await load();
        if (this.#generation === generation) {
          this.#entries.set(key, { value, expiresAt: this.#now() + timeToLiveMs });
        }
        return value;
      } finally {
        // Only this run's own mark: an invalidation may already have dropped it and a newer
        // read taken its place.
        if (this.#inFlight.get(key) === run) this.#inFlight.delete(key);
      }
    })();
    this.#inFlight.set(key, run);
    return run;
  }

  /** Raises the generation; no prefixes clears everything, else every key with one of them. */
  invalidate(prefixes: readonly string[] = []): void {
    this.#generation += 1;
    if (prefixes.length === 0) {
      this.#entries.clear();
      this.#inFlight.clear();
      return;
    }
    const matches = (key: string) => prefixes.some((prefix) => key.startsWith(prefix));
    for (const key of [...this.#entries.keys()]) if (matches(key)) this.#entries.delete(key);
    for (const key of [...this.#inFlight.keys()]) if (matches(key)) this.#inFlight.delete(key);
  }
}

/** Key of a paged list read; absent limit or offset count as their defaults. */
export function listCacheKey(
  prefix: string,
  businessId: string,
  limit: number | undefined,
  offset: number | undefined,
  defaultLimit: number,
): string {
  return `${prefix}${businessId}:${String(limit ?? defaultLimit)}:${String(offset ?? 0)}`;
}

/** Key of a whole-list read; under the list's prefix, so the list's writes drop it too. */
export function wholeListCacheKey(prefix: string, businessId: string): string {
  return `${prefix}${businessId}:all`;
}
