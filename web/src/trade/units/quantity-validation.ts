// Checks a quantity a user typed before it is converted and stored.

import { isMeasuredUnit } from './measured-units';
import { roundQuantity } from './rounding';

export interface QuantityRules {
  /**
   * The item has several units, as on a sale line: any of its units accepts two decimals,
   * so the whole-number rule for count units does not apply.
   */
  multipleUnits?: boolean;
}

/** The message for the first rule `quantity` breaks, or null when it is acceptable. */
export function validateQuantity(
  quantity: number,
  unitName: string | null | undefined,
  allowZero = false,
  rules: QuantityRules = {},
): string | null {
  if (!Number.isFinite(quantity)) return 'Quantity must be a valid number.';
  if (allowZero && quantity < 0) return 'Quantity must be zero or greater.';
  if (!allowZero && quantity <= 0) return 'Quantity must be greater than zero.';
  if (!rules.multipleUnits && !isMeasuredUnit(unitName) && !Number.isInteger(quantity)) {
    const name = unitName?.trim() || 'this unit';
    return `Quantity for ${name} must be a whole number.`;
  }
  if (roundQuantity(quantity) !== quantity) return 'Quantity supports up to 2 decimal places.';
  return null;
}
