// Stock items: listing, adding, editing and removing (soft) them in the local store, each write
// leaving a change in the sync queue, or directly in the cloud store.

import { callFunction } from '../../platform/cloud/rpc';
import { readRow, readTable, type Row } from '../../platform/cloud/table-read';
import { insertRowReturningId } from '../../platform/cloud/table-write';
import { localOperation } from '../../platform/operation/local-operation';
import { newRecordId, nowIso, pageWindow } from '../../platform/operation/records';
import { errorKind } from '../../lib/errors';
import { selectAll, selectOne } from '../../store/db';
import { commitWithChange } from '../../platform/queue/queue';
import { CLOUD_NAME_ORDER, LOCAL_NAME_ORDER, readEveryWindow } from './catalogue-windows';
import { findExistingId, readCloudUnits, updateReturningId } from './cloud-rows';
import { localBinding, readLocalUnits } from './local-rows';
import {
  STOCK_ITEM_CHANGE_COLUMNS,
  STOCK_ITEM_FIELDS,
  toStockItem,
  unitsByOwner,
  type NewStockItemFields,
  type RowSource,
  type StockItem,
  type StockItemChanges,
} from './records';
import {
  changedColumns,
  checkEditedPrice,
  editBookkeeping,
  editPayload,
  newStockItemRow,
} from './row-values';

export const ITEM_NOT_FOUND = 'Item update was not applied because the item was not found.';
export const ITEM_NOT_APPLIED =
  'Item update was not applied. Check that the item still exists and that you have permission to edit it.';

export const ITEM_NOT_REMOVED =
  'Item removal was not applied. Check that the item still exists and that you have permission to remove it.';

// ---------------------------------------------------------------------------------------------
// Local variants

function readLocalItemWindow(businessId: string, offset: number, limit: number): Promise<Row[]> {
  return selectAll(
    `SELECT ${STOCK_ITEM_FIELDS.map((column) => `"${column}"`).join(', ')} FROM stock_items
     WHERE businessId = ? AND deletedAt IS NULL ${LOCAL_NAME_ORDER} LIMIT ? OFFSET ?`,
    [businessId, limit, offset],
  );
}

function withUnits(rows: readonly Row[], unitRows: readonly Row[], source: RowSource): StockItem[] {
  const units = unitsByOwner(unitRows, 'stockItemId');
  return rows.map((row) => toStockItem(row, units.get(String(row.id)) ?? [], source));
}

