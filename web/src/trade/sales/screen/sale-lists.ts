// What the add panel lists: sellable items, in-stock products and catalogue services, each
// narrowed by the search box, and the chooser text of a row.

import { type Product, type StockItem, formatStockBalance } from '../../../data/facade';
import type { Sellable } from './cart';

export const SERVICE_CATEGORY = 'service';

export function isServiceItem(item: Pick<StockItem, 'category'>): boolean {
  return (item.category ?? '').trim().toLowerCase() === SERVICE_CATEGORY;
}

export function sellableItems(items: readonly StockItem[]): StockItem[] {
  return items.filter((item) => !isServiceItem(item) && item.quantity > 0);
}

export function sellableProducts(products: readonly Product[]): Product[] {
  return products.filter((product) => product.quantity > 0);
}

export function catalogueServices(items: readonly StockItem[]): StockItem[] {
  return items.filter(isServiceItem);
}

function matches(fields: readonly (string | null | undefined)[], search: string): boolean {
  const wanted = search.trim().toLowerCase();
  if (wanted === '') return true;
  return fields
    .map((field) => field ?? '')
    .join(' ')
    .toLowerCase()
    .includes(wanted);
}

export function searchItems(items: readonly StockItem[], search: string): StockItem[] {
  return items.filter((item) =>
    matches([item.name, item.category, item.unit, item.barcode], search),
  );
}

export function searchProducts(products: readonly Product[], search: string): Product[] {
  return products.filter((product) =>
    matches(
      [product.name, product.category, product.batchNumber, product.unitType, product.barcode],
      search,
    ),
  );
}

export function searchServices(services: readonly StockItem[], search: string): StockItem[] {
  return services.filter((service) =>
    matches([service.name, service.unit || SERVICE_CATEGORY], search),
  );
}

export function itemAsSellable(item: StockItem): Sellable {
  return { ...item, basePrice: item.price };
}

export function productAsSellable(product: Product): Sellable {
  return { ...product, basePrice: product.sellingPrice };
}

export function chooserLabel(item: Sellable): string {
  return `${item.name} (${formatStockBalance(item)})`;
}

/**
 * The chosen row after the list changed: kept while it is still listed, else the first row
 * (or none for services, which are never picked for the user).
 */
export function keptChoice(
  chosenId: string,
  listedIds: readonly string[],
  fallBackToFirst: boolean,
): string {
  if (listedIds.includes(chosenId)) return chosenId;
  return fallBackToFirst ? (listedIds[0] ?? '') : '';
}
