// Consistency of an item's stored quantity and unit hierarchy. A broken hierarchy cannot be
// broken down into units, so the balance text falls back to smallest units when this reports
// anything.

import { activeUnits, sortLargestFirst } from './hierarchy';
import type { UnitItem } from './types';

export const INTEGRITY_MESSAGES = {
  quantity: 'Stock quantity is not a finite non-negative number.',
  smallestCount: 'Unit hierarchy must contain exactly one smallest unit.',
  factorRange: 'Unit conversion factors must be finite and greater than zero.',
  factorOrder: 'Unit conversion factors must decrease toward the smallest unit.',
  smallestFactor: 'The smallest unit conversion factor must be 1.',
} as const;

function isUsableFactor(factor: number): boolean {
  return Number.isFinite(factor) && factor > 0;
}

function factorsDecrease(factors: readonly number[]): boolean {
  return factors.every((factor, k) => {
    const previous = factors[k - 1];
    return previous === undefined || factor < previous;
  });
}

/** Every problem found, in a fixed order; empty when the item's stock state is sound. */
export function checkStockIntegrity(item: UnitItem): string[] {
  const messages: string[] = [];
  const quantity = item.quantity ?? 0;
  if (!Number.isFinite(quantity) || quantity < 0) messages.push(INTEGRITY_MESSAGES.quantity);

  const active = activeUnits(item);
  if (active.length === 0) return messages;

  const smallest = active.filter((unit) => unit.isSmallestUnit);
  if (smallest.length !== 1) messages.push(INTEGRITY_MESSAGES.smallestCount);

  const factors = active.map((unit) => unit.conversionToSmallestUnit);
  if (!factors.every(isUsableFactor)) messages.push(INTEGRITY_MESSAGES.factorRange);

  const ordered = sortLargestFirst(active).map((unit) => unit.conversionToSmallestUnit);
  if (!factorsDecrease(ordered)) messages.push(INTEGRITY_MESSAGES.factorOrder);

  const first = smallest[0];
  if (first !== undefined && first.conversionToSmallestUnit !== 1) {
    messages.push(INTEGRITY_MESSAGES.smallestFactor);
  }
  return messages;
}
