import { beforeAll, describe, expect, it } from 'vitest';
import { setCurrency } from './current-currency';
import { formatMoney } from './money';

// The expected texts are those of an English locale, which the test run uses.
beforeAll(() => {
  expect(new Intl.NumberFormat().resolvedOptions().locale).toMatch(/^en/);
});

const USD = { code: 'USD', symbol: '$' };
const UGX = { code: 'UGX', symbol: 'USh' };

describe('formatMoney', () => {
  it.each([
    // amount, currency, expected
    [1234.5, undefined, 'USh 1,235'],
    [1234.5, USD, '$ 1,234.5'],
    [1234.567, USD, '$ 1,234.57'],
    [0.1 + 0.2, USD, '$ 0.3'],
    [12, USD, '$ 12'],
    [0, USD, '$ 0'],
    [-0, USD, '$ 0'],
    [-0.004, USD, '$ 0'],
    [-2500.75, USD, '$ -2,500.75'],
    [-2500.75, UGX, 'USh -2,501'],
    [999.5, { code: 'JPY', symbol: '¥' }, '¥ 1,000'],
    [1500.4, { code: 'rwf', symbol: 'FRw' }, 'FRw 1,500'],
    [25000.6, { code: 'VND', symbol: '₫' }, '₫ 25,001'],
    [1e15, USD, '$ 1,000,000,000,000,000'],
    [123456789012.345, { code: 'KES', symbol: 'KSh' }, 'KSh 123,456,789,012.35'],
    [Number.NaN, USD, '$ 0'],
    [Number.POSITIVE_INFINITY, USD, '$ 0'],
    [undefined, USD, '$ 0'],
    [null, USD, '$ 0'],
    ['12', USD, '$ 0'],
    [5, { code: 'USD', symbol: '' }, '5'],
  ])('%j in %j is %j', (amount, currency, expected) => {
    expect(formatMoney(amount, currency)).toBe(expected);
  });

  it('follows the current currency when none is given', () => {
    setCurrency('KES');
    expect(formatMoney(1234.5)).toBe('KSh 1,234.5');
    setCurrency('UGX');
    expect(formatMoney(1234.5)).toBe('USh 1,235');
  });
});
