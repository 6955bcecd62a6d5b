import { describe, expect, it } from 'vitest';
import { legacyCartonItem, palletItem, unit } from './fixtures';
import {
  findItemUnit,
  getSellableUnitNames,
  getSmallestUnitName,
  getUnitLadder,
  hasMultipleUnits,
} from './hierarchy';
import type { UnitItem } from './types';

const names = (item: UnitItem) => getUnitLadder(item).map((u) => u.unitName);

describe('getUnitLadder', () => {
  it('orders active units largest first and leaves removed ones out', () => {
    expect(names(palletItem(0))).toEqual(['Pallet', 'Carton', 'Box', 'Piece']);
  });

  it('keeps the listed order of units with equal factors and puts unreadable factors last', () => {
    const item = { units: [unit('Each', 1), unit('Odd', Number.NaN), unit('Piece', 1)] };
    expect(names(item)).toEqual(['Each', 'Piece', 'Odd']);
  });

  it.each<[string, UnitItem, string[], number[]]>([
    ['two-unit item', legacyCartonItem(1), ['Carton', 'Bottle'], [24, 1]],
    [
      'alternate unit switched off',
      legacyCartonItem(1, { allowUnitConversion: false }),
      ['Carton'],
      [1],
    ],
    ['alternate without a name', legacyCartonItem(1, { alternateUnit: '  ' }), ['Carton'], [1]],
    ['alternate with rate 0', legacyCartonItem(1, { conversionRate: 0 }), ['Carton'], [1]],
    ['product naming its unit in unitType', { unitType: 'Kg' }, ['Kg'], [1]],
    ['item with no unit names at all', {}, ['unit'], [1]],
    [
      'units present but all removed',
      { unit: 'Bag', units: [unit('Box', 6, { isActive: false })] },
      ['Bag'],
      [1],
    ],
  ])('builds the legacy ladder for a %s', (_, item, expectedNames, factors) => {
    const ladder = getUnitLadder(item);
    expect(ladder.map((u) => u.unitName)).toEqual(expectedNames);
    expect(ladder.map((u) => u.conversionToSmallestUnit)).toEqual(factors);
    expect(ladder.map((u) => u.id)).toEqual(expectedNames.map((n) => `legacy:${n}`));
    expect(ladder.filter((u) => u.isSmallestUnit)).toHaveLength(1);
    expect(ladder.at(-1)?.isSmallestUnit).toBe(true);
    expect(ladder[0]?.isDefaultSalesUnit && ladder[0].isDefaultPurchaseUnit).toBe(true);
  });

  it('makes only the main unit of a two-unit item a default unit', () => {
    const [, bottle] = getUnitLadder(legacyCartonItem(1));
    expect(bottle).toMatchObject({ isDefaultSalesUnit: false, isDefaultPurchaseUnit: false });
  });
});

describe('findItemUnit', () => {
  it.each<[string, UnitItem, string | null, string | undefined]>([
    ['an exact id', palletItem(0), 'u-box', 'Box'],
    ['a name in another case with blanks', palletItem(0), '  cARTON ', 'Carton'],
    ['the name of a removed unit', palletItem(0), 'Crate', undefined],
    ['an unknown name', palletItem(0), 'Drum', undefined],
    ['an empty argument', { units: [unit('', 1)] }, '  ', undefined],
    ['no argument', palletItem(0), null, undefined],
    ['a legacy id', legacyCartonItem(1), 'legacy:Bottle', 'Bottle'],
    ['a legacy name', legacyCartonItem(1), 'bottle', 'Bottle'],
  ])('finds by %s', (_, item, wanted, expected) => {
    expect(findItemUnit(item, wanted)?.unitName).toBe(expected);
  });
});

describe('getSmallestUnitName', () => {
  it.each<[string, UnitItem, string]>([
    ['the unit flagged smallest', palletItem(0, { baseUnit: 'Each' }), 'Piece'],
    [
      'the base unit when no active unit is smallest',
      { baseUnit: 'Each', unitType: 'Box', units: [unit('Box', 6)] },
      'Each',
    ],
    [
      'the product unit type after an empty base unit',
      { baseUnit: ' ', unitType: 'Kg', unit: 'Bag' },
      'Kg',
    ],
    ['the stock item unit last', { baseUnit: null, unit: 'Bag' }, 'Bag'],
    ['"unit" when nothing is named', {}, 'unit'],
    ['the main unit of a legacy item, not its alternate', legacyCartonItem(1), 'Carton'],
  ])('is %s', (_, item, expected) => {
    expect(getSmallestUnitName(item)).toBe(expected);
  });
});

describe('hasMultipleUnits', () => {
  it.each<[string, UnitItem, boolean]>([
    ['a hierarchy', palletItem(0), true],
    ['a single active unit', { units: [unit('Piece', 1)] }, false],
    [
      'a larger unit that was removed',
      { units: [unit('Piece', 1), unit('Box', 6, { isActive: false })] },
      false,
    ],
    ['a legacy alternate unit', legacyCartonItem(1), true],
    [
      'a legacy alternate unit switched off',
      legacyCartonItem(1, { allowUnitConversion: false }),
      false,
    ],
    [
      'a legacy alternate with a negative rate',
      legacyCartonItem(1, { conversionRate: -24 }),
      false,
    ],
    ['a legacy alternate with no rate', legacyCartonItem(1, { conversionRate: null }), false],
  ])('%s: %s', (_, item, expected) => {
    expect(hasMultipleUnits(item)).toBe(expected);
  });
});

describe('getSellableUnitNames', () => {
  it('lists sellable units largest first', () => {
    expect(getSellableUnitNames(palletItem(0))).toEqual(['Carton', 'Box', 'Piece']);
    expect(getSellableUnitNames(legacyCartonItem(1))).toEqual(['Carton', 'Bottle']);
  });
});
