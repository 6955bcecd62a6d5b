import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BUSINESS_TYPES } from '../../../platform/business-types';
import type { DashboardStats, TodaySummary } from './dashboard-selectors';
import {
  avatarInitials,
  barHeight,
  keyCards,
  quickActions,
  recentSalesSummary,
  riskRatio,
  salesTrend,
  searchStores,
  trendBars,
  valueLabel,
} from './dashboard-view';

const PREVIOUS_TZ = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Africa/Kampala';
});
afterAll(() => {
  process.env.TZ = PREVIOUS_TZ;
});

// Wednesday 12 June 2024, 09:30 in Kampala.
const NOW = new Date('2024-06-12T06:30:00.000Z');

function stats(fields: Partial<DashboardStats> = {}): DashboardStats {
  return {
    totalBatchProducts: 0,
    totalInventoryItems: 0,
    expired: [],
    critical: [],
    lowStock: [],
    totalValue: 0,
    pendingConflictsCount: 0,
    ...fields,
  };
}

const named = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `${i}`, name: `${i}` }));
const dated = (n: number) => named(n).map((entry) => ({ ...entry, expiryDate: '2024-07-01' }));

describe('risk ratio', () => {
  it.each([
    ['nothing at all', stats(), 0],
    [
      '2 expired and 3 critical of 10 products',
      stats({ totalBatchProducts: 10, expired: named(2), critical: dated(3) }),
      50,
    ],
    ['6 expired against 4 products', stats({ totalBatchProducts: 4, expired: named(6) }), 100],
    [
      '1 of 3 rounds to the nearest percent',
      stats({ totalBatchProducts: 3, critical: dated(1) }),
      33,
    ],
  ])('%s', (_case, figures, ratio) => {
    expect(riskRatio(figures)).toBe(ratio);
  });
});

describe('recent sales summary and 7-day trend', () => {
  const at = (timestamp: string, totalAmount: number) => ({ timestamp, totalAmount });

  it('takes the sales of the local day when there are any, else the whole list', () => {
    // 23:00 UTC on the 11th is 02:00 on the 12th in Kampala; 20:59 UTC is still the 11th there.
    const today = [
      at('2024-06-12T01:00:00.000Z', 500),
      at('2024-06-11T23:00:00.000Z', 700),
      at('2024-06-11T20:59:00.000Z', 900),
    ];
    expect(recentSalesSummary(today, NOW)).toEqual({ count: 2, total: 1200, label: 'sales today' });
    const earlier = [at('2024-06-11T10:00:00.000Z', 300), at('2024-06-01T10:00:00.000Z', 200)];
    expect(recentSalesSummary(earlier, NOW)).toEqual({
      count: 2,
      total: 500,
      label: 'recent sales',
    });
  });

  it('labels seven local days ending today and totals each by its local date', () => {
    const trend = salesTrend(
      [
        at('2024-06-12T05:00:00.000Z', 1000),
        at('2024-06-11T22:00:00.000Z', 250), // 01:00 on the 12th in Kampala
        at('2024-06-10T12:00:00.000Z', 4000),
        at('2024-06-08T12:00:00.000Z', 4000),
        at('2024-06-05T20:59:00.000Z', 9999), // 23:59 on the 5th: outside the week
        at('2024-06-05T21:00:00.000Z', 7), // midnight on the 6th: the first day of the week
      ],
      NOW,
    );
    expect(trend.days.map((day) => [day.label, day.key, day.total])).toEqual([
      ['Thu', '2024-06-06', 7],
      ['Fri', '2024-06-07', 0],
      ['Sat', '2024-06-08', 4000],
      ['Sun', '2024-06-09', 0],
      ['Mon', '2024-06-10', 4000],
      ['Tue', '2024-06-11', 0],
      ['Today', '2024-06-12', 1250],
    ]);
    expect(trend.sum).toBe(9257);
    expect(trend.average).toBe(1322);
    // Two days share the largest total: the earlier wins.
    expect(trend.bestDay).toBe('Sat');
  });

  it('keeps seven distinct days across a change of daylight saving time', () => {
    const previous = process.env.TZ;
    process.env.TZ = 'Europe/London';
    try {
      // Sunday 31 March 2024 has 23 hours in London.
      const trend = salesTrend([], new Date(2024, 3, 2, 0, 30));
      expect(trend.days.map((day) => day.key)).toEqual([
        '2024-03-27',
        '2024-03-28',
        '2024-03-29',
        '2024-03-30',
        '2024-03-31',
        '2024-04-01',
        '2024-04-02',
      ]);
    } finally {
      process.env.TZ = previous;
    }
  });

  it('has no best day without sales', () => {
    expect(salesTrend([], NOW).bestDay).toBe('—');
  });
});

describe('trend bars', () => {
  it.each([
    [0, 1000, 0],
    [1, 1000, 6],
    [500, 1000, 56],
    [1000, 1000, 112],
    [0.4, 0.4, 45],
  ])('a day of %s against a largest of %s is %s high', (total, largest, height) => {
    expect(barHeight(total, largest)).toBe(height);
  });

  it('lays seven equal slots between x 10 and 558, with today set apart and empty days thin', () => {
    const days = ['Thu', 'Fri', 'Sat', 'Sun', 'Mon', 'Tue', 'Today'].map((label, i) => ({
      key: `${i}`,
      label,
      total: i === 2 ? 2_500_000 : i === 6 ? 1250 : 0,
      isToday: i === 6,
    }));
    const bars = trendBars(days);
    const slot = 548 / 7;
    expect(bars[0]?.x).toBeCloseTo(14);
    expect(bars[6]?.x).toBeCloseTo(10 + 6 * slot + 4);
    expect(bars.every((bar) => Math.abs(bar.width - (slot - 8)) < 1e-9)).toBe(true);
    expect(bars.map((bar) => [bar.height, bar.empty, bar.valueLabel])).toEqual([
      [0, true, ''],
      [0, true, ''],
      [112, false, '2.5M'],
      [0, true, ''],
      [0, true, ''],
      [0, true, ''],
      [6, false, '1K'],
    ]);
    expect(bars.filter((bar) => bar.isToday).map((bar) => bar.dayLabel)).toEqual(['Today']);
  });

  it.each([
    [0, ''],
    [999, '999'],
    [1000, '1K'],
    [1499, '1K'],
    [1500, '2K'],
    [999_999, '1000K'],
    [1_000_000, '1.0M'],
    [12_340_000, '12.3M'],
  ])('value %s is labelled "%s"', (total, label) => {
    expect(valueLabel(total)).toBe(label);
  });
});

