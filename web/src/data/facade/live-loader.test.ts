import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DATA_CHANGED_EVENT } from '../../platform/window-events';
import { LiveLoader } from './live-loader';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

// A load whose runs the test finishes one by one.
function controlledLoad() {
  const runs: { resolve: (value: number) => void; reject: (reason: unknown) => void }[] = [];
  const load = () =>
    new Promise<number>((resolve, reject) => {
      runs.push({ resolve, reject });
    });
  return { load, runs };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('live loader', () => {
  let events: EventTarget;
  beforeEach(() => {
    vi.useFakeTimers();
    events = new EventTarget();
  });
  afterEach(() => vi.useRealTimers());

  it('starts loading, then shows the data', async () => {
    const { load, runs } = controlledLoad();
    const loader = new LiveLoader(load, [] as unknown, { events });
    expect(loader.state).toEqual({ data: [], loading: true, error: null });
    loader.start();
    runs[0]!.resolve(7);
    await settle();
    expect(loader.state).toEqual({ data: 7, loading: false, error: null });
  });

  it('folds a burst of change events into one run 150 ms after the last', async () => {
    let calls = 0;
    const loader = new LiveLoader(() => Promise.resolve(++calls), 0, { events });
    loader.start();
    await settle();
    for (let i = 0; i < 10; i += 1) {
      events.dispatchEvent(new Event(DATA_CHANGED_EVENT));
      await vi.advanceTimersByTimeAsync(10);
    }
    await vi.advanceTimersByTimeAsync(139);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(2);
  });

  it('runs once more after the load in progress, however many runs were asked for', async () => {
    const { load, runs } = controlledLoad();
    const loader = new LiveLoader(load, 0, { events });
    loader.start();
    void loader.run();
    void loader.run();
    expect(runs).toHaveLength(1);
    runs[0]!.resolve(1);
    await settle();
    expect(runs).toHaveLength(2);
    runs[1]!.resolve(2);
    await settle();
    expect(runs).toHaveLength(2);
    expect(loader.state.data).toBe(2);
  });

  it('keeps the data on failure, shows the message, and retries every 3 s', async () => {
    const cases: [unknown, string][] = [
      [new Error('[getStockItems] disk I/O error'), '[getStockItems] disk I/O error'],
      [new Error(''), 'Failed to load data.'],
      [undefined, 'Failed to load data.'],
    ];
    for (const [failure, shown] of cases) {
      const { load, runs } = controlledLoad();
      const loader = new LiveLoader<number | string>(load, 'initial', { events });
      loader.start();
      runs[0]!.reject(failure);
      await settle();
      expect(loader.state).toEqual({ data: 'initial', loading: false, error: shown });
      await vi.advanceTimersByTimeAsync(2999);
      expect(runs).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(runs).toHaveLength(2);
      runs[1]!.resolve(5);
      await settle();
      expect(loader.state).toEqual({ data: 5, loading: false, error: null });
      loader.stop();
    }
  });

  it('does nothing after it stops: no state change, no retry, no event runs', async () => {
    const gate = deferred<number>();
    let calls = 0;
    const loader = new LiveLoader(
      () => {
        calls += 1;
        return gate.promise;
      },
      0,
      { events },
    );
    const seen = vi.fn();
    loader.subscribe(seen);
    loader.start();
    loader.stop();
    gate.resolve(9);
    events.dispatchEvent(new Event(DATA_CHANGED_EVENT));
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toBe(1);
    expect(seen).not.toHaveBeenCalled();
    expect(loader.state.data).toBe(0);
  });

  it('can be started again after a stop, ignoring the load of the earlier start', async () => {
    const { load, runs } = controlledLoad();
    const loader = new LiveLoader(load, 0, { events });
    loader.start();
    loader.stop();
    loader.start();
    expect(runs).toHaveLength(2);
    runs[1]!.resolve(2);
    runs[0]!.resolve(1);
    await settle();
    expect(loader.state).toEqual({ data: 2, loading: false, error: null });
    events.dispatchEvent(new Event(DATA_CHANGED_EVENT));
    await vi.advanceTimersByTimeAsync(150);
    expect(runs).toHaveLength(3);
  });
});
