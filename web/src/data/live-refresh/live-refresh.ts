// Tells a screen when to read its data again. Desktop mode: after every local change, and
// after a synchronisation that focus, a visible page or a restored connection triggers. Web
// mode: on the cloud change feed for the screen's tables, with re-subscription when the feed
// drops and a shared watchdog that refreshes screens whose feed has been silent too long.

import { errorMessage } from '../../lib/errors';
import { DATA_CHANGED_EVENT, emitDataChanged } from '../../platform/window-events';
import { LEDGER_TABLES } from '../../sync/pull-tables';
import type { ChangeChannel, ChangeSubscription, LiveRefreshEnv } from './live-refresh-env';

export interface LiveRefreshOptions {
  businessId: string | null;
  tables: readonly string[];
  refresh: () => unknown;
  allowGlobal?: boolean;
  debounceMs?: number;
}

export const FOCUS_THROTTLE_MS = 2500;
export const RESUBSCRIBE_DELAY_MS = 1500;
export const RESUBSCRIBE_MIN_AGE_MS = 4000;
export const WATCHDOG_TICK_MS = 30_000;
export const WATCHDOG_SILENCE_MS = 90_000;
const DEFAULT_DEBOUNCE_MS = 250;

export interface LiveRefreshDeps {
  env: LiveRefreshEnv;
  runSync: () => Promise<unknown>;
  /** Drops the facade's cached reads and marks every dataset stale. */
  invalidateAll: () => void;
  announce?: () => void;
}

/**
 * The column that names a table's store, which the change feed filters on: a store row is its
 * own store, the ledger tables spell it in snake_case, every other table as businessId. The feed
 * refuses a filter on a column the table lacks, and the channel would never deliver.
 */
export function storeColumnOf(table: string): string {
  if (table === 'businesses') return 'id';
  return (LEDGER_TABLES as readonly string[]).includes(table) ? 'business_id' : 'businessId';
}

export function channelName(businessId: string | null, tables: readonly string[], n: number) {
  return `business-live-${businessId ?? 'global'}-${tables.join('-')}-r${String(n)}`;
}

interface WebRegistration {
  lastChangeAt: number;
  refreshNow(): void;
}

/** Registrations of one page, with the one watchdog timer they share. */
export class LiveRefreshHub {
  readonly #deps: LiveRefreshDeps;
  readonly #watched = new Set<WebRegistration>();
  #watchdog: unknown = null;

  constructor(deps: LiveRefreshDeps) {
    this.#deps = deps;
  }

  /** Starts a registration; the returned function ends it. */
  register(options: LiveRefreshOptions): () => void {
    const active =
      options.tables.length > 0 && (options.businessId !== null || options.allowGlobal === true);
    if (!active) return () => undefined;
    return this.#deps.env.isDesktop() ? this.#desktop(options) : this.#web(options);
  }

  #announce(): void {
    (this.#deps.announce ?? emitDataChanged)();
  }