describe('avatar initials', () => {
  it.each([
    ['Amina Nakato', 'Cement', 'AN'],
    ['amina  b. nakato', 'Cement', 'AB'],
    ['okello', 'Cement', 'OK'],
    ['-', 'Cement', '-'],
    ['   ', 'Portland cement', 'PC'],
    ['', 'Amoxil', 'AM'],
  ])('%j with item %j gives %s', (performer, itemName, initials) => {
    expect(avatarInitials(performer, itemName)).toBe(initials);
  });
});

describe('quick actions by business type and role', () => {
  it.each([
    [
      'hardware_store',
      'business_owner',
      ['Manage Stock', 'Record Sale', 'Check Low Stock', 'View Sales History'],
    ],
    ['hardware_store', 'cashier', ['Record Sale', 'View Sales History']],
    ['hardware_store', 'stock_manager', ['Manage Stock', 'Check Low Stock']],
    ['other', 'viewer', ['Sales History', 'Reports']],
    ['wholesale_shop', 'viewer', ['View Top Products', 'Review Sales History']],
    ['beverage_depot', 'cashier', ['Record Sale', 'View Reports']],
    [
      'agrovet',
      'salesperson',
      ['Add Agrovet Stock', 'Record Product Sale', 'Record Service', 'Check Expiring Stock'],
    ],
    ['general_retail', null, []],
  ] as const)('%s for %s', (type, role, labels) => {
    expect(quickActions(type, role).map((action) => action.label)).toEqual(labels);
  });
});

describe('key-figure cards', () => {
  const summary: TodaySummary = {
    totalItems: 7,
    totalServices: 2,
    itemsSoldToday: 5,
    servicesProvidedToday: 1,
    salesRevenueToday: 4200,
    itemsAddedToday: 3,
    itemsAddedTodayBy: [],
    remainingStock: 40,
  };
  const figures = stats({
    totalBatchProducts: 2,
    totalInventoryItems: 5,
    expired: named(1),
    critical: dated(2),
    lowStock: [
      { id: 'a', name: 'a', quantity: 0, threshold: 0, kind: 'product' },
      { id: 'b', name: 'b', quantity: 2, threshold: 5, kind: 'item' },
    ],
  });
  const cardsFor = (
    role: string,
    type: keyof typeof BUSINESS_TYPES,
    branch: string | null = null,
  ) =>
    keyCards({
      role,
      stats: figures,
      summary,
      recentSalesCount: 9,
      activityCount: 11,
      branchFilter: branch,
      profile: BUSINESS_TYPES[type],
      money: (amount) => `UGX ${amount}`,
    }).map((card) => `${card.label} = ${card.value} (${card.hint})`);

  it.each([
    [
      'cashier',
      'hardware_store',
      'b1',
      [
        "Today's Sales = UGX 4200 (5 items sold today)",
        'Recent Receipts = 9 (Latest transactions you can review)',
        'Services Today = 1 (Service sales recorded today)',
        'Branch Scope = Branch (Assigned branch)',
      ],
    ],
    [
      'business_owner',
      'clinic_drug_shop',
      null,
      [
        'Total Products = 7 (2 batch • 5 medicines)',
        'Low Stock Medicines = 2 (Needs replenishment)',
        "Today's Sales = UGX 4200 (5 items • 1 services)",
        'Expiring <30d = 2 (Immediate attention)',
        'Expired = 1 (Remove from shelf)',
      ],
    ],
    [
      'business_owner',
      'hardware_store',
      null,
      [
        'Total Products = 7 (2 batch • 5 products)',
        'Low Stock Products = 2 (Needs replenishment)',
        "Today's Sales = UGX 4200 (5 items • 1 services)",
        'Out of Stock = 1 (Items that need immediate restock)',
      ],
    ],
    [
      'branch_manager',
      'other',
      'b1',
      [
        'Branch Sales = UGX 4200 (5 items / 1 services today)',
        'Inventory Items = 7 (2 services available)',
        'Low Stock Items = 2 (Branch stock risk)',
        'Recent Activity = 11 (Sales and inventory changes)',
      ],
    ],
  ] as const)('%s of a %s', (role, type, branch, cards) => {
    expect(cardsFor(role, type, branch)).toEqual(cards);
  });
});

describe('store directory search', () => {
  const stores = [
    { id: '0a1b2c3d-1111', name: 'Kato Hardware', address: 'Kampala Road' },
    { id: '9f8e7d6c-2222', name: 'Mbale Agro', address: null },
  ];
  it.each([
    ['  KAMPALA ', ['Kato Hardware']],
    ['9f8e', ['Mbale Agro']],
    ['', ['Kato Hardware', 'Mbale Agro']],
    ['nowhere', []],
  ])('"%s"', (query, names) => {
    expect(searchStores(stores, query).map((store) => store.name)).toEqual(names);
  });
});
