// Amounts as shown on screens, receipts and reports: the currency symbol, a blank and the
// amount in the user's locale.

import { getCurrency, type CurrencySetting } from './current-currency';

// Currencies whose smallest everyday unit is the whole unit.
const WHOLE_UNIT_CODES: ReadonlySet<string> = new Set(['UGX', 'JPY', 'RWF', 'VND']);

// Building a number formatter is costly next to using one; amounts are formatted by the
// hundred when a list renders.
const formatters = new Map<string, Intl.NumberFormat>();

function formatterFor(code: string): Intl.NumberFormat {
  const key = code.trim().toUpperCase();
  let formatter = formatters.get(key);
  if (formatter === undefined) {
    formatter = new Intl.NumberFormat(undefined, {
      useGrouping: true,
      // Amounts that round to zero are shown without a minus sign.
      signDisplay: 'negative',
      minimumFractionDigits: 0,
      maximumFractionDigits: WHOLE_UNIT_CODES.has(key) ? 0 : 2,
    });
    formatters.set(key, formatter);
  }
  return formatter;
}

/**
 * Formats `amount` in the given currency, else the page's current one. Anything that is not a
 * finite number (NaN, infinities, missing values, numeric text) is shown as 0.
 */
export function formatMoney(amount: unknown, currency?: CurrencySetting): string {
  const value = typeof amount === 'number' && Number.isFinite(amount) ? amount : 0;
  const { code, symbol } = currency ?? getCurrency();
  return `${symbol} ${formatterFor(code).format(value)}`.trim();
}
