import { describe, expect, it } from 'vitest';
import { listCacheKey, ReadCache } from './read-cache';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup() {
  let now = 1_000_000;
  const cache = new ReadCache(() => now);
  let reads = 0;
  const load = (value: string) => () => {
    reads += 1;
    return Promise.resolve(value);
  };
  return {
    cache,
    load,
    reads: () => reads,
    advance: (ms: number) => {
      now += ms;
    },
  };
}

describe('read cache', () => {
  it('keeps a value for its time to live, inclusive, then reads again', async () => {
    const { cache, load, reads, advance } = setup();
    expect(await cache.read('inventory:b1:200:0', 5000, load('a'))).toBe('a');
    advance(5000);
    expect(await cache.read('inventory:b1:200:0', 5000, load('b'))).toBe('a');
    expect(reads()).toBe(1);
    advance(1);
    expect(await cache.read('inventory:b1:200:0', 5000, load('c'))).toBe('c');
    expect(reads()).toBe(2);
  });

  it('shares one read between callers of the same key, and a failure reaches them all', async () => {
    const { cache } = setup();
    const pending = deferred<string>();
    let reads = 0;
    const load = () => {
      reads += 1;
      return pending.promise;
    };
    const first = cache.read('k', 1000, load);
    const second = cache.read('k', 1000, load);
    pending.reject(new Error('cloud down'));
    await expect(first).rejects.toThrow('cloud down');
    await expect(second).rejects.toThrow('cloud down');
    expect(reads).toBe(1);
    // Nothing was kept: the next call reads again.
    expect(await cache.read('k', 1000, () => Promise.resolve('fresh'))).toBe('fresh');
  });

  it('gives a read that an invalidation overtook to its callers but does not keep it', async () => {
    const { cache, load, reads } = setup();
    const pending = deferred<string>();
    const stale = cache.read('sales:b1:200:0', 4000, () => pending.promise);
    cache.invalidate(['sales:']);
    pending.resolve('before the write');
    expect(await stale).toBe('before the write');
    expect(await cache.read('sales:b1:200:0', 4000, load('after the write'))).toBe(
      'after the write',
    );
    expect(reads()).toBe(1);
  });

  it('drops only the keys under the given prefixes, or everything without prefixes', async () => {
    const { cache, load, reads } = setup();
    for (const key of ['inventory:b1:200:0', 'products:b1:200:0', 'activity:b1:40:0']) {
      await cache.read(key, 5000, load(key));
    }
    expect(reads()).toBe(3);
    cache.invalidate(['inventory:', 'dashboard:']);
    await cache.read('products:b1:200:0', 5000, load('x'));
    await cache.read('activity:b1:40:0', 5000, load('x'));
    expect(reads()).toBe(3);
    await cache.read('inventory:b1:200:0', 5000, load('x'));
    expect(reads()).toBe(4);
    const generation = cache.generation;
    cache.invalidate();
    expect(cache.generation).toBe(generation + 1);
    await cache.read('products:b1:200:0', 5000, load('x'));
    expect(reads()).toBe(5);
  });

  it('names keys by prefix, business, limit and offset with the defaults filled in', () => {
    const cases: [number | undefined, number | undefined, number, string][] = [
      [undefined, undefined, 40, 'activity:b1:40:0'],
      [40, 0, 40, 'activity:b1:40:0'],
      [50, undefined, 40, 'activity:b1:50:0'],
      [undefined, 200, 200, 'activity:b1:200:200'],
    ];
    for (const [limit, offset, defaultLimit, key] of cases) {
      expect(listCacheKey('activity:', 'b1', limit, offset, defaultLimit)).toBe(key);
    }
  });
});
