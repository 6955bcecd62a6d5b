// Re-reads a screen's data when it opens, whenever business data may have changed, and
// every few seconds after a failure, running at most one load at a time.

import { errorMessage } from '../../lib/errors';
import { DATA_CHANGED_EVENT } from '../../platform/window-events';

export const LIVE_LOADER_DEBOUNCE_MS = 150;
export const LIVE_LOADER_RETRY_MS = 3000;
export const LOAD_FAILED_MESSAGE = 'Failed to load data.';

export interface LiveLoaderState<T> {
  data: T;
  loading: boolean;
  error: string | null;
}

export interface LiveLoaderTimers {
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export interface LiveLoaderOptions {
  timers?: LiveLoaderTimers;
  /** Where "korvani:data-changed" is heard; the window when there is one. */
  events?: EventTarget | null;
}

const realTimers: LiveLoaderTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => {
    globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>);
  },
};

function windowEvents(): EventTarget | null {
  const candidate = (globalThis as { window?: unknown }).window;
  if (typeof candidate !== 'object' || candidate === null) return null;
  return typeof (candidate as Partial<EventTarget>).addEventListener === 'function'
    ? (candidate as EventTarget)
    : null;
}

function failureText(reason: unknown): string {
  if (reason === undefined || reason === null) return LOAD_FAILED_MESSAGE;
  const message = reason instanceof Error ? reason.message : errorMessage(reason);
  return message.trim() === '' ? LOAD_FAILED_MESSAGE : message;
}

export class LiveLoader<T> {
  #load: () => Promise<T>;
  readonly #timers: LiveLoaderTimers;
  readonly #events: EventTarget | null;
  readonly #listeners = new Set<() => void>();
  #state: LiveLoaderState<T>;
  #started = false;
  #stopped = false;
  // Raised at every start, so a load begun before a stop and restart is not taken for current.
  #session = 0;
  #running = false;
  #rerunWanted = false;
  #debounce: unknown = null;
  #retry: unknown = null;

  constructor(load: () => Promise<T>, initial: T, options: LiveLoaderOptions = {}) {
    this.#load = load;
    this.#timers = options.timers ?? realTimers;
    this.#events = options.events === undefined ? windowEvents() : options.events;
    this.#state = { data: initial, loading: true, error: null };
  }

  get state(): LiveLoaderState<T> {
    return this.#state;
  }

  /** The procedure of the next run; a screen's render hands over its newest one. */
  replaceLoad(load: () => Promise<T>): void {
    this.#load = load;
  }

  /** Calls `listener` after every change of `state`; returns the unsubscribe function. */
  readonly subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => {
      this.#listeners.delete(listener);
    };
  };

  /** Loads now and after every change event; a stopped loader may be started again. */
  start(): void {
    if (this.#started) return;
    this.#started = true;
    this.#stopped = false;
    this.#running = false;
    this.#rerunWanted = false;
    this.#session += 1;
    this.#events?.addEventListener(DATA_CHANGED_EVENT, this.#onDataChanged);
    void this.run();
  }

  stop(): void {
    this.#started = false;
    this.#stopped = true;
    this.#cancel('debounce');
    this.#cancel('retry');
    this.#events?.removeEventListener(DATA_CHANGED_EVENT, this.#onDataChanged);
  }

  /** One load now, or one more after the load in progress. */
  async run(): Promise<void> {
    if (this.#stopped) return;
    if (this.#running) {
      this.#rerunWanted = true;
      return;
    }
    this.#cancel('retry');
    this.#running = true;
    const session = this.#session;
    const current = () => !this.#stopped && session === this.#session;
    try {
      const data = await this.#load();
      if (current()) this.#setState({ data, loading: this.#state.loading, error: null });
    } catch (reason) {
      if (current()) {
        this.#setState({ ...this.#state, error: failureText(reason) });
        this.#retry = this.#timers.setTimeout(() => {
          this.#retry = null;
          void this.run();
        }, LIVE_LOADER_RETRY_MS);
      }
    }
    if (!current()) return;
    this.#running = false;
    if (this.#state.loading) this.#setState({ ...this.#state, loading: false });
    if (this.#rerunWanted) {
      this.#rerunWanted = false;
      void this.run();
    }
  }

  readonly #onDataChanged = (): void => {
    this.#cancel('debounce');
    this.#debounce = this.#timers.setTimeout(() => {
      this.#debounce = null;
      void this.run();
    }, LIVE_LOADER_DEBOUNCE_MS);
  };

  #cancel(which: 'debounce' | 'retry'): void {
    const handle = which === 'debounce' ? this.#debounce : this.#retry;
    if (handle === null) return;
    this.#timers.clearTimeout(handle);
    if (which === 'debounce') this.#debounce = null;
    else this.#retry = null;
  }

  #setState(next: LiveLoaderState<T>): void {
    this.#state = next;
    for (const listener of [...this.#listeners]) listener();
  }
}
