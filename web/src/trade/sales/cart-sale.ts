// One cart is one sale. Both variants of `recordCartSale` take this input and answer this
// result: every line, its stock, the debtor and the debt for the unpaid part and the activity
// entries are recorded together, once per sale key. A repeated key answers what the first call
// recorded, so a time-out, a lost answer, a second press or a reload may always send it again.

import { KindedError } from '../../lib/errors';

/** `item` is a stock item, `product` a batch product. */
export type CartSaleMode = 'item' | 'product' | 'service';

export interface CartSaleLine {
  mode: CartSaleMode;
  /** Stock item or product id; "" for a service. */
  itemId: string;
  name: string;
  /** What leaves the shelf, in stored units; 1 for a service. */
  quantity: number;
  /** In `soldUnit`. */
  soldQuantity: number;
  soldUnit: string;
  /** Price of one sold unit, as the cart showed it. */
  unitPrice: number;
  /** The activity note of the line. */
  description: string;
}

export interface CartCustomer {
  name: string;
  phone: string;
  /** A debtor chosen from the list; the debt goes to them. */
  debtorId: string | null;
  dueDate: string | null;
  notes: string | null;
}

export interface CartSaleInput {
  businessId: string;
  branchId: string | null;
  /** Made once per cart and kept until the cart is recorded or cleared. */
  saleKey: string;
  staffName: string;
  staffUid: string;
  lines: readonly CartSaleLine[];
  /** Paid now; the rest of the total becomes the customer's debt. */
  amountPaid: number;
  customer: CartCustomer;
}

export interface RecordedCartLine {
  saleId: string;
  table: 'item_sales' | 'product_sales';
  unitPrice: number;
  totalAmount: number;
}

export interface CartSaleResult {
  /** `duplicate`: the key was recorded before; the figures are the first call's. */
  status: 'ok' | 'duplicate';
  saleKey: string;
  lines: RecordedCartLine[];
  total: number;
  paid: number;
  debt: number;
  debtorId: string | null;
}

export const CART_EMPTY = 'Add at least one item to the cart.';
export const CART_KEY_MISSING = 'A sale needs a key.';
export const CREDIT_NEEDS_NAME = "A sale on credit needs the customer's name.";
export const CART_LINE_LIMIT = 500;
export const CART_TOO_LONG = `A sale has at most ${String(CART_LINE_LIMIT)} lines.`;

/** The key of a cart's line, as single sale lines have always been keyed. */
export function cartLineKey(saleKey: string, index: number, mode: CartSaleMode): string {
  return `${saleKey}_${String(index)}_${mode}`;
}

export function cartDebtKey(saleKey: string): string {
  return `${saleKey}_debt`;
}

export function cartDebtorKey(saleKey: string): string {
  return `${saleKey}_debtor`;
}

export function cartActivityKey(saleKey: string, index: number, mode: CartSaleMode): string {
  return `${cartLineKey(saleKey, index, mode)}_activity`;
}

/** Money to the cent, whatever float noise the sum of lines carries. */
export function roundCents(amount: number): number {
  return Math.round(amount * 100) / 100;
}

/** The refusals both variants make before anything is written. */
export function checkCartInput(input: CartSaleInput): void {
  if (input.saleKey.trim() === '') throw new KindedError(CART_KEY_MISSING, 'refused');
  if (input.lines.length === 0) throw new KindedError(CART_EMPTY, 'refused');
  if (input.lines.length > CART_LINE_LIMIT) throw new KindedError(CART_TOO_LONG, 'refused');
  if (!Number.isFinite(input.amountPaid) || input.amountPaid < 0) {
    throw new KindedError('The amount paid must be a number of at least 0.', 'refused');
  }
}

/** Paid now, capped at the total (paying more leaves change, not credit), and the debt left. */
export function splitPayment(total: number, amountPaid: number): { paid: number; debt: number } {
  const paid = roundCents(Math.min(Math.max(0, amountPaid), total));
  return { paid, debt: roundCents(total - paid) };
}
