import { describe, expect, it } from 'vitest';
import { UNIT_MESSAGES, completeUnits, unitListProblem, type UnitInput } from './unit-rules';

const piece: UnitInput = {
  unitName: 'Piece',
  conversionToSmallestUnit: 1,
  isSmallestUnit: true,
  isDefaultSalesUnit: true,
};
const box: UnitInput = { unitName: 'Box', conversionToSmallestUnit: 6 };
const carton: UnitInput = {
  unitName: 'Carton',
  conversionToSmallestUnit: 24,
  isDefaultPurchaseUnit: true,
};

describe('which unit lists are refused', () => {
  it.each<[string, UnitInput[], string | null, string | null]>([
    ['a complete hierarchy', [piece, box, carton], null, null],
    ['flags given as 0/1', [{ ...piece, isSmallestUnit: 1 }, box, carton], null, null],
    ['no units', [], UNIT_MESSAGES.none, UNIT_MESSAGES.none],
    [
      'two blank names (cloud tests uniqueness first)',
      [piece, { ...box, unitName: ' ' }, { ...carton, unitName: '' }],
      UNIT_MESSAGES.unnamed,
      UNIT_MESSAGES.duplicate,
    ],
    [
      'one blank name',
      [piece, { ...box, unitName: '  ' }, carton],
      UNIT_MESSAGES.unnamed,
      UNIT_MESSAGES.unnamed,
    ],
    [
      'Box and box',
      [piece, { ...box, unitName: ' Box ' }, { ...carton, unitName: 'box' }],
      UNIT_MESSAGES.duplicate,
      UNIT_MESSAGES.duplicate,
    ],
    [
      'two smallest units',
      [piece, { ...box, isSmallestUnit: true }, carton],
      UNIT_MESSAGES.smallest,
      UNIT_MESSAGES.smallest,
    ],
    [
      'no default sales unit',
      [{ ...piece, isDefaultSalesUnit: false }, box, carton],
      UNIT_MESSAGES.sales,
      UNIT_MESSAGES.sales,
    ],
    [
      'no default purchase unit',
      [piece, box, { ...carton, isDefaultPurchaseUnit: false }],
      UNIT_MESSAGES.purchase,
      UNIT_MESSAGES.purchase,
    ],
    [
      'a zero factor',
      [piece, { ...box, conversionToSmallestUnit: 0 }, carton],
      UNIT_MESSAGES.factor,
      UNIT_MESSAGES.factor,
    ],
    [
      'a factor that is not a number',
      [piece, { ...box, conversionToSmallestUnit: 'six' }, carton],
      UNIT_MESSAGES.factor,
      UNIT_MESSAGES.factor,
    ],
    [
      'a smallest unit of factor 2',
      [{ ...piece, conversionToSmallestUnit: 2 }, box, carton],
      UNIT_MESSAGES.smallestFactor,
      UNIT_MESSAGES.smallestFactor,
    ],
  ])('%s', (_case, units, local, cloud) => {
    expect(unitListProblem(units, 'local')).toBe(local);
    expect(unitListProblem(units, 'cloud')).toBe(cloud);
  });
});

describe('completed unit rows', () => {
  const owner = { businessId: 'b1', stockItemId: 'i1', now: '2024-06-10T09:30:00.000Z' };

  it('trims names, labels and barcodes, keeps given ids and makes the others', () => {
    const [first, second] = completeUnits(
      [
        {
          ...piece,
          id: 'u-piece',
          unitName: ' Piece ',
          unitLabel: ' ',
          barcode: ' 600100 ',
          productId: 'p9',
        },
        { ...box, unitLabel: ' Box of 6 ', barcode: '  ', isActive: false },
      ],
      { ...owner, stampCreated: false },
    );
    expect(first).toMatchObject({
      id: 'u-piece',
      businessId: 'b1',
      productId: null,
      stockItemId: 'i1',
      unitName: 'Piece',
      unitLabel: 'Piece',
      barcode: '600100',
      pricingMode: 'manual',
      canSell: true,
      canPurchase: false,
      isActive: true,
      updatedAt: owner.now,
    });
    expect(first).not.toHaveProperty('createdAt');
    expect(second).toMatchObject({ unitLabel: 'Box of 6', barcode: null, isActive: true });
    expect(second?.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('stamps the creation time for the local store', () => {
    const [unit] = completeUnits([piece], { ...owner, stampCreated: true });
    expect(unit?.createdAt).toBe(owner.now);
  });
});
