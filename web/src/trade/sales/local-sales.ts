// Sale lines in desktop mode: the stock deduction, the sale row and the queued change are one
// batch on the local store, so a sale is either recorded whole or not at all. The stock is
// taken with one relative, guarded UPDATE, so lines of one cart in flight together all count
// and a line the stock no longer covers holds the whole batch back.

import { localOperation } from '../../platform/operation/local-operation';
import { newRecordId, nowIso } from '../../platform/operation/records';
import { getDeviceId } from '../../platform/device-id';
import { legacyAlternate, roundQuantity } from '../units';
import {
  batch,
  insertStatement,
  isNoRowChanged,
  selectAll,
  selectOne,
  type BatchStatement,
} from '../../store/db';
import type { SyncChangeType } from '../../platform/queue/change-types';
import { announceEnqueued, enqueueStatement } from '../../platform/queue/queue';
import {
  QUANTITY_MESSAGE,
  availableQuantity,
  findSellableUnit,
  isSellableQuantity,
  priceLine,
  readNumber,
  saleRequest,
  type Row,
  type SaleLineArgs,
  type SaleRequest,
  type SoldItem,
} from './sale-line';

export const ITEM_NOT_FOUND = 'Item not found';
export const STOCK_ITEM_DELETED = 'This item has been deleted and can no longer be sold.';
export const PRODUCT_DELETED = 'This drug has been deleted and can no longer be dispensed.';
export const PRODUCT_EXPIRED = 'Cannot dispense expired item';
export const INSUFFICIENT_STOCK = 'Insufficient stock. Available: ';

/** How one catalogue (stock items or batch products) records its sale lines. */
interface SaleKind {
  operation: 'sellStockItem' | 'recordProductSale';
  itemTable: 'stock_items' | 'products';
  saleTable: 'item_sales' | 'product_sales';
  unitColumn: 'stockItemId' | 'productId';
  changeType: SyncChangeType;
  /** Raises the message that forbids selling this row, if any. */
  check(item: Row, now: string): void;
  shortOfStock(available: number, item: Row): string;
  soldItem(item: Row): SoldItem;
  /** The columns naming the item, as they stand at the time of sale. */
  itemColumns(item: Row): Row;
  priceColumn: 'unitPrice' | 'sellingPrice';
  /** The fields of the sale row that travel to the cloud; it computes cost and profit itself. */
  payloadFields: readonly string[];
}

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function legacyAlternateOf(item: Row): { name: string; rate: number } | null {
  return legacyAlternate({
    allowUnitConversion: item.allowUnitConversion === 1 || item.allowUnitConversion === true,
    alternateUnit: text(item.alternateUnit),
    conversionRate: readNumber(item.conversionRate),
  });
}

function isDeleted(item: Row): boolean {
  return item.deletedAt !== null && item.deletedAt !== undefined && item.deletedAt !== '';
}

// An expiry date that is missing or unreadable counts as expiring now.
function isExpired(item: Row, now: string): boolean {
  const expiry = Date.parse(text(item.expiryDate) ?? '');
  return Number.isNaN(expiry) || expiry <= Date.parse(now);
}

const SHARED_PAYLOAD = [
  'id',
  'businessId',
  'branchId',
  'clientName',
  'quantity',
  'soldQuantity',
  'soldUnit',
] as const;

// What the line was charged, so that the cloud records the sale as it was made.
const CHARGED_PAYLOAD = [
  'selectedUnitId',
  'conversionToSmallestUnit',
  'unitCostPrice',
  'totalCostPrice',
  'profit',
] as const;

const STAFF_AND_SYNC_PAYLOAD = [
  'totalAmount',
  'staffName',
  'staffUid',
  'timestamp',
  'idempotencyKey',
  'client_transaction_id',
  'device_id',
  'client_created_at',
  'server_received_at',
] as const;

const STOCK_ITEM_SALE: SaleKind = {
  operation: 'sellStockItem',
  itemTable: 'stock_items',
  saleTable: 'item_sales',
  unitColumn: 'stockItemId',
  changeType: 'SELL_STOCK_ITEM',
  check(item) {
    if (isDeleted(item)) throw new Error(STOCK_ITEM_DELETED);
  },
  shortOfStock: (available) => `${INSUFFICIENT_STOCK}${available}`,
  soldItem: (item) => ({
    mainUnit: text(item.unit),
    basePrice: readNumber(item.price),
    purchasePrice: readNumber(item.purchasePrice),
    branchId: text(item.branchId),
    alternate: legacyAlternateOf(item),
  }),
  itemColumns: (item) => ({
    stockItemId: item.id,
    itemName: text(item.name) ?? '',
    category: text(item.category) || 'other',
    unit: text(item.unit),
  }),
  priceColumn: 'unitPrice',
  payloadFields: [
    ...SHARED_PAYLOAD.slice(0, 3),
    'stockItemId',
    'itemName',
    'category',
    'unit',
    ...SHARED_PAYLOAD.slice(3),
    'unitPrice',
    ...CHARGED_PAYLOAD,
    ...STAFF_AND_SYNC_PAYLOAD,
    'updatedAt',
  ],
};

