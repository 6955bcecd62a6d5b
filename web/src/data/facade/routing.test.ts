import { describe, expect, it, vi } from 'vitest';
import { ReadCache } from './read-cache';
import {
  cachedListRead,
  cachedWholeRead,
  cloudOnlyWrite,
  routedRead,
  routedWrite,
  type RoutingContext,
} from './routing';

function context(desktop: boolean) {
  const state = { desktop };
  const cache = new ReadCache(() => 0);
  const log: string[] = [];
  const invalidate = cache.invalidate.bind(cache);
  vi.spyOn(cache, 'invalidate').mockImplementation((prefixes = []) => {
    log.push(`drop ${prefixes.join(',') || '*'}`);
    invalidate(prefixes);
  });
  const ctx: RoutingContext = {
    isDesktop: () => state.desktop,
    cache,
    announce: () => log.push('event'),
  };
  return { ctx, state, log, cache };
}

// Stands in for the variant of the other store, which a call must not reach.
function unused<F>(): F {
  return (() => Promise.reject(new Error('wrong store'))) as F;
}

const activity = { prefix: 'activity:', timeToLiveMs: 3000, defaultLimit: 40 };

describe('facade routing', () => {
  it('decides the store on every call', async () => {
    const { ctx, state } = context(true);
    const read = routedRead(
      ctx,
      (id: string) => Promise.resolve(`local ${id}`),
      (id: string) => Promise.resolve(`cloud ${id}`),
    );
    expect(await read('b1')).toBe('local b1');
    state.desktop = false;
    expect(await read('b1')).toBe('cloud b1');
  });

  it('announces a desktop write only after success and never falls back to the cloud', async () => {
    const { ctx, log } = context(true);
    const cloud = vi.fn(() => Promise.resolve('cloud'));
    const failing = routedWrite(
      ctx,
      { localEvent: true, drop: ['products:'], cloudEvent: true },
      () => Promise.reject(new Error('[addProduct] disk full')),
      cloud,
    );
    await expect(failing()).rejects.toThrow('[addProduct] disk full');
    expect(cloud).not.toHaveBeenCalled();
    expect(log).toEqual([]);

    const working = routedWrite(
      ctx,
      { localEvent: true, drop: ['products:'], cloudEvent: true },
      () => Promise.resolve('row'),
      cloud,
    );
    expect(await working()).toBe('row');
    expect(log).toEqual(['event']);
  });

  it('drops the listed prefixes before the event in web mode, and nothing on failure', async () => {
    const { ctx, log } = context(false);
    const effects = { localEvent: true, drop: ['inventory:', 'dashboard:'], cloudEvent: true };
    const ok = () => Promise.resolve('ok');
    await routedWrite(ctx, effects, unused<typeof ok>(), ok)();
    expect(log).toEqual(['drop inventory:,dashboard:', 'event']);
    log.length = 0;
    const denied = () => Promise.reject(new Error('denied'));
    const failing = routedWrite(ctx, effects, unused<typeof denied>(), denied);
    await expect(failing()).rejects.toThrow('denied');
    expect(log).toEqual([]);
  });

  it('caches web list reads under keys with defaults, passing the caller arguments unchanged', async () => {
    const { ctx } = context(false);
    const cloud = vi.fn((id: string, limit?: number, offset?: number) =>
      Promise.resolve([id, limit, offset]),
    );
    const read = cachedListRead(ctx, activity, unused<typeof cloud>(), cloud);
    await read('b1');
    await read('b1', 40, 0);
    expect(cloud).toHaveBeenCalledTimes(1);
    expect(cloud).toHaveBeenLastCalledWith('b1');
    expect(await read('b1', 50)).toEqual(['b1', 50, undefined]);
    expect(cloud).toHaveBeenCalledTimes(2);
  });

  it('keeps a whole-list read apart from the pages of the list, and drops both on a write', async () => {
    const { ctx } = context(false);
    const page = vi.fn((id: string, limit?: number) => Promise.resolve(`page ${id} ${limit}`));
    const whole = vi.fn((id: string) => Promise.resolve(`all of ${id}`));
    const readPage = cachedListRead(ctx, activity, unused<typeof page>(), page);
    const readAll = cachedWholeRead(ctx, activity, unused<typeof whole>(), whole);
    expect(await readPage('b1')).toBe('page b1 undefined');
    expect(await readAll('b1')).toBe('all of b1');
    expect(await readAll('b1')).toBe('all of b1');
    expect(whole).toHaveBeenCalledTimes(1);

    const write = routedWrite(
      ctx,
      { localEvent: true, drop: ['activity:'], cloudEvent: true },
      unused<() => Promise<undefined>>(),
      () => Promise.resolve(undefined),
    );
    await write();
    await readAll('b1');
    await readPage('b1');
    expect(whole).toHaveBeenCalledTimes(2);
    expect(page).toHaveBeenCalledTimes(2);
  });

  it('never caches in desktop mode', async () => {
    const { ctx } = context(true);
    const local = vi.fn((id: string) => Promise.resolve([id]));
    const read = cachedListRead(ctx, activity, local, unused());
    await read('b1');
    await read('b1');
    expect(local).toHaveBeenCalledTimes(2);
  });

  it('lets a write that lands during a read leave that read uncached', async () => {
    const { ctx } = context(false);
    let finishRead!: (rows: string[]) => void;
    const cloudRead = vi
      .fn<(id: string) => Promise<string[]>>()
      .mockImplementationOnce(
        () =>
          new Promise((resolve) => {
            finishRead = resolve;
          }),
      )
      .mockResolvedValue(['after']);
    const read = cachedListRead(ctx, activity, unused<typeof cloudRead>(), cloudRead);
    const write = routedWrite(
      ctx,
      { localEvent: true, drop: ['activity:'], cloudEvent: true },
      unused<() => Promise<undefined>>(),
      () => Promise.resolve(undefined),
    );
    const inFlight = read('b1');
    await write();
    finishRead(['before']);
    expect(await inFlight).toEqual(['before']);
    expect(await read('b1')).toEqual(['after']);
  });

  it('sends cloud-only operations to the cloud in desktop mode too', async () => {
    const { ctx, log } = context(true);
    const create = cloudOnlyWrite(ctx, { drop: ['branches:'], cloudEvent: true }, () =>
      Promise.resolve('branch'),
    );
    expect(await create()).toBe('branch');
    expect(log).toEqual(['drop branches:', 'event']);
  });
});
