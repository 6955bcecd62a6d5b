import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DATA_CHANGED_EVENT } from '../../platform/window-events';
import { LiveRefreshHub, type LiveRefreshOptions } from './live-refresh';
import type { ChangeFeed, ChannelStatus, LiveRefreshEnv } from './live-refresh-env';

interface OpenedChannel {
  name: string;
  filters: (string | undefined)[];
  change: () => void;
  status: (status: ChannelStatus) => void;
  removed: boolean;
}

function fakePage(desktop: boolean) {
  const window = new EventTarget();
  const document = Object.assign(new EventTarget(), { visibilityState: 'visible' });
  const opened: OpenedChannel[] = [];
  const feed: ChangeFeed = {
    open(name, subscriptions, onChange, onStatus) {
      const channel: OpenedChannel = {
        name,
        filters: subscriptions.map((s) => s.filter),
        change: onChange,
        status: onStatus,
        removed: false,
      };
      opened.push(channel);
      return {
        remove: () => {
          channel.removed = true;
          return Promise.resolve();
        },
      };
    },
  };
  const page = { online: true };
  const env: LiveRefreshEnv = {
    isDesktop: () => desktop,
    now: () => Date.now(),
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (handle) => clearTimeout(handle as number),
    setInterval: (run, ms) => setInterval(run, ms),
    clearInterval: (handle) => clearInterval(handle as number),
    window,
    document,
    isOnline: () => page.online,
    feed: () => feed,
  };
  const log: string[] = [];
  const hub = new LiveRefreshHub({
    env,
    runSync: () => {
      log.push('sync');
      return Promise.resolve();
    },
    invalidateAll: () => log.push('invalidate'),
    announce: () => log.push('event'),
  });
  const options = (extra: Partial<LiveRefreshOptions> = {}): LiveRefreshOptions => ({
    businessId: 'b1',
    tables: ['stock_items', 'item_sales'],
    refresh: () => log.push('refresh'),
    ...extra,
  });
  return { window, document, opened, page, hub, log, options };
}

const fire = (target: EventTarget, type: string) => target.dispatchEvent(new Event(type));

describe('live refresh', () => {
  beforeEach(() => vi.useFakeTimers({ now: Date.parse('2024-06-14T08:00:00Z') }));
  afterEach(() => vi.useRealTimers());

  it('is inactive without tables, or without a business unless global is allowed', () => {
    const { hub, opened, log, options } = fakePage(false);
    hub.register(options({ tables: [] }));
    hub.register(options({ businessId: null }));
    expect(opened).toHaveLength(0);
    hub.register(options({ businessId: null, allowGlobal: true }));
    expect(opened.map((c) => c.name)).toEqual(['business-live-global-stock_items-item_sales-r1']);
    expect(opened[0]!.filters).toEqual([undefined, undefined]);
    expect(log).toEqual([]);
  });

  describe('desktop mode', () => {
    it('refreshes at once and on every change event', () => {
      const { hub, window, log, options } = fakePage(true);
      const stop = hub.register(options());
      fire(window, DATA_CHANGED_EVENT);
      expect(log).toEqual(['refresh', 'refresh']);
      stop();
      fire(window, DATA_CHANGED_EVENT);
      expect(log).toHaveLength(2);
    });

    it('runs one synchronisation for triggers within 2.5 s, then refreshes and announces', async () => {
      const { hub, window, document, log, options } = fakePage(true);
      hub.register(options());
      log.length = 0;
      fire(window, 'focus');
      await vi.advanceTimersByTimeAsync(2000);
      fire(window, 'focus');
      fire(window, 'online');
      expect(log).toEqual(['sync', 'refresh', 'event']);
      await vi.advanceTimersByTimeAsync(500);
      document.visibilityState = 'hidden';
      fire(document, 'visibilitychange');
      expect(log).toHaveLength(3);
      document.visibilityState = 'visible';
      fire(document, 'visibilitychange');
      await vi.advanceTimersByTimeAsync(0);
      expect(log).toEqual(['sync', 'refresh', 'event', 'sync', 'refresh', 'event']);
    });
  });

  describe('web mode', () => {
    it('folds changes into one refresh after the debounce', async () => {
      const { hub, opened, log, options } = fakePage(false);
      hub.register(options({ debounceMs: 250 }));
      expect(opened[0]!.name).toBe('business-live-b1-stock_items-item_sales-r1');
      expect(opened[0]!.filters).toEqual(['businessId=eq.b1', 'businessId=eq.b1']);
      for (let i = 0; i < 5; i += 1) {
        opened[0]!.change();
        await vi.advanceTimersByTimeAsync(100);
      }
      expect(log).toEqual([]);
      await vi.advanceTimersByTimeAsync(150);
      expect(log).toEqual(['refresh', 'event']);
    });

    it('re-subscribes 1.5 s after the feed drops, with the next counter in the name', async () => {
      for (const status of ['TIMED_OUT', 'CHANNEL_ERROR', 'CLOSED'] as const) {
        const { hub, opened, options } = fakePage(false);
        const stop = hub.register(options());
        opened[0]!.status('SUBSCRIBED');
        opened[0]!.status(status);
        await vi.advanceTimersByTimeAsync(1499);
        expect(opened, status).toHaveLength(1);
        expect(opened[0]!.removed).toBe(true);
        await vi.advanceTimersByTimeAsync(1);
        expect(opened.map((c) => c.name).at(-1)).toBe('business-live-b1-stock_items-item_sales-r2');
        stop();
        expect(opened[1]!.removed).toBe(true);
      }
    });

    it('refreshes silent registrations from one shared watchdog while visible and online', async () => {
      const { hub, opened, page, log, options } = fakePage(false);
      const stopA = hub.register(options({ refresh: () => log.push('A') }));
      hub.register(options({ refresh: () => log.push('B') }));
      await vi.advanceTimersByTimeAsync(60_000);
      opened[1]!.change();
      await vi.advanceTimersByTimeAsync(250);
      log.length = 0;
      await vi.advanceTimersByTimeAsync(30_000);
      // A has been silent 90 s; B heard a change 30 s ago.
      expect(log).toEqual(['A', 'event']);
      page.online = false;
      await vi.advanceTimersByTimeAsync(30_000);
      expect(log).toEqual(['A', 'event']);
      stopA();
      page.online = true;
      await vi.advanceTimersByTimeAsync(30_000);
      expect(log).toEqual(['A', 'event', 'B', 'event']);
    });

    it('on focus invalidates, refreshes, and re-subscribes only an old subscription', async () => {
      const { hub, window, opened, log, options } = fakePage(false);
      hub.register(options());
      fire(window, 'focus');
      await vi.advanceTimersByTimeAsync(0);
      expect(log).toEqual(['invalidate', 'refresh', 'event']);
      expect(opened).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(4000);
      fire(window, 'online');
      await vi.advanceTimersByTimeAsync(0);
      expect(opened).toHaveLength(2);
      expect(opened[0]!.removed).toBe(true);
    });
  });
});
