// Saving a cart at the counter. The cart being saved is frozen with its sale key until it is
// recorded or cleared, and kept in the window's session storage, so a time-out, a lost answer,
// a second press or a reload sends the same key again and the sale is recorded once. Scans made
// meanwhile wait for the next cart.

import { errorKind } from '../../../lib/errors';
import type { CartSaleInput, CartSaleResult } from '../cart-sale';
import { saleLineDescription, type CartLine, type PaymentState, type Sellable } from './cart';

export const SALE_TIME_LIMIT_MS = 30_000;
export const SALE_TIMEOUT_MESSAGE = 'The request took too long. Please try again.';
export const SAVING_CART_KEY = 'korvani:saving-cart';
export const NO_ANSWER_MESSAGE = 'No answer came back.';
export const SALE_IN_DOUBT_MESSAGE =
  'The sale may already be recorded. Trying again is safe: it will not be recorded twice.';

/** Who sells, for which store and branch. */
export interface Seller {
  businessId: string;
  branchId: string | null;
  staffName: string;
  staffUid: string;
}

export interface SavingCart {
  saleKey: string;
  lines: CartLine[];
  payment: PaymentState;
  /** Paid now, as checked when the cart was frozen. */
  amountPaid: number;
  soldAtMs: number;
}

function storageKey(businessId: string): string {
  return `${SAVING_CART_KEY}:${businessId}`;
}

function isSavingCart(value: unknown): value is SavingCart {
  if (typeof value !== 'object' || value === null) return false;
  const cart = value as Partial<SavingCart>;
  return (
    typeof cart.saleKey === 'string' &&
    cart.saleKey !== '' &&
    Array.isArray(cart.lines) &&
    cart.lines.length > 0 &&
    typeof cart.payment === 'object' &&
    cart.payment !== null &&
    typeof cart.amountPaid === 'number' &&
    typeof cart.soldAtMs === 'number'
  );
}

/** The cart a reload left unsaved or in doubt, if any. */
export function readSavingCart(storage: Storage | null, businessId: string): SavingCart | null {
  try {
    const stored = storage?.getItem(storageKey(businessId));
    if (!stored) return null;
    const parsed: unknown = JSON.parse(stored);
    return isSavingCart(parsed) ? parsed : null;
  } catch (error) {
    console.warn('[sales] the cart kept for a retry cannot be read:', error);
    return null;
  }
}

export function keepSavingCart(
  storage: Storage | null,
  businessId: string,
  cart: SavingCart,
): void {
  try {
    storage?.setItem(storageKey(businessId), JSON.stringify(cart));
  } catch (error) {
    // The key still lives in the screen's state; only a reload would lose it.
    console.warn('[sales] the cart could not be kept for a retry:', error);
  }
}

export function dropSavingCart(storage: Storage | null, businessId: string): void {
  try {
    storage?.removeItem(storageKey(businessId));
  } catch (error) {
    console.warn('[sales] the kept cart could not be dropped:', error);
  }
}

/** The operation's input for a frozen cart; `itemOf` finds a line's catalogue entry. */
export function cartSaleInput(
  cart: SavingCart,
  seller: Seller,
  itemOf: (line: CartLine) => Sellable | null,
): CartSaleInput {
  const { payment } = cart;
  return {
    businessId: seller.businessId,
    branchId: seller.branchId,
    saleKey: cart.saleKey,
    staffName: seller.staffName,
    staffUid: seller.staffUid,
    lines: cart.lines.map((line) => ({
      mode: line.mode,
      itemId: line.mode === 'service' ? '' : line.refId,
      name: line.name,
      quantity: line.quantity,
      soldQuantity: line.soldQuantity,
      soldUnit: line.soldUnit,
      unitPrice: line.unitPrice,
      description: saleLineDescription(line, itemOf(line)),
    })),
    amountPaid: cart.amountPaid,
    customer: {
      name: payment.clientName.trim(),
      phone: payment.phone.trim(),
      debtorId: payment.debtorId || null,
      dueDate: payment.dueDate || null,
      notes: payment.notes.trim() || null,
    },
  };
}

/**
 * Whether a failed save may still have been recorded: no answer came (a time-out, a dropped
 * connection, a crash of the service). A refusal answers for certain that nothing was written.
 */
export function mayBeRecorded(error: unknown): boolean {
  const kind = errorKind(error);
  return kind === 'network' || kind === 'other';
}

/** The cart's lines at the prices the sale was recorded at, for the receipt. */
export function recordedLines(lines: readonly CartLine[], result: CartSaleResult): CartLine[] {
  return lines.map((line, index) => {
    const recorded = result.lines[index];
    if (recorded === undefined || Math.abs(recorded.unitPrice - line.unitPrice) < 0.005)
      return line;
    return { ...line, unitPrice: recorded.unitPrice };
  });
}