  #refresh(options: LiveRefreshOptions): void {
    try {
      const result = options.refresh();
      if (result instanceof Promise) {
        result.catch((error: unknown) => {
          console.warn('[live-refresh] refresh failed:', errorMessage(error));
        });
      }
    } catch (error) {
      console.warn('[live-refresh] refresh failed:', errorMessage(error));
    }
  }

  #listen(target: EventTarget | null, type: string, handler: () => void): () => void {
    target?.addEventListener(type, handler);
    return () => target?.removeEventListener(type, handler);
  }

  #pageVisible(): boolean {
    return this.#deps.env.document?.visibilityState !== 'hidden';
  }

  // Focus, a page that becomes visible and a restored connection, at most once per throttle.
  #onWakeUp(handler: () => void): () => void {
    const { env } = this.#deps;
    let lastAt = Number.NEGATIVE_INFINITY;
    const throttled = () => {
      if (env.now() - lastAt < FOCUS_THROTTLE_MS) return;
      lastAt = env.now();
      handler();
    };
    const whenVisible = () => {
      if (this.#pageVisible()) throttled();
    };
    const stops = [
      this.#listen(env.window, 'online', throttled),
      this.#listen(env.window, 'focus', whenVisible),
      this.#listen(env.document, 'visibilitychange', whenVisible),
    ];
    return () => stops.forEach((stop) => stop());
  }

  #desktop(options: LiveRefreshOptions): () => void {
    this.#refresh(options);
    const stopChanges = this.#listen(this.#deps.env.window, DATA_CHANGED_EVENT, () =>
      this.#refresh(options),
    );
    let closed = false;
    const stopWakeUp = this.#onWakeUp(() => {
      this.#deps
        .runSync()
        .catch((error: unknown) => {
          console.warn('[live-refresh] synchronisation failed:', errorMessage(error));
        })
        .finally(() => {
          if (closed) return;
          this.#refresh(options);
          this.#announce();
        });
    });
    return () => {
      closed = true;
      stopChanges();
      stopWakeUp();
    };
  }

  #web(options: LiveRefreshOptions): () => void {
    const { env } = this.#deps;
    const debounceMs = options.debounceMs ?? DEFAULT_DEBOUNCE_MS;
    const subscriptions: ChangeSubscription[] = options.tables.map((table) => ({
      event: '*',
      schema: 'public',
      table,
      ...(options.businessId !== null
        ? { filter: `${storeColumnOf(table)}=eq.${options.businessId}` }
        : {}),
    }));
    let counter = 0;
    let channel: ChangeChannel | null = null;
    let subscribedAt = 0;
    let closed = false;
    let removing = false;
    let debounce: unknown = null;
    let resubscribeTimer: unknown = null;

    const refreshAndAnnounce = () => {
      this.#refresh(options);
      this.#announce();
    };
    const cancelDebounce = () => {
      if (debounce !== null) env.clearTimeout(debounce);
      debounce = null;
    };
    const registration: WebRegistration = {
      lastChangeAt: env.now(),
      refreshNow: refreshAndAnnounce,
    };
    const onChange = () => {
      registration.lastChangeAt = env.now();
      cancelDebounce();
      debounce = env.setTimeout(() => {
        debounce = null;
        refreshAndAnnounce();
      }, debounceMs);
    };
    const removeChannel = async () => {
      const current = channel;
      channel = null;
      if (current === null) return;
      removing = true;
      try {
        await current.remove();
      } catch (error) {
        console.warn('[live-refresh] could not remove a change channel:', errorMessage(error));
      } finally {
        removing = false;
      }
    };
    const subscribe = () => {
      if (closed) return;
      counter += 1;
      subscribedAt = env.now();
      registration.lastChangeAt = subscribedAt;
      const opened = env
        .feed()
        .open(
          channelName(options.businessId, options.tables, counter),
          subscriptions,
          onChange,
          (status) => {
            if (status === 'SUBSCRIBED' || closed || removing || channel !== opened) return;
            void removeChannel().then(() => {
              if (closed) return;
              resubscribeTimer = env.setTimeout(() => {
                resubscribeTimer = null;
                subscribe();
              }, RESUBSCRIBE_DELAY_MS);
            });
          },
        );
      channel = opened;
    };
    const resubscribe = () => {
      if (resubscribeTimer !== null) return;
      void removeChannel().then(subscribe);
    };

    subscribe();
    this.#watch(registration);
    const stopWakeUp = this.#onWakeUp(() => {
      this.#deps.invalidateAll();
      cancelDebounce();
      refreshAndAnnounce();
      if (env.now() - subscribedAt >= RESUBSCRIBE_MIN_AGE_MS) resubscribe();
    });
    return () => {
      closed = true;
      cancelDebounce();
      if (resubscribeTimer !== null) env.clearTimeout(resubscribeTimer);
      stopWakeUp();
      this.#unwatch(registration);
      void removeChannel();
    };
  }

  #watch(registration: WebRegistration): void {
    this.#watched.add(registration);
    if (this.#watchdog !== null) return;
    const { env } = this.#deps;
    this.#watchdog = env.setInterval(() => {
      if (!this.#pageVisible() || !env.isOnline()) return;
      const now = env.now();
      for (const watched of [...this.#watched]) {
        if (now - watched.lastChangeAt >= WATCHDOG_SILENCE_MS) watched.refreshNow();
      }
    }, WATCHDOG_TICK_MS);
  }

  #unwatch(registration: WebRegistration): void {
    this.#watched.delete(registration);
    if (this.#watched.size > 0 || this.#watchdog === null) return;
    this.#deps.env.clearInterval(this.#watchdog);
    this.#watchdog = null;
  }
}
