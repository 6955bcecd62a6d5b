import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AUTH_CALL_TIMEOUT_MS, AUTH_TIMEOUT_MESSAGE, withAuthLock } from './auth-lock';

/** An auth call that finishes when the test says so, recording when it started. */
function pendingCall(name: string, started: string[]) {
  let finish!: (value: string) => void;
  let fail!: (error: Error) => void;
  const run = () => {
    started.push(name);
    return new Promise<string>((resolve, reject) => {
      finish = resolve;
      fail = reject;
    });
  };
  return { run, finish: (value = name) => finish(value), fail: (error: Error) => fail(error) };
}

// Lets every settled promise run its continuations.
const drain = () => vi.advanceTimersByTimeAsync(0);

// A lock name of its own per test, so that a call left hanging by one test cannot hold the next.
let lock = '';
let testNumber = 0;

beforeEach(() => {
  vi.useFakeTimers();
  testNumber += 1;
  lock = `auth-${testNumber}`;
});

afterEach(() => {
  vi.useRealTimers();
});

describe('withAuthLock serialisation', () => {
  it('runs calls under one name one after another, in call order, whatever each outcome', async () => {
    const started: string[] = [];
    const [a, b, c] = ['a', 'b', 'c'].map((name) => pendingCall(name, started));
    const results = [a, b, c].map((call) => withAuthLock(lock, call!.run));
    void results[1]!.catch(() => undefined);

    await drain();
    expect(started).toEqual(['a']);
    a!.finish();
    await drain();
    expect(started).toEqual(['a', 'b']);
    b!.fail(new Error('Invalid login credentials'));
    await drain();
    expect(started).toEqual(['a', 'b', 'c']);
    c!.finish();

    await expect(results[0]).resolves.toBe('a');
    await expect(results[1]).rejects.toThrow('Invalid login credentials');
    await expect(results[2]).resolves.toBe('c');
  });

  it('lets calls under different names run side by side', async () => {
    const started: string[] = [];
    const first = pendingCall('first', started);
    const other = pendingCall('other', started);
    void withAuthLock(lock, first.run);
    const otherResult = withAuthLock(`${lock}-other`, other.run);
    await drain();
    expect(started).toEqual(['first', 'other']);
    other.finish();
    await expect(otherResult).resolves.toBe('other');
  });
});

describe('withAuthLock time-out', () => {
  it('fails a hanging call after exactly 25000 ms and frees the lock for later calls', async () => {
    const started: string[] = [];
    const hanging = pendingCall('hanging', started);
    const outcome = withAuthLock(lock, hanging.run);
    const seen = vi.fn();
    outcome.then(seen, seen);

    await vi.advanceTimersByTimeAsync(AUTH_CALL_TIMEOUT_MS - 1);
    expect(seen).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).rejects.toThrow(AUTH_TIMEOUT_MESSAGE);

    const later = pendingCall('later', started);
    const laterResult = withAuthLock(lock, later.run);
    await drain();
    expect(started).toEqual(['hanging', 'later']);
    later.finish();
    await expect(laterResult).resolves.toBe('later');

    // The abandoned call finishing afterwards changes nothing for anyone.
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    hanging.fail(new Error('socket hang up'));
    await drain();
    expect(warn).toHaveBeenCalledOnce();
  });

  it('never starts a queued call whose time ran out while it waited', async () => {
    const started: string[] = [];
    const hanging = pendingCall('hanging', started);
    const queued = pendingCall('queued', started);
    const first = withAuthLock(lock, hanging.run);
    await vi.advanceTimersByTimeAsync(10_000);
    const second = withAuthLock(lock, queued.run);
    void first.catch(() => undefined);
    const secondFails = expect(second).rejects.toThrow(AUTH_TIMEOUT_MESSAGE);

    // The first call's time-out lets the queue move, but the second has 10 s left.
    await vi.advanceTimersByTimeAsync(15_000);
    expect(started).toEqual(['hanging', 'queued']);
    await vi.advanceTimersByTimeAsync(10_000);
    await secondFails;

    const third = withAuthLock(lock, pendingCall('third', started).run);
    const fourth = withAuthLock(lock, pendingCall('fourth', started).run);
    void third.catch(() => undefined);
    const fourthFails = expect(fourth).rejects.toThrow(AUTH_TIMEOUT_MESSAGE);
    await vi.advanceTimersByTimeAsync(AUTH_CALL_TIMEOUT_MS);
    // Both time out at the same moment: the lock comes free just as the fourth's time is up,
    // so the fourth must not start.
    await fourthFails;
    await drain();
    expect(started).toEqual(['hanging', 'queued', 'third']);
  });
});
