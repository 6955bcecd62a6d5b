import { describe, expect, it } from 'vitest';
import { findSellableUnit, priceLine, type Row, type SaleRequest } from './sale-line';

const piece: Row = {
  id: 'u-piece',
  unitName: 'Piece',
  conversionToSmallestUnit: 1,
  sellingPrice: 1000,
  finalSellingPrice: null,
  isActive: 1,
  canSell: 1,
};
const box: Row = {
  id: 'u-box',
  unitName: 'Box',
  conversionToSmallestUnit: 6,
  sellingPrice: 6000,
  finalSellingPrice: 5500,
  isActive: 1,
  canSell: 1,
};

describe('finding the sold unit', () => {
  it.each([
    ['the main unit when no name is given', [piece, box], undefined, 'u-piece'],
    ['the main unit when the name is blank', [piece, box], '   ', 'u-piece'],
    ['a name in any case, trimmed', [piece, box], '  bOX ', 'u-box'],
    ['no unit for an unknown name', [piece, box], 'Crate', null],
    ['not an inactive unit', [{ ...box, isActive: 0 }], 'Box', null],
    ['not a unit that cannot be sold', [{ ...box, canSell: false }], 'Box', null],
    ['the first of two units of the same name', [{ ...box, id: 'u-old' }, box], 'box', 'u-old'],
  ])('finds %s', (_case, units, soldUnit, expected) => {
    const unit = findSellableUnit(units, soldUnit, 'Piece');
    expect(unit?.id ?? null).toBe(expected);
  });
});

describe('pricing a line', () => {
  const request: SaleRequest = {
    businessId: 's',
    itemId: 'i',
    clientName: '',
    quantity: 6,
    staffName: '',
    staffUid: '',
    soldQuantity: 1,
    soldUnit: 'Box',
  };
  const item = { mainUnit: 'Piece', basePrice: 1000, purchasePrice: 800, branchId: 'b-item' };

  it.each([
    ['the final price of the unit', box, 5500, 6],
    ['the unit price when no final price is set', { ...box, finalSellingPrice: null }, 6000, 6],
    ['the item price with factor 1 without a unit', null, 1000, 1],
  ])('charges %s', (_case, unit, unitPrice, factor) => {
    expect(priceLine(request, item, unit)).toMatchObject({
      unitPrice,
      conversionToSmallestUnit: factor,
      totalAmount: unitPrice,
      unitCostPrice: 800 * factor,
      totalCostPrice: 4800,
      profit: unitPrice - 4800,
    });
  });

  it('falls back to the stored quantity, the main unit, the item branch and zero prices', () => {
    const line = priceLine(
      { ...request, soldQuantity: undefined, soldUnit: '', branchId: '' },
      { mainUnit: null, basePrice: null, purchasePrice: null, branchId: 'b-item' },
      null,
    );
    expect(line).toEqual({
      branchId: 'b-item',
      soldQuantity: 6,
      soldUnit: null,
      selectedUnitId: null,
      conversionToSmallestUnit: 1,
      unitPrice: 0,
      totalAmount: 0,
      unitCostPrice: 0,
      totalCostPrice: 0,
      profit: 0,
    });
  });
});
