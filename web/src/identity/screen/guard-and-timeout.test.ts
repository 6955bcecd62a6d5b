import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SingleFlight } from './single-flight';
import { TimeoutError } from '../../lib/errors';
import { DEFAULT_TIMEOUT_MESSAGE, withTimeout } from '../../lib/with-timeout';

describe('SingleFlight', () => {
  it('refuses a second run until the first is released', () => {
    const guard = new SingleFlight();
    expect(guard.tryAcquire()).toBe(true);
    expect(guard.tryAcquire()).toBe(false);
    guard.release();
    expect(guard.tryAcquire()).toBe(true);
  });

  it('runs one of two overlapping submits and releases after a failure', async () => {
    const guard = new SingleFlight();
    let finish: () => void = () => {};
    const work = vi.fn(
      () =>
        new Promise<string>((resolve) => {
          finish = () => resolve('sent');
        }),
    );
    const first = guard.run(work);
    const second = guard.run(work);
    finish();
    expect(await first).toBe('sent');
    expect(await second).toBeUndefined();
    expect(work).toHaveBeenCalledTimes(1);

    await expect(guard.run(() => Promise.reject(new Error('boom')))).rejects.toThrow('boom');
    expect(guard.busy).toBe(false);
  });
});

describe('withTimeout', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('fails with the given message when the request does not settle in time', async () => {
    const never = new Promise<string>(() => {});
    const result = withTimeout(
      never,
      8000,
      'Could not verify your link. Please request a new one.',
    );
    const check = expect(result).rejects.toThrow(
      new TimeoutError('Could not verify your link. Please request a new one.'),
    );
    await vi.advanceTimersByTimeAsync(8000);
    await check;
  });

  it('uses the default message', async () => {
    const result = withTimeout(new Promise<void>(() => {}), 100);
    const check = expect(result).rejects.toThrow(DEFAULT_TIMEOUT_MESSAGE);
    await vi.advanceTimersByTimeAsync(100);
    await check;
  });

  it('passes on the result or the failure of a request that settles first', async () => {
    await expect(withTimeout(Promise.resolve(7), 100)).resolves.toBe(7);
    await expect(withTimeout(Promise.reject(new Error('refused')), 100)).rejects.toThrow('refused');
    expect(vi.getTimerCount()).toBe(0);
  });
});
