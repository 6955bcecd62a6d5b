import { describe, expect, it } from 'vitest';
import type { BusinessDataset, DatasetRow } from '../../../data/dataset';
import { selectStockAlertFigures } from './dashboard-stats';

function dataset(products: DatasetRow[], items: DatasetRow[]): BusinessDataset {
  return { products, items, product_sales: [], sales: [], logs: [] };
}

const product = (id: string, fields: DatasetRow = {}): DatasetRow => ({
  id,
  name: id,
  quantity: 5,
  lowStockThreshold: null,
  branchId: null,
  deletedAt: null,
  ...fields,
});

describe('stock alert figures', () => {
  it.each([
    ['quantity 0 and threshold 0 is low (and out)', { quantity: 0, lowStockThreshold: 0 }, true],
    ['quantity equal to the threshold is low', { quantity: 3, lowStockThreshold: 3 }, true],
    ['quantity above the threshold is not', { quantity: 4, lowStockThreshold: 3 }, false],
    ['no threshold is never low', { quantity: 0, lowStockThreshold: null }, false],
    ['a threshold given as text counts', { quantity: 2, lowStockThreshold: '5' }, true],
  ])('%s', (_case, fields, low) => {
    const figures = selectStockAlertFigures(dataset([product('p1', fields)], []));
    expect(figures.lowStock.map((entry) => entry.id)).toEqual(low ? ['p1'] : []);
  });

  it('counts live products of the branch and lists products before items, each by name', () => {
    const figures = selectStockAlertFigures(
      dataset(
        [
          product('p-z', { name: 'Zinc nails', quantity: 1, lowStockThreshold: 2 }),
          product('p-a', { name: 'Angle bar', quantity: 0, lowStockThreshold: 2 }),
          product('p-gone', { quantity: 0, lowStockThreshold: 2, deletedAt: '2026-01-01' }),
          product('p-other', { quantity: 0, lowStockThreshold: 2, branchId: 'b2' }),
          product('p-here', { name: 'Hinges', branchId: 'b1' }),
        ],
        [
          product('i-cement', { name: 'Cement', quantity: 2, lowStockThreshold: 10 }),
          product('i-svc', { name: 'Delivery', category: 'Service', lowStockThreshold: 99 }),
        ],
      ),
      'b1',
    );
    expect(figures.totalBatchProducts).toBe(3);
    expect(figures.lowStock).toEqual([
      { id: 'p-a', name: 'Angle bar', quantity: 0, threshold: 2, kind: 'product' },
      { id: 'p-z', name: 'Zinc nails', quantity: 1, threshold: 2, kind: 'product' },
      { id: 'i-cement', name: 'Cement', quantity: 2, threshold: 10, kind: 'item' },
    ]);
  });

  it('without a branch filter takes every branch', () => {
    const figures = selectStockAlertFigures(
      dataset([product('p1', { branchId: 'b1' }), product('p2', { branchId: 'b2' })], []),
      null,
    );
    expect(figures.totalBatchProducts).toBe(2);
  });
});
