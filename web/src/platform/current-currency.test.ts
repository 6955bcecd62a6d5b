import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installWebView, type WebView } from '../../tests/support/web-view';

// The current currency is page state; every test starts from a freshly loaded module.
async function freshCurrency() {
  vi.resetModules();
  return import('./current-currency');
}

let view: WebView;
beforeEach(() => {
  view = installWebView();
});
afterEach(() => {
  view.restore();
});

function currencyEvents(): unknown[] {
  return view.events
    .filter((event) => event.type === 'korvani:currency-changed')
    .map((event) => (event as CustomEvent<unknown>).detail);
}

describe('setCurrency', () => {
  it('starts at the default with version 0', async () => {
    const currency = await freshCurrency();
    expect(currency.getCurrency()).toEqual({ code: 'UGX', symbol: 'USh' });
    expect(currency.getCurrencyVersion()).toBe(0);
  });

  it.each([
    ['kes', undefined, { code: 'KES', symbol: 'KSh' }],
    ['usd', 'US$', { code: 'USD', symbol: 'US$' }],
    ['EUR', '   ', { code: 'EUR', symbol: '€' }],
    ['EUR', null, { code: 'EUR', symbol: '€' }],
    ['not-a-code', undefined, { code: 'UGX', symbol: 'USh' }],
    ['not-a-code', 'X', { code: 'UGX', symbol: 'X' }],
  ])('(%j, %j) sets %j', async (code, symbol, expected) => {
    const currency = await freshCurrency();
    currency.setCurrency(code, symbol);
    expect(currency.getCurrency()).toEqual(expected);
  });

  it('raises the version, tells subscribers and raises the event once per real change', async () => {
    const currency = await freshCurrency();
    const seen: string[] = [];
    currency.subscribeCurrency(() => seen.push(currency.getCurrency().code));

    currency.setCurrency('KES');
    currency.setCurrency('kes', 'KSh'); // same values again
    currency.setCurrency('UGX');

    expect(currency.getCurrencyVersion()).toBe(2);
    expect(seen).toEqual(['KES', 'UGX']);
    expect(currencyEvents()).toEqual([
      { code: 'KES', symbol: 'KSh' },
      { code: 'UGX', symbol: 'USh' },
    ]);
  });

  it('changes nothing when set to the default at start', async () => {
    const currency = await freshCurrency();
    currency.setCurrency('UGX');
    currency.setCurrency('nope');
    expect(currency.getCurrencyVersion()).toBe(0);
    expect(currencyEvents()).toEqual([]);
  });

  it('keeps notifying after a failing subscriber and stops after unsubscribe', async () => {
    const currency = await freshCurrency();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const later = vi.fn();
    currency.subscribeCurrency(() => {
      throw new Error('screen gone');
    });
    const unsubscribe = currency.subscribeCurrency(later);

    currency.setCurrency('USD');
    unsubscribe();
    currency.setCurrency('EUR');

    expect(later).toHaveBeenCalledTimes(1);
    expect(currency.getCurrency()).toEqual({ code: 'EUR', symbol: '€' });
    expect(currencyEvents()).toHaveLength(2);
    expect(warn).toHaveBeenCalledWith('[currency] subscriber failed:', expect.any(Error));
  });

  it('works without a window', async () => {
    view.restore();
    const currency = await freshCurrency();
    currency.setCurrency('JPY');
    expect(currency.getCurrency()).toEqual({ code: 'JPY', symbol: '¥' });
  });
});
