import { describe, expect, it } from 'vitest';
import { FakeClock } from '../../tests/support/fake-clock';
import { BackoffTable, MAX_RETRY_DELAY_MS, retryDelay } from './backoff';
import { batchName } from './batch-name';
import { firstCycleDelay, reconnectDelay, rhythmDelay } from './schedule';

const LOWEST = 0;
const HIGHEST = 0.999_999;

describe('retry delay', () => {
  it.each([
    // failures so far, random draw, wait in ms
    [1, LOWEST, 10_000],
    [2, LOWEST, 20_000],
    [3, LOWEST, 40_000],
    [4, LOWEST, 80_000],
    [1, HIGHEST, 10_999],
    [0, LOWEST, 5_000],
    [-3, LOWEST, 5_000],
    [Number.NaN, LOWEST, 5_000],
    [6, HIGHEST, 300_000],
    [40, LOWEST, 300_000],
  ])('after failure %d with draw %d waits %d ms', (n, draw, expected) => {
    expect(retryDelay(n, new FakeClock(0, [draw]))).toBe(expected);
  });

  it('never exceeds five minutes, whatever the draw', () => {
    for (let n = 0; n < 20; n += 1) {
      expect(retryDelay(n, new FakeClock(0, [HIGHEST]))).toBeLessThanOrEqual(MAX_RETRY_DELAY_MS);
    }
  });
});

describe('back-off table', () => {
  it('holds a row until its time, not at it, and forgets released rows', () => {
    const table = new BackoffTable();
    table.hold(7, 10_000);
    expect(table.holds(7, 9_999)).toBe(true);
    expect(table.holds(7, 10_000)).toBe(false);
    expect(table.holds(8, 0)).toBe(false);
    table.release(7);
    expect(table.holds(7, 0)).toBe(false);
    table.hold(1, 5);
    table.hold(2, 5);
    table.clear();
    expect(table.size).toBe(0);
  });
});

describe('schedule random parts', () => {
  it.each([
    ['first cycle', 1_000, 5_000, firstCycleDelay],
    ['rhythm', 30_000, 35_000, rhythmDelay],
    ['after reconnection', 5_000, 60_000, reconnectDelay],
  ])('%s waits between %d and %d ms', (_name, low, high, delay) => {
    expect(delay(new FakeClock(0, [LOWEST]))).toBe(low);
    expect(delay(new FakeClock(0, [HIGHEST]))).toBe(high);
    expect(delay(new FakeClock(0, [0.5]))).toBeGreaterThan(low);
    expect(delay(new FakeClock(0, [0.5]))).toBeLessThan(high);
  });

  it('names a batch by its start and six base-36 characters', () => {
    const lowest = batchName(1_718_000_000_000, new FakeClock(0, [], LOWEST));
    const highest = batchName(1_718_000_000_000, new FakeClock(0, [], HIGHEST));
    expect([lowest, highest]).toEqual([
      'desktop-sync-1718000000000-000000',
      'desktop-sync-1718000000000-zzzzzz',
    ]);
  });
});