const PRODUCT_SALE: SaleKind = {
  operation: 'recordProductSale',
  itemTable: 'products',
  saleTable: 'product_sales',
  unitColumn: 'productId',
  changeType: 'RECORD_PRODUCT_SALE',
  check(item, now) {
    if (isDeleted(item)) throw new Error(PRODUCT_DELETED);
    if (isExpired(item, now)) throw new Error(PRODUCT_EXPIRED);
  },
  shortOfStock: (available, item) =>
    `${INSUFFICIENT_STOCK}${available} ${text(item.unitType) ?? ''}`,
  soldItem: (item) => ({
    mainUnit: text(item.unitType),
    basePrice: readNumber(item.sellingPrice),
    purchasePrice: readNumber(item.purchasePrice),
    branchId: text(item.branchId),
    alternate: legacyAlternateOf(item),
  }),
  itemColumns: (item) => ({
    productId: item.id,
    productName: text(item.name) ?? '',
    unitType: text(item.unitType) ?? '',
  }),
  priceColumn: 'sellingPrice',
  payloadFields: [
    ...SHARED_PAYLOAD.slice(0, 3),
    'productId',
    'productName',
    'unitType',
    ...SHARED_PAYLOAD.slice(3),
    'sellingPrice',
    ...CHARGED_PAYLOAD,
    ...STAFF_AND_SYNC_PAYLOAD,
  ],
};

async function readItem(kind: SaleKind, id: string): Promise<Row> {
  const item = await selectOne(`SELECT * FROM ${kind.itemTable} WHERE id = ?`, [id]);
  if (item === null) throw new Error(ITEM_NOT_FOUND);
  return item;
}

async function readSellableUnits(kind: SaleKind, itemId: string): Promise<Row[]> {
  return selectAll(
    `SELECT * FROM product_units WHERE ${kind.unitColumn} = ? AND isActive = 1 AND canSell = 1
     ORDER BY rowid`,
    [itemId],
  );
}

/**
 * Takes `quantity` off the item only while the stock covers it, so a line that lost a race
 * with another line of the same item changes nothing and fails its batch instead of going
 * below zero.
 */
function deductStatement(
  kind: SaleKind,
  itemId: string,
  quantity: number,
  now: string,
): BatchStatement {
  return {
    // Stock is kept to two decimals, so that repeated part-sales do not drift below what is there.
    sql: `UPDATE ${kind.itemTable} SET quantity = round(quantity - ?, 2), updatedAt = ?
     WHERE id = ? AND round(quantity, 2) >= round(?, 2)`,
    values: [quantity, now, itemId, quantity],
    requireChange: true,
  };
}

function saleRow(kind: SaleKind, request: SaleRequest, item: Row, unit: Row | null): Row {
  const line = priceLine(request, kind.soldItem(item), unit);
  const id = newRecordId();
  const now = nowIso();
  const key = request.idempotencyKey || id;
  return {
    id,
    businessId: request.businessId,
    branchId: line.branchId,
    ...kind.itemColumns(item),
    clientName: request.clientName ?? '',
    quantity: request.quantity,
    soldQuantity: line.soldQuantity,
    soldUnit: line.soldUnit,
    selectedUnitId: line.selectedUnitId,
    conversionToSmallestUnit: line.conversionToSmallestUnit,
    quantityInSmallestUnit: request.quantity,
    [kind.priceColumn]: line.unitPrice,
    totalAmount: line.totalAmount,
    unitCostPrice: line.unitCostPrice,
    totalCostPrice: line.totalCostPrice,
    profit: line.profit,
    staffName: request.staffName ?? '',
    staffUid: request.staffUid ?? '',
    timestamp: now,
    idempotencyKey: key,
    client_transaction_id: key,
    device_id: getDeviceId(),
    client_created_at: now,
    server_received_at: null,
    updatedAt: now,
    deletedAt: null,
  };
}

