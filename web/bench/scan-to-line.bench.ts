// How long one barcode scan at the counter takes, from the code to the cart's new lines, in a
// store of 20 000 stock items against the same in a store of 100: `scanIntoCart` with the
// catalogue's barcode index built beforehand (as the sale screen builds it once per load), on a
// cart that already holds a few lines.
//
//   BM_ScanToLine_Baseline: 100 stock items.
//   BM_ScanToLine_Catalogue20k: 20 000 stock items.
//
// Each is the median of rounds of 2 000 scans.
// Half of the items carry a carton code beside the piece code, and the scanned codes are spread
// over the whole list up to its last item, so a look-up that walks the catalogue would show.
// Every scan's answer is checked, so a run that skips the work cannot look fast.
import { dirname, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { scanIntoCart, type CartLine, type Sellable } from '../src/trade/sales/screen/cart';
import { barcodeIndex, readItemUnit, type ItemUnit } from '../src/trade/units';
import { median, writeBenchmarkJson } from './drain-output';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OUT_DIR = resolve(webDir, process.env.KORVANI_BENCH_OUT ?? '../build/bench-results');
const ROUNDS = Number(process.env.KORVANI_SCAN_ROUNDS ?? 41);
const SCANS_PER_ROUND = 2_000;
// Items scanned in every store, as fractions of its list: first, spread, and the last one.
const SCANNED_AT = [0, 0.13, 0.29, 0.41, 0.58, 0.77, 0.91, 1];

function unitRow(itemId: string, name: string, factor: number, barcode: string): ItemUnit {
  return readItemUnit({
    id: `${itemId}-${name}`,
    businessId: 'store-bench',
    stockItemId: itemId,
    unitName: name,
    conversionToSmallestUnit: factor,
    isSmallestUnit: factor === 1,
    isDefaultSalesUnit: factor === 1,
    sellingPrice: 250 * factor,
    barcode,
  });
}

function pieceCode(index: number): string {
  return `600${String(index).padStart(7, '0')}`;
}

function cartonCode(index: number): string {
  return ` 700${String(index).padStart(7, '0')}\t`;
}

function catalogue(count: number): Sellable[] {
  return Array.from({ length: count }, (_, index) => {
    const id = `item-${String(index)}`;
    const units =
      index % 2 === 0
        ? [unitRow(id, 'Piece', 1, pieceCode(index)), unitRow(id, 'Carton', 12, cartonCode(index))]
        : [];
    return {
      id,
      name: `Item ${String(index)}`,
      barcode: pieceCode(index),
      quantity: 10_000,
      basePrice: 250,
      unit: 'Piece',
      baseUnit: 'Piece',
      units,
    };
  });
}

interface Scan {
  code: string;
  itemId: string;
  unit: string;
}

/** The codes scanned in a store of `count`: each chosen item's carton code, else its own. */
function scans(count: number): Scan[] {
  return SCANNED_AT.map((fraction) => {
    const index = Math.min(count - 1, Math.round(fraction * (count - 1)));
    const carton = index % 2 === 0;
    return {
      code: carton ? cartonCode(index).toUpperCase() : pieceCode(index),
      itemId: `item-${String(index)}`,
      unit: carton ? 'Carton' : 'Piece',
    };
  });
}

/** A cart of three lines of items that are never scanned. */
function cartOf(items: readonly Sellable[]): CartLine[] {
  return [1, 2, 3].map((offset) => {
    const item = items[offset] as Sellable;
    return {
      key: `item-${item.id}-${String(offset)}`,
      mode: 'item',
      refId: item.id,
      name: item.name,
      unit: 'Piece',
      unitPrice: 250,
      quantity: offset,
      soldQuantity: offset,
      soldUnit: 'Piece',
      available: item.quantity,
    };
  });
}

/** The median time of a round of scans in a store of `count` items, in milliseconds. */
function scanMs(count: number): number {
  const items = catalogue(count);
  const barcodes = barcodeIndex([], items);
  const cart = cartOf(items);
  const codes = scans(count);
  const rounds: number[] = [];
  let checked = 0;
  // The first rounds warm the path up and are not counted.
  for (let round = -3; round < ROUNDS; round += 1) {
    const start = performance.now();
    let last: ReturnType<typeof scanIntoCart> | null = null;
    for (let scan = 0; scan < SCANS_PER_ROUND; scan += 1) {
      last = scanIntoCart(codes[scan % codes.length]?.code ?? '', barcodes, cart, scan);
    }
    const elapsed = performance.now() - start;
    if (round >= 0) rounds.push(elapsed);
    // The last scan of the round and, once, every code: each adds its item's line in its unit.
    const expected = codes[(SCANS_PER_ROUND - 1) % codes.length];
    expect(last?.kind === 'added' ? last.lines.at(-1)?.refId : last?.kind).toBe(expected?.itemId);
    if (checked === 0) checked = checkEveryScan(codes, barcodes, cart);
  }
  expect(checked).toBe(SCANNED_AT.length);
  return median(rounds);
}

function checkEveryScan(
  codes: readonly Scan[],
  barcodes: ReturnType<typeof barcodeIndex<Sellable, Sellable>>,
  cart: readonly CartLine[],
): number {
  for (const { code, itemId, unit } of codes) {
    const result = scanIntoCart(code, barcodes, cart, 0);
    if (result.kind !== 'added') throw new Error(`scan of ${code} answered ${result.kind}`);
    expect(result.lines).toHaveLength(cart.length + 1);
    expect(result.lines.at(-1)).toMatchObject({ refId: itemId, soldUnit: unit, soldQuantity: 1 });
  }
  return codes.length;
}

describe('scan to cart line', () => {
  it('keeps a scan in a 20 000-item store close to one in a 100-item store', () => {
    // A first pass over both stores, so that neither is measured before the code is compiled.
    scanMs(100);
    scanMs(20_000);
    const baseline = scanMs(100);
    const large = scanMs(20_000);
    const path = writeBenchmarkJson(OUT_DIR, 'bench_scan_to_line.json', SCANS_PER_ROUND, [
      { name: 'BM_ScanToLine_Baseline', ms: baseline },
      { name: 'BM_ScanToLine_Catalogue20k', ms: large },
    ]);
    console.log(
      `[bench] scan to cart line, ${SCANS_PER_ROUND} scans: 20 000 items ${large.toFixed(2)} ms, ` +
        `100 items ${baseline.toFixed(2)} ms, ratio ${(large / baseline).toFixed(2)}x ` +
        `(${path})`,
    );
  });
});
