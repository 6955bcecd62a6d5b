// Completing a sale: every cart line sent at once under keys derived from one sale key, the
// activity note of each saved line, and the unpaid part of the saved lines turned into a debt.
// The operations are handed in, so the steps read the same whichever store answers.

import { errorMessage } from '../../../lib/errors';
import { withTimeout } from '../../../lib/with-timeout';
import {
  activityTypeOf,
  debtKeyFor,
  lineAmount,
  lineKeyFor,
  matchingDebtor,
  saleLineDescription,
  type CartLine,
  type LineFailure,
  type PaymentState,
  type Sellable,
} from './cart';

export const SALE_TIME_LIMIT_MS = 30_000;
export const SALE_TIMEOUT_MESSAGE = 'The request took too long. Please try again.';
export const LINE_FAILED_MESSAGE = 'Sale line failed';

type LineCall = (
  businessId: string,
  itemId: string,
  clientName: string,
  quantity: number,
  staffName: string,
  staffUid: string,
  soldQuantity?: number | null,
  soldUnit?: string | null,
  branchId?: string | null,
  idempotencyKey?: string | null,
) => Promise<void>;

export interface SaleOperations {
  sellStockItem: LineCall;
  recordProductSale: LineCall;
  recordServiceSale: (
    businessId: string,
    serviceName: string,
    fee: number,
    clientName: string,
    staffName: string,
    staffUid: string,
    branchId?: string | null,
    idempotencyKey?: string | null,
  ) => Promise<void>;
  logActivity: (
    businessId: string,
    action: string,
    itemName: string,
    performedBy: string,
    performedByUid: string,
    options?: { actionType?: string; description?: string; branchId?: string | null },
  ) => Promise<void>;
  createDebtor: (
    businessId: string,
    branchId: string | null,
    name: string,
    phone?: string | null,
    email?: string | null,
    address?: string | null,
    creditLimit?: number | null,
    notes?: string | null,
    idempotencyKey?: string | null,
  ) => Promise<{ id: string }>;
  recordCreditDebt: (
    businessId: string,
    branchId: string | null,
    debtorId: string,
    saleId: string | null,
    total: number,
    paid: number,
    dueDate?: string | null,
    notes?: string | null,
    idempotencyKey?: string | null,
  ) => Promise<unknown>;
}

/** Who sells, for which store and branch. */
export interface Seller {
  businessId: string;
  branchId: string | null;
  staffName: string;
  staffUid: string;
}

export interface SentLines {
  saved: CartLine[];
  failures: LineFailure[];
}

function sendLine(
  ops: SaleOperations,
  seller: Seller,
  line: CartLine,
  clientName: string,
  key: string,
): Promise<void> {
  const { businessId, branchId, staffName, staffUid } = seller;
  if (line.mode === 'service') {
    return ops.recordServiceSale(
      businessId,
      line.name,
      line.unitPrice,
      clientName,
      staffName,
      staffUid,
      branchId,
      key,
    );
  }
  const call = line.mode === 'product' ? ops.recordProductSale : ops.sellStockItem;
  return call(
    businessId,
    line.refId,
    clientName,
    line.quantity,
    staffName,
    staffUid,
    line.soldQuantity,
    line.soldUnit,
    branchId,
    key,
  );
}

/**
 * Sends every line at once and waits until all have settled, but no longer than the time
 * limit (lines still on their way may complete afterwards; their keys stop them twice).
 */
export async function sendLines(
  ops: SaleOperations,
  seller: Seller,
  lines: readonly CartLine[],
  clientName: string,
  saleKey: string,
  timeLimitMs: number | null = SALE_TIME_LIMIT_MS,
): Promise<SentLines> {
  const calls = lines.map((line, index) =>
    sendLine(ops, seller, line, clientName, lineKeyFor(saleKey, index, line.mode)),
  );
  const all = Promise.allSettled(calls);
  const settled = await (timeLimitMs === null
    ? all
    : withTimeout(all, timeLimitMs, SALE_TIMEOUT_MESSAGE));
  const saved: CartLine[] = [];
  const failures: LineFailure[] = [];
  settled.forEach((outcome, index) => {
    const line = lines[index];
    if (!line) return;
    if (outcome.status === 'fulfilled') {
      saved.push(line);
    } else {
      console.warn(`[sales] line ${line.key} failed:`, outcome.reason);
      const message = errorMessage(outcome.reason) || LINE_FAILED_MESSAGE;
      failures.push({ key: line.key, name: line.name, message });
    }
  });
  return { saved, failures };
}

/** One activity note per saved line; a note that cannot be written never stops the sale. */
export function logSavedLines(
  ops: SaleOperations,
  seller: Seller,
  saved: readonly CartLine[],
  itemOf: (line: CartLine) => Sellable | null,
): void {
  for (const line of saved) {
    ops
      .logActivity(seller.businessId, 'added', line.name, seller.staffName, seller.staffUid, {
        actionType: activityTypeOf(line.mode),
        description: saleLineDescription(line, itemOf(line)),
        branchId: seller.branchId,
      })
      .catch((error: unknown) => console.warn('[activity-log] sale line not logged:', error));
  }
}

export function savedTotalOf(saved: readonly CartLine[]): number {
  return saved.reduce((sum, line) => sum + lineAmount(line), 0);
}

/** What the unpaid part of a sale needs to become a debt. */
export interface DebtRequest {
  saleKey: string;
  payment: PaymentState;
  total: number;
  paid: number;
}

/**
 * The chosen debtor, else the listed one with the same name and phone, else a new one; then
 * the debt under the sale's debt key. The new debtor carries a key of its own derived from the
 * sale, so trying the debt again never creates the customer twice.
 */
export async function recordSaleDebt(
  ops: SaleOperations,
  seller: Seller,
  debtors: readonly { id: string; name: string; phone: string | null }[],
  request: DebtRequest,
): Promise<string> {
  const { payment } = request;
  const name = payment.clientName.trim();
  const phone = payment.phone.trim();
  const notes = payment.notes.trim() || null;
  let debtorId = payment.debtorId || matchingDebtor(debtors, name, phone)?.id || '';
  if (debtorId === '') {
    const created = await ops.createDebtor(
      seller.businessId,
      seller.branchId,
      name,
      phone,
      null,
      null,
      null,
      notes,
      `${request.saleKey}_debtor`,
    );
    debtorId = created.id;
  }
  await ops.recordCreditDebt(
    seller.businessId,
    seller.branchId,
    debtorId,
    null,
    request.total,
    request.paid,
    payment.dueDate || null,
    notes,
    debtKeyFor(request.saleKey),
  );
  return debtorId;
}
