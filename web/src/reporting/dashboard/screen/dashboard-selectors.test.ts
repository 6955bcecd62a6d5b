import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BusinessDataset, DatasetRow } from '../../../data/dataset';
import {
  activityKindOf,
  dashboardStatsOf,
  isAddition,
  localDayTest,
  mostSoldOf,
  recentActivityOf,
  recentSalesOf,
  todaySummaryOf,
} from './dashboard-selectors';

// Kampala is three hours ahead of UTC all year: 22:30 UTC on the 9th is already the 10th there.
const PREVIOUS_TZ = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Africa/Kampala';
});
afterAll(() => {
  process.env.TZ = PREVIOUS_TZ;
});

// 10 June 2024, 09:30 in Kampala.
const NOW = new Date('2024-06-10T06:30:00.000Z');

function dataset(lists: Partial<BusinessDataset>): BusinessDataset {
  return { products: [], items: [], product_sales: [], sales: [], logs: [], ...lists };
}

const product = (id: string, fields: DatasetRow = {}): DatasetRow => ({
  id,
  name: id,
  quantity: 10,
  purchasePrice: 100,
  expiryDate: '2030-01-01T00:00:00.000Z',
  lowStockThreshold: null,
  conflictStatus: 'clean',
  branchId: null,
  deletedAt: null,
  ...fields,
});

const item = (id: string, fields: DatasetRow = {}): DatasetRow => ({
  id,
  name: id,
  category: 'hardware',
  quantity: 10,
  purchasePrice: 50,
  price: 80,
  expiryDate: null,
  lowStockThreshold: null,
  conflictStatus: 'clean',
  branchId: null,
  deletedAt: null,
  ...fields,
});

const sale = (id: string, fields: DatasetRow = {}): DatasetRow => ({
  id,
  quantity: 1,
  soldQuantity: null,
  totalAmount: 1000,
  timestamp: '2024-06-10T05:00:00.000Z',
  branchId: null,
  deletedAt: null,
  ...fields,
});

const log = (id: string, fields: DatasetRow = {}): DatasetRow => ({
  id,
  action: '',
  actionType: null,
  itemName: 'Cement',
  description: '',
  performedBy: 'Amina Nakato',
  timestamp: '2024-06-10T05:00:00.000Z',
  branchId: null,
  ...fields,
});

describe('the branch filter', () => {
  // One row of each list in branch b1, one in b2 and one of no branch.
  const branched = dataset({
    products: ['b1', 'b2', null].map((branchId, n) => product(`p${n}`, { branchId })),
    items: ['b1', 'b2', null].map((branchId, n) => item(`i${n}`, { branchId })),
    product_sales: ['b1', 'b2', null].map((branchId, n) =>
      sale(`ps${n}`, { branchId, productName: 'Amoxil' }),
    ),
    sales: ['b1', 'b2', null].map((branchId, n) => sale(`s${n}`, { branchId, itemName: 'Nails' })),
    logs: ['b1', 'b2', null].map((branchId, n) =>
      log(`l${n}`, { branchId, actionType: 'inventory_add' }),
    ),
  });

  it.each([
    ['no filter', null, 3],
    ['an empty filter', '', 3],
    ['branch b1 (its rows and the unbranched ones)', 'b1', 2],
  ])('with %s every selector keeps the rows it should', (_case, branch, rows) => {
    const stats = dashboardStatsOf(branched, branch, NOW);
    const summary = todaySummaryOf(branched, branch, NOW);
    expect(stats.totalBatchProducts).toBe(rows);
    expect(stats.totalInventoryItems).toBe(rows);
    expect(summary.itemsSoldToday).toBe(rows * 2);
    expect(summary.itemsAddedToday).toBe(rows);
    expect(recentActivityOf(branched, 15, branch)).toHaveLength(rows);
    expect(recentSalesOf(branched, 12, branch)).toHaveLength(rows * 2);
    expect(mostSoldOf(branched, 8, branch)).toEqual([
      { name: 'Amoxil', count: rows },
      { name: 'Nails', count: rows },
    ]);
  });
});

