// Conversions between a quantity in a chosen unit and the stored stock number.

import { findItemUnit, getDefaultPurchaseUnit, hasActiveUnits } from './hierarchy';
import { isLegacyAlternateName, legacyAlternate } from './legacy';
import { roundQuantity } from './rounding';
import type { UnitItem } from './types';

/**
 * The stored number for `quantity` of the named unit. A name matching no unit converts with
 * factor 1; callers that must refuse unknown units check them first.
 */
export function toBaseQuantity(item: UnitItem, quantity: number, unitName: string): number {
  if (hasActiveUnits(item)) {
    const factor = findItemUnit(item, unitName)?.conversionToSmallestUnit ?? 1;
    return roundQuantity(quantity * factor);
  }
  // Legacy items count main units, so selling alternate units deducts a fraction of one.
  const alternate = legacyAlternate(item);
  if (alternate !== null && isLegacyAlternateName(alternate, unitName)) {
    return roundQuantity(quantity / alternate.rate);
  }
  return roundQuantity(quantity);
}

export interface UnitQuantity {
  quantity: number;
  unitName: string;
}

function isPositiveNumber(value: number): boolean {
  return Number.isFinite(value) && value > 0;
}

/** A stored quantity expressed in the unit the item is bought in, for logs and forms. */
export function toPurchaseUnitQuantity(item: UnitItem, storedQuantity: number): UnitQuantity {
  const unit = getDefaultPurchaseUnit(item);
  const factor =
    unit !== undefined && isPositiveNumber(unit.conversionToSmallestUnit)
      ? unit.conversionToSmallestUnit
      : 1;
  const unitName = unit?.unitName || item.unitType || item.unit || 'unit';
  return { quantity: roundQuantity(storedQuantity / factor), unitName };
}
