// Whole-catalogue reads: every list read is capped (here and by hosted cloud projects), so a
// store's items are read window after window in one stable order until a window comes back short.

import { MAX_PAGE_LIMIT } from '../../platform/operation/records';
import type { TableOrder } from '../../platform/cloud/table-read';

export const CATALOGUE_WINDOW = MAX_PAGE_LIMIT;

// The id breaks ties between equal names, so a window boundary that falls among them can neither
// skip nor repeat a row.
export const LOCAL_NAME_ORDER = 'ORDER BY name ASC, id ASC';
export const CLOUD_NAME_ORDER: readonly TableOrder[] = [
  { column: 'name', ascending: true },
  { column: 'id', ascending: true },
];

/** Reads the rows from `offset` up to `limit` of them. */
export type WindowRead<T> = (offset: number, limit: number) => Promise<readonly T[]>;

/** Every row `read` reaches, one window after another until a window comes back short. */
export async function readEveryWindow<T>(
  read: WindowRead<T>,
  size: number = CATALOGUE_WINDOW,
): Promise<T[]> {
  const rows: T[] = [];
  for (let offset = 0; ; offset += size) {
    const window = await read(offset, size);
    for (const row of window) rows.push(row);
    if (window.length < size) return rows;
  }
}
