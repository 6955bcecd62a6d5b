// The arithmetic both variants of the supplier ledger follow: amounts kept to two decimals, a
// purchase's status from what is left to pay, and how a payment is spread over the purchases
// still owing, oldest first.

import {
  getDefaultPurchaseUnit,
  getUnitLadder,
  hasActiveUnits,
  legacyAlternate,
  roundQuantity,
  sameUnitName,
  toBaseQuantity,
  type UnitItem,
} from '../units';
import { INVALID_PURCHASE_AMOUNTS, type PurchaseLineInput, type PurchaseStatus } from './records';

/** Ledger amounts are kept to two decimals, so that paying exactly what is owed clears it. */
export function ledgerAmount(value: number): number {
  return roundQuantity(value);
}

function isAmount(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** The purchase's total and paid amount, rounded; refuses a negative or over-paid purchase. */
export function checkedPurchaseAmounts(
  total: unknown,
  paid: unknown,
): { total: number; paid: number } {
  const paidValue = paid ?? 0;
  if (!isAmount(total) || !isAmount(paidValue)) throw new Error(INVALID_PURCHASE_AMOUNTS);
  const rounded = { total: ledgerAmount(total), paid: ledgerAmount(paidValue) };
  if (rounded.total < 0 || rounded.paid < 0 || rounded.paid > rounded.total) {
    throw new Error(INVALID_PURCHASE_AMOUNTS);
  }
  return rounded;
}

export function purchaseStatus(balance: number, paid: number): PurchaseStatus {
  if (balance === 0) return 'paid';
  return paid > 0 ? 'partial' : 'owing';
}

/** What one purchase line does to stock: the stored units it adds and the cost of each. */
export interface ReceivedLine {
  /** The unit the line was typed in, as recorded on the line. */
  unit: string;
  /** The typed quantity converted to the item's stored (smallest) units. */
  storedQuantity: number;
  /** The line's cost spread over the stored units: the item's new buying price. */
  unitCost: number;
  /** The typed quantity times the typed price. */
  totalCost: number;
}

/** The line's unit, else the item's default purchase unit, else its main unit, else "unit". */
export function purchaseUnitName(item: UnitItem, typed: string | null | undefined): string {
  const own = typeof typed === 'string' ? typed.trim() : '';
  if (own !== '') return own;
  return getDefaultPurchaseUnit(item)?.unitName.trim() || item.unit?.trim() || 'unit';
}

/** A purchase in a unit the item is not counted in would be received as if it were one piece. */
export function unknownPurchaseUnit(unit: string): string {
  return `"${unit}" is not one of this item's units. Choose one of its units for the purchase.`;
}

/**
 * The item's own name of the unit a purchase line names (plural and case variants match), which
 * its stock converts from; refused when the item has no such unit.
 */
export function itemUnitFor(item: UnitItem, unit: string): string {
  if (hasActiveUnits(item)) {
    const found = getUnitLadder(item).find(
      (candidate) => candidate.id === unit || sameUnitName(candidate.unitName, unit),
    );
    if (found) return found.unitName;
    throw new Error(unknownPurchaseUnit(unit));
  }
  const alternate = legacyAlternate(item);
  if (alternate !== null && sameUnitName(alternate.name, unit)) return alternate.name;
  const mainNames = [item.unit, item.baseUnit, item.unitType].filter(
    (name): name is string => typeof name === 'string' && name.trim() !== '',
  );
  const main = mainNames.find((name) => sameUnitName(name, unit));
  if (main !== undefined) return main;
  // An item without any unit name is counted in plain units.
  if (mainNames.length === 0 && sameUnitName('unit', unit)) return unit;
  throw new Error(unknownPurchaseUnit(unit));
}

/**
 * Turns a purchase line typed in one of the item's units into what stock receives: 2 cartons
 * of a 24-piece item at 24 000 a carton bring in 48 pieces at 1 000 each. A line that adds no
 * stock (quantity not above 0, or too small to count) or has a negative price is refused.
 */
export function receivePurchaseLine(item: UnitItem, line: PurchaseLineInput): ReceivedLine {
  const { quantity, buyingPrice } = line;
  if (!isAmount(quantity) || !isAmount(buyingPrice) || quantity <= 0 || buyingPrice < 0) {
    throw new Error(INVALID_PURCHASE_AMOUNTS);
  }
  const unit = purchaseUnitName(item, line.unit);
  const storedQuantity = toBaseQuantity(item, quantity, itemUnitFor(item, unit));
  if (storedQuantity <= 0) throw new Error(INVALID_PURCHASE_AMOUNTS);
  const totalCost = quantity * buyingPrice;
  return { unit, storedQuantity, unitCost: totalCost / storedQuantity, totalCost };
}

export interface OwingPurchase {
  id: string;
  amountPaid: number;
  balanceAmount: number;
}

export interface PurchaseAllocation {
  id: string;
  amountPaid: number;
  balanceAmount: number;
  status: PurchaseStatus;
}

/**
 * Spreads a payment over purchases given oldest first: each takes what it still owes until the
 * payment is used up. Whatever exceeds their balances is allocated to none of them.
 */
export function allocatePayment(
  purchases: readonly OwingPurchase[],
  amount: number,
): PurchaseAllocation[] {
  const allocations: PurchaseAllocation[] = [];
  let left = ledgerAmount(amount);
  for (const purchase of purchases) {
    if (left <= 0) break;
    if (purchase.balanceAmount <= 0) continue;
    const part = Math.min(left, purchase.balanceAmount);
    const balanceAmount = ledgerAmount(purchase.balanceAmount - part);
    allocations.push({
      id: purchase.id,
      amountPaid: ledgerAmount(purchase.amountPaid + part),
      balanceAmount,
      status: balanceAmount <= 0 ? 'paid' : 'partial',
    });
    left = ledgerAmount(left - part);
  }
  return allocations;
}
