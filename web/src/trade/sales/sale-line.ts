// The pure rules of one sale line: which unit of the item was sold, what one sold unit costs
// and earns, and how the line's totals follow. Both local sale operations use them, so stock
// items and batch products price a line the same way.

export type Row = Record<string, unknown>;

/** One line as the caller asks for it; quantities in stored (smallest) units. */
export interface SaleRequest {
  businessId: string;
  itemId: string;
  clientName: string;
  quantity: number;
  staffName: string;
  staffUid: string;
  soldQuantity?: number | null | undefined;
  soldUnit?: string | null | undefined;
  branchId?: string | null | undefined;
  idempotencyKey?: string | null | undefined;
}

/** The arguments every sale-line operation takes, local or cloud, in their order. */
export type SaleLineArgs = [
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
];

export function saleRequest(...args: SaleLineArgs): SaleRequest {
  const [businessId, itemId, clientName, quantity, staffName, staffUid] = args;
  const [, , , , , , soldQuantity, soldUnit, branchId, idempotencyKey] = args;
  return {
    businessId,
    itemId,
    clientName,
    quantity,
    staffName,
    staffUid,
    soldQuantity,
    soldUnit,
    branchId,
    idempotencyKey,
  };
}

/** What the line needs to know about the item sold, whichever catalogue it comes from. */
export interface SoldItem {
  /** Main unit name: a stock item's `unit`, a product's `unitType`. */
  mainUnit: string | null;
  /** Price of one main unit when no sellable unit matches. */
  basePrice: number | null;
  /** Cost of one stored unit. */
  purchasePrice: number | null;
  branchId: string | null;
  /** An older item's alternate unit (no unit rows): one of it is 1 / rate of the main unit. */
  alternate?: { name: string; rate: number } | null;
}

export interface PricedLine {
  branchId: string | null;
  soldQuantity: number;
  soldUnit: string | null;
  selectedUnitId: string | null;
  conversionToSmallestUnit: number;
  unitPrice: number;
  totalAmount: number;
  unitCostPrice: number;
  totalCostPrice: number;
  profit: number;
}

export const QUANTITY_MESSAGE = 'Sale quantity must be a positive number.';

function numberOrNull(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

function isSet(value: unknown): boolean {
  return value !== null && value !== undefined && value !== 0 && value !== '0' && value !== false;
}

function unitKey(name: unknown): string {
  return typeof name === 'string' ? name.trim().toLowerCase() : '';
}

function nonEmpty(text: string | null | undefined): string | null {
  return typeof text === 'string' && text.trim() !== '' ? text : null;
}

/**
 * The first active, sellable unit row named like the sold unit (trimmed, any case); without a
 * sold unit name the item's main unit is meant.
 */
export function findSellableUnit(
  units: readonly Row[],
  soldUnit: string | null | undefined,
  mainUnit: string | null,
): Row | null {
  const wanted = unitKey(nonEmpty(soldUnit) ?? mainUnit ?? '');
  return (
    units.find(
      (unit) => isSet(unit.isActive) && isSet(unit.canSell) && unitKey(unit.unitName) === wanted,
    ) ?? null
  );
}

/** Stock only goes down through a sale, so a quantity that is not above zero is refused. */
export function isSellableQuantity(quantity: unknown): quantity is number {
  return typeof quantity === 'number' && Number.isFinite(quantity) && quantity > 0;
}

/** Prices one line: the matched unit's price and factor, else the item's own price and 1. */
export function priceLine(request: SaleRequest, item: SoldItem, unit: Row | null): PricedLine {
  const soldUnitName = nonEmpty(request.soldUnit) ?? item.mainUnit ?? '';
  // The cart prices an older item's alternate unit at the main price over the rate (a bottle of
  // a carton of 24 at 1/24 of the carton), so the record does too.
  const alternate =
    unit === null && item.alternate && unitKey(item.alternate.name) === unitKey(soldUnitName)
      ? item.alternate
      : null;
  const basePrice = alternate ? (item.basePrice ?? 0) / alternate.rate : item.basePrice;
  const unitPrice =
    numberOrNull(unit?.finalSellingPrice) ?? numberOrNull(unit?.sellingPrice) ?? basePrice ?? 0;
  const factor =
    (unit && numberOrNull(unit.conversionToSmallestUnit)) ?? (alternate ? 1 / alternate.rate : 1);
  const costPerStoredUnit = item.purchasePrice ?? 0;
  const soldQuantity = request.soldQuantity ?? request.quantity;
  const totalAmount = soldQuantity * unitPrice;
  const totalCostPrice = request.quantity * costPerStoredUnit;
  return {
    branchId: nonEmpty(request.branchId) ?? nonEmpty(item.branchId),
    soldQuantity,
    soldUnit: nonEmpty(request.soldUnit) ?? item.mainUnit,
    selectedUnitId: unit && typeof unit.id === 'string' ? unit.id : null,
    conversionToSmallestUnit: factor,
    unitPrice,
    totalAmount,
    unitCostPrice: costPerStoredUnit * factor,
    totalCostPrice,
    profit: totalAmount - totalCostPrice,
  };
}

/** The stored quantity of an item row: 0 when absent. */
export function availableQuantity(row: Row): number {
  return numberOrNull(row.quantity) ?? 0;
}

export function readNumber(value: unknown): number | null {
  return numberOrNull(value);
}
