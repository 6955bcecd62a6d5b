import { describe, expect, it } from 'vitest';
import type { BusinessDataset } from './dataset-cache';
import { activityLogsOf, inBranch, productSalesOf, stockItemsOf } from './selectors';

const dataset: BusinessDataset = {
  products: [],
  items: [
    { id: 'i1', name: 'Nails 2"', branchId: 'north' },
    { id: 'i2', name: 'cement', branchId: null },
    { id: 'i3', name: 'Binding wire', branchId: 'south' },
    { id: 'i4', name: 'Anchor bolts', branchId: 'north', deletedAt: '2024-05-01T00:00:00.000Z' },
  ],
  product_sales: [
    { id: 's1', branchId: 'north' },
    { id: 's2', branchId: null },
    { id: 's3', branchId: 'south' },
    { id: 's4', branchId: 'north', deletedAt: '' },
  ],
  sales: [],
  logs: [
    { id: 'l1', timestamp: '2024-06-01T08:00:00.000Z', branchId: 'north' },
    { id: 'l2', timestamp: '2024-06-01T09:00:00.000Z', branchId: null },
    { id: 'l3', timestamp: '2024-06-01T10:00:00.000Z', scope: 'system' },
    { id: 'l4', timestamp: '2024-06-01T07:00:00.000Z', branchId: 'south' },
  ],
};

const ids = (rows: { id?: unknown }[]) => rows.map((row) => row.id);

describe('list selectors', () => {
  it('pass rows of the branch and rows of no branch, and everything without a branch', () => {
    const cases: [string | null | undefined, unknown, boolean][] = [
      [null, 'north', true],
      ['', 'north', true],
      ['north', 'north', true],
      ['north', null, true],
      ['north', undefined, true],
      ['north', 'south', false],
    ];
    for (const [branch, rowBranch, passes] of cases) {
      expect(inBranch({ branchId: rowBranch }, branch)).toBe(passes);
    }
  });

  it('sort live stock items by name and leave deleted ones out', () => {
    expect(ids(stockItemsOf(dataset))).toEqual(['i3', 'i2', 'i1']);
    expect(ids(stockItemsOf(dataset, 'north'))).toEqual(['i2', 'i1']);
  });

  it('keep sale lines of no branch and cut at the limit', () => {
    expect(ids(productSalesOf(dataset, 200, 'north'))).toEqual(['s1', 's2', 's4']);
    expect(ids(productSalesOf(dataset, 1))).toEqual(['s1']);
  });

  it('list business-visible activity newest first', () => {
    expect(ids(activityLogsOf(dataset))).toEqual(['l2', 'l1', 'l4']);
    expect(ids(activityLogsOf(dataset, 40, 'south'))).toEqual(['l2', 'l4']);
  });
});
