// The rules for replacing a stock item's unit hierarchy: which lists of units are refused (and
// with which message), and the complete unit rows written for an accepted list.

import { newRecordId } from '../../platform/operation/records';
import type { ItemUnit, PricingMode } from '../units';
import { readFlag, toNumber } from './records';

/** A unit as a form hands it over: only the name and the factor matter to every check. */
export type UnitInput = {
  [K in keyof ItemUnit]?: ItemUnit[K] | number | string | null | undefined;
};

/** A unit row as written: every unit column, booleans as true/false. */
export type CompletedUnit = Omit<ItemUnit, 'createdAt' | 'updatedAt'> & {
  updatedAt: string;
  createdAt?: string;
};

export const UNIT_MESSAGES = {
  none: 'At least one unit is required.',
  unnamed: 'Every unit needs a name.',
  duplicate: 'Unit names must be unique.',
  smallest: 'Select exactly one smallest unit.',
  sales: 'Select exactly one default sales unit.',
  purchase: 'Select exactly one default purchase unit.',
  factor: 'Every conversion factor must be greater than zero.',
  smallestFactor: 'The smallest unit conversion factor must be 1.',
} as const;

/**
 * The two variants check in slightly different orders: the cloud one tests uniqueness before
 * blank names, so two blank names report a duplicate there.
 */
export type CheckOrder = 'local' | 'cloud';

function trimmedName(unit: UnitInput): string {
  return typeof unit.unitName === 'string' ? unit.unitName.trim() : '';
}

function count(units: readonly UnitInput[], flag: keyof UnitInput): number {
  return units.filter((unit) => readFlag(unit[flag])).length;
}

function hasDuplicateName(units: readonly UnitInput[]): boolean {
  const names = units.map((unit) => trimmedName(unit).toLowerCase());
  return new Set(names).size !== names.length;
}

function factorProblem(unit: UnitInput, order: CheckOrder): string | null {
  if (order === 'cloud' && trimmedName(unit) === '') return UNIT_MESSAGES.unnamed;
  const factor = toNumber(unit.conversionToSmallestUnit);
  if (!Number.isFinite(factor) || factor <= 0) return UNIT_MESSAGES.factor;
  if (readFlag(unit.isSmallestUnit) && factor !== 1) return UNIT_MESSAGES.smallestFactor;
  return null;
}

/** The first problem of the list, or null when it may replace the item's units. */
export function unitListProblem(units: readonly UnitInput[], order: CheckOrder): string | null {
  if (units.length === 0) return UNIT_MESSAGES.none;
  const blank = units.some((unit) => trimmedName(unit) === '');
  if (order === 'local' && blank) return UNIT_MESSAGES.unnamed;
  if (hasDuplicateName(units)) return UNIT_MESSAGES.duplicate;
  if (count(units, 'isSmallestUnit') !== 1) return UNIT_MESSAGES.smallest;
  if (count(units, 'isDefaultSalesUnit') !== 1) return UNIT_MESSAGES.sales;
  if (count(units, 'isDefaultPurchaseUnit') !== 1) return UNIT_MESSAGES.purchase;
  for (const unit of units) {
    const problem = factorProblem(unit, order);
    if (problem !== null) return problem;
  }
  return null;
}

function trimmedOrNull(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function numberOr<T extends number | null>(value: unknown, fallback: T): number | T {
  if (value === null || value === undefined) return fallback;
  const number = toNumber(value);
  return Number.isFinite(number) ? number : fallback;
}

function flagOr(value: unknown, fallback: boolean): boolean {
  return value === null || value === undefined ? fallback : readFlag(value);
}

export interface UnitOwner {
  readonly businessId: string;
  readonly stockItemId: string;
  readonly now: string;
  /** The local store also stamps `createdAt`; the cloud keeps a row's first creation time. */
  readonly stampCreated: boolean;
}

/** The rows written for an accepted list: ids kept or made, names trimmed, all active. */
export function completeUnits(units: readonly UnitInput[], owner: UnitOwner): CompletedUnit[] {
  return units.map((unit) => {
    const name = trimmedName(unit);
    const completed: CompletedUnit = {
      id: trimmedOrNull(unit.id) ?? newRecordId(),
      businessId: owner.businessId,
      productId: null,
      stockItemId: owner.stockItemId,
      unitName: name,
      unitLabel: trimmedOrNull(unit.unitLabel) ?? name,
      barcode: trimmedOrNull(unit.barcode),
      conversionToSmallestUnit: toNumber(unit.conversionToSmallestUnit),
      sellingPrice: numberOr(unit.sellingPrice, 0),
      autoCalculatedPrice: numberOr(unit.autoCalculatedPrice, null),
      manualOverridePrice: numberOr(unit.manualOverridePrice, null),
      finalSellingPrice: numberOr(unit.finalSellingPrice, null),
      isPriceOverridden: flagOr(unit.isPriceOverridden, false),
      pricingMode: (unit.pricingMode === 'auto' ? 'auto' : 'manual') satisfies PricingMode,
      parentUnitId: textOrNull(unit.parentUnitId),
      conversionToParent: numberOr(unit.conversionToParent, null),
      purchaseCost: numberOr(unit.purchaseCost, null),
      isSmallestUnit: readFlag(unit.isSmallestUnit),
      isDefaultSalesUnit: readFlag(unit.isDefaultSalesUnit),
      isDefaultPurchaseUnit: readFlag(unit.isDefaultPurchaseUnit),
      canSell: flagOr(unit.canSell, true),
      canPurchase: flagOr(unit.canPurchase, false),
      isActive: true,
      updatedAt: owner.now,
    };
    return owner.stampCreated ? { ...completed, createdAt: owner.now } : completed;
  });
}

/** The idempotency key of a queued replacement, unique per item and moment. */
export function replaceUnitsKey(stockItemId: string, now: string): string {
  return `replace_stock_item_units_${stockItemId}_${now}`;
}
