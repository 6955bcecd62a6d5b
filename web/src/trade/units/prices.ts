// Unit prices: the price charged for one of a chosen unit, and the derived prices of a
// hierarchy before it is saved.

import { findItemUnit, hasActiveUnits, sortLargestFirst } from './hierarchy';
import { isLegacyAlternateName, legacyAlternate } from './legacy';
import { roundPrice } from './rounding';
import type { ItemUnit, PricingMode, UnitItem } from './types';

function isPresent(value: number | null | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/**
 * The price of one of the named unit. `basePrice` is the item's own selling price (`price` of a
 * stock item, `sellingPrice` of a product) and stands in when no unit matches.
 */
export function getUnitSellingPrice(item: UnitItem, basePrice: number, unitName: string): number {
  if (hasActiveUnits(item)) {
    const unit = findItemUnit(item, unitName);
    if (unit === undefined) return basePrice;
    return isPresent(unit.finalSellingPrice) ? unit.finalSellingPrice : unit.sellingPrice;
  }
  const alternate = legacyAlternate(item);
  if (alternate !== null && isLegacyAlternateName(alternate, unitName)) {
    return basePrice / alternate.rate;
  }
  return basePrice;
}

function autoPrice(mainPrice: number, factor: number, top: number, isFirst: boolean): number {
  const topUsable = Number.isFinite(top) && top > 0;
  return roundPrice(isFirst || !topUsable ? mainPrice : (mainPrice * factor) / top);
}

function manualPrice(unit: ItemUnit, auto: number): number {
  const typed = [unit.manualOverridePrice, unit.finalSellingPrice, unit.sellingPrice].find(
    isPresent,
  );
  return roundPrice(typed ?? auto);
}

/**
 * Fills the derived prices and parent links of a hierarchy about to be saved: units sorted
 * largest first, each priced from `mainPrice` (the price of the largest unit) in proportion to
 * its factor unless its price is typed by hand.
 */
export function buildUnitPriceLadder(
  units: readonly ItemUnit[],
  mainPrice: number,
  mode: PricingMode,
): ItemUnit[] {
  const ordered = sortLargestFirst(units);
  const top = ordered[0]?.conversionToSmallestUnit ?? 1;
  return ordered.map((unit, index) => {
    const factor = unit.conversionToSmallestUnit;
    const previous = index > 0 ? ordered[index - 1] : undefined;
    const auto = autoPrice(mainPrice, factor, top, previous === undefined);
    const overridden = mode === 'manual' || unit.isPriceOverridden;
    const manual = overridden ? manualPrice(unit, auto) : null;
    const final = manual ?? auto;
    return {
      ...unit,
      autoCalculatedPrice: auto,
      manualOverridePrice: manual,
      finalSellingPrice: final,
      sellingPrice: final,
      isPriceOverridden: overridden,
      pricingMode: mode,
      parentUnitId: previous?.id ?? null,
      conversionToParent:
        previous === undefined ? 1 : roundPrice(previous.conversionToSmallestUnit / factor),
    };
  });
}