describe('dashboard stats', () => {
  it('counts, values and sorts stock into expired, critical and low lists in dataset order', () => {
    const stats = dashboardStatsOf(
      dataset({
        products: [
          product('p-expired', { expiryDate: '2024-06-10T06:00:00.000Z', quantity: 2 }),
          product('p-critical', { expiryDate: '2024-07-01', quantity: 0, lowStockThreshold: 0 }),
          product('p-later', {
            expiryDate: '2024-07-11T00:00:00.000Z',
            conflictStatus: 'pending_review',
          }),
          product('p-gone', { deletedAt: '2024-06-01T00:00:00.000Z' }),
        ],
        items: [
          item('i-low', { quantity: 3, lowStockThreshold: 3, purchasePrice: null, price: 80 }),
          item('i-service', { category: 'Service', quantity: 0, lowStockThreshold: 5 }),
          item('i-bad-expiry', { expiryDate: 'soon', conflictStatus: 'pending_review' }),
          item('i-expired', { expiryDate: '2024-01-01' }),
        ],
      }),
      null,
      NOW,
    );
    expect(stats).toEqual({
      totalBatchProducts: 3,
      totalInventoryItems: 3,
      expired: [
        { id: 'p-expired', name: 'p-expired' },
        { id: 'i-expired', name: 'i-expired' },
      ],
      critical: [{ id: 'p-critical', name: 'p-critical', expiryDate: '2024-07-01' }],
      lowStock: [
        { id: 'p-critical', name: 'p-critical', quantity: 0, threshold: 0, kind: 'product' },
        { id: 'i-low', name: 'i-low', quantity: 3, threshold: 3, kind: 'item' },
      ],
      // 2×100 + 0 + 10×100, then 3×80 (no purchase price) + 10×50 + 10×50.
      totalValue: 1200 + 240 + 500 + 500,
      pendingConflictsCount: 2,
    });
  });
});

describe('expiry at the edge of now and of the 30-day horizon', () => {
  it.each([
    ['the same instant as now', NOW.toISOString(), 'expired'],
    ['a millisecond after now', '2024-06-10T06:30:00.001Z', 'critical'],
    ['a millisecond before now', '2024-06-10T06:29:59.999+00:00', 'expired'],
    ['exactly 30 days ahead', '2024-07-10T06:30:00.000Z', 'critical'],
    ['30 days and a millisecond ahead', '2024-07-10T06:30:00.001Z', 'fine'],
    ['a date without time, today', '2024-06-10', 'expired'],
    ['a local time with an offset', '2024-06-10T09:29:00+03:00', 'expired'],
  ])('%s', (_case, expiryDate, state) => {
    const stats = dashboardStatsOf(
      dataset({ products: [product('p', { expiryDate })] }),
      null,
      NOW,
    );
    const found =
      stats.expired.length > 0 ? 'expired' : stats.critical.length > 0 ? 'critical' : 'fine';
    expect(found).toBe(state);
  });
});

describe('today summary', () => {
  it.each([
    ['earlier the same Kampala day (UTC day before)', '2024-06-09T21:30:00.000Z', true],
    ['late the same Kampala day', '2024-06-10T20:59:59.999Z', true],
    ['the next Kampala day (same UTC day)', '2024-06-10T21:00:00.000Z', false],
    ['the Kampala day before', '2024-06-09T20:59:59.000Z', false],
    ['a timestamp with an offset', '2024-06-10T08:00:00+03:00', true],
    ['UTC with a +00:00 suffix and micro-seconds', '2024-06-10T20:59:59.999999+00:00', true],
    ['UTC without fractions at the next day', '2024-06-10T21:00:00Z', false],
    ['an unreadable timestamp', 'yesterday', false],
    ['no timestamp', null, false],
  ])('%s is today: %s', (_case, timestamp, today) => {
    expect(localDayTest(NOW)(timestamp)).toBe(today);
  });

  it('adds stock, services and the sales of the local day', () => {
    const summary = todaySummaryOf(
      dataset({
        products: [product('p1', { quantity: 4 }), product('p2', { quantity: 1.5 })],
        items: [
          item('i1', { quantity: 10 }),
          item('svc', { category: 'service', quantity: 0 }),
          // Only the exact category separates services here.
          item('svc-caps', { category: 'Service', quantity: 2 }),
        ],
        product_sales: [
          sale('ps-today', { soldQuantity: 3, quantity: 30, totalAmount: 1500 }),
          sale('ps-yesterday', { timestamp: '2024-06-09T10:00:00.000Z', totalAmount: 9999 }),
          sale('ps-deleted', { deletedAt: '2024-06-10T06:00:00.000Z' }),
        ],
        sales: [
          sale('s-goods', { quantity: 2, totalAmount: 400 }),
          sale('s-service', { category: 'Service', quantity: 1, totalAmount: 250 }),
        ],
      }),
      null,
      NOW,
    );
    expect(summary).toMatchObject({
      totalItems: 4,
      totalServices: 1,
      remainingStock: 4 + 1.5 + 10 + 2,
      itemsSoldToday: 3 + 2,
      servicesProvidedToday: 1,
      salesRevenueToday: 1500 + 400 + 250,
    });
  });

  it.each([
    ['a typed creation', { actionType: 'product_create' }, true],
    ['each addition type counts', { actionType: 'add_stock_item' }, true],
    ['"added" with no type', { action: 'added', actionType: '' }, true],
    ['"added" under another type', { action: 'added', actionType: 'item_update' }, false],
    ['a sale typed as creation', { actionType: 'sale_create' }, false],
    [
      'an addition described as a recording',
      { actionType: 'inventory_add', description: 'Recorded 2 bags' },
      false,
    ],
    ['type compared as written', { actionType: 'Inventory_Add' }, false],
  ])('addition rule: %s', (_case, fields, counted) => {
    expect(isAddition(log('l', fields))).toBe(counted);
  });

  it("counts today's additions and names who made them, each once, sorted", () => {
    const summary = todaySummaryOf(
      dataset({
        logs: [
          log('a', { actionType: 'inventory_add', performedBy: ' Zed Okello ' }),
          log('b', { actionType: 'add_product', performedBy: 'Amina Nakato' }),
          log('c', { actionType: 'add_product', performedBy: 'Zed Okello' }),
          log('d', { actionType: 'add_product', performedBy: '  ' }),
          log('e', { actionType: 'add_product', timestamp: '2024-06-08T10:00:00.000Z' }),
        ],
      }),
      null,
      NOW,
    );
    expect(summary.itemsAddedToday).toBe(4);
    expect(summary.itemsAddedTodayBy).toEqual(['Amina Nakato', 'Zed Okello']);
  });
});

