// The stock balance text of an item: its stored quantity broken down over its units, largest
// first ("3 Carton, 2 Box, 7 Piece").

import { getSmallestUnitName, getUnitLadder, hasActiveUnits } from './hierarchy';
import { checkStockIntegrity } from './integrity';
import { legacyAlternate } from './legacy';
import { QUANTITY_EPSILON, formatQuantity, roundQuantity } from './rounding';
import type { UnitItem } from './types';
import { unitDisplayName } from './unit-row';

const INTEGRITY_WARNING =
  '[inventory-integrity] Invalid stock state; using smallest-unit fallback.';

// Stored quantities have two decimals, so a quotient this close below a whole number is
// floating-point noise: 3.3 / 1.1 is 2.9999999999999996 and must count as 3 packs.
const WHOLE_COUNT_TOLERANCE = 1e-9;

// Lists redraw often; each distinct problem is reported once for the life of the page.
const reportedProblems = new Set<string>();

function reportIntegrityProblem(item: UnitItem, messages: readonly string[]): void {
  const key = `${item.id ?? 'unknown'}:${messages.join('|')}`;
  if (reportedProblems.has(key)) return;
  reportedProblems.add(key);
  globalThis.console?.warn(INTEGRITY_WARNING, {
    itemId: item.id ?? null,
    quantity: item.quantity,
    messages,
  });
}

function fallbackBalance(item: UnitItem, locale: string | undefined): string {
  const quantity = item.quantity ?? 0;
  const shown = Number.isNaN(quantity) ? 0 : Math.max(0, quantity);
  return `${formatQuantity(shown, locale)} ${getSmallestUnitName(item)} (integrity check required)`;
}

function hierarchyBalance(item: UnitItem, locale: string | undefined): string {
  const ladder = getUnitLadder(item);
  const parts: string[] = [];
  let remaining = roundQuantity(item.quantity ?? 0);
  for (const unit of ladder) {
    const factor = unit.conversionToSmallestUnit;
    if (!Number.isFinite(factor) || factor <= 0) continue;
    const count = Math.floor((remaining + QUANTITY_EPSILON) / factor + WHOLE_COUNT_TOLERANCE);
    if (count > 0) {
      parts.push(`${formatQuantity(count, locale)} ${unitDisplayName(unit)}`);
      remaining = roundQuantity(remaining - count * factor);
    }
  }
  if (parts.length > 0) return parts.join(', ');
  const last = ladder[ladder.length - 1];
  return `0 ${last === undefined ? getSmallestUnitName(item) : unitDisplayName(last)}`;
}

function legacyBalance(item: UnitItem, locale: string | undefined): string {
  const quantity = item.quantity ?? 0;
  const main = `${formatQuantity(quantity, locale)} ${getSmallestUnitName(item)}`;
  const alternate = legacyAlternate(item);
  if (alternate === null) return main;
  const inAlternate = roundQuantity(quantity * alternate.rate);
  return `${main} / ${formatQuantity(inAlternate, locale)} ${alternate.name}`;
}

/**
 * The balance text shown wherever an item's stock appears. A fraction of the smallest unit is
 * not shown. `locale` defaults to the user's.
 */
export function formatStockBalance(item: UnitItem, locale?: string): string {
  if (!hasActiveUnits(item)) return legacyBalance(item, locale);
  const messages = checkStockIntegrity(item);
  if (messages.length > 0) {
    reportIntegrityProblem(item, messages);
    return fallbackBalance(item, locale);
  }
  return hierarchyBalance(item, locale);
}
