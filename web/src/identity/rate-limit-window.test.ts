import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../tests/support/web-view';
import { RATE_LIMIT_KEY, RateLimitWindow } from './rate-limit-window';

function windowWithClock(start = 1_000_000) {
  const clock = { now: start };
  const storage = new MemoryStorage();
  const window = new RateLimitWindow({ storage: () => storage, now: () => clock.now });
  return { clock, storage, window };
}

describe('RateLimitWindow', () => {
  it('is inactive until started, then counts down in whole seconds rounded up', () => {
    const { clock, storage, window } = windowWithClock();
    expect(window.secondsLeft()).toBe(0);
    window.start();
    expect(storage.getItem(RATE_LIMIT_KEY)).toBe(String(1_000_000 + 60_000));
    expect(window.secondsLeft()).toBe(60);
    clock.now += 100;
    expect(window.secondsLeft()).toBe(60);
    clock.now += 58_900;
    expect(window.secondsLeft()).toBe(1);
    expect(window.active).toBe(true);
    clock.now += 1_000;
    expect(window.secondsLeft()).toBe(0);
    expect(window.active).toBe(false);
  });

  it('restarts from the latest rate-limit answer and takes a given length', () => {
    const { clock, window } = windowWithClock();
    window.start();
    clock.now += 30_000;
    window.start();
    expect(window.secondsLeft()).toBe(60);
    window.start(5_000);
    expect(window.secondsLeft()).toBe(5);
  });

  it.each([
    ['unreadable text', 'soon'],
    ['a time in the past', '5'],
  ])('treats %s as no window', (_name, stored) => {
    const { storage, window } = windowWithClock();
    storage.setItem(RATE_LIMIT_KEY, stored);
    expect(window.secondsLeft()).toBe(0);
  });

  it('counts as inactive when session storage refuses access', () => {
    const refusing = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    } as unknown as Storage;
    const window = new RateLimitWindow({ storage: () => refusing, now: () => 0 });
    window.start();
    expect(window.secondsLeft()).toBe(0);
  });
});
