import { describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../../tests/support/web-view';
import {
  DATASET_MEMO_MS,
  DATASET_STORAGE_PREFIX,
  DatasetCache,
  type BusinessDataset,
  type DatasetReads,
  type DatasetRow,
} from './dataset-cache';

const EMPTY: BusinessDataset = { products: [], items: [], product_sales: [], sales: [], logs: [] };

function dataset(items: DatasetRow[]): BusinessDataset {
  return { ...EMPTY, items };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Reads whose stock-item list the test decides per load; the other lists stay empty.
function setup(storage: Storage | null = new MemoryStorage()) {
  let now = 10_000_000;
  const loads: ReturnType<typeof deferred<DatasetRow[]>>[] = [];
  const list = () => Promise.resolve([] as DatasetRow[]);
  const reads: DatasetReads = {
    getProducts: list,
    getStockItems: () => {
      const load = deferred<DatasetRow[]>();
      loads.push(load);
      return load.promise;
    },
    getProductSalesHistory: list,
    getItemSalesHistory: list,
    getActivityLogs: list,
  };
  const announced: number[] = [];
  const scheduled: (() => void)[] = [];
  const cache = new DatasetCache(reads, {
    now: () => now,
    storage: () => storage,
    announce: () => {
      announced.push(now);
      cache.onDataChanged();
    },
    schedule: (run) => scheduled.push(run),
  });
  return {
    cache,
    loads,
    announced,
    runScheduled: () => scheduled.splice(0).forEach((run) => run()),
    advance: (ms: number) => {
      now += ms;
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('dataset cache', () => {
  it('answers a stored copy at once on first start, then the fresh one, announced once', async () => {
    const storage = new MemoryStorage();
    storage.setItem(DATASET_STORAGE_PREFIX + 'b1', JSON.stringify(dataset([{ id: 'old' }])));
    const { cache, loads, announced, runScheduled, advance } = setup(storage);

    expect((await cache.load('b1')).items).toEqual([{ id: 'old' }]);
    loads[0]!.resolve([{ id: 'new' }]);
    await settle();
    runScheduled();
    expect(announced).toHaveLength(1);
    // The announcement is not a change: the re-read is answered from memory without a load.
    expect((await cache.load('b1')).items).toEqual([{ id: 'new' }]);
    expect(loads).toHaveLength(1);
    runScheduled();
    expect(announced).toHaveLength(1);
    expect(JSON.parse(storage.getItem(DATASET_STORAGE_PREFIX + 'b1')!)).toEqual(
      dataset([{ id: 'new' }]),
    );
    advance(5000);
    void cache.load('b1');
    expect(loads).toHaveLength(2);
  });

  it('waits for fresh data right after a change instead of answering the earlier copy', async () => {
    const { cache, loads, announced } = setup();
    const first = cache.load('b1');
    loads[0]!.resolve([{ id: 'a' }]);
    expect((await first).items).toEqual([{ id: 'a' }]);

    cache.onDataChanged();
    const second = cache.load('b1');
    await settle();
    expect(loads).toHaveLength(2);
    loads[1]!.resolve([{ id: 'b' }]);
    expect((await second).items).toEqual([{ id: 'b' }]);
    expect(announced).toHaveLength(0);
  });

  it('announces a fresh copy only when it differs from the earlier copy a caller was shown', async () => {
    for (const { fresh, announcements } of [
      { fresh: [{ id: 'a', quantity: 4 }], announcements: 0 },
      { fresh: [{ id: 'a', quantity: 3 }], announcements: 1 },
    ]) {
      const { cache, loads, announced, runScheduled, advance } = setup();
      const first = cache.load('b1');
      loads[0]!.resolve([{ id: 'a', quantity: 4 }]);
      await first;
      advance(DATASET_MEMO_MS);
      // Not marked stale: the earlier copy is answered at once while the load runs.
      expect((await cache.load('b1')).items).toEqual([{ id: 'a', quantity: 4 }]);
      loads[1]!.resolve(fresh);
      await settle();
      runScheduled();
      expect(announced, JSON.stringify(fresh)).toHaveLength(announcements);
      expect((await cache.load('b1')).items).toEqual(fresh);
    }
  });

  it('hands a load that an invalidation overtook to its callers but keeps none of it', async () => {
    const storage = new MemoryStorage();
    const { cache, loads } = setup(storage);
    const first = cache.load('b1');
    loads[0]!.resolve([{ id: 'a', quantity: 4 }]);
    await first;

    // A load starts, a write lands and invalidates, then the load answers from before it.
    cache.onDataChanged();
    const overtaken = cache.load('b1');
    cache.invalidate();
    loads[1]!.resolve([{ id: 'a', quantity: 9 }]);
    expect((await overtaken).items).toEqual([{ id: 'a', quantity: 9 }]);

    const next = cache.load('b1');
    await settle();
    expect(loads).toHaveLength(3);
    loads[2]!.resolve([{ id: 'a', quantity: 3 }]);
    expect((await next).items).toEqual([{ id: 'a', quantity: 3 }]);
    expect(JSON.parse(storage.getItem(DATASET_STORAGE_PREFIX + 'b1')!)).toEqual(
      dataset([{ id: 'a', quantity: 3 }]),
    );
  });

  it('keeps the earlier copy when an empty answer comes within 45 s of a change', async () => {
    const cases = [
      { after: 1000, kept: true },
      { after: 44_999, kept: true },
      { after: 45_000, kept: false },
    ];
    for (const { after, kept } of cases) {
      const { cache, loads, advance } = setup();
      const first = cache.load('b1');
      loads[0]!.resolve([{ id: 'a' }]);
      await first;
      cache.invalidate('b1');
      advance(after);
      const next = cache.load('b1');
      await settle();
      loads.at(-1)!.resolve([]);
      await next;
      await settle();
      expect((await cache.load('b1')).items, `${String(after)} ms after the change`).toEqual(
        kept ? [{ id: 'a' }] : [],
      );
    }
  });

  it('hides a failed load behind any earlier copy and fails only without one', async () => {
    const { cache, loads, advance } = setup(null);
    const first = cache.load('b1');
    loads[0]!.reject(new Error('network down'));
    await expect(first).rejects.toThrow('network down');

    const second = cache.load('b1');
    loads[1]!.resolve([{ id: 'a' }]);
    await second;
    cache.invalidate('b1');
    advance(1000);
    const third = cache.load('b1');
    loads[2]!.reject(new Error('network down'));
    expect((await third).items).toEqual([{ id: 'a' }]);
  });

  it('shares one load between callers and starts one load per business at a time', async () => {
    const { cache, loads } = setup();
    const calls = [cache.load('b1'), cache.load('b1'), cache.load('b2')];
    expect(loads).toHaveLength(2);
    loads[0]!.resolve([{ id: 'one' }]);
    loads[1]!.resolve([{ id: 'two' }]);
    const [a, b, c] = await Promise.all(calls);
    expect(a).toBe(b);
    expect(c?.items).toEqual([{ id: 'two' }]);
  });

  it('logs and ignores stored copies it cannot read or write', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const storage = new MemoryStorage();
    storage.setItem(DATASET_STORAGE_PREFIX + 'b1', '{"items": 3}');
    vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('quota exceeded', 'QuotaExceededError');
    });
    const { cache, loads } = setup(storage);
    const load = cache.load('b1');
    loads[0]!.resolve([{ id: 'a' }]);
    expect((await load).items).toEqual([{ id: 'a' }]);
    expect(warn.mock.calls.map((call) => call[0] as unknown)).toEqual([
      '[data-selectors] failed to load persisted dataset:',
      '[data-selectors] failed to load persisted dataset:',
      '[data-selectors] failed to persist dataset:',
    ]);
  });
});
