// Products (the older catalogue of batch products with expiry dates): listing, adding, editing
// and removing (soft) them in the local store with a queued change, or in the cloud store.

import { errorKind } from '../../lib/errors';
import { readRow, readTable, type Row } from '../../platform/cloud/table-read';
import { deleteRows, insertRowReturningId } from '../../platform/cloud/table-write';
import { localOperation } from '../../platform/operation/local-operation';
import { newRecordId, nowIso, pageWindow } from '../../platform/operation/records';
import { selectAll, selectOne } from '../../store/db';
import { commitWithChange } from '../../platform/queue/queue';
import {
  CLOUD_NAME_ORDER,
  LOCAL_NAME_ORDER,
  readEveryWindow,
  type WindowRead,
} from './catalogue-windows';
import { findExistingId, readCloudUnits, updateReturningId } from './cloud-rows';
import { localBinding, readLocalUnits } from './local-rows';
import {
  PRODUCT_CHANGE_COLUMNS,
  PRODUCT_FIELDS,
  toProduct,
  unitsByOwner,
  type NewProductFields,
  type Product,
  type ProductChanges,
} from './records';
import { changedColumns, editBookkeeping, editPayload, newProductRow } from './row-values';

export const PRODUCT_NOT_FOUND =
  'Product update was not applied because the product was not found.';
export const PRODUCT_NOT_APPLIED =
  'Product update was not applied. Check that the product still exists and that you have permission to edit it.';

export const PRODUCT_NOT_REMOVED =
  'Product removal was not applied. Check that the product still exists and that you have permission to remove it.';

function isSet(value: unknown): boolean {
  return value !== null && value !== undefined;
}

function withUnits(rows: readonly Row[], unitRows: readonly Row[]): Product[] {
  const units = unitsByOwner(unitRows, 'productId');
  return rows.map((row) => toProduct(row, units.get(String(row.id)) ?? []));
}

// ---------------------------------------------------------------------------------------------
// Local variants

function readLocalProductWindow(businessId: string, offset: number, limit: number): Promise<Row[]> {
  return selectAll(
    `SELECT * FROM products WHERE businessId = ? AND deletedAt IS NULL
     ${LOCAL_NAME_ORDER} LIMIT ? OFFSET ?`,
    [businessId, limit, offset],
  );
}

