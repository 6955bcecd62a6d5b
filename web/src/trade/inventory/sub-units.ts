// The retail sub-unit ladder the item form builds below the alternate sell unit: adding a level
// (half of the one above until its step is changed), changing a step, pricing a level by hand,
// and dropping the smallest level. Every operation returns a new list, largest unit first.

import {
  getStepRatios,
  rebuildFactorsFromStepRatios,
  roundPrice,
  sortLargestFirst,
  type ItemUnit,
} from '../units';
import { chosenUnit, type ItemForm } from './item-form';

/** A unit row with nothing set but what is given. */
export function blankUnit(id: string, fields: Partial<ItemUnit> = {}): ItemUnit {
  return {
    id,
    businessId: '',
    productId: null,
    stockItemId: null,
    unitName: '',
    unitLabel: null,
    barcode: null,
    conversionToSmallestUnit: 1,
    sellingPrice: 0,
    autoCalculatedPrice: null,
    manualOverridePrice: null,
    finalSellingPrice: null,
    isPriceOverridden: false,
    pricingMode: 'auto',
    parentUnitId: null,
    conversionToParent: null,
    purchaseCost: null,
    isSmallestUnit: false,
    isDefaultSalesUnit: false,
    isDefaultPurchaseUnit: false,
    canSell: true,
    canPurchase: false,
    isActive: true,
    ...fields,
  };
}

/** A typed number, or NaN when the field is empty or not a number. */
export function typedNumber(text: string): number {
  return text.trim() === '' ? Number.NaN : Number(text);
}

/** Sub-units hang below the alternate sell unit, so that unit must be complete first. */
export function canAddSubUnit(form: ItemForm): boolean {
  const rate = typedNumber(form.conversionRate);
  return (
    form.alternateEnabled &&
    chosenUnit(form.unit, form.customUnit) !== '' &&
    chosenUnit(form.alternateUnit, form.customAlternateUnit) !== '' &&
    Number.isFinite(rate) &&
    rate > 0
  );
}

function newSmallest(id: string): ItemUnit {
  return blankUnit(id, { isSmallestUnit: true, canSell: true, canPurchase: false });
}

/**
 * Adds one level below the smallest. The first press lays out main unit, alternate unit and
 * the new level; each later one doubles every factor so the new level is half of its parent.
 */
export function addSubUnit(
  units: readonly ItemUnit[],
  form: ItemForm,
  newId: () => string,
): ItemUnit[] {
  if (!canAddSubUnit(form)) return [...units];
  if (units.length === 0) {
    const rate = typedNumber(form.conversionRate);
    const selling = Number(form.sellingPrice) || 0;
    const mainName = chosenUnit(form.unit, form.customUnit);
    const alternateName = chosenUnit(form.alternateUnit, form.customAlternateUnit);
    return [
      blankUnit(newId(), {
        unitName: mainName,
        unitLabel: mainName,
        conversionToSmallestUnit: 2 * rate,
        sellingPrice: selling,
        purchaseCost: Number(form.buyingPrice) || 0,
        isDefaultSalesUnit: true,
        isDefaultPurchaseUnit: true,
        canPurchase: true,
      }),
      blankUnit(newId(), {
        unitName: alternateName,
        unitLabel: alternateName,
        conversionToSmallestUnit: 2,
        sellingPrice: selling / rate,
      }),
      newSmallest(newId()),
    ];
  }
  const doubled = sortLargestFirst(units).map((unit) => ({
    ...unit,
    conversionToSmallestUnit: unit.conversionToSmallestUnit * 2,
    isSmallestUnit: false,
  }));
  return [...doubled, newSmallest(newId())];
}

/** Drops the smallest level; the one above becomes the smallest with factor 1. */
export function removeSmallestSubUnit(units: readonly ItemUnit[]): ItemUnit[] {
  if (units.length <= 2) return [];
  const kept = sortLargestFirst(units).slice(0, -1);
  const divisor = kept[kept.length - 1]?.conversionToSmallestUnit ?? 1;
  return kept.map((unit, index) => ({
    ...unit,
    conversionToSmallestUnit: unit.conversionToSmallestUnit / divisor,
    isSmallestUnit: index === kept.length - 1,
  }));
}

/** Step ratio `index` (1 of unit `index` equals N of unit `index + 1`); largest first. */
export function stepRatiosOf(units: readonly ItemUnit[]): number[] {
  return getStepRatios(sortLargestFirst(units));
}

/**
 * Sets how many of unit `index` make one of its parent. Returns null when the value is not a
 * positive number, so the field can show the current step again.
 */
export function setStepRatio(
  units: readonly ItemUnit[],
  index: number,
  ratio: number,
): ItemUnit[] | null {
  if (!Number.isFinite(ratio) || ratio <= 0 || index < 1) return null;
  const ladder = sortLargestFirst(units);
  return [...rebuildFactorsFromStepRatios(ladder, getStepRatios(ladder), index - 1, ratio)];
}

function replaceAt(
  units: readonly ItemUnit[],
  index: number,
  change: (unit: ItemUnit) => ItemUnit,
): ItemUnit[] {
  return sortLargestFirst(units).map((unit, at) => (at === index ? change(unit) : unit));
}

export function setUnitText(
  units: readonly ItemUnit[],
  index: number,
  field: 'unitName' | 'barcode',
  text: string,
): ItemUnit[] {
  return replaceAt(units, index, (unit) =>
    field === 'unitName'
      ? { ...unit, unitName: text, unitLabel: text }
      : { ...unit, barcode: text === '' ? null : text },
  );
}

/** A price typed for one level; an empty or unreadable entry counts as 0. */
export function setUnitPrice(units: readonly ItemUnit[], index: number, text: string): ItemUnit[] {
  const typed = typedNumber(text);
  const price = Number.isFinite(typed) && typed >= 0 ? roundPrice(typed) : 0;
  return replaceAt(units, index, (unit) => ({
    ...unit,
    sellingPrice: price,
    manualOverridePrice: price,
    finalSellingPrice: price,
  }));
}

/**
 * Ticking keeps the price the level shows now as its own; unticking hands it back to the
 * price derived from the main selling price.
 */
export function setUnitOverride(
  units: readonly ItemUnit[],
  index: number,
  overridden: boolean,
  shownPrice: number,
): ItemUnit[] {
  return replaceAt(units, index, (unit) =>
    overridden
      ? { ...unit, isPriceOverridden: true, manualOverridePrice: shownPrice }
      : { ...unit, isPriceOverridden: false, manualOverridePrice: null },
  );
}
