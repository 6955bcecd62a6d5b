// The recorded sales of a business, newest first, in pages: sales of batch products and sales
// of stock items and services, each read from the local store or from the cloud store.

import { readTable, type Row } from '../../platform/cloud/table-read';
import { localOperation } from '../../platform/operation/local-operation';
import { pageWindow } from '../../platform/operation/records';
import { selectAll } from '../../store/db';

export type SaleRow = Row;

export async function getProductSalesHistoryLocal(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<SaleRow[]> {
  const page = pageWindow(limit, offset);
  return localOperation('getProductSalesHistory', () =>
    selectAll(
      `SELECT * FROM product_sales
        WHERE businessId = ? AND (deletedAt IS NULL OR deletedAt = '')
        ORDER BY timestamp DESC LIMIT ? OFFSET ?`,
      [businessId, page.limit, page.offset],
    ),
  );
}

export async function getItemSalesHistoryLocal(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<SaleRow[]> {
  const page = pageWindow(limit, offset);
  return localOperation('getItemSalesHistory', () =>
    selectAll(
      `SELECT * FROM item_sales
        WHERE businessId = ? AND deletedAt IS NULL
        ORDER BY timestamp DESC LIMIT ? OFFSET ?`,
      [businessId, page.limit, page.offset],
    ),
  );
}

async function readSalesCloud(
  table: 'product_sales' | 'item_sales',
  businessId: string,
  limit: unknown,
  offset: unknown,
): Promise<SaleRow[]> {
  const page = pageWindow(limit, offset);
  const { rows } = await readTable(table, {
    equal: { businessId },
    isNull: ['deletedAt'],
    order: { column: 'timestamp', ascending: false },
    offset: page.offset,
    limit: page.limit,
  });
  return rows.slice(0, page.limit);
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** Product-sale rows written by older versions carry other names for some columns. */
export function withCurrentProductSaleNames(row: SaleRow): SaleRow {
  const named: SaleRow = { ...row };
  const renames: [string, string][] = [
    ['clientName', 'patientName'],
    ['staffName', 'salespersonName'],
    ['staffUid', 'salespersonUid'],
  ];
  for (const [current, older] of renames) {
    if (!present(named[current]) && present(row[older])) named[current] = row[older];
  }
  if (!present(named.totalAmount)) {
    named.totalAmount = Number(row.quantity ?? 0) * Number(row.sellingPrice ?? 0);
  }
  return named;
}

export async function getProductSalesHistoryCloud(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<SaleRow[]> {
  const rows = await readSalesCloud('product_sales', businessId, limit, offset);
  return rows.map(withCurrentProductSaleNames);
}

export async function getItemSalesHistoryCloud(
  businessId: string,
  limit?: number,
  offset?: number,
): Promise<SaleRow[]> {
  return readSalesCloud('item_sales', businessId, limit, offset);
}

export const localSalesHistory = {
  getProductSalesHistory: getProductSalesHistoryLocal,
  getItemSalesHistory: getItemSalesHistoryLocal,
};

export type SalesHistoryOperations = typeof localSalesHistory;

export const cloudSalesHistory: SalesHistoryOperations = {
  getProductSalesHistory: getProductSalesHistoryCloud,
  getItemSalesHistory: getItemSalesHistoryCloud,
};
