// Reading and binding catalogue rows of the local store.

import { selectAll, type Row, type SqlValue } from '../../store/db';

/** SQLite has no booleans: flags are bound as 0/1. */
export function localBinding(value: unknown): SqlValue {
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (value === null || value === undefined) return null;
  if (typeof value === 'string' || typeof value === 'number') return value;
  return JSON.stringify(value);
}

/** Every active unit row of a store; the caller attaches them to their items. */
export function readLocalUnits(businessId: string): Promise<Row[]> {
  return selectAll('SELECT * FROM product_units WHERE businessId = ? AND isActive = 1', [
    businessId,
  ]);
}