describe('recent activity', () => {
  it.each([
    ['product sale type', { actionType: 'record_product_sale' }, 'sale_drug'],
    ['service sale type', { actionType: 'SERVICE_SALE' }, 'sale_service'],
    [
      'item sale type',
      { actionType: 'sell_stock_item', description: 'Sold 2 bags of cement' },
      'sale_item',
    ],
    [
      'item sale of a service',
      { actionType: 'sale_create', description: 'Sold service: delivery' },
      'sale_service',
    ],
    [
      'sale told by its text',
      { actionType: 'other_thing', description: 'Recorded 3 nails' },
      'sale_item',
    ],
    ['addition type', { actionType: 'item_create' }, 'inventory_add'],
    ['update type', { actionType: 'stock_adjustment' }, 'inventory_update'],
    ['deletion type', { actionType: 'delete_product' }, 'inventory_delete'],
    ['untyped "added"', { action: 'Added', description: 'Created Cement' }, 'inventory_add'],
    ['untyped "added" with other text', { action: 'added', description: 'Cement in' }, null],
    [
      'untyped update by text',
      { action: 'x', description: 'Updated cement price' },
      'inventory_update',
    ],
    ['untyped deletion', { action: 'deleted' }, 'inventory_delete'],
    ['a typed entry of no feed kind', { actionType: 'create_branch', action: 'deleted' }, null],
  ])('%s', (_case, fields, kind) => {
    expect(activityKindOf(log('l', fields))).toBe(kind);
  });

  it('keeps dataset order, skips what it cannot classify and stops at the limit', () => {
    const feed = recentActivityOf(
      dataset({
        logs: [
          log('l1', { actionType: 'add_product', itemName: 'Amoxil', description: '' }),
          log('l2', { actionType: 'create_branch' }),
          log('', { actionType: 'product_sale', description: 'Sold 2 strips', performedBy: '' }),
          log('l4', { actionType: 'delete_product' }),
        ],
      }),
      2,
      null,
    );
    expect(feed).toEqual([
      {
        id: 'l1',
        kind: 'inventory_add',
        description: 'Amoxil',
        performedBy: 'Amina Nakato',
        timestamp: '2024-06-10T05:00:00.000Z',
        itemName: 'Amoxil',
      },
      {
        id: '2024-06-10T05:00:00.000Z-Sold 2 strips',
        kind: 'sale_drug',
        description: 'Sold 2 strips',
        performedBy: '-',
        timestamp: '2024-06-10T05:00:00.000Z',
        itemName: 'Cement',
      },
    ]);
  });
});

describe('recent sales and most sold', () => {
  it('merges the newest of both kinds by time and keeps the limit', () => {
    const recent = recentSalesOf(
      dataset({
        product_sales: [
          sale('ps-9', { timestamp: '2024-06-10T09:00:00.000Z' }),
          sale('ps-gone', { timestamp: '2024-06-10T10:00:00.000Z', deletedAt: 'x' }),
          sale('ps-5', { timestamp: '2024-06-10T05:00:00.000Z' }),
          sale('ps-1', { timestamp: '2024-06-10T01:00:00.000Z' }),
        ],
        sales: [
          sale('s-7', { timestamp: '2024-06-10T07:00:00.000Z' }),
          sale('s-6', { timestamp: '2024-06-10T06:00:00.000Z' }),
        ],
      }),
      3,
      null,
    );
    expect(recent.map((row) => row.id)).toEqual(['ps-9', 's-7', 's-6']);
  });

  it('adds a product and an item of the same name into one entry, largest first', () => {
    const top = mostSoldOf(
      dataset({
        product_sales: [
          sale('a', { productName: 'Cement', soldQuantity: 2, quantity: 100 }),
          sale('b', { productName: 'Nails', quantity: 4 }),
        ],
        sales: [
          sale('c', { itemName: 'Cement', quantity: 3 }),
          sale('d', { itemName: 'Paint', quantity: 1 }),
          sale('e', { itemName: 'Nails', quantity: 9, deletedAt: 'x' }),
        ],
      }),
      2,
      null,
    );
    expect(top).toEqual([
      { name: 'Cement', count: 5 },
      { name: 'Nails', count: 4 },
    ]);
  });
});
