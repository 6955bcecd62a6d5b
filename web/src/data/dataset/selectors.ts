// The list selectors every screen shares: a business's dataset narrowed to one branch, with
// deleted rows and platform-operator activity left out.

import { isBusinessVisible } from '../../platform/activity-scope';
import type { BusinessDataset, DatasetRow } from './dataset-cache';

export const DEFAULT_SALES_LIMIT = 200;
export const DEFAULT_ACTIVITY_LIMIT = 40;

/** No branch lets every row pass; otherwise rows of that branch and rows of no branch. */
export function inBranch(row: DatasetRow, branchId: string | null | undefined): boolean {
  if (!branchId) return true;
  const rowBranch = row.branchId;
  return rowBranch === null || rowBranch === undefined || rowBranch === branchId;
}

function notDeleted(row: DatasetRow): boolean {
  return row.deletedAt === null || row.deletedAt === undefined || row.deletedAt === '';
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

function byName(a: DatasetRow, b: DatasetRow): number {
  return text(a.name).localeCompare(text(b.name));
}

function time(row: DatasetRow): number {
  const value = Date.parse(text(row.timestamp));
  return Number.isNaN(value) ? 0 : value;
}

function liveInBranch(rows: DatasetRow[], branchId: string | null | undefined): DatasetRow[] {
  return rows.filter((row) => notDeleted(row) && inBranch(row, branchId));
}

export function productsOf(dataset: BusinessDataset, branchId?: string | null): DatasetRow[] {
  return liveInBranch(dataset.products, branchId).sort(byName);
}

export function stockItemsOf(dataset: BusinessDataset, branchId?: string | null): DatasetRow[] {
  return liveInBranch(dataset.items, branchId).sort(byName);
}

export function productSalesOf(
  dataset: BusinessDataset,
  limit: number = DEFAULT_SALES_LIMIT,
  branchId?: string | null,
): DatasetRow[] {
  return liveInBranch(dataset.product_sales, branchId).slice(0, limit);
}

export function itemSalesOf(
  dataset: BusinessDataset,
  limit: number = DEFAULT_SALES_LIMIT,
  branchId?: string | null,
): DatasetRow[] {
  return liveInBranch(dataset.sales, branchId).slice(0, limit);
}

export function activityLogsOf(
  dataset: BusinessDataset,
  limit: number = DEFAULT_ACTIVITY_LIMIT,
  branchId?: string | null,
): DatasetRow[] {
  return dataset.logs
    .filter((entry) => isBusinessVisible(entry) && inBranch(entry, branchId))
    .sort((a, b) => time(b) - time(a))
    .slice(0, limit);
}
