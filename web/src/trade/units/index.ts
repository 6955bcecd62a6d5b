// Units of measure and stock quantities: pure functions over item records and their unit rows.

export type { ItemUnit, PricingMode, UnitItem } from './types';
export { readItemUnit, readPricingMode, unitDisplayName } from './unit-row';
export { formatQuantity, roundPrice, roundQuantity } from './rounding';
export {
  findItemUnit,
  getDefaultPurchaseUnit,
  getDefaultSalesUnit,
  getSellableUnitNames,
  getSmallestUnitName,
  getUnitLadder,
  hasActiveUnits,
  hasMultipleUnits,
  sameUnitName,
  sortLargestFirst,
} from './hierarchy';
export { toBaseQuantity, toPurchaseUnitQuantity, type UnitQuantity } from './conversion';
export { getStepRatios, rebuildFactorsFromStepRatios } from './step-ratios';
export { isMeasuredUnit, quantityStep } from './measured-units';
export { validateQuantity, type QuantityRules } from './quantity-validation';
export { INTEGRITY_MESSAGES, checkStockIntegrity } from './integrity';
export { formatStockBalance } from './balance';
export { buildUnitPriceLadder, getUnitSellingPrice } from './prices';
export { isLegacyAlternateName, legacyAlternate, type LegacyAlternate } from './legacy';
export {
  barcodeIndex,
  findByBarcode,
  lookUpBarcode,
  normalizeBarcode,
  type BarcodeIndex,
  type BarcodeMatch,
} from './barcode';
export {
  BASE_UNIT_CHOICES,
  STANDARD_UNIT_NAMES,
  baseUnitChoiceFor,
  getUnitChoices,
  getUnitSuggestions,
} from './standard-names';
