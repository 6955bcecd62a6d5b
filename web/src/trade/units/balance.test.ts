import { beforeAll, describe, expect, it, vi } from 'vitest';
import { formatStockBalance } from './balance';
import { legacyCartonItem, palletItem, unit } from './fixtures';
import type { UnitItem } from './types';

// The expected texts are those of an English locale, which the test run uses.
beforeAll(() => {
  expect(new Intl.NumberFormat().resolvedOptions().locale).toMatch(/^en/);
});

const WARNING = '[inventory-integrity] Invalid stock state; using smallest-unit fallback.';

const cartonBoxPiece = (quantity: number): UnitItem => ({
  id: 'item-cbp',
  quantity,
  units: [unit('Piece', 1), unit('Carton', 24), unit('Box', 6)],
});

// Wire sold by the 2.5 m coil and by the metre.
const wire = (quantity: number): UnitItem => ({
  quantity,
  units: [unit('Coil', 2.5, { unitLabel: 'Coil (2.5 m)' }), unit('Metre', 1, { unitLabel: ' ' })],
});

describe('formatStockBalance', () => {
  it.each<[string, UnitItem, string]>([
    ['87 pieces', cartonBoxPiece(87), '3 Carton, 2 Box, 3 Piece'],
    ['77 pieces, with no zero parts', cartonBoxPiece(77), '3 Carton, 5 Piece'],
    ['a whole number of cartons', cartonBoxPiece(48), '2 Carton'],
    ['nothing in stock', cartonBoxPiece(0), '0 Piece'],
    ['less than one piece', cartonBoxPiece(0.5), '0 Piece'],
    ['a fraction of a piece left over', cartonBoxPiece(12.5), '2 Box'],
    ['a remainder after a floating-point sum', cartonBoxPiece(0.1 + 0.2 + 5.7), '1 Box'],
    ['no quantity recorded', { units: cartonBoxPiece(0).units ?? [] }, '0 Piece'],
    [
      'a deep hierarchy',
      palletItem(480 * 2 + 24 * 3 + 6 + 5),
      '2 Pallet, 3 Carton, 1 Box, 5 Piece',
    ],
    ['a thousand cartons, grouped', cartonBoxPiece(24_000), '1,000 Carton'],
    ['half a metre left over after coils', wire(8), '3 Coil (2.5 m)'],
    ['labels before names, blank labels ignored', wire(9.5), '3 Coil (2.5 m), 2 Metre'],
    [
      'whole packs of 1.1 kg',
      { quantity: 3.3, units: [unit('Pack', 1.1), unit('Kg', 1)] },
      '3 Pack',
    ],
    ['whole bars of 2.2 m', { quantity: 6.6, units: [unit('Bar', 2.2), unit('M', 1)] }, '3 Bar'],
    ['a single unit, dropping the fraction', { quantity: 4.75, units: [unit('Kg', 1)] }, '4 Kg'],
  ])('shows %s', (_, item, expected) => {
    expect(formatStockBalance(item)).toBe(expected);
  });

  it.each<[string, UnitItem, string]>([
    ['a two-unit item', legacyCartonItem(2.5), '2.5 Carton / 60 Bottle'],
    [
      'a two-unit item with a fraction of a bottle',
      legacyCartonItem(0.01),
      '0.01 Carton / 0.24 Bottle',
    ],
    [
      'a two-unit item switched off',
      legacyCartonItem(2.5, { allowUnitConversion: false }),
      '2.5 Carton',
    ],
    ['a single-unit product', { quantity: 1250, unitType: 'Kg' }, '1,250 Kg'],
    ['a single-unit item in debt', { quantity: -3, unit: 'Bag' }, '-3 Bag'],
    ['an item with no unit names', { quantity: 0.1 + 0.2 }, '0.3 unit'],
  ])('shows the main unit for %s', (_, item, expected) => {
    expect(formatStockBalance(item)).toBe(expected);
  });
});

describe('formatStockBalance on a broken hierarchy', () => {
  const twoSmallest = (id: string, quantity: number): UnitItem => ({
    id,
    quantity,
    units: [unit('Box', 6), unit('Piece', 1), unit('Each', 1)],
  });

  it.each<[string, UnitItem, string]>([
    ['two smallest units', twoSmallest('bal-1', 87), '87 Piece (integrity check required)'],
    ['negative stock', cartonBoxPiece(-5), '0 Piece (integrity check required)'],
    ['unreadable stock', cartonBoxPiece(Number.NaN), '0 Piece (integrity check required)'],
    [
      'no smallest unit, falling back to the base unit',
      {
        quantity: 7.5,
        baseUnit: 'Each',
        units: [unit('Box', 6), unit('Pc', 1, { isSmallestUnit: false })],
      },
      '7.5 Each (integrity check required)',
    ],
  ])('falls back to smallest units for %s', (_, item, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(formatStockBalance(item)).toBe(expected);
  });

  it('warns once per item and problem however often the row is drawn', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const item = twoSmallest('bal-once', 12);
    for (let k = 0; k < 5; k += 1) formatStockBalance(item);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith(WARNING, {
      itemId: 'bal-once',
      quantity: 12,
      messages: [
        'Unit hierarchy must contain exactly one smallest unit.',
        'Unit conversion factors must decrease toward the smallest unit.',
      ],
    });

    formatStockBalance({ ...item, quantity: -1 });
    formatStockBalance(twoSmallest('bal-other', 12));
    expect(warn).toHaveBeenCalledTimes(3);
  });

  it('does not warn about a sound hierarchy', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    formatStockBalance(palletItem(100));
    expect(warn).not.toHaveBeenCalled();
  });
});
