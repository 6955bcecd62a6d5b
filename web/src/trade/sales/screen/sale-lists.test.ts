import { describe, expect, it } from 'vitest';
import type { Product, StockItem } from '../../catalogue/records';
import {
  catalogueServices,
  keptChoice,
  searchItems,
  searchProducts,
  searchServices,
  sellableItems,
  sellableProducts,
} from './sale-lists';

function item(id: string, fields: Partial<StockItem>): StockItem {
  return {
    id,
    name: id,
    category: 'hardware',
    barcode: null,
    unit: 'Piece',
    quantity: 5,
    ...fields,
  } as StockItem;
}

const items = [
  item('nails', { name: 'Nails 3in', barcode: '600111' }),
  item('cement', { name: 'Cement', category: 'Building', unit: 'Bag' }),
  item('empty', { name: 'Paint', quantity: 0 }),
  item('delivery', { name: 'Delivery', category: ' SERVICE ', unit: null, quantity: 0 }),
];

const products = [
  {
    id: 'amox',
    name: 'Amoxil',
    category: 'drugs',
    batchNumber: 'B-77',
    unitType: 'strip',
    barcode: null,
    quantity: 3,
  },
  {
    id: 'gone',
    name: 'Panadol',
    category: 'drugs',
    batchNumber: 'B-1',
    unitType: 'tab',
    barcode: null,
    quantity: 0,
  },
] as Product[];

describe('what the add panel lists', () => {
  it('sells goods in stock and lists services whatever their stock', () => {
    expect(sellableItems(items).map((row) => row.id)).toEqual(['nails', 'cement']);
    expect(catalogueServices(items).map((row) => row.id)).toEqual(['delivery']);
    expect(sellableProducts(products).map((row) => row.id)).toEqual(['amox']);
  });

  it.each([
    ['name', ' NAILS ', ['nails']],
    ['category', 'build', ['cement']],
    ['unit', 'bag', ['cement']],
    ['barcode', '600111', ['nails']],
    ['a blank search', '   ', ['nails', 'cement']],
    ['nothing', 'plywood', []],
  ])('finds items by %s', (_name, search, ids) => {
    expect(searchItems(sellableItems(items), search).map((row) => row.id)).toEqual(ids);
  });

  it.each([
    ['batch number', 'b-77', ['amox']],
    ['unit type', 'strip', ['amox']],
  ])('finds products by %s', (_name, search, ids) => {
    expect(searchProducts(products, search).map((row) => row.id)).toEqual(ids);
  });

  it('finds a service without a unit by the word service', () => {
    expect(searchServices(catalogueServices(items), 'service').map((row) => row.id)).toEqual([
      'delivery',
    ]);
  });

  it.each([
    ['kept while listed', 'b', ['a', 'b'], true, 'b'],
    ['first row once it drops out', 'x', ['a', 'b'], true, 'a'],
    ['nothing when the list is empty', 'x', [], true, ''],
    ['a service that drops out is cleared', 'x', ['a'], false, ''],
  ] as const)('choice %s', (_name, chosen, listed, fallBack, expected) => {
    expect(keptChoice(chosen, listed, fallBack)).toBe(expected);
  });
});
