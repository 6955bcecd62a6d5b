import { describe, expect, it } from 'vitest';
import { toProduct, toStockItem, type Row } from './records';
import { changedColumns, newProductRow, newStockItemRow } from './row-values';

const NOW = '2024-06-10T09:30:00.000Z';

describe('reading stock item rows', () => {
  it.each<[string, Row, 'local' | 'cloud', Record<string, unknown>]>([
    [
      'a bare row takes every read default',
      { id: 'i1', businessId: 'b1', createdAt: NOW },
      'local',
      {
        branchId: null,
        name: '',
        category: 'other',
        barcode: null,
        purchasePrice: 0,
        price: 0,
        quantity: 0,
        unit: null,
        allowUnitConversion: false,
        conversionRate: null,
        lowStockThreshold: null,
        updatedAt: NOW,
        deletedAt: null,
        conflictStatus: 'clean',
      },
    ],
    [
      'local flags and numbers as SQLite hands them over',
      { id: 'i1', allowUnitConversion: 1, quantity: 12.5, conflict_status: 'pending_review' },
      'local',
      { allowUnitConversion: true, quantity: 12.5, conflictStatus: 'pending_review' },
    ],
    [
      'cloud numbers sent as text',
      { id: 'i1', price: '1500', conversionRate: '24', allowUnitConversion: true },
      'cloud',
      { price: 1500, conversionRate: 24, allowUnitConversion: true },
    ],
    [
      'the source product from an older cloud column',
      { id: 'i1', source_drug_id: 'p-7' },
      'cloud',
      { sourceProductId: 'p-7' },
    ],
    [
      'older columns are not read from local rows',
      { id: 'i1', sourceDrugID: 'p-7' },
      'local',
      { sourceProductId: null },
    ],
    [
      'an own source product wins over the older columns',
      { id: 'i1', sourceProductId: 'p-1', sourceDrugID: 'p-7' },
      'cloud',
      { sourceProductId: 'p-1' },
    ],
  ])('%s', (_case, row, source, expected) => {
    expect(toStockItem(row, [], source)).toMatchObject(expected);
  });
});

describe('reading product rows', () => {
  it('applies the shared defaults and the product’s own', () => {
    expect(toProduct({ id: 'p1', unitsPerPackage: 10.7, createdAt: NOW }, [])).toMatchObject({
      category: 'other',
      unitType: '',
      batchNumber: '',
      unitsPerPackage: 10,
      sellingPrice: 0,
      updatedAt: NOW,
    });
  });
});

describe('new rows', () => {
  it('fills a stock item’s defaults and queues only the given fields', () => {
    const { row, payload } = newStockItemRow(
      'b1',
      { name: 'Cement', price: '38000', unit: 'Bag', baseUnit: '  ', barcode: '', notes: 'x' },
      'i1',
      NOW,
    );
    expect(row).toMatchObject({
      category: 'other',
      price: 38000,
      baseUnit: 'Bag',
      barcode: null,
      allowUnitConversion: false,
      expiryDate: null,
      createdAt: NOW,
      updatedAt: NOW,
    });
    expect(Object.keys(payload)).toEqual([
      'id',
      'businessId',
      'branchId',
      'name',
      'barcode',
      'price',
      'unit',
      'baseUnit',
      'notes',
      'createdAt',
      'updatedAt',
    ]);
  });

  it.each([
    [{ price: 0 }, 'Selling price is required.'],
    [{ price: Number.NaN }, 'Selling price is required.'],
    [{ price: Infinity }, 'Selling price is required.'],
    [{ price: 10, quantity: 'many' }, 'Quantity must be a number.'],
    [{ price: 10, expiryDate: 'next spring' }, 'The expiry date is not a valid date.'],
  ])('refuses %j', (fields, message) => {
    expect(() => newStockItemRow('b1', fields, 'i1', NOW)).toThrow(message);
  });

  it('gives a product without expiry date its creation time and its unit type as base unit', () => {
    const { row } = newProductRow('b1', { name: 'Amoxicillin', unitType: 'Strip' }, 'p1', NOW);
    expect(row).toMatchObject({
      expiryDate: NOW,
      baseUnit: 'Strip',
      batchNumber: '',
      category: null,
    });
  });
});

describe('edited columns', () => {
  it('keeps the column order, writes undefined as null and dates as ISO text', () => {
    expect(
      changedColumns(
        {
          notes: undefined,
          expiryDate: '2026-03-01T10:00:00+03:00',
          name: 'Paint',
          allowUnitConversion: false,
        },
        ['name', 'allowUnitConversion', 'expiryDate', 'notes', 'price'],
      ),
    ).toEqual([
      ['name', 'Paint'],
      ['allowUnitConversion', false],
      ['expiryDate', '2026-03-01T07:00:00.000Z'],
      ['notes', null],
    ]);
  });
});
