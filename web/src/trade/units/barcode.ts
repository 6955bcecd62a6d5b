// Resolves a scanned or typed barcode to an item and the unit the code stands for (a carton
// and a piece of one item may carry different codes). The counter scans against an index built
// once per catalogue load, so a scan costs the same in a store of 100 items as in one of 20 000;
// `findByBarcode` walks the lists and is the rule the index keeps.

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

/** Every code of a catalogue, normalised, answered as `findByBarcode` answers it. */
export interface BarcodeIndex<P extends UnitItem, S extends UnitItem> {
  readonly byCode: ReadonlyMap<string, BarcodeMatch<P, S>>;
}

function sellableUnitCodes(item: UnitItem): { code: string; unit: ItemUnit }[] {
  return (item.units ?? [])
    .filter((unit) => unit.isActive && unit.canSell)
    .map((unit) => ({ code: normalizeBarcode(unit.barcode), unit }));
}

/**
 * Adds the codes of one item that no earlier item claimed: its units' first, in their order,
 * then its own. Fed the lists in `findByBarcode`'s order, the first claim of a code is the
 * match the linear search would stop at.
 */
function claimCodes<P extends UnitItem, S extends UnitItem>(
  byCode: Map<string, BarcodeMatch<P, S>>,
  item: UnitItem,
  matchOf: (unit: ItemUnit | null) => BarcodeMatch<P, S>,
): void {
  const claim = (code: string, unit: () => ItemUnit | null) => {
    if (code !== '' && !byCode.has(code)) byCode.set(code, matchOf(unit()));
  };
  for (const { code, unit } of sellableUnitCodes(item)) claim(code, () => unit);
  claim(normalizeBarcode(item.barcode), () => getDefaultSalesUnit(item) ?? null);
}

export function barcodeIndex<P extends UnitItem, S extends UnitItem>(
  products: readonly P[],
  stockItems: readonly S[],
): BarcodeIndex<P, S> {
  const byCode = new Map<string, BarcodeMatch<P, S>>();
  for (const item of products) {
    claimCodes(byCode, item, (unit): BarcodeMatch<P, S> => ({ kind: 'product', item, unit }));
  }
  for (const item of stockItems) {
    claimCodes(byCode, item, (unit): BarcodeMatch<P, S> => ({ kind: 'stock', item, unit }));
  }
  return { byCode };
}

/** The indexed catalogue's match for a scan, or null. */
export function lookUpBarcode<P extends UnitItem, S extends UnitItem>(
  index: BarcodeIndex<P, S>,
  scanned: string | null | undefined,
): BarcodeMatch<P, S> | null {
  const code = normalizeBarcode(scanned);
  return code === '' ? null : (index.byCode.get(code) ?? null);
}
