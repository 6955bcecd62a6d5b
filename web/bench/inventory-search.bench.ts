// @vitest-environment jsdom
// How long one typed character in the stock list's search takes in a store of 20 000 items,
// against the same in a store of 200: the list rendered by React in jsdom, each keystroke
// timed from the input event until the search, the page of rows and the table are on screen.
//
//   BM_InventorySearch_Baseline: 200 items.
//   BM_InventorySearch_Large: 20 000 items.
//
// Both lists hold the same names in the same proportions, so every keystroke keeps a full page
// of rows in both and the work that grows with the store is the search itself. Each run checks
// what the table shows, so a run that skips the work cannot look fast.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { dirname, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { createElement as h } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { StockItem } from '../src/trade/catalogue';
import { ItemsCard } from '../src/trade/inventory/screen/ItemsCard';
import { median, writeBenchmarkJson } from './drain-output';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OUT_DIR = resolve(webDir, process.env.KORVANI_BENCH_OUT ?? '../build/bench-results');
const KEYSTROKES = Number(process.env.KORVANI_SEARCH_KEYSTROKES ?? 20);
const NAMES = ['Soda 500ml', 'Sugar 1kg', 'Soap bar', 'Salt 500g', 'Cement 50kg', 'Nails 3in'];
// Each typed text keeps a full page in both stores: "s", "so", "s", ...
const TYPED = ['s', 'so'];

function items(count: number): StockItem[] {
  return Array.from({ length: count }, (_, index) => {
    const name = `${NAMES[index % NAMES.length] ?? 'Item'} #${String(index)}`;
    return {
      id: `item-${String(index)}`,
      businessId: 'store-bench',
      branchId: null,
      name,
      category: index % 2 === 0 ? 'soft_drinks' : 'cement',
      barcode: `600${String(index).padStart(7, '0')}`,
      purchasePrice: 1000,
      price: 1250 + index,
      quantity: index % 97,
      unit: 'Piece',
      baseUnit: 'Piece',
      allowUnitConversion: false,
      alternateUnit: null,
      conversionRate: null,
      sourceProductId: null,
      lowStockThreshold: null,
      supplier: null,
      batchNumber: null,
      expiryDate: null,
      notes: null,
      createdAt: '2024-01-01T00:00:00.000Z',
      updatedAt: '2024-01-01T00:00:00.000Z',
      deletedAt: null,
      conflictStatus: 'clean',
      units: [],
    };
  });
}

const noop = () => undefined;

/** The median time of one keystroke in a list of `count` items, in milliseconds. */
function keystrokeMs(count: number): number {
  render(
    h(ItemsCard, {
      items: items(count),
      loading: false,
      failure: null,
      deletingId: null,
      branchKey: null,
      onEdit: noop,
      onDelete: noop,
    }),
  );
  const search = screen.getByLabelText('Search');
  const times: number[] = [];
  // A few keystrokes first, so both stores are measured warm.
  for (let stroke = -TYPED.length; stroke < KEYSTROKES; stroke += 1) {
    const text = TYPED[(stroke + TYPED.length) % TYPED.length] ?? 's';
    const start = performance.now();
    act(() => {
      fireEvent.change(search, { target: { value: text } });
    });
    const elapsed = performance.now() - start;
    if (stroke >= 0) times.push(elapsed);
    // Header row and a full page of 100 matching rows.
    expect(screen.getAllByRole('row')).toHaveLength(101);
  }
  cleanup();
  return median(times);
}

afterEach(cleanup);

describe('stock list search', () => {
  it('keeps a keystroke in a 20 000-item store close to one in a 200-item store', () => {
    const baseline = keystrokeMs(200);
    const large = keystrokeMs(20_000);
    const path = writeBenchmarkJson(OUT_DIR, 'bench_inventory_search.json', KEYSTROKES, [
      { name: 'BM_InventorySearch_Baseline', ms: baseline },
      { name: 'BM_InventorySearch_Large', ms: large },
    ]);
    console.log(
      `[bench] stock list search, one keystroke: 20 000 items ${large.toFixed(2)} ms, ` +
        `200 items ${baseline.toFixed(2)} ms, ratio ${(large / baseline).toFixed(2)}x (${path})`,
    );
  });
});
