// Turns a stored unit row into an `ItemUnit`. Local rows carry 0/1 flags, cloud rows booleans,
// and older rows may lack the pricing columns; this is the one place those differences end.

import type { ItemUnit, PricingMode } from './types';

type Row = Readonly<Record<string, unknown>>;

const DEFAULT_UNIT_NAME = 'unit';

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

/** A missing value takes the fallback; text that is not a number reads as NaN for later checks. */
function numberOr<T extends number | null>(value: unknown, fallback: T): number | T {
  if (value === null || value === undefined) return fallback;
  if (typeof value === 'number') return value;
  if (typeof value === 'string') return value.trim() === '' ? fallback : Number(value);
  return Number.NaN;
}

function flag(value: unknown, fallback: boolean): boolean {
  if (value === null || value === undefined) return fallback;
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return value !== 0;
  if (typeof value === 'string') {
    const lower = value.trim().toLowerCase();
    if (lower === '1' || lower === 'true') return true;
    if (lower === '0' || lower === 'false') return false;
  }
  return fallback;
}

export function readPricingMode(value: unknown): PricingMode {
  return value === 'auto' ? 'auto' : 'manual';
}

/** Applies the read defaults of a unit row from either store. */
export function readItemUnit(row: Row): ItemUnit {
  const name = typeof row.unitName === 'string' ? row.unitName.trim() : '';
  return {
    id: textOrNull(row.id) ?? '',
    businessId: textOrNull(row.businessId) ?? '',
    productId: textOrNull(row.productId),
    stockItemId: textOrNull(row.stockItemId),
    unitName: name === '' ? DEFAULT_UNIT_NAME : name,
    unitLabel: textOrNull(row.unitLabel),
    barcode: textOrNull(row.barcode),
    conversionToSmallestUnit: numberOr(row.conversionToSmallestUnit, 1),
    sellingPrice: numberOr(row.sellingPrice, 0),
    autoCalculatedPrice: numberOr(row.autoCalculatedPrice, null),
    manualOverridePrice: numberOr(row.manualOverridePrice, null),
    finalSellingPrice: numberOr(row.finalSellingPrice, null),
    isPriceOverridden: flag(row.isPriceOverridden, false),
    pricingMode: readPricingMode(row.pricingMode),
    parentUnitId: textOrNull(row.parentUnitId),
    conversionToParent: numberOr(row.conversionToParent, null),
    purchaseCost: numberOr(row.purchaseCost, null),
    isSmallestUnit: flag(row.isSmallestUnit, false),
    isDefaultSalesUnit: flag(row.isDefaultSalesUnit, false),
    isDefaultPurchaseUnit: flag(row.isDefaultPurchaseUnit, false),
    canSell: flag(row.canSell, true),
    canPurchase: flag(row.canPurchase, false),
    // Cloud rows written before the column existed have no value and are active.
    isActive: flag(row.isActive, true),
    createdAt: textOrNull(row.createdAt),
    updatedAt: textOrNull(row.updatedAt),
  };
}

/** The text shown for a unit: its label, else its name. */
export function unitDisplayName(unit: Pick<ItemUnit, 'unitName' | 'unitLabel'>): string {
  const label = unit.unitLabel?.trim() ?? '';
  return label === '' ? unit.unitName : label;
}
