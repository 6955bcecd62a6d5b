// Resolves a scanned or typed barcode to an item and the unit the code stands for (a carton
// and a piece of one item may carry different codes).

import { getDefaultSalesUnit } from './hierarchy';
import type { ItemUnit, UnitItem } from './types';

/** Scanners add line ends, tabs and blanks; codes compare without them and without case. */
export function normalizeBarcode(text: string | null | undefined): string {
  return (text ?? '')
    .replace(/[\r\n\t ]/g, '')
    .trim()
    .toLowerCase();
}

export type BarcodeMatch<P extends UnitItem, S extends UnitItem> =
  | { kind: 'product'; item: P; unit: ItemUnit | null }
  | { kind: 'stock'; item: S; unit: ItemUnit | null };

function matchInItem(item: UnitItem, code: string): { unit: ItemUnit | null } | null {
  const unit = (item.units ?? []).find(
    (candidate) =>
      candidate.isActive && candidate.canSell && normalizeBarcode(candidate.barcode) === code,
  );
  if (unit !== undefined) return { unit };
  if (normalizeBarcode(item.barcode) === code) return { unit: getDefaultSalesUnit(item) ?? null };
  return null;
}

/**
 * The first item, products before stock items and each list in order, whose sellable unit or
 * own barcode equals the scan. Within one item a unit's code is tried before the item's.
 */
export function findByBarcode<P extends UnitItem, S extends UnitItem>(
  products: readonly P[],
  stockItems: readonly S[],
  scanned: string | null | undefined,
): BarcodeMatch<P, S> | null {
  const code = normalizeBarcode(scanned);
  if (code === '') return null;
  for (const item of products) {
    const found = matchInItem(item, code);
    if (found !== null) return { kind: 'product', item, unit: found.unit };
  }
  for (const item of stockItems) {
    const found = matchInItem(item, code);
    if (found !== null) return { kind: 'stock', item, unit: found.unit };
  }
  return null;
}
