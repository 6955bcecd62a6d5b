// Replays a cart sold offline through the cloud's cart function: the same sale key, the rows'
// own ids and what each line was charged. The function records the cart once per key, so a
// replay whose answer was lost is sent again safely.

import { callFunction } from '../../platform/cloud/rpc';
import { advanceLocalVersion } from '../../platform/queue/conflicts';
import { text } from '../../platform/queue/push-kit';
import type { ChangePayload } from '../../platform/queue/queue-payload';
import { RefusedChangeError } from '../../platform/queue/refused-change';
import { cartSaleParams, RECORD_CART_SALE_FUNCTION } from './cart-sale-cloud';
import type { CartCustomer, CartSaleInput } from './cart-sale';

export interface QueuedCart {
  readonly payload: ChangePayload;
  readonly queueId: number;
  readonly batchId: string | null;
  readonly nowIso: string;
}

export const CART_PAYLOAD_UNREADABLE = 'This queued sale cannot be read and needs review.';

function numberOr(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : Number(value);
  return value !== null && value !== '' && Number.isFinite(n) ? n : fallback;
}

function customerOf(value: unknown): CartCustomer {
  const row = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  return {
    name: text(row.name) ?? '',
    phone: text(row.phone) ?? '',
    debtorId: text(row.debtorId),
    dueDate: text(row.dueDate),
    notes: text(row.notes),
  };
}

/** The cart function's arguments for a queued cart. */
export function cartReplayArguments(cart: QueuedCart): Record<string, unknown> {
  const p = cart.payload;
  const lines = Array.isArray(p.lines) ? (p.lines as Record<string, unknown>[]) : null;
  const businessId = text(p.businessId);
  const saleKey = text(p.saleKey);
  if (lines === null || lines.length === 0 || businessId === null || saleKey === null) {
    throw new RefusedChangeError(CART_PAYLOAD_UNREADABLE);
  }
  const input: CartSaleInput = {
    businessId,
    branchId: text(p.branchId),
    saleKey,
    staffName: text(p.staffName) ?? '',
    staffUid: text(p.staffUid) ?? '',
    lines: [],
    amountPaid: numberOr(p.amountPaid, 0),
    customer: customerOf(p.customer),
  };
  return cartSaleParams(input, {
    createdAt: text(p.client_created_at) ?? cart.nowIso,
    deviceId: text(p.device_id) ?? 'desktop',
    metadata: { source: 'desktop_sync', queue_id: cart.queueId, batch_id: cart.batchId },
    lines,
    customerRows: { debtorRowId: text(p.debtorRowId), debtRowId: text(p.debtRowId) },
  });
}

function linesOf(answer: unknown): Record<string, unknown>[] {
  const row = (Array.isArray(answer) ? (answer[0] as unknown) : answer) as {
    status?: unknown;
    lines?: unknown;
  } | null;
  if (typeof row !== 'object' || row === null || row.status !== 'ok') return [];
  return Array.isArray(row.lines) ? (row.lines as Record<string, unknown>[]) : [];
}

export async function replayCart(cart: QueuedCart): Promise<void> {
  const answer = await callFunction<unknown>(RECORD_CART_SALE_FUNCTION, cartReplayArguments(cart));
  // Each deduction moved its item's cloud version on. It is this computer's own change, not an
  // edit made elsewhere, so the local rows follow, line by line in the order they were made.
  for (const line of linesOf(answer)) {
    const table = line.itemTable;
    const itemId = text(line.itemId);
    if ((table !== 'stock_items' && table !== 'products') || itemId === null) continue;
    await advanceLocalVersion(table, itemId, line.previousVersion, line.recordVersion);
  }
}
