import { describe, expect, it } from 'vitest';
import { CURRENCIES, DEFAULT_CURRENCY, findCurrency } from './currency';

describe('currency table', () => {
  it('holds 156 distinct ISO codes in code order, each with a name and a symbol', () => {
    const codes = CURRENCIES.map((currency) => currency.code);
    expect(codes).toHaveLength(156);
    expect(new Set(codes).size).toBe(156);
    expect(codes).toEqual([...codes].sort());
    for (const { code, name, symbol } of CURRENCIES) {
      expect(code).toMatch(/^[A-Z]{3}$/);
      expect(name.trim()).not.toBe('');
      expect(symbol.trim()).toBe(symbol);
      expect(symbol).not.toBe('');
    }
  });

  // Symbols that are easy to get wrong: right-to-left scripts, trailing dots, look-alikes.
  it.each([
    ['UGX', 'Ugandan Shilling', 'USh'],
    ['KES', 'Kenyan Shilling', 'KSh'],
    ['USD', 'US Dollar', '$'],
    ['EUR', 'Euro', '€'],
    ['BHD', 'Bahraini Dinar', '.د.ب'],
    ['MAD', 'Moroccan Dirham', 'د.م.'],
    ['TJS', 'Tajikistani Somoni', 'ЅМ'],
    ['VES', 'Venezuelan Bolívar', 'Bs.S'],
    ['XOF', 'West African CFA Franc', 'CFA'],
    ['ZWL', 'Zimbabwean Dollar', 'Z$'],
  ])('%s is %s with symbol %s', (code, name, symbol) => {
    expect(findCurrency(code)).toEqual({ code, name, symbol });
  });
});

describe('findCurrency', () => {
  it.each([
    ['kes', 'KES'],
    [' usd ', 'USD'],
    ['Eur', 'EUR'],
    ['', 'UGX'],
    ['XYZ', 'UGX'],
    [null, 'UGX'],
    [undefined, 'UGX'],
  ])('%j finds %s', (code, expected) => {
    expect(findCurrency(code).code).toBe(expected);
  });

  it('falls back to the Ugandan shilling', () => {
    expect(DEFAULT_CURRENCY).toEqual({ code: 'UGX', name: 'Ugandan Shilling', symbol: 'USh' });
  });
});
