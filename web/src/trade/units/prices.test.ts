import { describe, expect, it } from 'vitest';
import { legacyCartonItem, palletItem, unit } from './fixtures';
import { buildUnitPriceLadder, getUnitSellingPrice } from './prices';
import type { ItemUnit, UnitItem } from './types';

describe('getUnitSellingPrice', () => {
  it.each<[string, UnitItem, string, number]>([
    ['the final price of a unit', palletItem(0), 'piece', 450],
    ['the selling price while no final price is set', palletItem(0), 'Carton', 10000],
    ['the base price for an unknown unit', palletItem(0), 'Drum', 9000],
    ['the base price for a removed unit', palletItem(0), 'Crate', 9000],
    ['a legacy alternate unit, unrounded', legacyCartonItem(0), ' bottle ', 375],
    [
      'a legacy alternate unit of an odd price',
      legacyCartonItem(0, { conversionRate: 7 }),
      'Bottle',
      9000 / 7,
    ],
    ['a legacy main unit', legacyCartonItem(0), 'Carton', 9000],
    [
      'a legacy alternate switched off',
      legacyCartonItem(0, { allowUnitConversion: false }),
      'Bottle',
      9000,
    ],
  ])('is %s', (_, item, unitName, expected) => {
    expect(getUnitSellingPrice(item, 9000, unitName)).toBe(expected);
  });
});

type PriceFields = Pick<
  ItemUnit,
  | 'unitName'
  | 'autoCalculatedPrice'
  | 'manualOverridePrice'
  | 'finalSellingPrice'
  | 'sellingPrice'
  | 'isPriceOverridden'
  | 'pricingMode'
>;

const prices = (units: readonly ItemUnit[]): PriceFields[] =>
  units.map((u) => ({
    unitName: u.unitName,
    autoCalculatedPrice: u.autoCalculatedPrice,
    manualOverridePrice: u.manualOverridePrice,
    finalSellingPrice: u.finalSellingPrice,
    sellingPrice: u.sellingPrice,
    isPriceOverridden: u.isPriceOverridden,
    pricingMode: u.pricingMode,
  }));

const auto = (unitName: string, price: number): PriceFields => ({
  unitName,
  autoCalculatedPrice: price,
  manualOverridePrice: null,
  finalSellingPrice: price,
  sellingPrice: price,
  isPriceOverridden: false,
  pricingMode: 'auto',
});

describe('buildUnitPriceLadder', () => {
  it('prices every unit in proportion to the largest in auto mode', () => {
    const units = [unit('Piece', 1, { sellingPrice: 1 }), unit('Carton', 24), unit('Box', 6)];
    expect(prices(buildUnitPriceLadder(units, 48000, 'auto'))).toEqual([
      auto('Carton', 48000),
      auto('Box', 12000),
      auto('Piece', 2000),
    ]);
  });

  it('rounds derived prices on the binary value, not half up', () => {
    // 1.005 per piece is stored just below the half and so stays 1.
    const units = [unit('Pack', 1000), unit('Piece', 1)];
    const [, piece] = buildUnitPriceLadder(units, 1005, 'auto');
    expect(piece?.autoCalculatedPrice).toBe(1);
    const [, third] = buildUnitPriceLadder([unit('Set', 3), unit('Piece', 1)], 100, 'auto');
    expect(third?.autoCalculatedPrice).toBe(33.33);
  });

  it('keeps typed prices in manual mode, taking the first one present', () => {
    const units = [
      unit('Carton', 24, { manualOverridePrice: 47000, finalSellingPrice: 46000 }),
      unit('Box', 6, { finalSellingPrice: 12500.456 }),
      unit('Piece', 1, { sellingPrice: 2100 }),
    ];
    const built = buildUnitPriceLadder(units, 48000, 'manual');
    expect(built.map((u) => [u.manualOverridePrice, u.finalSellingPrice, u.sellingPrice])).toEqual([
      [47000, 47000, 47000],
      [12500.46, 12500.46, 12500.46],
      [2100, 2100, 2100],
    ]);
    expect(built.map((u) => u.autoCalculatedPrice)).toEqual([48000, 12000, 2000]);
    expect(built.every((u) => u.isPriceOverridden && u.pricingMode === 'manual')).toBe(true);
  });

  it('leaves a unit priced by hand alone in auto mode', () => {
    const units = [
      unit('Carton', 24),
      unit('Piece', 1, { isPriceOverridden: true, manualOverridePrice: 2500 }),
    ];
    const [carton, piece] = buildUnitPriceLadder(units, 48000, 'auto');
    expect(carton).toMatchObject({ isPriceOverridden: false, finalSellingPrice: 48000 });
    expect(piece).toMatchObject({
      autoCalculatedPrice: 2000,
      manualOverridePrice: 2500,
      finalSellingPrice: 2500,
      isPriceOverridden: true,
      pricingMode: 'auto',
    });
  });

  it('links each unit to the next larger one with the step between them', () => {
    const units = [unit('Piece', 1), unit('Pallet', 480), unit('Box', 6), unit('Carton', 24)];
    const built = buildUnitPriceLadder(units, 100, 'auto');
    expect(built.map((u) => [u.unitName, u.parentUnitId, u.conversionToParent])).toEqual([
      ['Pallet', null, 1],
      ['Carton', 'u-pallet', 20],
      ['Box', 'u-carton', 4],
      ['Piece', 'u-box', 6],
    ]);
  });

  it('writes 0 rather than NaN for a price it cannot compute', () => {
    const built = buildUnitPriceLadder([unit('Box', 6), unit('Piece', 1)], Number.NaN, 'auto');
    expect(built.map((u) => u.finalSellingPrice)).toEqual([0, 0]);
  });

  it('does not change the units it is given', () => {
    const units = [unit('Piece', 1), unit('Box', 6)];
    const before = structuredClone(units);
    buildUnitPriceLadder(units, 600, 'manual');
    expect(units).toEqual(before);
  });
});
