// Replays a sale made offline through the cloud's idempotent sale functions. The local store
// already recorded the sale and deducted the stock; the cloud function does the same there,
// once per idempotency key, with the prices the customer was charged. A cloud that holds less
// stock than was sold records the sale anyway and flags the item for a count.

import { callFunction } from '../../platform/cloud/rpc';
import { readRow } from '../../platform/cloud/table-read';
import { errorMessage } from '../../lib/errors';
import { advanceLocalVersion } from '../../platform/queue/conflicts';
import { text } from '../../platform/queue/push-kit';
import type { ChangePayload } from '../../platform/queue/queue-payload';
import { RefusedChangeError } from '../../platform/queue/refused-change';

export const STOCK_CONFLICT_MESSAGE =
  'Stock changed while you were offline. This sale needs review before syncing.';

export interface SaleKind {
  readonly table: 'item_sales' | 'product_sales';
  /** The table of the sold item, whose stock the sale deducts. */
  readonly itemTable: 'stock_items' | 'products';
  readonly functionName: string;
  /** Parameter naming the sold item. */
  readonly itemParameter: 'p_stock_item_id' | 'p_product_id';
  /** Payload field holding the sold item's id. */
  readonly itemField: 'stockItemId' | 'productId';
  /** Payload field holding the price per sold unit. */
  readonly priceField: 'unitPrice' | 'sellingPrice';
}

export const STOCK_ITEM_SALE: SaleKind = {
  table: 'item_sales',
  itemTable: 'stock_items',
  functionName: 'korvani_sell_stock_item_safe',
  itemParameter: 'p_stock_item_id',
  itemField: 'stockItemId',
  priceField: 'unitPrice',
};

export const PRODUCT_SALE: SaleKind = {
  table: 'product_sales',
  itemTable: 'products',
  functionName: 'korvani_record_product_sale_safe',
  itemParameter: 'p_product_id',
  itemField: 'productId',
  priceField: 'sellingPrice',
};

export interface QueuedSale {
  readonly payload: ChangePayload;
  readonly queueId: number;
  readonly batchId: string | null;
  readonly nowIso: string;
}

function numberOr(value: unknown, fallback: number): number {
  if (value === null || value === undefined || value === '') return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

const CHARGED_NUMBERS = [
  'totalAmount',
  'unitCostPrice',
  'totalCostPrice',
  'profit',
  'conversionToSmallestUnit',
] as const;

/** What the line was charged, as far as the queued sale says; the cloud prices the rest. */
function charged(kind: SaleKind, payload: ChangePayload): Record<string, number | string> {
  const values: Record<string, number | string> = {};
  const price = numberOr(payload[kind.priceField], Number.NaN);
  if (Number.isFinite(price)) values.unitPrice = price;
  for (const field of CHARGED_NUMBERS) {
    const value = numberOr(payload[field], Number.NaN);
    if (Number.isFinite(value)) values[field] = value;
  }
  const unitId = text(payload.selectedUnitId);
  if (unitId !== null) values.selectedUnitId = unitId;
  return values;
}

/** The server function's arguments for a queued sale. */
export function saleArguments(kind: SaleKind, sale: QueuedSale): Record<string, unknown> {
  const p = sale.payload;
  const saleId = text(p.id);
  const key = text(p.client_transaction_id) ?? text(p.idempotencyKey) ?? saleId;
  const staffUid = text(p.staffUid);
  return {
    p_business_id: text(p.businessId),
    [kind.itemParameter]: text(p[kind.itemField]),
    p_client_name: text(p.clientName) ?? '',
    p_quantity: numberOr(p.quantity, 0),
    p_staff_name: text(p.staffName) ?? '',
    p_staff_uid: staffUid,
    p_sold_quantity: numberOr(p.soldQuantity, numberOr(p.quantity, 0)),
    p_sold_unit: text(p.soldUnit),
    p_branch_id: text(p.branchId),
    p_idempotency_key: text(p.idempotencyKey) ?? key,
    p_client_transaction_id: key,
    p_device_id: text(p.device_id) ?? 'desktop',
    p_client_created_at: text(p.client_created_at) ?? text(p.timestamp) ?? sale.nowIso,
    p_user_id: staffUid,
    p_sale_id: saleId,
    p_metadata: {
      source: 'desktop_sync',
      queue_id: sale.queueId,
      batch_id: sale.batchId,
      charged: charged(kind, p),
    },
  };
}

// A look-up failure is no reason to hold the sale back: the function itself recognises a
// sale it has already recorded by its key.
async function alreadyInCloud(kind: SaleKind, saleId: string | null): Promise<boolean> {
  if (saleId === null) return false;
  try {
    return (await readRow(kind.table, { columns: ['id'], equal: { id: saleId } })) !== null;
  } catch (error) {
    console.warn(`[sync-engine] ${kind.table} look-up failed:`, errorMessage(error));
    return false;
  }
}

interface SaleAnswer {
  status?: unknown;
  previous_version?: unknown;
  record_version?: unknown;
}

function answerOf(result: unknown): SaleAnswer {
  const answer = Array.isArray(result) ? (result[0] as unknown) : result;
  return typeof answer === 'object' && answer !== null ? answer : {};
}

export async function replaySale(kind: SaleKind, sale: QueuedSale): Promise<void> {
  if (await alreadyInCloud(kind, text(sale.payload.id))) return;
  const answer = answerOf(await callFunction(kind.functionName, saleArguments(kind, sale)));
  // An older cloud may still refuse a sale its stock no longer covers.
  if (answer.status === 'stock_conflict') throw new RefusedChangeError(STOCK_CONFLICT_MESSAGE);
  // The deduction moved the item's cloud version on; it is this computer's own change, not an
  // edit made elsewhere, so the local row follows it.
  const itemId = text(sale.payload[kind.itemField]);
  if (itemId !== null && answer.status === 'ok') {
    await advanceLocalVersion(
      kind.itemTable,
      itemId,
      answer.previous_version,
      answer.record_version,
    );
  }
}
