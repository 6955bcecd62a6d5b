// Older items have no unit rows: a main unit, and optionally one alternate unit they are also
// sold in, with `conversionRate` alternate units to one main unit. Their `quantity` counts main
// units.

import type { ItemUnit, UnitItem } from './types';

const DEFAULT_UNIT_NAME = 'unit';

export interface LegacyAlternate {
  name: string;
  rate: number;
}

function firstNonEmpty(...values: readonly (string | null | undefined)[]): string | undefined {
  for (const value of values) {
    if (typeof value === 'string' && value.trim() !== '') return value;
  }
  return undefined;
}

/** The main unit name of an item without unit rows. */
export function legacyBaseUnitName(item: UnitItem): string {
  return firstNonEmpty(item.baseUnit, item.unitType, item.unit) ?? DEFAULT_UNIT_NAME;
}

/** The alternate unit when it is enabled, named and has a usable rate; else null. */
export function legacyAlternate(item: UnitItem): LegacyAlternate | null {
  const name = item.alternateUnit?.trim() ?? '';
  const rate = item.conversionRate;
  if (!item.allowUnitConversion || name === '') return null;
  if (typeof rate !== 'number' || !Number.isFinite(rate) || rate <= 0) return null;
  return { name: item.alternateUnit ?? name, rate };
}

export function isLegacyAlternateName(alternate: LegacyAlternate, unitName: string): boolean {
  return alternate.name.trim().toLowerCase() === unitName.trim().toLowerCase();
}

function derivedUnit(name: string, factor: number, role: 'main' | 'smallest' | 'only'): ItemUnit {
  const isMainUnit = role !== 'smallest';
  return {
    id: `legacy:${name}`,
    businessId: '',
    productId: null,
    stockItemId: null,
    unitName: name,
    unitLabel: name,
    barcode: null,
    conversionToSmallestUnit: factor,
    sellingPrice: 0,
    autoCalculatedPrice: null,
    manualOverridePrice: null,
    finalSellingPrice: null,
    isPriceOverridden: false,
    pricingMode: 'manual',
    parentUnitId: null,
    conversionToParent: null,
    purchaseCost: null,
    isSmallestUnit: role !== 'main',
    isDefaultSalesUnit: isMainUnit,
    isDefaultPurchaseUnit: isMainUnit,
    canSell: true,
    canPurchase: true,
    isActive: true,
  };
}

/**
 * Unit rows standing in for an item without any: the main unit alone, or the main unit and the
 * alternate unit, largest first. They order and name units only; legacy conversions and prices
 * follow their own rules.
 */
export function buildLegacyLadder(item: UnitItem): ItemUnit[] {
  const baseName = legacyBaseUnitName(item);
  const alternate = legacyAlternate(item);
  if (alternate === null) return [derivedUnit(baseName, 1, 'only')];
  return [
    derivedUnit(baseName, alternate.rate, 'main'),
    derivedUnit(alternate.name, 1, 'smallest'),
  ];
}
