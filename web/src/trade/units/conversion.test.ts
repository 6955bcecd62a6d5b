import { describe, expect, it } from 'vitest';
import { toBaseQuantity, toPurchaseUnitQuantity } from './conversion';
import { legacyCartonItem, palletItem, unit } from './fixtures';
import type { UnitItem } from './types';

// Fabric sold by the roll of 2.5 m and by the metre.
const fabric: UnitItem = {
  units: [unit('Metre', 1), unit('Roll', 2.5, { isDefaultPurchaseUnit: true })],
};
// Sugar counted in half-kilogram packs: a kilogram holds two.
const sugar: UnitItem = {
  units: [unit('Half Kg', 1), unit('Kg', 2), unit('Sack', 100, { isDefaultPurchaseUnit: true })],
};

describe('toBaseQuantity', () => {
  it.each<[string, UnitItem, number, string, number]>([
    ['pallets down to pieces', palletItem(0), 2, 'Pallet', 960],
    ['cartons', palletItem(0), 3, 'carton', 72],
    ['boxes by a fraction', palletItem(0), 1.5, 'Box', 9],
    ['pieces as they are', palletItem(0), 7, 'Piece', 7],
    ['a floating-point sum', palletItem(0), 0.1 + 0.2, 'Piece', 0.3],
    ['an unknown unit with factor 1', palletItem(0), 4, 'Drum', 4],
    ['a removed unit with factor 1', palletItem(0), 4, 'Crate', 4],
    ['rolls of 2.5 m', fabric, 3, 'Roll', 7.5],
    ['a third of a roll, rounded', fabric, 1 / 3, 'Roll', 0.83],
    ['half-kilogram packs from kilograms', sugar, 0.5, 'Kg', 1],
    ['sacks of 50 kg', sugar, 2, 'Sack', 200],
    ['legacy alternate units as a share of the main unit', legacyCartonItem(0), 6, 'bottle', 0.25],
    ['legacy alternate name with blanks and capitals', legacyCartonItem(0), 6, '  BOTTLE ', 0.25],
    ['one legacy bottle, rounded', legacyCartonItem(0), 1, 'Bottle', 0.04],
    ['legacy main units as they are', legacyCartonItem(0), 2, 'Carton', 2],
    [
      'legacy alternate switched off',
      legacyCartonItem(0, { allowUnitConversion: false }),
      6,
      'Bottle',
      6,
    ],
    ['a single-unit item', { unit: 'Kg' }, 1.005, 'Kg', 1.01],
  ])('converts %s', (_, item, quantity, unitName, expected) => {
    expect(toBaseQuantity(item, quantity, unitName)).toBe(expected);
  });
});

describe('toPurchaseUnitQuantity', () => {
  it.each<[string, UnitItem, number, number, string]>([
    ['pieces in cartons', palletItem(0), 60, 2.5, 'Carton'],
    ['a third of a carton, rounded', palletItem(0), 8, 0.33, 'Carton'],
    ['metres in rolls of 2.5 m', fabric, 10, 4, 'Roll'],
    [
      'no purchase unit: the product unit type',
      { unitType: 'Bag', unit: 'Sack', units: [unit('Kg', 1)] },
      5,
      5,
      'Bag',
    ],
    ['no purchase unit: the item unit', { unit: 'Sack' }, 5, 5, 'Sack'],
    ['no names at all', {}, 5, 5, 'unit'],
    [
      'a purchase unit with a zero factor',
      { units: [unit('Box', 0, { isDefaultPurchaseUnit: true })] },
      5,
      5,
      'Box',
    ],
    [
      'a removed purchase unit',
      { unit: 'Bag', units: [unit('Box', 6, { isDefaultPurchaseUnit: true, isActive: false })] },
      12,
      12,
      'Bag',
    ],
  ])('expresses %s', (_, item, stored, quantity, unitName) => {
    expect(toPurchaseUnitQuantity(item, stored)).toEqual({ quantity, unitName });
  });
});