export function getProductsLocal(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<Product[]> {
  return localOperation('getProducts', async () => {
    const page = pageWindow(limit, offset);
    const rows = await readLocalProductWindow(businessId, page.offset, page.limit);
    return withUnits(rows, await readLocalUnits(businessId));
  });
}

/** Every live product of the store in name order, with the store's unit rows read once. */
export function getAllProductsLocal(businessId: string): Promise<Product[]> {
  return localOperation('getAllProducts', async () => {
    const rows = await readEveryWindow((offset, limit) =>
      readLocalProductWindow(businessId, offset, limit),
    );
    return withUnits(rows, await readLocalUnits(businessId));
  });
}

export function addProductLocal(
  businessId: string,
  fields: NewProductFields,
  id?: string,
): Promise<string> {
  return localOperation('addProduct', async () => {
    const productId = id ?? newRecordId();
    const { row, payload } = newProductRow(businessId, fields, productId, nowIso());
    const columns = Object.keys(row);
    const insert = {
      sql: `INSERT INTO products (${columns.map((column) => `"${column}"`).join(', ')})
       VALUES (${columns.map(() => '?').join(', ')})`,
      values: columns.map((column) => localBinding(row[column])),
    };
    await commitWithChange([insert], 'ADD_PRODUCT', 'products', productId, payload);
    return productId;
  });
}

export function updateProductLocal(productId: string, changes: ProductChanges): Promise<void> {
  return localOperation('updateProduct', async () => {
    const current = await selectOne<{ record_version: unknown }>(
      'SELECT id, record_version FROM products WHERE id = ? AND deletedAt IS NULL',
      [productId],
    );
    if (current === null) throw new Error(PRODUCT_NOT_FOUND);
    const assignments = [
      ...changedColumns(changes, PRODUCT_CHANGE_COLUMNS),
      ...editBookkeeping(current.record_version, nowIso()),
    ];
    const update = {
      sql: `UPDATE products SET ${assignments.map(([column]) => `"${column}" = ?`).join(', ')}
       WHERE id = ?`,
      values: [...assignments.map(([, value]) => localBinding(value)), productId],
    };
    await commitWithChange(
      [update],
      'UPDATE_PRODUCT',
      'products',
      productId,
      editPayload(productId, assignments, PRODUCT_FIELDS),
    );
  });
}

export function deleteProductLocal(productId: string): Promise<void> {
  return localOperation('deleteProduct', async () => {
    const now = nowIso();
    const update = {
      sql: 'UPDATE products SET deletedAt = ?, updatedAt = ? WHERE id = ?',
      values: [now, now, productId],
    };
    await commitWithChange([update], 'DELETE_PRODUCT', 'products', productId, {
      id: productId,
      deletedAt: now,
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Cloud variants

function cloudProductWindows(businessId: string, liveOnly: boolean): WindowRead<Row> {
  return async (offset, limit) => {
    const { rows } = await readTable('products', {
      equal: { businessId },
      ...(liveOnly ? { isNull: ['deletedAt'] } : {}),
      order: CLOUD_NAME_ORDER,
      offset,
      limit,
    });
    return rows;
  };
}

/** The live product rows `readRows` takes from the windows it is given. */
async function liveCloudProducts(
  businessId: string,
  readRows: (windows: WindowRead<Row>) => Promise<readonly Row[]>,
): Promise<Row[]> {
  try {
    return [...(await readRows(cloudProductWindows(businessId, true)))];
  } catch (error) {
    if (errorKind(error) !== 'missing-column') throw error;
    // A project from before soft deletes: removed products are dropped here instead.
    console.warn('[data] products.deletedAt is missing; filtering removed products here');
    const rows = await readRows(cloudProductWindows(businessId, false));
    return rows.filter((row) => !isSet(row.deletedAt));
  }
}

export async function getProductsCloud(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<Product[]> {
  const page = pageWindow(limit, offset);
  const rows = await liveCloudProducts(businessId, (windows) => windows(page.offset, page.limit));
  return withUnits(rows, await readCloudUnits(businessId));
}

/** Every live product of the store in name order, with the store's unit rows read once. */
export async function getAllProductsCloud(businessId: string): Promise<Product[]> {
  const [rows, units] = await Promise.all([
    liveCloudProducts(businessId, (windows) => readEveryWindow(windows)),
    readCloudUnits(businessId),
  ]);
  return withUnits(rows, units);
}

export async function addProductCloud(
  businessId: string,
  fields: NewProductFields,
  id?: string,
): Promise<string> {
  const productId = id ?? newRecordId();
  const { row } = newProductRow(businessId, fields, productId, nowIso());
  try {
    return await insertRowReturningId('products', row);
  } catch (error) {
    const existing = await findExistingId('products', productId, businessId);
    if (existing !== null) return existing;
    throw error;
  }
}

export async function updateProductCloud(
  productId: string,
  changes: ProductChanges,
): Promise<void> {
  const current = await readRow('products', {
    columns: ['id', 'businessId', 'deletedAt'],
    equal: { id: productId },
  });
  if (current === null || isSet(current.deletedAt)) throw new Error(PRODUCT_NOT_FOUND);
  const patch = Object.fromEntries(changedColumns(changes, PRODUCT_CHANGE_COLUMNS));
  const updated = await updateReturningId(
    'products',
    { ...patch, updatedAt: nowIso() },
    { id: productId, businessId: String(current.businessId) },
  );
  if (updated === null) throw new Error(PRODUCT_NOT_APPLIED);
}

// A removal that changes no row (missing, or not the user's to change) is reported.
export async function deleteProductCloud(productId: string): Promise<void> {
  const now = nowIso();
  let removed: string | null;
  try {
    const changes = { deletedAt: now, updatedAt: now };
    removed = await updateReturningId('products', changes, { id: productId }, false);
  } catch (error) {
    if (errorKind(error) !== 'missing-column') throw error;
    console.warn('[data] products.deletedAt is missing; deleting the product row');
    await deleteRows('products', { id: productId });
    return;
  }
  if (removed === null) throw new Error(PRODUCT_NOT_REMOVED);
}
