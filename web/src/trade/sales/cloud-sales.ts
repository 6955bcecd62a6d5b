// Sale lines in web mode: each line is one call of a cloud function that checks the stock,
// deducts it and writes the sale row in one transaction, recording an idempotency key once.

import { callFunction } from '../../platform/cloud/rpc';
import { nowIso } from '../../platform/operation/records';
import { saleRequest, type SaleLineArgs, type SaleRequest } from './sale-line';
import { checkService } from './service-checks';

export const STOCK_CONFLICT_MESSAGE =
  'Stock changed while you were offline. This sale needs review before syncing.';

export const SELL_STOCK_ITEM_FUNCTION = 'korvani_sell_stock_item_safe';
export const RECORD_PRODUCT_SALE_FUNCTION = 'korvani_record_product_sale_safe';
export const RECORD_SERVICE_SALE_FUNCTION = 'korvani_record_service_sale';

type KeyPrefix = 'web_stock_sale' | 'web_product_sale' | 'web_service_sale';

/** The caller's key, else one made up for this call alone. */
export function saleKey(prefix: KeyPrefix, given: string | null | undefined): string {
  if (given) return given;
  const source = globalThis.crypto as Partial<Crypto> | undefined;
  if (typeof source?.randomUUID === 'function') return `${prefix}_${source.randomUUID()}`;
  const random = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36));
  return `${prefix}_${Date.now()}_${random.join('')}`;
}

function commonParams(
  prefix: KeyPrefix,
  businessId: string,
  clientName: string,
  staffName: string,
  staffUid: string,
  branchId: string | null | undefined,
  idempotencyKey: string | null | undefined,
): Record<string, unknown> {
  const key = saleKey(prefix, idempotencyKey);
  return {
    p_business_id: businessId,
    p_client_name: clientName ?? '',
    p_staff_name: staffName ?? '',
    p_staff_uid: staffUid,
    p_branch_id: branchId || null,
    p_idempotency_key: key,
    p_client_transaction_id: key,
    p_device_id: 'web',
    p_client_created_at: nowIso(),
    p_user_id: staffUid,
    p_metadata: { source: 'web' },
  };
}

async function callStockFunction(name: string, params: Record<string, unknown>): Promise<void> {
  const result = await callFunction<unknown>(name, params);
  if (
    typeof result === 'object' &&
    result !== null &&
    (result as { status?: unknown }).status === 'stock_conflict'
  ) {
    throw new Error(STOCK_CONFLICT_MESSAGE);
  }
}

function stockLineParams(prefix: KeyPrefix, request: SaleRequest): Record<string, unknown> {
  return {
    ...commonParams(
      prefix,
      request.businessId,
      request.clientName,
      request.staffName,
      request.staffUid,
      request.branchId,
      request.idempotencyKey,
    ),
    p_quantity: request.quantity,
    p_sold_quantity: request.soldQuantity ?? request.quantity,
    p_sold_unit: request.soldUnit || null,
  };
}

export async function sellStockItemCloud(...args: SaleLineArgs): Promise<void> {
  const request = saleRequest(...args);
  await callStockFunction(SELL_STOCK_ITEM_FUNCTION, {
    ...stockLineParams('web_stock_sale', request),
    p_stock_item_id: request.itemId,
  });
}

export async function recordProductSaleCloud(...args: SaleLineArgs): Promise<void> {
  const request = saleRequest(...args);
  await callStockFunction(RECORD_PRODUCT_SALE_FUNCTION, {
    ...stockLineParams('web_product_sale', request),
    p_product_id: request.itemId,
  });
}

export async function recordServiceSaleCloud(
  businessId: string,
  serviceName: string,
  fee: number,
  clientName: string,
  staffName: string,
  staffUid: string,
  branchId?: string | null,
  idempotencyKey?: string | null,
): Promise<void> {
  const name = checkService(serviceName, fee);
  await callFunction(RECORD_SERVICE_SALE_FUNCTION, {
    ...commonParams(
      'web_service_sale',
      businessId,
      clientName,
      staffName,
      staffUid,
      branchId,
      idempotencyKey,
    ),
    p_service_name: name,
    p_fee: fee,
  });
}
