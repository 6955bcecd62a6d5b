// A cart in web mode: one call of the cloud's cart function, which records the whole cart in one
// transaction under the sale key, or nothing. The same function replays carts sold offline.

import { callFunction } from '../../platform/cloud/rpc';
import { nowIso } from '../../platform/operation/records';
import {
  checkCartInput,
  type CartSaleInput,
  type CartSaleLine,
  type CartSaleResult,
  type RecordedCartLine,
} from './cart-sale';

export const RECORD_CART_SALE_FUNCTION = 'korvani_record_cart_sale';

/** The cart function's parameters; a replay adds its metadata and what each line was charged. */
export function cartSaleParams(
  input: CartSaleInput,
  extra: {
    createdAt: string;
    deviceId: string;
    metadata: Record<string, unknown>;
    lines?: readonly Record<string, unknown>[];
    customerRows?: { debtorRowId: string | null; debtRowId: string | null };
  },
): Record<string, unknown> {
  const lines =
    extra.lines ??
    input.lines.map((line: CartSaleLine) => ({
      mode: line.mode,
      itemId: line.itemId,
      name: line.name,
      quantity: line.quantity,
      soldQuantity: line.soldQuantity,
      soldUnit: line.soldUnit,
      unitPrice: line.unitPrice,
      description: line.description,
    }));
  return {
    p_business_id: input.businessId,
    p_sale_key: input.saleKey,
    p_lines: lines,
    p_payment: { paid: input.amountPaid },
    p_customer: {
      name: input.customer.name,
      phone: input.customer.phone,
      debtorId: input.customer.debtorId,
      dueDate: input.customer.dueDate,
      notes: input.customer.notes,
      ...(extra.customerRows ?? {}),
    },
    p_branch_id: input.branchId,
    p_staff_name: input.staffName,
    p_staff_uid: input.staffUid,
    p_device_id: extra.deviceId,
    p_client_created_at: extra.createdAt,
    p_metadata: extra.metadata,
  };
}

function numberOf(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

function textOf(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The function's answer as the operation's result. */
export function cartResultOf(answer: unknown, saleKey: string): CartSaleResult {
  const found = (Array.isArray(answer) ? (answer[0] as unknown) : answer) as Record<
    string,
    unknown
  > | null;
  const row = typeof found === 'object' && found !== null ? found : {};
  const lines = Array.isArray(row.lines) ? (row.lines as Record<string, unknown>[]) : [];
  return {
    status: row.status === 'duplicate' ? 'duplicate' : 'ok',
    saleKey: textOf(row.saleKey) ?? saleKey,
    lines: lines.map((line): RecordedCartLine => ({
      saleId: textOf(line.saleId) ?? '',
      table: line.table === 'product_sales' ? 'product_sales' : 'item_sales',
      unitPrice: numberOf(line.unitPrice),
      totalAmount: numberOf(line.totalAmount),
    })),
    total: numberOf(row.total),
    paid: numberOf(row.paid),
    debt: numberOf(row.debt),
    debtorId: textOf(row.debtorId),
  };
}

export async function recordCartSaleCloud(input: CartSaleInput): Promise<CartSaleResult> {
  checkCartInput(input);
  const answer = await callFunction<unknown>(
    RECORD_CART_SALE_FUNCTION,
    cartSaleParams(input, { createdAt: nowIso(), deviceId: 'web', metadata: { source: 'web' } }),
  );
  return cartResultOf(answer, input.saleKey);
}