function pick(row: Row, fields: readonly string[]): Row {
  return Object.fromEntries(fields.map((field) => [field, row[field] ?? null]));
}

/** One sale line ready to write: its statements and the figures it records. */
export interface PlannedSaleLine {
  statements: BatchStatement[];
  saleId: string;
  table: 'item_sales' | 'product_sales';
  branchId: string | null;
  unitPrice: number;
  totalAmount: number;
  /** The sale row's fields that travel to the cloud. */
  payload: Row;
  /** What the line was charged, as the cloud takes it from a replay. */
  charged: Row;
  changeType: SyncChangeType;
}

/**
 * Checks one line against its item and the stock the cart's earlier lines already take
 * (`takenBefore`, stored units), and prices it. `preset` stands in for an item the same batch
 * writes first, such as a service's one-off item.
 */
export function planSaleLine(
  mode: 'item' | 'product',
  request: SaleRequest,
  takenBefore: number,
  preset?: { item: Row; units: Row[] },
): Promise<PlannedSaleLine> {
  return planLine(
    mode === 'product' ? PRODUCT_SALE : STOCK_ITEM_SALE,
    request,
    takenBefore,
    preset,
  );
}

async function planLine(
  kind: SaleKind,
  request: SaleRequest,
  takenBefore: number,
  preset?: { item: Row; units: Row[] },
): Promise<PlannedSaleLine> {
  if (!isSellableQuantity(request.quantity)) throw new Error(QUANTITY_MESSAGE);
  const item = preset?.item ?? (await readItem(kind, request.itemId));
  kind.check(item, nowIso());
  const available = roundQuantity(availableQuantity(item) - takenBefore);
  if (available < roundQuantity(request.quantity)) {
    throw new Error(kind.shortOfStock(Math.max(0, available), item));
  }
  const units = preset?.units ?? (await readSellableUnits(kind, request.itemId));
  const unit = findSellableUnit(units, request.soldUnit, kind.soldItem(item).mainUnit);
  const row = saleRow(kind, request, item, unit);
  const payload = pick(row, kind.payloadFields);
  return {
    statements: [
      deductStatement(kind, request.itemId, request.quantity, row.updatedAt as string),
      insertStatement(kind.saleTable, row),
    ],
    saleId: row.id as string,
    table: kind.saleTable,
    branchId: (row.branchId as string | null) ?? null,
    unitPrice: row[kind.priceColumn] as number,
    totalAmount: row.totalAmount as number,
    payload,
    charged: {
      unitPrice: row[kind.priceColumn],
      totalAmount: row.totalAmount,
      unitCostPrice: row.unitCostPrice,
      totalCostPrice: row.totalCostPrice,
      profit: row.profit,
      conversionToSmallestUnit: row.conversionToSmallestUnit,
      ...(row.selectedUnitId ? { selectedUnitId: row.selectedUnitId } : {}),
    },
    changeType: kind.changeType,
  };
}

/** Whether a sale line under this key is already recorded in the store. */
export async function saleKeyRecorded(
  table: 'item_sales' | 'product_sales',
  businessId: string,
  key: string | null | undefined,
): Promise<boolean> {
  if (!key) return false;
  const row = await selectOne(
    `SELECT id FROM ${table} WHERE businessId = ? AND client_transaction_id = ?`,
    [businessId, key],
  );
  return row !== null;
}

async function recordLine(kind: SaleKind, request: SaleRequest): Promise<void> {
  // A retry of a line whose answer was lost: recorded once already.
  if (await saleKeyRecorded(kind.saleTable, request.businessId, request.idempotencyKey)) return;
  const line = await planLine(kind, request, 0);
  const statements = [
    ...line.statements,
    await enqueueStatement(line.changeType, line.table, line.saleId, line.payload),
  ];
  try {
    await batch(statements);
  } catch (error) {
    if (!isNoRowChanged(error)) throw error;
    // Another line took the stock between the check and the deduction.
    const item = await readItem(kind, request.itemId);
    throw new Error(kind.shortOfStock(availableQuantity(item), item), { cause: error });
  }
  announceEnqueued(line.changeType, line.table, line.saleId);
}

export function sellStockItemLocal(...args: SaleLineArgs): Promise<void> {
  return localOperation(STOCK_ITEM_SALE.operation, () =>
    recordLine(STOCK_ITEM_SALE, saleRequest(...args)),
  );
}

export function recordProductSaleLocal(...args: SaleLineArgs): Promise<void> {
  return localOperation(PRODUCT_SALE.operation, () =>
    recordLine(PRODUCT_SALE, saleRequest(...args)),
  );
}