export function getStockItemsLocal(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<StockItem[]> {
  return localOperation('getStockItems', async () => {
    const page = pageWindow(limit, offset);
    const rows = await readLocalItemWindow(businessId, page.offset, page.limit);
    return withUnits(rows, await readLocalUnits(businessId), 'local');
  });
}

/** Every live item of the store in name order, with the store's unit rows read once. */
export function getAllStockItemsLocal(businessId: string): Promise<StockItem[]> {
  return localOperation('getAllStockItems', async () => {
    const rows = await readEveryWindow((offset, limit) =>
      readLocalItemWindow(businessId, offset, limit),
    );
    return withUnits(rows, await readLocalUnits(businessId), 'local');
  });
}

export function addStockItemLocal(
  businessId: string,
  fields: NewStockItemFields,
  id?: string,
): Promise<string> {
  return localOperation('addStockItem', async () => {
    const itemId = id ?? newRecordId();
    const { row, payload } = newStockItemRow(businessId, fields, itemId, nowIso());
    const columns = Object.keys(row);
    const insert = {
      sql: `INSERT INTO stock_items (${columns.map((column) => `"${column}"`).join(', ')})
       VALUES (${columns.map(() => '?').join(', ')})`,
      values: columns.map((column) => localBinding(row[column])),
    };
    await commitWithChange([insert], 'ADD_STOCK_ITEM', 'stock_items', itemId, payload);
    return itemId;
  });
}

export function updateStockItemLocal(itemId: string, changes: StockItemChanges): Promise<void> {
  return localOperation('updateStockItem', async () => {
    checkEditedPrice(changes);
    const current = await selectOne<{ record_version: unknown }>(
      'SELECT id, record_version FROM stock_items WHERE id = ? AND deletedAt IS NULL',
      [itemId],
    );
    if (current === null) throw new Error(ITEM_NOT_FOUND);
    const assignments = [
      ...changedColumns(changes, STOCK_ITEM_CHANGE_COLUMNS),
      ...editBookkeeping(current.record_version, nowIso()),
    ];
    const update = {
      sql: `UPDATE stock_items SET ${assignments.map(([column]) => `"${column}" = ?`).join(', ')}
       WHERE id = ?`,
      values: [...assignments.map(([, value]) => localBinding(value)), itemId],
    };
    await commitWithChange(
      [update],
      'UPDATE_STOCK_ITEM',
      'stock_items',
      itemId,
      editPayload(itemId, assignments, STOCK_ITEM_FIELDS),
    );
  });
}

/** Soft delete: the row stays with `deletedAt` set; its unit rows are left as they are. */
export function deleteStockItemLocal(itemId: string): Promise<void> {
  return localOperation('deleteStockItem', async () => {
    const now = nowIso();
    const update = {
      sql: 'UPDATE stock_items SET deletedAt = ?, updatedAt = ? WHERE id = ?',
      values: [now, now, itemId],
    };
    await commitWithChange([update], 'DELETE_STOCK_ITEM', 'stock_items', itemId, {
      id: itemId,
      deletedAt: now,
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Cloud variants

async function readCloudItemWindow(
  businessId: string,
  offset: number,
  limit: number,
): Promise<Row[]> {
  const { rows } = await readTable('stock_items', {
    equal: { businessId },
    isNull: ['deletedAt'],
    order: CLOUD_NAME_ORDER,
    offset,
    limit,
  });
  return rows;
}

export async function getStockItemsCloud(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<StockItem[]> {
  const page = pageWindow(limit, offset);
  const rows = await readCloudItemWindow(businessId, page.offset, page.limit);
  return withUnits(rows, await readCloudUnits(businessId), 'cloud');
}

/** Every live item of the store in name order, with the store's unit rows read once. */
export async function getAllStockItemsCloud(businessId: string): Promise<StockItem[]> {
  const [rows, units] = await Promise.all([
    readEveryWindow((offset, limit) => readCloudItemWindow(businessId, offset, limit)),
    readCloudUnits(businessId),
  ]);
  return withUnits(rows, units, 'cloud');
}

export async function addStockItemCloud(
  businessId: string,
  fields: NewStockItemFields,
  id?: string,
): Promise<string> {
  // The id is chosen here, so that a retry after a lost answer finds the row it made.
  const itemId = id ?? newRecordId();
  const { row } = newStockItemRow(businessId, fields, itemId, nowIso());
  try {
    return await insertRowReturningId('stock_items', row);
  } catch (error) {
    const existing = await findExistingId('stock_items', itemId, businessId);
    if (existing !== null) return existing;
    throw error;
  }
}

function isSet(value: unknown): boolean {
  return value !== null && value !== undefined;
}

function isMissingUpdateFunction(error: unknown): boolean {
  return errorKind(error) === 'missing-function';
}

export async function updateStockItemCloud(
  itemId: string,
  changes: StockItemChanges,
): Promise<void> {
  checkEditedPrice(changes);
  const patch = Object.fromEntries(changedColumns(changes, STOCK_ITEM_CHANGE_COLUMNS));
  try {
    await callFunction('update_stock_item', { p_item_id: itemId, p_updates: patch });
    return;
  } catch (error) {
    if (!isMissingUpdateFunction(error)) throw error;
    console.warn('[data] update_stock_item is not installed; updating the row directly');
  }
  const current = await readRow('stock_items', {
    columns: ['id', 'businessId', 'deletedAt'],
    equal: { id: itemId },
  });
  if (current === null || isSet(current.deletedAt)) throw new Error(ITEM_NOT_FOUND);
  const updated = await updateReturningId(
    'stock_items',
    { ...patch, updatedAt: nowIso() },
    { id: itemId, businessId: String(current.businessId) },
  );
  if (updated === null) throw new Error(ITEM_NOT_APPLIED);
}

// Row-level security turns a removal the user may not make into an update of no rows; that
// is reported, not passed off as done. A repeated removal of the same item succeeds.
export async function deleteStockItemCloud(itemId: string): Promise<void> {
  const now = nowIso();
  const changes = { deletedAt: now, updatedAt: now };
  const removed = await updateReturningId('stock_items', changes, { id: itemId }, false);
  if (removed === null) throw new Error(ITEM_NOT_REMOVED);
}
