import { beforeAll, describe, expect, it } from 'vitest';
import { formatQuantity, roundPrice, roundQuantity } from './rounding';

// The expected texts are those of an English locale, which the test run uses.
beforeAll(() => {
  expect(new Intl.NumberFormat().resolvedOptions().locale).toMatch(/^en/);
});

describe('roundQuantity', () => {
  it.each([
    // value, expected
    [1.005, 1.01], // stored just below the half; the epsilon lifts it
    [0.1 + 0.2, 0.3],
    [0.7 + 0.1, 0.8],
    [2.675, 2.68],
    [1.004999, 1],
    [12.5, 12.5],
    [1 / 3, 0.33],
    [2 / 3, 0.67],
    [1234567.891, 1234567.89],
    [0, 0],
    [-1.255, -1.25], // half up means towards +infinity for negatives
    [-0.001, 0],
  ])('%d rounds to %d', (value, expected) => {
    expect(roundQuantity(value)).toBe(expected);
  });

  it('sums of many small quantities stay on two decimals', () => {
    let total = 0;
    for (let k = 0; k < 1000; k += 1) total = roundQuantity(total + 0.1);
    expect(total).toBe(100);
  });

  it('leaves non-finite values non-finite for the callers to refuse', () => {
    expect(roundQuantity(Number.NaN)).toBeNaN();
    expect(roundQuantity(Number.POSITIVE_INFINITY)).toBe(Number.POSITIVE_INFINITY);
  });
});

describe('roundPrice', () => {
  it.each([
    [1.005, 1], // the exact binary value is below the half
    [2000.004, 2000],
    [1666.6666, 1666.67],
    [0.1 + 0.2, 0.3],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
  ])('%d rounds to %d', (value, expected) => {
    expect(roundPrice(value)).toBe(expected);
  });
});

describe('formatQuantity', () => {
  it.each([
    [1250, '1,250'],
    [2.5, '2.5'],
    [1234.567, '1,234.57'],
    [1.005, '1.01'],
    [0.1 + 0.2, '0.3'],
    [12, '12'],
    [-0, '0'],
    [-0.001, '0'],
    [-3.5, '-3.5'],
  ])('%d reads %s', (value, expected) => {
    expect(formatQuantity(value)).toBe(expected);
  });

  it('groups digits in the locale it is given', () => {
    expect(formatQuantity(1234.5, 'de-DE')).toBe('1.234,5');
  });
});
