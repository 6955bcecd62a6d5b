// The columns the engine sends and reads per cloud table. Local and cloud tables share their
// names and column names, so the lists come from the local schema: every column of the table
// but those it marks as not synced. An integration test holds them against the cloud's own
// catalogue.

import { syncedColumns } from '../../store/schema';

export const SYNCED_TABLES = [
  'businesses',
  'branches',
  'users',
  'products',
  'product_sales',
  'stock_items',
  'product_units',
  'item_sales',
  'activity_logs',
  'system',
  'stock_count_sessions',
  'stock_count_items',
  'debtors',
  'debtor_transactions',
  'debtor_payments',
  'suppliers',
  'purchase_records',
  'purchase_items',
  'supplier_payments',
] as const;

export type CloudTable = (typeof SYNCED_TABLES)[number];

function columnsByTable(): Readonly<Record<CloudTable, readonly string[]>> {
  const columns = {} as Record<CloudTable, readonly string[]>;
  for (const table of SYNCED_TABLES) columns[table] = syncedColumns(table);
  return columns;
}

export const CLOUD_COLUMNS = columnsByTable();

/**
 * Only the payload's fields that the table's list names; a field present without a value is
 * sent as null. Anything else a payload carries (sync metadata the cloud table lacks, stray
 * keys) never reaches the cloud.
 */
export function restrictToColumns(
  payload: Readonly<Record<string, unknown>>,
  columns: readonly string[],
): Record<string, unknown> {
  const row: Record<string, unknown> = {};
  for (const column of columns) {
    if (Object.hasOwn(payload, column)) row[column] = payload[column] ?? null;
  }
  return row;
}
