// An item's unit hierarchy: its active unit rows ordered from the largest unit down to the
// smallest, in which `quantity` is counted. Items without rows get the legacy ladder.

import { buildLegacyLadder, legacyAlternate, legacyBaseUnitName } from './legacy';
import type { ItemUnit, UnitItem } from './types';

export function activeUnits(item: UnitItem): ItemUnit[] {
  return (item.units ?? []).filter((unit) => unit.isActive);
}

export function hasActiveUnits(item: UnitItem): boolean {
  return (item.units ?? []).some((unit) => unit.isActive);
}

// A factor that is not a number sorts below every real factor, so a damaged row never jumps to
// the top of the ladder.
function sortKey(unit: ItemUnit): number {
  const factor = unit.conversionToSmallestUnit;
  return Number.isNaN(factor) ? Number.NEGATIVE_INFINITY : factor;
}

/** Largest factor first; units with equal factors keep their order. */
export function sortLargestFirst(units: readonly ItemUnit[]): ItemUnit[] {
  return [...units].sort((a, b) => {
    const ka = sortKey(a);
    const kb = sortKey(b);
    return ka === kb ? 0 : ka > kb ? -1 : 1;
  });
}

export function getUnitLadder(item: UnitItem): ItemUnit[] {
  const active = activeUnits(item);
  return active.length > 0 ? sortLargestFirst(active) : buildLegacyLadder(item);
}

function normalName(name: string): string {
  return name.trim().toLowerCase();
}

/** Whether two names mean the same unit: ignoring case and blanks, and a plural "s" or "es". */
export function sameUnitName(a: string | null | undefined, b: string | null | undefined): boolean {
  const one = normalName(a ?? '');
  const two = normalName(b ?? '');
  if (one === '' || two === '') return false;
  return (
    one === two ||
    [one, two].some((x, i) => {
      const y = i === 0 ? two : one;
      return x === `${y}s` || x === `${y}es`;
    })
  );
}

/** The ladder unit with this exact id, or whose name matches ignoring case and blanks. */
export function findItemUnit(
  item: UnitItem,
  idOrName: string | null | undefined,
): ItemUnit | undefined {
  if (typeof idOrName !== 'string' || idOrName.trim() === '') return undefined;
  const wanted = normalName(idOrName);
  return getUnitLadder(item).find(
    (unit) => unit.id === idOrName || normalName(unit.unitName) === wanted,
  );
}

export function getSmallestUnitName(item: UnitItem): string {
  const smallest = activeUnits(item).find((unit) => unit.isSmallestUnit);
  return smallest?.unitName ?? legacyBaseUnitName(item);
}

export function hasMultipleUnits(item: UnitItem): boolean {
  if (activeUnits(item).some((unit) => unit.conversionToSmallestUnit !== 1)) return true;
  return legacyAlternate(item) !== null;
}

export function getSellableUnitNames(item: UnitItem): string[] {
  return getUnitLadder(item)
    .filter((unit) => unit.canSell)
    .map((unit) => unit.unitName);
}

export function getDefaultSalesUnit(item: UnitItem): ItemUnit | undefined {
  return activeUnits(item).find((unit) => unit.isDefaultSalesUnit);
}

export function getDefaultPurchaseUnit(item: UnitItem): ItemUnit | undefined {
  return activeUnits(item).find((unit) => unit.isDefaultPurchaseUnit);
}
