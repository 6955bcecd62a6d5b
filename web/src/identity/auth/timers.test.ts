import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  FIRST_PROFILE_RETRY_MS,
  MAX_PROFILE_RETRIES,
  ProfileRetrySchedule,
  profileRetryDelayMs,
  restoreTimeoutMs,
} from './timers';
import { withFallbackAfter } from '../../lib/with-timeout';

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
});

/** Attempt times (fake ms since start) of a schedule run to its end. */
async function attemptTimes(options: { failEvery?: boolean; doneAfter?: number }) {
  const times: number[] = [];
  const start = Date.now();
  const schedule = new ProfileRetrySchedule(
    () => {
      times.push(Date.now() - start);
      return options.failEvery ? Promise.reject(new Error('offline')) : Promise.resolve();
    },
    () => options.doneAfter !== undefined && times.length >= options.doneAfter,
  );
  schedule.start();
  await vi.advanceTimersByTimeAsync(10 * 60_000);
  return { times, running: schedule.running };
}

describe('profile retry schedule', () => {
  it('waits 0.8 s, then 2.5, 5, 10, 20 s and then 30 s, for at most 10 attempts', async () => {
    const { times, running } = await attemptTimes({});
    const gaps = times.map((time, index) => time - (times[index - 1] ?? 0));
    expect(gaps).toEqual([800, 2500, 5000, 10_000, 20_000, 30_000, 30_000, 30_000, 30_000, 30_000]);
    expect(times).toHaveLength(MAX_PROFILE_RETRIES);
    expect(running).toBe(false);
  });

  it('keeps going after failed attempts', async () => {
    const { times } = await attemptTimes({ failEvery: true });
    expect(times).toHaveLength(MAX_PROFILE_RETRIES);
  });

  it('stops as soon as the profile has arrived', async () => {
    const { times, running } = await attemptTimes({ doneAfter: 2 });
    expect(times).toEqual([FIRST_PROFILE_RETRY_MS, FIRST_PROFILE_RETRY_MS + 2500]);
    expect(running).toBe(false);
  });

  it('runs nothing once stopped, and a second start does not double the attempts', async () => {
    let attempts = 0;
    const schedule = new ProfileRetrySchedule(
      () => Promise.resolve(void (attempts += 1)),
      () => false,
    );
    schedule.start();
    schedule.start();
    await vi.advanceTimersByTimeAsync(FIRST_PROFILE_RETRY_MS);
    expect(attempts).toBe(1);
    schedule.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(attempts).toBe(1);
  });

  it.each([
    [1, 2500],
    [4, 20_000],
    [5, 30_000],
    [9, 30_000],
  ])('the wait after attempt %i is %i ms', (attempt, delay) => {
    expect(profileRetryDelayMs(attempt)).toBe(delay);
  });
});

describe('restore wait', () => {
  it('gives desktop mode 5 s and web mode 3 s before going on without a session', async () => {
    expect(restoreTimeoutMs(true)).toBe(5000);
    expect(restoreTimeoutMs(false)).toBe(3000);
    const never = new Promise<string>(() => undefined);
    const raced = withFallbackAfter(never, restoreTimeoutMs(false), 'none');
    await vi.advanceTimersByTimeAsync(2999);
    let settled = false;
    void raced.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(raced).resolves.toBe('none');
  });
});
