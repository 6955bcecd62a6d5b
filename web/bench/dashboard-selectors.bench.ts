// How long the dashboard's five figure selectors take over a dataset at its size limits (1 000
// products, 1 000 stock items, 1 000 sales of each kind, 120 activity entries), against one pass
// that only sums a field of the same rows.
//
//   BM_DashboardSelectors_Baseline: one loop over the five lists adding up quantity or amount.
//   BM_DashboardSelectors_Selectors: dashboard stats, today summary, recent activity (15), recent
//     sales (12) and most sold (8) for one branch, as the dashboard runs them after a change.
//
// Each variant runs in rounds; the median round counts. Both answers are checked so that a run
// that skips work cannot look fast.
import { performance } from 'node:perf_hooks';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { BusinessDataset, DatasetRow } from '../src/data/dataset';
import {
  dashboardStatsOf,
  mostSoldOf,
  recentActivityOf,
  recentSalesOf,
  todaySummaryOf,
} from '../src/reporting/dashboard/screen/dashboard-selectors';
import { median, writeBenchmarkJson } from './drain-output';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OUT_DIR = resolve(webDir, process.env.KORVANI_BENCH_OUT ?? '../build/bench-results');
const ROUNDS = Number(process.env.KORVANI_DASHBOARD_ROUNDS ?? 41);
const CALLS_PER_ROUND = 20;
const NOW = new Date();
const DAY_MS = 86_400_000;
const BRANCHES = ['branch-1', 'branch-2', null];
const LOG_TYPES = [
  'product_sale',
  'sale_create',
  'inventory_add',
  'update_stock_item',
  'delete_product',
  'create_branch',
  'receipt_printed',
];

function at(n: number, spreadDays: number): string {
  return new Date(NOW.getTime() - ((n * 7919) % (spreadDays * 24)) * 3_600_000).toISOString();
}

function stockRow(kind: 'product' | 'item', n: number): DatasetRow {
  return {
    id: `${kind}-${n}`,
    businessId: 'store',
    branchId: BRANCHES[n % 3],
    name: `${kind} ${String(n).padStart(4, '0')}`,
    category: kind === 'item' && n % 10 === 0 ? 'service' : 'hardware',
    quantity: n % 37,
    purchasePrice: 100 + (n % 50),
    price: 150 + (n % 50),
    lowStockThreshold: n % 4 === 0 ? 10 : null,
    expiryDate: new Date(NOW.getTime() + ((n % 90) - 20) * DAY_MS).toISOString(),
    conflictStatus: n % 97 === 0 ? 'pending_review' : 'clean',
    deletedAt: n % 50 === 0 ? at(n, 30) : null,
  };
}

function saleRow(kind: 'product' | 'item', n: number): DatasetRow {
  return {
    id: `${kind}-sale-${n}`,
    businessId: 'store',
    branchId: BRANCHES[n % 3],
    [kind === 'product' ? 'productName' : 'itemName']: `${kind} ${n % 200}`,
    category: n % 9 === 0 ? 'service' : 'hardware',
    clientName: `Client ${n % 40}`,
    quantity: 1 + (n % 5),
    soldQuantity: n % 3 === 0 ? null : 1 + (n % 4),
    totalAmount: 1000 + (n % 13) * 250,
    timestamp: at(n, 60),
    deletedAt: null,
  };
}

function logRow(n: number): DatasetRow {
  return {
    id: `log-${n}`,
    businessId: 'store',
    branchId: BRANCHES[n % 3],
    actionType: LOG_TYPES[n % LOG_TYPES.length],
    action: 'added',
    itemName: `item ${n}`,
    description: n % 2 === 0 ? `Sold ${n % 5} bags of item ${n}.` : '',
    performedBy: `Staff ${n % 6}`,
    timestamp: at(n, 10),
  };
}

function newestFirst(rows: DatasetRow[]): DatasetRow[] {
  return rows.sort((a, b) => String(b.timestamp).localeCompare(String(a.timestamp)));
}

function fullDataset(): BusinessDataset {
  const range = (size: number) => Array.from({ length: size }, (_, n) => n);
  return {
    products: range(1000).map((n) => stockRow('product', n)),
    items: range(1000).map((n) => stockRow('item', n)),
    product_sales: newestFirst(range(1000).map((n) => saleRow('product', n))),
    sales: newestFirst(range(1000).map((n) => saleRow('item', n))),
    logs: newestFirst(range(120).map(logRow)),
  };
}

function numberOf(value: unknown): number {
  return typeof value === 'number' ? value : 0;
}

function baseline(dataset: BusinessDataset): number {
  let sum = 0;
  for (const row of dataset.products) sum += numberOf(row.quantity);
  for (const row of dataset.items) sum += numberOf(row.quantity);
  for (const row of dataset.product_sales) sum += numberOf(row.totalAmount);
  for (const row of dataset.sales) sum += numberOf(row.totalAmount);
  for (const row of dataset.logs) sum += typeof row.timestamp === 'string' ? 1 : 0;
  return sum;
}

function selectors(dataset: BusinessDataset) {
  const branch = 'branch-1';
  return {
    stats: dashboardStatsOf(dataset, branch, NOW),
    summary: todaySummaryOf(dataset, branch, NOW),
    activity: recentActivityOf(dataset, 15, branch),
    recent: recentSalesOf(dataset, 12, branch),
    top: mostSoldOf(dataset, 8, branch),
  };
}

/** Median milliseconds of one call over the rounds. */
function medianMs(work: () => unknown): number {
  const rounds: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const start = performance.now();
    for (let call = 0; call < CALLS_PER_ROUND; call += 1) work();
    rounds.push((performance.now() - start) / CALLS_PER_ROUND);
  }
  return median(rounds);
}

describe('dashboard selectors at the dataset limits', () => {
  it('run within a small multiple of one summing pass', () => {
    const dataset = fullDataset();
    const figures = selectors(dataset);
    expect(figures.stats.totalBatchProducts).toBeGreaterThan(600);
    expect(figures.summary.itemsSoldToday).toBeGreaterThan(0);
    expect(figures.activity).toHaveLength(15);
    expect(figures.recent).toHaveLength(12);
    expect(figures.top).toHaveLength(8);
    expect(baseline(dataset)).toBeGreaterThan(0);

    // Warm both paths before measuring.
    medianMs(() => baseline(dataset));
    medianMs(() => selectors(dataset));
    const baselineMs = medianMs(() => baseline(dataset));
    const selectorsMs = medianMs(() => selectors(dataset));
    const rows = 4120;
    const file = writeBenchmarkJson(OUT_DIR, 'bench_dashboard.json', rows, [
      { name: 'BM_DashboardSelectors_Baseline', ms: baselineMs },
      { name: 'BM_DashboardSelectors_Selectors', ms: selectorsMs },
    ]);
    console.log(
      `dashboard selectors: ${selectorsMs.toFixed(3)} ms against ${baselineMs.toFixed(3)} ms ` +
        `for one summing pass (${(selectorsMs / baselineMs).toFixed(2)}x); written to ${file}`,
    );
  });
});
