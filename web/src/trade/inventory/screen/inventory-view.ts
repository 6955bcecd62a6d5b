// What the stock list shows: the row order, the search over name, category, unit and barcode
// (each row's search text worked out once per load, not per keystroke), the page of rows,
// and the cell and title texts.

import { type StockItem } from '../../../data/facade';
import { SERVICE_CATEGORY } from '../item-form';

export const PAGE_SIZE = 100;
export const CONFLICT_STATUS = 'pending_review';

export interface ListedItem {
  item: StockItem;
  /** Name, category, unit and barcode joined with spaces, lower-cased. */
  haystack: string;
}

export function isService(item: Pick<StockItem, 'category'>): boolean {
  return item.category === SERVICE_CATEGORY;
}

/** Goods first, then services, each group in the order given. */
export function listedItems(items: readonly StockItem[]): ListedItem[] {
  const goods = items.filter((item) => !isService(item));
  const services = items.filter(isService);
  return [...goods, ...services].map((item) => ({
    item,
    haystack: [item.name, item.category, item.unit ?? '', item.barcode ?? '']
      .join(' ')
      .toLowerCase(),
  }));
}

export function searchKey(search: string): string {
  return search.trim().toLowerCase();
}

export function matchingItems(listed: readonly ListedItem[], search: string): ListedItem[] {
  const wanted = searchKey(search);
  if (wanted === '') return [...listed];
  return listed.filter((entry) => entry.haystack.includes(wanted));
}

/** The rows on screen: the first `shown` of the matches. */
export function visibleItems(matches: readonly ListedItem[], shown: number): StockItem[] {
  return matches.slice(0, shown).map((entry) => entry.item);
}

/** "soft_drinks" reads "Soft drinks": the first "_" becomes a space, the first letter capital. */
export function categoryText(category: string): string {
  const spaced = category.replace('_', ' ');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export function typeText(item: Pick<StockItem, 'category'>): string {
  return isService(item) ? 'Service' : 'Product';
}

export function unitText(item: Pick<StockItem, 'category' | 'unit'>): string {
  if (isService(item)) return SERVICE_CATEGORY;
  return item.unit || '-';
}

export function itemsSubtitle(count: number, loading: boolean): string {
  return loading ? 'Refreshing...' : `${String(count)} items`;
}

export function emptyListText(search: string): string {
  const trimmed = search.trim();
  return trimmed === ''
    ? 'No items added yet. Use the Quick Add form above.'
    : `No items match "${trimmed}".`;
}

export function hasPendingConflict(
  rows: readonly { conflictStatus?: string | null | undefined }[],
): boolean {
  return rows.some((row) => row.conflictStatus === CONFLICT_STATUS);
}

export function submitLabel(isService: boolean, editing: boolean): string {
  if (editing) return isService ? 'Update service' : 'Update stock record';
  return isService ? 'Add service' : 'Add stock item';
}
