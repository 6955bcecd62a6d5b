// The stock figures of the dashboard statistics that the frame's notifications need: how many
// batch products are on file and which products and items are at or below their low-stock
// level. Pure functions over the business dataset.

import type { BusinessDataset, DatasetRow } from '../../../data/dataset';
import { productsOf, stockItemsOf } from '../../../data/dataset/selectors';

export interface LowStockEntry {
  id: string;
  name: string;
  quantity: number;
  threshold: number;
  kind: 'product' | 'item';
}

export interface StockAlertFigures {
  totalBatchProducts: number;
  lowStock: LowStockEntry[];
}

function numberOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

function isService(item: DatasetRow): boolean {
  return textOf(item.category).toLowerCase() === 'service';
}

/** The row's low-stock entry when a level is set and the quantity is at or below it. */
function lowStockEntry(row: DatasetRow, kind: LowStockEntry['kind']): LowStockEntry | null {
  const threshold = numberOf(row.lowStockThreshold);
  if (threshold === null) return null;
  const quantity = numberOf(row.quantity) ?? 0;
  if (quantity > threshold) return null;
  return { id: textOf(row.id), name: textOf(row.name), quantity, threshold, kind };
}

/** Products first, then stock items other than services, each by name. */
export function selectStockAlertFigures(
  dataset: BusinessDataset,
  branchId?: string | null,
): StockAlertFigures {
  const products = productsOf(dataset, branchId);
  const items = stockItemsOf(dataset, branchId).filter((item) => !isService(item));
  const lowStock = [
    ...products.map((row) => lowStockEntry(row, 'product')),
    ...items.map((row) => lowStockEntry(row, 'item')),
  ].filter((entry): entry is LowStockEntry => entry !== null);
  return { totalBatchProducts: products.length, lowStock };
}
